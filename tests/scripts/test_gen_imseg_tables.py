"""Tests of the generator of the recognition engine's symbol tables."""

import json
import os
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import gen_imseg_tables  # noqa: E402


class SymbolTables(unittest.TestCase):
    def test_class_bits_from_unicode_data(self):
        categories = gen_imseg_tables.general_categories()
        # Caseless letters (Urdu keheh, a CJK ideograph) count as both cases.
        cases = [(0x0401, 1), (0x0451, 2), (0x0660, 4), (0x0041, 1), (0x002F, 8), (0x2116, 8), (0x4E00, 3),
                 (0x06A9, 3)]
        for code, bits in cases:
            self.assertEqual(gen_imseg_tables.class_bits(code, categories), bits, hex(code))

    def test_icu_lcids_agree_with_the_public_values(self):
        # [MS-LCID]: 0x0419 ru-RU, 0x0423 be-BY, 0x0429 fa-IR.
        for locale, lcid in [("ru_RU", 1049), ("be_BY", 1059), ("fa_IR", 1065), ("en_US", 1033)]:
            self.assertEqual(gen_imseg_tables.lcid_of_locale(locale), lcid, locale)

    def test_alphabets(self):
        russian = gen_imseg_tables.alphabet("ru_RU")
        for code in (0x0401, 0x0451, 0x0410, 0x044F, ord("0"), ord("9"), 0x2116):
            self.assertIn(code, russian, hex(code))
        self.assertNotIn(ord("A"), russian)
        self.assertEqual(russian, sorted(set(russian)))
        english = gen_imseg_tables.alphabet("en_US")
        self.assertIn(ord("Z"), english)
        self.assertIn(ord("z"), english)
        # Urdu: the CLDR main letters (keheh, heh goal, farsi yeh, yeh barree),
        # the written letters of its auxiliary set (noon ghunna, alef madda),
        # its comma; no Arabic kaf or heh, which the engine turns into the
        # Urdu forms, and no Latin letter.
        urdu = gen_imseg_tables.alphabet("ur_PK")
        for code in (0x06A9, 0x06C1, 0x06CC, 0x06D2, 0x06BA, 0x0622, 0x060C, ord("7")):
            self.assertIn(code, urdu, hex(code))
        for code in (0x0643, 0x0647, 0x064A, ord("A")):
            self.assertNotIn(code, urdu, hex(code))

    def test_latin_alphabets_of_europe(self):
        # Each language's letters beyond A-Z, and none of another's.
        cases = [("is_IS", "ÆÞÐÖÓÍæþðöóí", "ŁØ"), ("pl_PL", "ŁĄĘŻŹŚĆŃÓłąężźśćńó", "ÆÖ"),
                 ("de_DE", "ÄÖÜßäöü", "ÅŁ"), ("cs_CZ", "ČŘŠŽŮĚčřšžůě", "ÄŁ"), ("lv_LV", "ĀĒĪŪĢĶĻŅāēīūģķļņ", "ÖÅ"),
                 ("nb_NO", "ÆØÅæøå", "ÄŁ")]
        for locale, present, absent in cases:
            letters = gen_imseg_tables.alphabet(locale)
            for c in present:
                self.assertIn(ord(c), letters, (locale, c))
            for c in absent:
                self.assertNotIn(ord(c), letters, (locale, c))
            self.assertIn(ord("A"), letters, locale)
        for locale, lcid in [("is_IS", 1039), ("nb_NO", 1044), ("es_ES", 3082), ("sl_SI", 1060)]:
            self.assertEqual(gen_imseg_tables.lcid_of_locale(locale), lcid, locale)

    def test_shipped_settings_are_current(self):
        path = gen_imseg_tables.SETTINGS
        self.assertEqual(open(path, encoding="utf-8").read(), gen_imseg_tables.generated_text(path))
        document = json.load(open(path, encoding="utf-8"))
        lcids = document["LCIDs"]
        self.assertEqual(sorted(lcids), sorted(["0"] + [str(k) for k in gen_imseg_tables.LANGUAGES]))
        self.assertEqual(set(lcids["0"]), set().union(*(set(v) for k, v in lcids.items() if k != "0")))
        priority = [p for p in document["lcidPriority"].split(",")]
        self.assertEqual(sorted(priority), sorted(lcids))
        # Urdu first: a field naming Urdu among its languages is read by the
        # Urdu recogniser; English after the other Latin languages, so that
        # a field naming one of them with English keeps its letters.
        self.assertEqual(priority[0], "1056")
        self.assertEqual(priority[-2:], ["1033", "0"])
        masks = document["UnicodesSettings"]
        self.assertEqual(masks["1025"], [1, 0])
        self.assertEqual(masks["1105"], [2, 0])
        self.assertEqual(masks["53"], [4, 0])
        self.assertEqual(masks["default"], [8, 0])
        self.assertEqual(masks["1729"], [3, 0])  # Urdu heh goal


class BidiTables(unittest.TestCase):
    def test_classes_pairs_and_brackets(self):
        tables = gen_imseg_tables.bidi_tables()
        classes = tables["BidiCharacters"]
        for code, name in [(0x05D0, "R"), (0x0627, "AL"), (0x0660, "AN"), (0x0030, "EN"), (0x200C, "BN"),
                           (0x0020, "WS"), (0x0300, "NSM"), (0x2067, "RLI")]:
            self.assertEqual(classes[str(code)], gen_imseg_tables.BIDI_CLASSES.index(name), hex(code))
        self.assertNotIn(str(ord("A")), classes)
        self.assertTrue(all(int(code) <= 0xFFFF for code in classes))
        self.assertIn([0x28, 0x29], tables["BidiPairs"])
        self.assertIn([0x2264, 0x2265], tables["BidiPairs"])
        self.assertEqual(len(tables["BidiPairs"]), len(set(map(tuple, tables["BidiPairs"]))))
        self.assertIn(0x5B, tables["BidiBrackets"]["PBT_OPEN"])
        self.assertIn(0x5D, tables["BidiBrackets"]["PBT_CLOSE"])
        self.assertEqual(len(tables["BidiBrackets"]["PBT_OPEN"]), len(tables["BidiBrackets"]["PBT_CLOSE"]))

    def test_shipped_file_is_current(self):
        self.assertEqual(open(gen_imseg_tables.BIDI, encoding="utf-8").read(), gen_imseg_tables.bidi_text())
        self.assertEqual(json.loads(gen_imseg_tables.bidi_text()), gen_imseg_tables.bidi_tables())


if __name__ == "__main__":
    unittest.main()
