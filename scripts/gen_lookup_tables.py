#!/usr/bin/env python3
"""Generates the JSON look-up tables shipped in data/ from public sources:

- LanguageNames.json: LCID (hexadecimal) -> locale name, from ICU's LCID
  table (libicu), written as glibc locale names (ll_CC.UTF-8).
- IcaoConvert.json: the transliteration tables of ICAO Doc 9303 Part 3
  (multinational Latin characters and Cyrillic), written out below.
- CountriesUtils.json: ISO 3166-1 codes and names, the ISO 3166-2
  subdivisions ("States") and the withdrawn three-letter codes of ISO 3166-3
  ("DeprecatedCodes") (iso-codes), and "RusToLatin", the one-character
  table of the Russian internal passport's machine-readable zone. "gen_lookup_tables.py countries" writes
  only this.
- the [COUNTRIES] section of src/quorzel/formats/quorzel.ini: the three-letter
  state codes of the MRZ (ISO 3166-1 from iso-codes and the further codes of
  ICAO Doc 9303 Part 3). "gen_lookup_tables.py quorzel" writes only this.
- ConvertCase.json: simple upper-case mappings of the Basic Multilingual
  Plane (unicode-data's UnicodeData.txt).
- DLCategories.json: driving-licence categories -> the field types of their
  text, start date and end date.
- Lex.json gains "EyesColor" and "HairColor" (the AAMVA DL/ID 2020 colour
  codes of data element D20) and "ROUCounties" (ISO 3166-2 RO, iso-codes);
  its other sections are kept as they stand.
- ChinaUnicodes.json: "ChineseUnicodeToUTF8" (the UTF-8 bytes of each CJK
  Unified Ideograph by code point) and the telegraph tables of
  ChinaConvert.json; CountriesUtils.json gains the same ideographs as
  "ChineseUnicodeToUTF8" (code point -> character).
- ChinaConvert.json: the Chinese telegraph codes, "SimplifiedToUnicode" from
  Unihan's kMainlandTelegraph and "TraditionalToUnicode" from its
  kTaiwanTelegraph (unicode-data's Unihan_OtherMappings.txt), code ->
  hexadecimal code point (Basic Multilingual Plane only).
- ChineseMapConvert.json, JapaneseMapConvert.json, KoreanMapConvert.json:
  romanisations by ICU's transliterators (uconv), for the GB 2312 level-1
  characters, the kana, and the KS X 1001 Hangul syllables.

"gen_lookup_tables.py --check" makes every table of data/ again in a scratch
folder and reports those that differ from the shipped ones (exit status 1).

Run from anywhere; needs python3, libicu72, icu-devtools (uconv),
iso-codes, unicode-data and the glibc charmaps (locales).
"""
import ctypes
import gzip
import json
import pathlib
import re
import subprocess

ROOT = pathlib.Path(__file__).resolve().parent.parent
DATA = ROOT / "data"


def write(name, obj):
    (DATA / name).write_text(json.dumps(obj, ensure_ascii=False, indent=1, sort_keys=True) + "\n",
                             encoding="utf-8")


# --- LanguageNames.json -------------------------------------------------------
def language_names():
    icu = ctypes.CDLL("libicuuc.so.72")
    get = icu.uloc_getLocaleForLCID_72
    get.restype = ctypes.c_int32
    names = {}
    for lcid in range(0x0401, 0x5000):
        buf = ctypes.create_string_buffer(64)
        err = ctypes.c_int(0)
        n = get(lcid, buf, 64, ctypes.byref(err))
        if err.value > 0 or n <= 0:
            continue
        loc = buf.value.decode()
        m = re.fullmatch(r"([a-z]{2,3})(?:_[A-Z][a-z]{3})?_([A-Z]{2})", loc)
        if not m:
            continue
        names[f"{lcid:04x}"] = f"{m.group(1)}_{m.group(2)}.UTF-8"
    write("LanguageNames.json", names)


