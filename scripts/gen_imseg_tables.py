#!/usr/bin/python3
"""Writes the symbol tables of the text recognition engine: data/ImSeg.ini and data/DNNBCT.json.

"LCIDs": per language the code points its text lines may hold: the CLDR
exemplar characters of the language (Debian's unicode-cldr-core) with their
upper-case forms, the digits and the punctuation of field texts. LCID 0 (no
language named by the mask) holds the union of the others.

"UnicodesSettings": per code point of the alphabets [class bits, flags]; the
class bits come from the general category in UnicodeData.txt (Debian's
unicode-data): Lu 1, Ll 2, Nd 4, anything else 8; a letter of a script
without case (Lo: Arabic, Urdu) is both 1 and 2, so that every mask taking
letters of either case takes it. "default" serves code points without an
entry.

The rest of data/ImSeg.ini is kept as it stands.

data/DNNBCT.json: the character properties of bidirectional reordering for
the 16-bit code units, from Debian's unicode-data: "BidiCharacters" (code ->
class number, the Bidi_Class field of UnicodeData.txt with its ranges; class
L, number 0, is the default and left out), "BidiPairs" (the mirrored pairs
of BidiMirroring.txt and the bracket pairs of BidiBrackets.txt, each once)
and "BidiBrackets" ("PBT_OPEN" and "PBT_CLOSE", the paired brackets of
BidiBrackets.txt).

Run with --check to compare instead of writing.
"""

import argparse
import json
import os
import re
import sys

