#!/usr/bin/env python3
"""Writes data/mrz_formats.json: the MRZ format descriptions of the error
corrector, taken from ICAO Doc 9303 (Part 5 TD1, Part 6 TD2, Part 4 TD3,
Part 7 MRV-A and MRV-B), plus national formats that inherit them.

Positions are 1-based as in Doc 9303. Run from anywhere.
"""
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent

ALNUM = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789<"

# Field types of the ft_* vocabulary.
DOC_CODE, STATE, NUMBER, EXPIRY, BIRTH, NAME, NATIONALITY, SEX = 0, 1, 2, 3, 5, 25, 26, 12
OPTIONAL, LINE2_OPTIONAL = 36, 292
NUMBER_CD, BIRTH_CD, EXPIRY_CD, FINAL_CD, OPTIONAL_CD = 80, 81, 82, 84, 195


def field(e_type, line, pos, length, corrector, **extra):
    f = {"e_type": e_type, "line": line, "pos": pos, "len": length, "corrector": corrector}
    f.update(extra)
    return f


def simple(name):
    return {"name": name}


def icao(*fields):
    return {"name": "CIcaoChecksumCorrector", "e_arguments": list(fields)}


def codes(by_state):
    return {"name": "CDocumentCodeCorrector", "arguments": by_state}


def check_digit(e_type, line, pos, covered):
    return field(e_type, line, pos, 1, simple("CDigitOrFillerCorrector"), checksumCorrector=icao(*covered))


def number(line, pos):
    return field(NUMBER, line, pos, 9, {"name": "CAlphabetCorrector", "arguments": ALNUM})


def dates_and_sex(line, birth, sex, expiry):
    return [
        field(BIRTH, line, birth, 6, simple("CDateOrFillersCorrector_YYMMDD")),
        check_digit(BIRTH_CD, line, birth + 6, [BIRTH]),
        field(SEX, line, sex, 1, simple("CSexCorrector")),
        field(EXPIRY, line, expiry, 6, simple("CExpiryDateCorrector_YYMMDD")),
        check_digit(EXPIRY_CD, line, expiry + 6, [EXPIRY]),
    ]


# Document codes. Doc 9303 fixes the first character (P for passports; V for
# visas; A, C or I for cards) and leaves the second to the issuing state: a
# capital letter, or the filler when unused; cards never take V there. Every
# such code is listed, so the code corrector keeps whatever valid code was
# read and only chooses among the reading's alternatives when the code read
# is not valid. National formats keep their own lists.
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
SECOND = "<" + LETTERS


def codes_of(firsts, refused=""):
    return [f + s for f in firsts for s in SECOND if s not in refused]


CARD_CODES = codes_of("ACI", refused="V")
PASSPORT_CODES = codes_of("P")
VISA_CODES = codes_of("V")

TD1 = {
    "formatName": "ID1_ICAO", "formatSize": "ID-1", "linesCount": 3, "lineLength": 30, "isStandard": True,
    "fields": [
        field(DOC_CODE, 1, 1, 2, codes({"*": CARD_CODES})),
        field(STATE, 1, 3, 3, simple("CCountryCodeCorrector")),
        number(1, 6),
        check_digit(NUMBER_CD, 1, 15, [NUMBER]),
        field(OPTIONAL, 1, 16, 15, simple("CAnySymbolCorrector")),
        *dates_and_sex(2, 1, 8, 9),
        field(NATIONALITY, 2, 16, 3, simple("CCountryCodeCorrector")),
        field(LINE2_OPTIONAL, 2, 19, 11, simple("CAnySymbolCorrector")),
        field(FINAL_CD, 2, 30, 1, simple("CDigitCorrector"),
              checksumCorrector=icao(NUMBER, NUMBER_CD, OPTIONAL, BIRTH, BIRTH_CD, EXPIRY, EXPIRY_CD, LINE2_OPTIONAL)),
        field(NAME, 3, 1, 30, simple("CNameCorrector")),
    ],
}