# --- IcaoConvert.json ---------------------------------------------------------
# ICAO Doc 9303 Part 3, transliteration of multinational Latin-based
# characters (the first recommended form where the table offers several).
LATIN = {
    "ÁÀÂÃĂĀĄ": "A", "Ä": "AE", "Å": "AA", "ĆĈČĊÇ": "C", "ĎĐÐ": "D",
    "ÉÈÊËĚĖĒĘĔ": "E", "ĜĞĠĢ": "G", "ĤĦ": "H", "ÍÌÎÏĨİĪĮĬ": "I", "Ĵ": "J",
    "Ķ": "K", "ĹĽĻŁĿ": "L", "ŃÑŇŅŊ": "N", "ÓÒÔÕŐŌŎ": "O", "ÖØ": "OE",
    "ŔŘŖ": "R", "ŚŜŠŞ": "S", "ŢŤŦ": "T", "ÚÙÛŨŬŰŮŪŲ": "U", "Ü": "UE",
    "Ŵ": "W", "ÝŶŸ": "Y", "ŹŽŻ": "Z", "Þ": "TH", "Æ": "AE", "Ĳ": "IJ",
    "Œ": "OE",
}
LATIN_LOWER_ONLY = {"ß": "SS", "ı": "I"}
# Cyrillic (Table B); the soft sign is omitted.
CYRILLIC = {
    "А": "A", "Б": "B", "В": "V", "Г": "G", "Ґ": "G", "Д": "D", "Ђ": "D", "Ѓ": "G",
    "Е": "E", "Ё": "E", "Є": "IE", "Ж": "ZH", "З": "Z", "Ѕ": "DZ", "И": "I", "І": "I",
    "Ї": "I", "Й": "I", "Ј": "J", "К": "K", "Л": "L", "Љ": "LJ", "М": "M", "Н": "N",
    "Њ": "NJ", "О": "O", "П": "P", "Р": "R", "С": "S", "Т": "T", "Ћ": "C", "Ќ": "K",
    "У": "U", "Ў": "U", "Ф": "F", "Х": "KH", "Ц": "TS", "Ч": "CH", "Џ": "DZ",
    "Ш": "SH", "Щ": "SHCH", "Ъ": "IE", "Ы": "Y", "Ь": "", "Э": "E", "Ю": "IU", "Я": "IA",
}
# Language-specific forms: Г is H in Belarusian (1059) and Ukrainian (1058),
# И is Y in Ukrainian.
BY_LANGUAGE = {1058: {"Г": "H", "И": "Y"}, 1059: {"Г": "H"}}


def icao_convert():
    table = {}

    def put(key, text):
        table[str(key)] = text

    for letters, text in LATIN.items():
        for ch in letters:
            put(ord(ch), text)
            if ch.lower() != ch and len(ch.lower()) == 1:
                put(ord(ch.lower()), text)
    for ch, text in LATIN_LOWER_ONLY.items():
        put(ord(ch), text)
    for ch, text in CYRILLIC.items():
        put(ord(ch), text)
        put(ord(ch.lower()), text)
    for lcid, letters in BY_LANGUAGE.items():
        for ch, text in letters.items():
            put((lcid << 16) + ord(ch), text)
            put((lcid << 16) + ord(ch.lower()), text)
    write("IcaoConvert.json", table)


# --- Sections of Lex.json -----------------------------------------------------
# AAMVA DL/ID Card Design Standard (2020), data element D20: the eye and hair
# colour codes with their names. Each code and each upper-case name maps to
# the code.
AAMVA_EYES = {"BLK": "Black", "BLU": "Blue", "BRO": "Brown", "DIC": "Dichromatic", "GRY": "Gray",
              "GRN": "Green", "HAZ": "Hazel", "MAR": "Maroon", "PNK": "Pink", "UNK": "Unknown"}
