"""Tests of the synthetic MRZ page generator: valid MRZs, fields as printed,
ground truth that matches the image, and the same bytes from the same seed."""

import filecmp
import json
import os
import sys
import tempfile
import unittest

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import gen_mrz_pages as gen  # noqa: E402
from ocrb_render import check_digit  # noqa: E402


class CheckDigits(unittest.TestCase):
    def test_worked_examples_keep_the_checker_honest(self):
        self.assertEqual(check_digit("520727"), "3")
        self.assertEqual(check_digit("AB2134<<<"), "5")

    def test_specimens_and_random_mrzs_verify_and_broken_ones_do_not(self):
        rng = np.random.default_rng(5)
        for layout, lines in gen.specimens().items():
            self.assertTrue(gen.verify(layout, lines), layout)
        for layout in gen.LAYOUTS:
            for _ in range(50):
                lines = gen.random_mrz(layout, rng)
                self.assertTrue(gen.verify(layout, lines), lines)
                self.assertEqual([len(l) for l in lines], {"td1": [30] * 3, "td2": [36] * 2, "td3": [44] * 2,
                                                           "mrva": [44] * 2, "mrvb": [36] * 2}[layout])
                broken = list(lines)
                row = 1 if layout != "td1" else 0
                at = 9 if layout != "td1" else 14
                digit = broken[row][at]
                broken[row] = broken[row][:at] + str((int(digit) + 1) % 10) + broken[row][at + 1:]
                self.assertFalse(gen.verify(layout, broken), broken)


class Fields(unittest.TestCase):
    def test_specimen_fields_are_those_printed(self):
        s = gen.specimens()
        td3 = gen.parse("td3", s["td3"])
        self.assertEqual((td3["surname"], td3["given_names"]), ("ERIKSSON", "ANNA MARIA"))
        self.assertEqual((td3["document_number"], td3["nationality"], td3["date_of_birth"], td3["sex"],
                          td3["date_of_expiry"], td3["personal_number"]),
                         ("L898902C3", "UTO", "740812", "F", "120415", "ZE184226B"))
        td1 = gen.parse("td1", s["td1"])
        self.assertEqual((td1["document_code"], td1["document_number"], td1["date_of_birth"], td1["composite_check"]),
                         ("I", "D23145890", "740812", "6"))
        mrvb = gen.parse("mrvb", s["mrvb"])
        self.assertEqual((mrvb["document_code"], mrvb["document_number"], mrvb["nationality"]),
                         ("V", "L8988901C", "XXX"))


