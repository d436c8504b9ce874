"""The shipped descriptions of the specimen types (data/descriptions) are
what scripts/gen_descriptions.py makes, and their text fields hold the values
scripts/gen_specimen_pages.py prints on a personalised page: each printed
value's letters lie inside its field's box, in no other field's box, and the
field has the value's type; the dates carry the day-month-year mask whose
month part the sub-field table knows. The portrait the generator draws lies
in the one graphic field of a personalised page, a portrait (201) under
white light, clear of the printed fields."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import gen_descriptions  # noqa: E402
import gen_specimen_pages  # noqa: E402

DATA = os.path.join(ROOT, "data")


def pixel_box(rel_rect, rows):
    """(left, top, right, bottom) in page pixels (rows top-down) of a
    "relRect" text in nanometres from the lower left corner."""
    left, top, right, bottom = (int(v) / 1e9 * gen_descriptions.PPM for v in rel_rect.split(","))
    return left, rows - top, right, rows - bottom


class DescriptionsData(unittest.TestCase):
    def test_the_shipped_descriptions_are_the_generated_ones(self):
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "gen_descriptions.py"), out], check=True)
            for number, *_ in gen_descriptions.TYPES:
                with self.subTest(number=number):
                    with open(os.path.join(out, f"{number}.json")) as made, \
                            open(os.path.join(DATA, "descriptions", f"{number}.json")) as shipped:
                        self.assertEqual(made.read(), shipped.read())

    def test_each_printed_value_lies_in_its_field(self):
        types = dict(gen_descriptions.PRINTED_FIELDS)
        for layout, (number, heading) in gen_specimen_pages.DESCRIPTION.items():
            with open(os.path.join(DATA, "descriptions", f"{number}.json")) as f:
                rects = json.load(f)["document"]["textRects"]
            page, printed, _ = gen_specimen_pages.white_page(layout, gen_specimen_pages.SEED)
            rows = page.shape[0]
            boxes = [pixel_box(r["relRect"], rows) for r in rects]
            self.assertEqual(len(rects), len(printed))
            for field in printed:
                with self.subTest(layout=layout, field=field["name"]):
                    x, y, w, h = field["rect"]
                    inside = [i for i, (l, t, r, b) in enumerate(boxes) if l <= x and x + w <= r and t <= y and y + h <= b]
                    self.assertEqual(len(inside), 1, "in exactly one field's box")
                    rect = rects[inside[0]]
                    self.assertEqual(rect["fieldType"], types[field["name"]])
                    if rect["fieldType"] in gen_descriptions.DATE_TYPES:
                        self.assertEqual(rect["mask"], gen_descriptions.DATE_MASK)

    def test_the_portrait_lies_in_its_graphic_field(self):
        for layout, (number, heading) in gen_specimen_pages.DESCRIPTION.items():
            with open(os.path.join(DATA, "descriptions", f"{number}.json")) as f:
                document = json.load(f)["document"]
            page, _, portrait = gen_specimen_pages.white_page(layout, gen_specimen_pages.SEED)
            rows = page.shape[0]
            with self.subTest(layout=layout):
                graphics = document.get("graphicRects", [])
                self.assertEqual([(g["fieldType"], g["lightType"]) for g in graphics], [(201, 6)])
                left, top, right, bottom = pixel_box(graphics[0]["relRect"], rows)
                xs, ys = [c[0] for c in portrait], [c[1] for c in portrait]
                self.assertTrue(left <= min(xs) and max(xs) <= right and top <= min(ys) and max(ys) <= bottom,
                                "the face lies in the portrait's box")
                for text in document["textRects"]:
                    l, t, r, b = pixel_box(text["relRect"], rows)
                    self.assertFalse(l < right and left < r and t < bottom and top < b, text["caption"])

    def test_the_date_mask_parts_are_in_the_sub_field_table(self):
        with open(os.path.join(DATA, "SubFields.json")) as f:
            table = {s["caption"]: s for s in json.load(f)["subfields"]}
        month = table["MONTH_MMM"]
        self.assertEqual(month["fieldType"], 106)  # a month part
        self.assertEqual(month["enum"].split("|")[7], "AUG")
        for part in ("DAY", "MONTH_MMM", "YEAR"):
            self.assertIn("{" + part + "}", gen_descriptions.DATE_MASK)


if __name__ == "__main__":
    unittest.main()


class NationalIdDescription(unittest.TestCase):
    """The ID-3 national document of the fast national-ID road: its shipped
    description is the generated one, goes into the description archive, and
    its number field holds the vertical number of every rendered page."""

    def test_generated_packed_and_its_number_field_holds_the_number(self):
        import pack_archives  # noqa: E402
        number = gen_descriptions.ID3_TYPE[0]
        self.assertIn(f"{number}.json=descriptions/{number}.json", pack_archives.archives()["json.ra"])
        with tempfile.TemporaryDirectory() as out:
            subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "gen_descriptions.py"), out], check=True)
            with open(os.path.join(out, f"{number}.json")) as made, \
                    open(os.path.join(DATA, "descriptions", f"{number}.json")) as shipped:
                self.assertEqual(made.read(), shipped.read())
        with open(os.path.join(DATA, "descriptions", f"{number}.json")) as f:
            doc = json.load(f)["document"]
        self.assertEqual((doc["number"], doc["dFormat"], doc["docSizeMM"]), (number, 2, {"width": 125.0, "height": 88.0}))
        import gen_mrz_pages  # noqa: E402
        for seed in (1, 7, 77):
            for mrz in (True, False):
                with self.subTest(seed=seed, mrz=mrz):
                    page, truth = gen_mrz_pages.render_id3_page(seed, mrz)
                    l, t, r, b = pixel_box(doc["textRects"][0]["relRect"], page.shape[0])
                    x0, y0, x1, y1 = truth["numberBox"]
                    self.assertTrue(l <= x0 and x1 <= r and t <= y0 and y1 <= b, (truth["numberBox"], (l, t, r, b)))
