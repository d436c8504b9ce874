"""Tests of the specimen description script's finding of printed values: the
rows of a value's print, the words that spell it, how far its box runs on
its line; and of its heading, the print every holder of a type shares."""

import os
import sys
import unittest

import numpy as np
from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import make_specimen_descriptions as m  # noqa: E402

FACE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def printed(items, size=(420, 120)):
    """A grey page with texts drawn at (x, y) in the given point sizes, and
    each text's ink box (x, y, w, h)."""
    page = Image.new("L", size, 235)
    draw = ImageDraw.Draw(page)
    boxes = []
    for text, x, y, points in items:
        font = ImageFont.truetype(FACE, points)
        draw.text((x, y), text, font=font, fill=20)
        left, top, right, bottom = draw.textbbox((x, y), text, font=font)
        boxes.append((left, top, right - left, bottom - top))
    return np.asarray(page, dtype=np.uint8).copy(), boxes


def word(text, box, line=("grey", "11", "1", "1", "1")):
    return {"text": text, "plain": m.plain(text), "box": box, "line": line}


class ValueRows(unittest.TestCase):
    def test_a_value_in_small_letters_keeps_its_capitals(self):
        grey, [(x, y, w, h)] = printed([("Vzor", 20, 30, 40)])
        tool = (x - 3, y - 3, w + 6, h + 6)
        small = m.ink_box(grey, tool, capitals=False)
        dense = m.ink_box(grey, tool, capitals=True)
        # The dense rows are the small letters' (the capital V rises above
        # them); the value's box keeps the capital's top.
        self.assertGreater(dense[1], y + h // 5)
        self.assertLessEqual(abs(small[1] - y), 1)
        self.assertEqual(small[1] + small[3], dense[1] + dense[3])

    def test_a_caption_in_the_tools_box_is_not_the_value(self):
        grey, [caption, value] = printed([("Full Name", 20, 10, 11), ("ALAAELDIN", 20, 28, 30)])
        tool = (caption[0] - 2, caption[1] - 2, value[2] + 4, value[1] + value[3] - caption[1] + 4)
        x, y, w, h = m.ink_box(grey, tool)
        self.assertLessEqual(abs(y - value[1]), 1)
        self.assertLessEqual(abs(h - value[3]), 2)


class FindingValues(unittest.TestCase):
    def test_a_short_first_word_one_letter_off(self):
        # The tool reads "Loes Albertine" as "toes Albertine": taken where
        # the next word spells the next name, never alone.
        cases = [
            ([word("toes", (10, 40, 40, 18)), word("Albertine", (58, 40, 90, 18))], ["LOES", "ALBERTINE"],
             (10, 40, 138, 18)),
            ([word("toes", (10, 40, 40, 18)), word("Avenue", (58, 40, 70, 18))], ["LOES", "ALBERTINE"], None),
            ([word("toes", (10, 40, 40, 18))], ["LOES"], None),
            ([word("ANNA", (10, 40, 50, 18)), word("MARIA", (68, 40, 60, 18))], ["ANNA", "MARIA"],
             (10, 40, 118, 18)),
        ]
        # A heading that starts with the value's first words loses to the
        # value's own line, whose later words the tool misread.
        heading = [word("UNITED", (10, 5, 60, 20), ("g", "11", "1", "1", "1")),
                   word("KINGDOM", (78, 5, 80, 20), ("g", "11", "1", "1", "1"))]
        value = [word("UNITED", (50, 60, 60, 18)), word("-KINGOOM-THEMTY", (114, 60, 150, 18)),
                 word("-Six", (268, 60, 30, 18))]
        cases.append((heading + value, ["UNITED", "KINGDOM", "TWENTY", "SIX"], (50, 60, 60, 18)))
        # Without the value's line the heading is what there is.
        cases.append((heading, ["UNITED", "KINGDOM", "TWENTY", "SIX"], (10, 5, 148, 20)))
        for words, tokens, box in cases:
            with self.subTest(words=[w["text"] for w in words], tokens=tokens):
                self.assertEqual(m.find_value(words, tokens, above=100)[0], box)

    def test_the_heading_is_none_of_the_holders_print(self):
        # The surname, misread by the tool as a title word, is in taller
        # letters than the heading: the print's box keeps it out of the
        # heading.
        line = ("b", "11", "9", "1", "1")
        title = ("g", "11", "1", "1", "1")
        words = [word("PASSPORT", (10, 10, 120, 16), title), word("CANADA", (140, 10, 90, 16), title),
                 word("KINGDOM-", (114, 60, 150, 24), line), word("-Six", (268, 60, 30, 24), line)]
        values = ["KINGSTON", "SIX"]
        self.assertEqual(m.heading_box(words, values, 200, (400, 300))[1], 60 - 6)
        self.assertEqual(m.heading_box(words, values, 200, (400, 300), [(50, 60, 250, 24)])[1], 10 - 4)

    def test_the_heading_is_print_every_holder_shares(self):
        # Above the MRZ (at 200) the holder's data is often printed taller
        # than the document's title: an eye colour, a month of birth, a
        # height. None of them is the type's print; the title and captions
        # are, a letter misread or not.
        title = ("g", "11", "1", "1", "1")
        data = ("g", "11", "2", "1", "1")
        caption = ("g", "11", "3", "1", "1")
        holders = [word("GRÜN", (10, 40, 80, 30), data), word("MAR/MAR", (100, 40, 120, 30), data),
                   word("Marron", (230, 40, 100, 30), data)]
        cases = [
            ([word("PASSEPORT", (10, 5, 150, 20), title)] + holders, (10 - 5, 5 - 5, 160, 30)),
            ([word("REPUBLIOUE", (10, 5, 150, 20), title)] + holders, (10 - 5, 5 - 5, 160, 30)),
            # The taller of two lines of shared print.
            ([word("Nationality", (10, 100, 90, 10), caption), word("PASZPORT", (10, 5, 150, 20), title)]
             + holders, (10 - 5, 5 - 5, 160, 30)),
            # The line's shared words only, not the holder's data beside them.
            ([word("Augenfarbe/Colour", (10, 100, 90, 10), caption), word("GRÜN", (110, 98, 40, 14), caption)]
             + holders, (10 - 2, 100 - 2, 94, 14)),
            # A date between two captions on one line parts them: the taller
            # caption alone, never the span over the date.
            ([word("Birth", (10, 100, 60, 12), caption), word("12.03.1980", (80, 98, 90, 16), caption),
              word("Naissance", (180, 101, 80, 10), caption)] + holders, (10 - 3, 100 - 3, 66, 18)),
            # A short word or a slash between two title words keeps the run.
            ([word("UNITED", (10, 5, 80, 20), title), word("/", (95, 5, 8, 20), title),
              word("KINGDOM", (110, 5, 100, 20), title)] + holders, (10 - 5, 5 - 5, 210, 30)),
            # Only the holder's data: no heading at all.
            (holders, None),
            # Below the half of the page or under the MRZ's top: no heading.
            ([word("PASSPORT", (10, 160, 150, 20), title)], None),
        ]
        for words, box in cases:
            with self.subTest(words=[w["text"] for w in words]):
                self.assertEqual(m.heading_box(words, ["KOWALSKA", "ANNA"], 200, (400, 300)), box)

    def test_the_box_runs_over_the_rest_of_the_value_up_to_the_next_value(self):
        # A full name on one line; the tool read its first word alone.
        font = ImageFont.truetype(FACE, 20)
        line = "ALAAELDIN ISMAIL MABROUK"
        grey, [whole] = printed([(line, 10, 40, 20)])
        x, y, _, h = whole
        ends = {w: 10 + int(font.getlength(line[:line.index(w) + len(w)])) for w in ("ALAAELDIN", "ISMAIL")}
        first = (x, y, ends["ALAAELDIN"] - x, h)
        surname = (10 + int(font.getlength("ALAAELDIN ISMAIL ")), y, 60, h)
        end = lambda box: box[0] + box[2]  # noqa: E731
        self.assertGreaterEqual(end(m.ink_run(grey, first)), end(whole) - 2)
        self.assertLessEqual(abs(end(m.ink_run(grey, first, [surname])) - ends["ISMAIL"]), 2)
        # A ruled line after the first word, above and below the line too.
        ruled = grey.copy()
        ruled[y - h:y + 2 * h, ends["ALAAELDIN"] + 3] = 20
        self.assertLessEqual(end(m.ink_run(ruled, first)), ends["ALAAELDIN"] + 3)

if __name__ == "__main__":
    unittest.main()