class Pages(unittest.TestCase):
    def test_same_seed_gives_the_same_files_and_another_seed_others(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b, \
                tempfile.TemporaryDirectory() as c:
            for out, seed in ((a, 3), (b, 3), (c, 4)):
                self.assertEqual(gen.main([out, "--count", "6", "--seed", str(seed)]), 0)
            names = sorted(os.listdir(a))
            self.assertEqual(len(names), 12)
            match, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            match, mismatch, errors = filecmp.cmpfiles(a, c, names, shallow=False)
            self.assertTrue(mismatch)

    def test_the_scans_set_takes_every_layout_on_every_scene_and_one_page_alone_is_the_same(self):
        plan = gen.scans_plan(60, 178)
        self.assertEqual(plan, gen.scans_plan(60, 178))
        pairs = {(layout, scene["kind"], scene.get("dpi"), scene.get("turn")) for layout, _, scene, _, _ in plan}
        self.assertEqual(len(pairs), len(gen.LAYOUTS) * len(gen.SCAN_SCENES))
        self.assertEqual({kind for _, kind, _, _ in pairs}, {"cropped", "a4", "a5"})
        # A page made alone is the page of that number the whole set writes.
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(gen.main([out, "--set", "scans", "--count", "3", "--seed", "178"]), 0)
            image, truth = gen.make_planned_page(plan[2], 2, 178)
            written = cv2.imread(os.path.join(out, "page_0002.bmp"), cv2.IMREAD_UNCHANGED)
            expected = image if image.ndim == 3 else cv2.cvtColor(image, cv2.COLOR_GRAY2BGR)
            self.assertTrue(np.array_equal(written, expected))
            self.assertEqual(json.load(open(os.path.join(out, "page_0002.json")))["lines"], truth["lines"])

    def test_polygon_lies_on_dark_ink_inside_the_page(self):
        with tempfile.TemporaryDirectory() as out:
            gen.main([out, "--set", "acceptance"])
            pages = sorted(n[:-5] for n in os.listdir(out) if n.endswith(".json"))
            self.assertEqual(len(pages), 17)
            for name in pages:
                truth = json.load(open(os.path.join(out, name + ".json")))
                image = cv2.imread(os.path.join(out, name + ".bmp"), cv2.IMREAD_GRAYSCALE)
                poly = np.array(truth["polygon"], np.float32)
                self.assertTrue((poly >= 0).all() and (poly[:, 0] < image.shape[1]).all()
                                and (poly[:, 1] < image.shape[0]).all(), name)
                mask = np.zeros(image.shape, np.uint8)
                cv2.fillConvexPoly(mask, poly.astype(np.int32), 255)
                inside = image[mask > 0]
                # OCR-B characters: a good share of dark ink inside the zone.
                self.assertGreater(float((inside < 110).mean()), 0.08, name)
                self.assertTrue(truth["check_digits_valid"], name)
                self.assertEqual(truth["fields"], gen.parse(truth["layout"], truth["lines"]))


class NationalIdPage(unittest.TestCase):
    def test_the_shipped_pages_are_the_generated_ones(self):
        shipped = os.path.join(ROOT, "tests", "data", "doctype", "id3")
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(gen.main([out, "--set", "id3", "--seed", "7"]), 0)
            names = sorted(os.listdir(out))
            self.assertEqual(names, ["id3_mrz.json", "id3_mrz.png", "id3_plain.json", "id3_plain.png"])
            match, mismatch, errors = filecmp.cmpfiles(out, shipped, names, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))

    def test_the_number_is_dark_and_the_mrz_only_where_asked(self):
        for mrz in (True, False):
            page, truth = gen.render_id3_page(5, mrz)
            x0, y0, x1, y1 = truth["numberBox"]
            self.assertLess(page[y0:y1, x0:x1].min(), 60)
            self.assertEqual(truth["mrz"] is not None, mrz)
            h = page.shape[0]
            # The MRZ band (the lowest 17 mm) carries ink only with the MRZ.
            self.assertEqual(page[int(h * 0.82):, :int(page.shape[1] * 0.8)].min() < 100, mrz)
            # 125 x 88 mm at 300 dpi.
            self.assertEqual(page.shape, (1039, 1476))


class Faces(unittest.TestCase):
    def test_faces_lie_in_the_photo_box_and_leave_other_pages_unchanged(self):
        with tempfile.TemporaryDirectory() as plain, tempfile.TemporaryDirectory() as faces:
            gen.main([plain, "--count", "4", "--seed", "5"])
            gen.main([faces, "--count", "4", "--seed", "5", "--faces"])
            for name in sorted(n[:-5] for n in os.listdir(faces) if n.endswith(".json")):
                truth = json.load(open(os.path.join(faces, name + ".json")))
                self.assertNotIn("faces", json.load(open(os.path.join(plain, name + ".json"))))
                self.assertEqual(len(truth["faces"]), 1, name)
                face = truth["faces"][0]
                x1, y1, x2, y2 = face["box"]
                image = cv2.imread(os.path.join(faces, name + ".bmp"), cv2.IMREAD_GRAYSCALE)
                self.assertTrue(0 <= x1 < x2 < image.shape[1] and 0 <= y1 < y2 < image.shape[0], name)
                marks = np.array(face["landmarks"])
                self.assertTrue(((marks[:, 0] > x1) & (marks[:, 0] < x2) & (marks[:, 1] > y1)
                                 & (marks[:, 1] < y2)).all(), name)
                # Upright (up to a small skew): the eyes above the mouth.
                turn = face["turn"] % 360
                if turn < 10 or turn > 350:
                    self.assertLess(marks[:2, 1].mean(), marks[3:, 1].mean(), name)
                # The face changed the page where it is drawn.
                plain_image = cv2.imread(os.path.join(plain, name + ".bmp"), cv2.IMREAD_GRAYSCALE)
                self.assertFalse(np.array_equal(plain_image, image), name)