import icu

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SETTINGS = os.path.join(ROOT, "data", "ImSeg.ini")
BIDI = os.path.join(ROOT, "data", "DNNBCT.json")
CLDR_MAIN = "/usr/share/unicode/cldr/common/main"
UNICODE_DIR = "/usr/share/unicode"
UNICODE_DATA = os.path.join(UNICODE_DIR, "UnicodeData.txt")
BIDI_CLASSES = ["L", "R", "AL", "EN", "AN", "ES", "ET", "CS", "NSM", "BN", "B", "S", "WS", "ON",
                "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]

# The languages of the text-line network: LCID -> CLDR locale. ICU's own
# LCID of each locale must agree (checked when the tables are made).
LANGUAGES = {1033: "en_US", 1049: "ru_RU", 1056: "ur_PK",
             # The Latin-script languages of Europe whose letters outside
             # A-Z the network reads.
             1029: "cs_CZ", 1030: "da_DK", 1031: "de_DE", 1035: "fi_FI", 1036: "fr_FR", 1038: "hu_HU",
             1039: "is_IS", 1040: "it_IT", 1043: "nl_NL", 1044: "nb_NO", 1045: "pl_PL", 1050: "hr_HR",
             1051: "sk_SK", 1053: "sv_SE", 1055: "tr_TR", 1060: "sl_SI", 1061: "et_EE", 1062: "lv_LV",
             1063: "lt_LT", 3082: "es_ES"}
# Locales whose exemplar characters CLDR keeps in another file than their
# own and their language's: Norwegian Bokmål inherits Norwegian's.
CLDR_PARENTS = {"nb_NO": "no"}
# Letters a language writes that its CLDR main set keeps among the auxiliary
# ones: Urdu's alef madda, alef hamza, waw hamza, yeh hamza, noon ghunna and
# heh goal hamza; its comma and full stop.
EXTRA_CHARACTERS = {"ur_PK": "\u0622\u0623\u0624\u0626\u06ba\u06c2\u060c\u06d4"}
DIGITS = "0123456789"
PUNCTUATION = ".,-/:'()\u2116"
CLASS_BITS = {"Lu": 1, "Ll": 2, "Lo": 3, "Nd": 4}
OTHER_CLASS = 8
DEFAULT_MASKS = [OTHER_CLASS, 0]


def lcid_of_locale(name):
    """ICU's Windows language identifier of a locale name."""
    return icu.Locale(name).getLCID()


def exemplar_characters(locale):
    """The main exemplar set of a CLDR locale (falling back to its language)."""
    for name in (locale, locale.split("_")[0], CLDR_PARENTS.get(locale, "")):
        if not name:
            continue
        path = os.path.join(CLDR_MAIN, name + ".xml")
        if not os.path.exists(path):
            continue
        text = open(path, encoding="utf-8").read()
        match = re.search(r"<exemplarCharacters>([^<]*)</exemplarCharacters>", text)
        if match:
            pattern = match.group(1).replace("&amp;", "&").replace("&quot;", '"')
            return [s for s in icu.UnicodeSet(pattern) if len(s) == 1]
    raise SystemExit("no exemplar characters for " + locale)


def alphabet(locale):
    """Code points of a language in ascending order."""
    characters = set()
    loc = icu.Locale(locale)
    for ch in exemplar_characters(locale):
        characters.add(ch)
        upper = str(icu.UnicodeString(ch).toUpper(loc))
        if len(upper) == 1:
            characters.add(upper)
    characters.update(EXTRA_CHARACTERS.get(locale, ""))
    characters.update(DIGITS)
    characters.update(PUNCTUATION)
    return sorted(ord(c) for c in characters)


def general_categories(path=UNICODE_DATA):
    """Code point -> general category, ranges of UnicodeData.txt included."""
    categories = {}
    first = None
    for line in open(path, encoding="utf-8"):
        fields = line.split(";")
        code, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = code
            continue
        if name.endswith(", Last>") and first is not None:
            for c in range(first, code + 1):
                categories[c] = category
            first = None
            continue
        categories[code] = category
    return categories


def class_bits(code, categories):
    return CLASS_BITS.get(categories.get(code, "Cn"), OTHER_CLASS)


def make_tables():
    lcids = {}
    for lcid, locale in sorted(LANGUAGES.items()):
        if lcid_of_locale(locale) != lcid:
            raise SystemExit("ICU gives %s the LCID %d, not %d" % (locale, lcid_of_locale(locale), lcid))
        lcids[lcid] = alphabet(locale)
    lcids[0] = sorted(set(c for codes in lcids.values() for c in codes))
    categories = general_categories()
    settings = {"default": DEFAULT_MASKS}
    for code in sorted(set(c for codes in lcids.values() for c in codes)):
        settings[str(code)] = [class_bits(code, categories), 0]
    return {str(k): v for k, v in sorted(lcids.items())}, settings


def write_settings(document):
    """JSON with the sections indented and every table member on one line."""
    out = ["{"]
    sections = list(document.items())
    for i, (name, value) in enumerate(sections):
        end = "," if i + 1 < len(sections) else ""
        if isinstance(value, dict) and value:
            out.append("  %s: {" % json.dumps(name))
            members = list(value.items())
            for j, (key, item) in enumerate(members):
                comma = "," if j + 1 < len(members) else ""
                out.append("    %s: %s%s" % (json.dumps(key), json.dumps(item, ensure_ascii=False), comma))
            out.append("  }" + end)
        else:
            out.append("  %s: %s%s" % (json.dumps(name), json.dumps(value, ensure_ascii=False), end))
    out.append("}")
    return "\n".join(out) + "\n"


def generated_text(path=SETTINGS):
    document = json.load(open(path, encoding="utf-8"))
    document["LCIDs"], document["UnicodesSettings"] = make_tables()
    return write_settings(document)


def unicode_lines(name):
    """The data lines of a Unicode data file, comments removed, split at ";"."""
    for line in open(os.path.join(UNICODE_DIR, name), encoding="utf-8"):
        line = line.split("#")[0].strip()
        if line:
            yield [field.strip() for field in line.split(";")]


def bidi_classes(path=UNICODE_DATA):
    """Code unit -> Bidi_Class of UnicodeData.txt (field 4), ranges included."""
    classes = {}
    first = None
    for line in open(path, encoding="utf-8"):
        fields = line.split(";")
        code, name, bidi = int(fields[0], 16), fields[1], fields[4]
        if name.endswith(", First>"):
            first = code
            continue
        start = first if name.endswith(", Last>") and first is not None else code
        first = None
        for c in range(start, min(code, 0xFFFF) + 1):
            classes[c] = BIDI_CLASSES.index(bidi)
    return classes


def bidi_tables():
    classes = {code: number for code, number in bidi_classes().items() if number != 0}
    pairs = set()
    for fields in unicode_lines("BidiMirroring.txt"):
        a, b = int(fields[0], 16), int(fields[1], 16)
        if a <= 0xFFFF and b <= 0xFFFF:
            pairs.add((min(a, b), max(a, b)))
    for fields in unicode_lines("BidiBrackets.txt"):
        a, b = int(fields[0], 16), int(fields[1], 16)
        if a <= 0xFFFF and b <= 0xFFFF:
            pairs.add((min(a, b), max(a, b)))
    brackets = {"PBT_OPEN": [], "PBT_CLOSE": []}
    for fields in unicode_lines("BidiBrackets.txt"):
        code = int(fields[0], 16)
        if code <= 0xFFFF:
            brackets["PBT_OPEN" if fields[2] == "o" else "PBT_CLOSE"].append(code)
    return {
        "BidiCharacters": {str(code): number for code, number in sorted(classes.items())},
        "BidiPairs": [list(pair) for pair in sorted(pairs)],
        "BidiBrackets": brackets,
    }


def bidi_text():
    tables = bidi_tables()
    out = ["{", '  "BidiCharacters": {']
    members = list(tables["BidiCharacters"].items())
    for i in range(0, len(members), 16):
        chunk = ", ".join('"%s": %d' % m for m in members[i:i + 16])
        out.append("    " + chunk + ("," if i + 16 < len(members) else ""))
    out.append("  },")
    out.append('  "BidiPairs": ' + json.dumps(tables["BidiPairs"]) + ",")
    out.append('  "BidiBrackets": ' + json.dumps(tables["BidiBrackets"]))
    out.append("}")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="compare with data/ImSeg.ini instead of writing")
    args = parser.parse_args()
    outputs = [(SETTINGS, generated_text()), (BIDI, bidi_text())]
    if args.check:
        stale = [path for path, text in outputs
                 if not os.path.exists(path) or open(path, encoding="utf-8").read() != text]
        for path in stale:
            print("%s differs from the generated tables" % os.path.relpath(path, ROOT), file=sys.stderr)
        return 1 if stale else 0
    for path, text in outputs:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