AAMVA_HAIR = {"BAL": "Bald", "BLK": "Black", "BLN": "Blond", "BRO": "Brown", "GRY": "Gray",
              "RED": "Red/Auburn", "SDY": "Sandy", "WHI": "White", "UNK": "Unknown"}


def colour_table(codes):
    table = {}
    for code, name in codes.items():
        table[code] = code
        table[name.upper()] = code
    return table


def lex_sections():
    """Adds "EyesColor", "HairColor" and "ROUCounties" (the Romanian counties
    of ISO 3166-2, two-letter code -> name) to the shipped Lex.json."""
    lex = json.loads((ROOT / "data" / "Lex.json").read_text(encoding="utf-8"))
    entries = json.loads(pathlib.Path("/usr/share/iso-codes/json/iso_3166-2.json").read_text())["3166-2"]
    lex["EyesColor"] = colour_table(AAMVA_EYES)
    lex["HairColor"] = colour_table(AAMVA_HAIR)
    lex["ROUCounties"] = {e["code"][3:]: e["name"] for e in entries
                          if e["code"].startswith("RO-")}
    (DATA / "Lex.json").write_text(json.dumps(lex, ensure_ascii=False, indent=2) + "\n", encoding="utf-8")


# The CJK Unified Ideographs block (Unicode's Blocks.txt: 4E00..9FFF).
CJK_UNIFIED = range(0x4E00, 0xA000)


# --- ChinaUnicodes.json -------------------------------------------------------
def china_unicodes():
    """"ChineseUnicodeToUTF8": code point (four hexadecimal digits) -> its
    three UTF-8 bytes as six hexadecimal digits, for the CJK Unified
    Ideographs; "SimplifiedToUnicode" and "TraditionalToUnicode": the
    telegraph codes of ChinaConvert.json."""
    china_convert()
    tables = json.loads((DATA / "ChinaConvert.json").read_text(encoding="utf-8"))
    tables["ChineseUnicodeToUTF8"] = {"%04X" % p: chr(p).encode("utf-8").hex().upper() for p in CJK_UNIFIED}
    write("ChinaUnicodes.json", tables)


# --- ChinaConvert.json --------------------------------------------------------
def china_convert():
    import bz2
    sections = {"kMainlandTelegraph": "SimplifiedToUnicode", "kTaiwanTelegraph": "TraditionalToUnicode"}
    tables = {name: {} for name in sections.values()}
    with bz2.open("/usr/share/unicode/Unihan_OtherMappings.txt.bz2", "rt", encoding="utf-8") as source:
        for line in source:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 3 or parts[1] not in sections:
                continue
            point = int(parts[0][2:], 16)
            if point > 0xFFFF:
                continue
            table = tables[sections[parts[1]]]
            for code in parts[2].split():
                table.setdefault(code, "%04X" % point)
    write("ChinaConvert.json", tables)