class Photographs(unittest.TestCase):
    def test_photographed_pages_are_small_colour_pages_beside_unchanged_others(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b, \
                tempfile.TemporaryDirectory() as c:
            self.assertEqual(gen.main([a, "--count", "2", "--seed", "3"]), 0)
            self.assertEqual(gen.main([b, "--count", "2", "--seed", "3", "--photo", "5"]), 0)
            self.assertEqual(gen.main([c, "--count", "0", "--seed", "3", "--photo", "5"]), 0)
            plain = sorted(os.listdir(a))
            match, mismatch, errors = filecmp.cmpfiles(a, b, plain, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            photos = sorted(n for n in os.listdir(b) if n.startswith("photo_"))
            self.assertEqual(len(photos), 10)
            match, mismatch, errors = filecmp.cmpfiles(b, c, photos, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))
            layouts = set()
            for name in sorted(n[:-5] for n in photos if n.endswith(".json")):
                truth = json.load(open(os.path.join(b, name + ".json")))
                image = cv2.imread(os.path.join(b, name + ".bmp"), cv2.IMREAD_COLOR)
                self.assertEqual(truth["class"], "photo")
                self.assertTrue(250 <= image.shape[1] <= 1000, image.shape)
                # MRZ capitals of 6 px and up: one pitch, a tenth of an inch.
                self.assertGreaterEqual(truth["dpi"] / 10, gen.MIN_CAPITAL_PX, name)
                self.assertEqual(truth["scene"], {"kind": "photo", "width": image.shape[1]})
                self.assertTrue(60 <= truth["degradations"]["jpeg"]["quality"] <= 90)
                self.assertIn("perspective", truth["degradations"])
                # Colour: the channels differ somewhere.
                self.assertGreater(int(np.abs(image[:, :, 0].astype(int) - image[:, :, 2]).max()), 8, name)
                grey = cv2.cvtColor(image, cv2.COLOR_BGR2GRAY)
                poly = np.array(truth["polygon"], np.float32)
                self.assertTrue((poly >= 0).all() and (poly[:, 0] < image.shape[1]).all()
                                and (poly[:, 1] < image.shape[0]).all(), name)
                mask = np.zeros(grey.shape, np.uint8)
                cv2.fillConvexPoly(mask, poly.astype(np.int32), 255)
                inside, around = grey[mask > 0], grey[mask == 0]
                # The zone holds the darkest ink of the page's lower part.
                self.assertLess(float(np.percentile(inside, 10)), float(np.percentile(around, 50)), name)
                self.assertTrue(truth["check_digits_valid"], name)
                self.assertEqual(truth["fields"], gen.parse(truth["layout"], truth["lines"]))
                layouts.add(truth["layout"])
            self.assertEqual(layouts, set(gen.LAYOUTS))

    def test_random_names_come_from_no_list_and_leave_the_rest_of_the_page(self):
        listed = set(gen.SURNAMES) | set(gen.GIVEN)
        rng, words = np.random.default_rng(11), np.random.default_rng(4)
        names = (gen.random_words(words, 50, 3, 12), gen.random_words(words, 50, 2, 9),
                 gen.random_words(words, 20, 3, 3))
        for layout in gen.LAYOUTS:
            for _ in range(5):
                lines = gen.random_mrz(layout, rng, names)
                self.assertTrue(gen.verify(layout, lines), lines)
                fields = gen.parse(layout, lines)
                self.assertNotIn(fields["surname"].replace(" ", "<"), listed, lines)
                self.assertIn(fields["issuing_state"], names[2], lines)
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            self.assertEqual(gen.main([a, "--count", "0", "--seed", "3", "--photo", "2"]), 0)
            self.assertEqual(gen.main([b, "--count", "0", "--seed", "3", "--photo", "2", "--random-names"]), 0)
            for n in ("photo_0000.json", "photo_0001.json"):
                plain, random = json.load(open(os.path.join(a, n))), json.load(open(os.path.join(b, n)))
                self.assertNotEqual(plain["fields"]["surname"], random["fields"]["surname"], n)
                self.assertEqual(plain["layout"], random["layout"], n)
                self.assertEqual(plain["scene"], random["scene"], n)


if __name__ == "__main__":
    unittest.main()
