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
        cases = [(0x0401, 1), (0x0451, 2), (0x0660, 4), (0x0041, 1), (0x002F, 8), (0x2116, 8), (0x4E00, 8)]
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

    def test_shipped_settings_are_current(self):
        path = gen_imseg_tables.SETTINGS
        self.assertEqual(open(path, encoding="utf-8").read(), gen_imseg_tables.generated_text(path))
        document = json.load(open(path, encoding="utf-8"))
        lcids = document["LCIDs"]
        self.assertEqual(sorted(lcids), ["0", "1033", "1049"])
        self.assertEqual(set(lcids["0"]), set(lcids["1033"]) | set(lcids["1049"]))
        priority = [p for p in document["lcidPriority"].split(",")]
        self.assertEqual(sorted(priority), sorted(lcids))
        masks = document["UnicodesSettings"]
        self.assertEqual(masks["1025"], [1, 0])
        self.assertEqual(masks["1105"], [2, 0])
        self.assertEqual(masks["53"], [4, 0])
        self.assertEqual(masks["default"], [8, 0])


if __name__ == "__main__":
    unittest.main()