# --- CountriesUtils.json ------------------------------------------------------
def countries():
    entries = json.loads(pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json").read_text())["3166-1"]
    two_to_three, numeric, name_to_code, code_to_name = {}, {}, {}, {}
    for e in entries:
        a2, a3, num = e["alpha_2"], e["alpha_3"], e["numeric"]
        two_to_three[a2] = a3
        numeric[a3] = num
        code_to_name[a3] = e["name"]
        for key in ("name", "official_name", "common_name"):
            if key in e:
                name_to_code[e[key].upper()] = a3
    # Certificates name their country by two letters (X.509 countryName):
    # the specimen state's signers name it "UT", its documents "UTO".
    two_to_three.update(SPECIMEN_TWO_LETTER_CODES)
    write("CountriesUtils.json", {
        "CountryCodesConvert2to3": two_to_three,
        "CountryCodesConvertToNumericCodes": numeric,
        "CountryNameConvertToCode": name_to_code,
        "CountryCodesConvertToName": code_to_name,
        "NonstandardCodesFromMRZ": MRZ_NONSTANDARD_CODES,
        "NonstandardInvalidCodes": {},
        "MRZNamesAndTypes": MRZ_NAMES_AND_TYPES,
        "States": states(two_to_three),
        "DeprecatedCodes": deprecated_codes(),
        "DocumentTypes": DOCUMENT_TYPES,
        "RusToLatin": RUS_TO_LATIN,
        "ChineseUnicodeToUTF8": {"%04X" % p: chr(p) for p in CJK_UNIFIED},
    })


# The one-character transliteration of the machine-readable zone of the
# Russian internal passport (the public order of the Ministry of Internal
# Affairs on the passport form): Cyrillic capital -> Latin letter or digit.
RUS_TO_LATIN = dict(zip(
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ",
    ["A", "B", "V", "G", "D", "E", "2", "J", "Z", "I", "Q", "K", "L", "M", "N", "O", "P",
     "R", "S", "T", "U", "F", "H", "C", "3", "4", "W", "X", "Y", "9", "6", "7", "8"]))


# ISO 3166-3: the three-letter codes of countries that no longer exist, in
# ascending order.
def deprecated_codes():
    entries = json.loads(pathlib.Path("/usr/share/iso-codes/json/iso_3166-3.json").read_text())["3166-3"]
    return sorted({e["alpha_3"] for e in entries if "alpha_3" in e})


# ISO 3166-2 subdivisions by three-letter country code: the code after the
# country prefix ("US-CA" -> "CA") -> the subdivision's name.
def states(two_to_three):
    entries = json.loads(pathlib.Path("/usr/share/iso-codes/json/iso_3166-2.json").read_text())["3166-2"]
    table = {}
    for e in entries:
        country, _, code = e["code"].partition("-")
        if country in two_to_three and code:
            table.setdefault(two_to_three[country], {})[code] = e["name"]
    return table


# Codes of ICAO Doc 9303 Part 3 that are not ISO 3166-1 alpha-3 codes, as an
# MRZ writes them (three characters, fillers included), and "UTO", the
# fictitious state of the Doc 9303 specimens.
MRZ_NONSTANDARD_CODES = {
    "D<<": "Germany",
    "EUE": "European Union",
    "GBD": "British Overseas Territories Citizen",
    "GBN": "British National (Overseas)",
    "GBO": "British Overseas Citizen",
    "GBP": "British Protected Person",
    "GBS": "British Subject",
    "UNA": "Specialized agency of the United Nations",
    "UNK": "Resident of Kosovo (UNMIK)",
    "UNO": "United Nations Organization",
    "XBA": "African Development Bank",
    "XCC": "Caribbean Community",
    "XCE": "Council of Europe",
    "XCO": "Common Market for Eastern and Southern Africa",
    "XDC": "Southern African Development Community",
    "XEC": "Economic Community of West African States",
    "XES": "Organisation of Eastern Caribbean States",
    "XIM": "African Export-Import Bank",
    "XMP": "Parliamentary Assembly of the Mediterranean",
    "XOM": "Sovereign Military Order of Malta",
    "XPO": "International Criminal Police Organization",
    "XXA": "Stateless person",
    "XXB": "Refugee (1951 Convention)",
    "XXC": "Refugee (other)",
    "XXX": "Unspecified nationality",
    "UTO": "Utopia",
}

# The two-letter code of the Doc 9303 specimens' fictitious state, which ISO
# 3166-1 leaves unassigned: the country of its signer certificates.
SPECIMEN_TWO_LETTER_CODES = {"UT": "UTO"}

# MRZ formats of data/mrz_formats.json and their document types.
# Names of the document type codes that the shipped descriptions use.
DOCUMENT_TYPES = {
    "11": "Passport",
    "12": "Identity Card",
    "29": "Visa ID2",
    "30": "Visa ID3",
}

MRZ_NAMES_AND_TYPES = {
    "ID1_ICAO": "dtIdentityCard",
    "ID1_Card_D": "dtIdentityCard",
    "ID2_ICAO": "dtIdentityCard",
    "ID3_PASS_ICAO": "dtPassport",
    "ID3_VISA_A_ICAO": "dtVisaID3",
    "ID2_VISA_B_ICAO": "dtVisaID2",
}


# --- [COUNTRIES] of quorzel.ini ----------------------------------------------
# ISO 3166-1 alpha-3 with the MRZ's own codes above.
def quorzel_countries():
    path = ROOT / "src" / "quorzel" / "formats" / "quorzel.ini"
    text = path.read_text(encoding="utf-8")
    head = text[:text.index("\n[COUNTRIES]\n") + 1]
    entries = json.loads(pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json").read_text())["3166-1"]
    codes = {e["alpha_3"]: e["name"] for e in entries}
    codes.update(MRZ_NONSTANDARD_CODES)
    lines = [f"{code}={codes[code]}" for code in sorted(codes)]
    path.write_text(head + "[COUNTRIES]\n" + "\n".join(lines) + "\n", encoding="utf-8")


# --- ConvertCase.json ---------------------------------------------------------
def convert_case():
    table = {}
    for line in pathlib.Path("/usr/share/unicode/UnicodeData.txt").read_text().splitlines():
        f = line.split(";")
        code, upper = int(f[0], 16), f[12]
        if code <= 0xFFFF and upper and int(upper, 16) <= 0xFFFF:
            table[str(code)] = int(upper, 16)
    write("ConvertCase.json", table)


# --- DLCategories.json --------------------------------------------------------
# Category -> (text, start date, end date) field types: the visual field types
# ft_DLClassCode_<category>_Notes, _From and _To.
DL_CATEGORIES = [
    ("A1", 380, 378, 379), ("A", 383, 381, 382), ("B", 386, 384, 385), ("C1", 389, 387, 388),
    ("C", 392, 390, 391), ("D1", 395, 393, 394), ("D", 398, 396, 397), ("BE", 401, 399, 400),
    ("C1E", 404, 402, 403), ("CE", 407, 405, 406), ("D1E", 410, 408, 409), ("DE", 413, 411, 412),
    ("M", 416, 414, 415), ("L", 419, 417, 418), ("T", 422, 420, 421), ("AM", 425, 423, 424),
    ("A2", 428, 426, 427), ("B1", 431, 429, 430), ("A3", 471, 469, 470), ("C2", 474, 472, 473),
    ("B2", 477, 475, 476), ("D2", 480, 478, 479), ("B2E", 483, 481, 482), ("G", 486, 484, 485),
    ("J", 489, 487, 488), ("LC", 492, 490, 491), ("BTP", 525, 524, 526), ("C3", 528, 527, 529),
    ("E", 531, 530, 532), ("F", 534, 533, 535), ("FA", 537, 536, 538), ("FA1", 540, 539, 541),
    ("FB", 543, 542, 544), ("G1", 546, 545, 547), ("H", 549, 548, 550), ("I", 552, 551, 553),
    ("K", 555, 554, 556), ("LK", 558, 557, 559), ("N", 561, 560, 562), ("S", 564, 563, 565),
    ("TB", 567, 566, 568), ("TM", 570, 569, 571), ("TR", 573, 572, 574), ("TV", 576, 575, 577),
    ("V", 579, 578, 580), ("W", 582, 581, 583), ("LR", 603, 601, 602), ("MR", 606, 604, 605),
    ("HR", 609, 607, 608), ("HC", 612, 610, 611), ("MC", 615, 613, 614), ("RE", 618, 616, 617),
    ("R", 621, 619, 620), ("CA", 624, 622, 623), ("NT", 630, 628, 629), ("TN", 633, 631, 632),
    ("D3", 636, 634, 635), ("CD", 640, 638, 639), ("RM", 652, 651, 653), ("PW", 655, 654, 656),
    ("EB", 658, 657, 659), ("EC", 661, 660, 662), ("EC1", 664, 663, 665),
]


def dl_categories():
    write("DLCategories.json", {c: f"{t},{f},{e}" for c, t, f, e in DL_CATEGORIES})


# --- CJK romanisations --------------------------------------------------------
def charmap_chars(name, first_byte_range):
    chars = []
    with gzip.open(f"/usr/share/i18n/charmaps/{name}.gz", "rt", encoding="latin-1") as f:
        for line in f:
            m = re.match(r"<U([0-9A-F]{4})>\s+/x([0-9a-f]{2})/x([0-9a-f]{2})\s", line)
            if m and int(m.group(2), 16) in first_byte_range:
                chars.append(chr(int(m.group(1), 16)))
    return chars


def romanise(chars, transform):
    text = "\n".join(chars) + "\n"
    out = subprocess.run(["uconv", "-f", "utf-8", "-t", "utf-8", "-x", transform],
                         input=text.encode(), capture_output=True, check=True).stdout.decode()
    lines = out.split("\n")[:len(chars)]
    return {c: r.strip() for c, r in zip(chars, lines)}


def cjk():
    # GB 2312 level 1: rows 16-55 (first bytes 0xB0-0xD7 in EUC-CN).
    han = charmap_chars("GB2312", range(0xB0, 0xD8))
    readings = romanise(han, "Han-Latin; Latin-ASCII; Upper")
    syllables = {}
    for ch, r in readings.items():
        if re.fullmatch(r"[A-Z]+", r):
            syllables.setdefault(r, []).append(ord(ch))
    write("ChineseMapConvert.json", syllables)

    kana = [chr(c) for c in range(0x3041, 0x3097)] + [chr(c) for c in range(0x30A1, 0x30FB)]
    readings = romanise(kana, "Any-Latin; Latin-ASCII; Upper")
    write("JapaneseMapConvert.json",
          {str(ord(c)): r for c, r in readings.items() if re.fullmatch(r"[A-Z]+", r)})

    # KS X 1001 Hangul syllables: first bytes 0xB0-0xC8 in EUC-KR.
    hangul = [c for c in charmap_chars("EUC-KR", range(0xB0, 0xC9)) if 0xAC00 <= ord(c) <= 0xD7A3]
    readings = romanise(hangul, "Hangul-Latin; Latin-ASCII; Upper")
    write("KoreanMapConvert.json",
          {str(ord(c)): r for c, r in readings.items() if re.fullmatch(r"[A-Z]+", r)})


def check():
    """Makes the tables again in a scratch folder and compares them."""
    import filecmp
    import tempfile
    global DATA
    shipped = DATA
    with tempfile.TemporaryDirectory() as scratch:
        DATA = pathlib.Path(scratch)
        for make in (language_names, icao_convert, countries, convert_case, dl_categories, cjk, china_convert,
                     china_unicodes, lex_sections):
            make()
        differ = [p.name for p in sorted(DATA.iterdir())
                  if not (shipped / p.name).exists() or not filecmp.cmp(p, shipped / p.name, shallow=False)]
        DATA = shipped
    for name in differ:
        print("differs:", name)
    return 1 if differ else 0


if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["--check"]:
        sys.exit(check())
    if sys.argv[1:] == ["lex"]:
        lex_sections()
        sys.exit(0)
    if sys.argv[1:] == ["china"]:
        china_convert()
        china_unicodes()
        sys.exit(0)
    if sys.argv[1:] == ["quorzel"]:
        quorzel_countries()
        sys.exit(0)
    if sys.argv[1:] == ["countries"]:
        countries()
        sys.exit(0)
    DATA.mkdir(exist_ok=True)
    language_names()
    icao_convert()
    countries()
    convert_case()
    dl_categories()
    cjk()
    china_convert()
    china_unicodes()
    lex_sections()
    quorzel_countries()