TD2 = {
    "formatName": "ID2_ICAO", "formatSize": "ID-2", "linesCount": 2, "lineLength": 36, "isStandard": True,
    "fields": [
        field(DOC_CODE, 1, 1, 2, codes({"*": CARD_CODES})),
        field(STATE, 1, 3, 3, simple("CCountryCodeCorrector")),
        field(NAME, 1, 6, 31, simple("CNameCorrector")),
        number(2, 1),
        check_digit(NUMBER_CD, 2, 10, [NUMBER]),
        field(NATIONALITY, 2, 11, 3, simple("CCountryCodeCorrector")),
        *dates_and_sex(2, 14, 21, 22),
        field(OPTIONAL, 2, 29, 7, simple("CAnySymbolCorrector")),
        field(FINAL_CD, 2, 36, 1, simple("CDigitCorrector"),
              checksumCorrector=icao(NUMBER, NUMBER_CD, BIRTH, BIRTH_CD, EXPIRY, EXPIRY_CD, OPTIONAL)),
    ],
}

TD3 = {
    "formatName": "ID3_PASS_ICAO", "formatSize": "ID-3", "linesCount": 2, "lineLength": 44, "isStandard": True,
    "mrzStringIcaoRfid": False,
    "fields": [
        field(DOC_CODE, 1, 1, 2, codes({"*": PASSPORT_CODES})),
        field(STATE, 1, 3, 3, simple("CCountryCodeCorrector")),
        field(NAME, 1, 6, 39, simple("CNameCorrector")),
        number(2, 1),
        check_digit(NUMBER_CD, 2, 10, [NUMBER]),
        field(NATIONALITY, 2, 11, 3, simple("CCountryCodeCorrector")),
        *dates_and_sex(2, 14, 21, 22),
        field(OPTIONAL, 2, 29, 14, simple("CAnySymbolCorrector")),
        check_digit(OPTIONAL_CD, 2, 43, [OPTIONAL]),
        field(FINAL_CD, 2, 44, 1, simple("CDigitCorrector"),
              checksumCorrector=icao(NUMBER, NUMBER_CD, BIRTH, BIRTH_CD, EXPIRY, EXPIRY_CD, OPTIONAL, OPTIONAL_CD)),
    ],
}


def visa(name, size, length, optional_length):
    return {
        "formatName": name, "formatSize": size, "linesCount": 2, "lineLength": length, "isStandard": True,
        "fields": [
            field(DOC_CODE, 1, 1, 2, codes({"*": VISA_CODES})),
            field(STATE, 1, 3, 3, simple("CCountryCodeCorrector")),
            field(NAME, 1, 6, length - 5, simple("CNameCorrector")),
            number(2, 1),
            check_digit(NUMBER_CD, 2, 10, [NUMBER]),
            field(NATIONALITY, 2, 11, 3, simple("CCountryCodeCorrector")),
            *dates_and_sex(2, 14, 21, 22),
            field(OPTIONAL, 2, 29, optional_length, simple("CAnySymbolCorrector")),
        ],
    }


MRV_A = visa("ID3_VISA_A_ICAO", "ID-3", 44, 16)
MRV_B = visa("ID2_VISA_B_ICAO", "ID-2", 36, 8)

# German identity card: issuing state and nationality "D<<" (Doc 9303 Part 3),
# document code "ID"; inherits the TD1 layout.
ID1_CARD_D = {
    "baseFormat": {"formatName": "ID1_ICAO"},
    "formatName": "ID1_Card_D",
    "fields": [field(DOC_CODE, 1, 1, 2, codes({"D<<": ["ID"]}))],
}

FORMATS = [TD1, TD2, TD3, MRV_A, MRV_B, ID1_CARD_D]

if __name__ == "__main__":
    (ROOT / "data" / "mrz_formats.json").write_text(json.dumps(FORMATS, indent=1) + "\n", encoding="utf-8")
