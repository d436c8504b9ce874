"""Tests of the document scene generator: the same bytes from the same seed,
truth corners inside the image at the requested margin, and the network
input and targets of the pages detector's training script."""

import filecmp
import json
import os
import sys
import tempfile
import unittest

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts", "docnets"))

import gen_doc_scenes as gen  # noqa: E402
import gen_descriptions  # noqa: E402  (on the path through the generator)


class Scenes(unittest.TestCase):
    def test_the_same_seed_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as a, tempfile.TemporaryDirectory() as b:
            for folder in (a, b):
                gen.main([folder, "--count", "5", "--seed", "3", "--scale", "0.2"])
            names = sorted(os.listdir(a))
            self.assertEqual(len(names), 10)
            match, mismatch, errors = filecmp.cmpfiles(a, b, names, shallow=False)
            self.assertEqual((mismatch, errors), ([], []))

    def test_every_kind_keeps_its_documents_inside_the_margin(self):
        pool = gen.DocumentPool(4, count=8, dpi=60)
        rng = np.random.default_rng(4)
        for kind in gen.KINDS:
            img, truth = gen.make_scene(pool, rng, kind, 0.2, 0.08)
            h, w = img.shape[:2]
            self.assertEqual((truth["width"], truth["height"]), (w, h))
            self.assertEqual(len(truth["documents"]), 2 if kind == "two" else 1, kind)
            for doc in truth["documents"]:
                c = np.float32(doc["corners"])
                if kind == "fullframe":
                    continue  # checked below: it fills the image instead
                # Two cards side by side may be kept after their last try.
                self.assertTrue(gen.fits(c, w, h, 0.0 if kind == "two" else 0.079), (kind, c))
                self.assertEqual(doc["format"] == 5, kind == "spread")

    def test_a_full_frame_page_fills_most_of_the_image(self):
        pool = gen.DocumentPool(6, count=8, dpi=60, dressed=4)
        rng = np.random.default_rng(6)
        for _ in range(12):
            img, truth = gen.make_scene(pool, rng, "fullframe", 0.2)
            h, w = img.shape[:2]
            self.assertEqual((truth["kind"], truth["width"], truth["height"]), ("fullframe", w, h))
            self.assertEqual(len(truth["documents"]), 1)
            c = np.float32(truth["documents"][0]["corners"])
            self.assertTrue(gen.fits(c, w, h, 0.0), c)
            span = (c.max(axis=0) - c.min(axis=0)) / np.float32([w, h])
            # 85-98 % of each side, give or take the corners' pixel of jitter.
            self.assertTrue(((span > 0.83) & (span < 0.995)).all(), span)


class SpecimenScenes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.specimens = gen.SpecimenPool([1001, 1004, 1007], dpi=60)

    def test_the_scene_shows_the_described_type(self):
        pool = gen.DocumentPool(8, count=4, dpi=60, dressed=0)
        rng = np.random.default_rng(8)
        # type -> (layout, format) as the description archive gives them
        cases = {1001: ("td3", 2), 1004: ("td1", 0), 1007: ("mrvb", 1)}
        for number, (layout, fmt) in cases.items():
            entry = self.specimens.types[number]
            self.assertEqual(entry[:2], (layout, fmt))
            for kind in gen.SPECIMEN_KINDS:
                with self.subTest(type=number, kind=kind):
                    img, truth = gen.make_scene(pool, rng, kind, 0.2, 0.08, (number, entry))
                    self.assertEqual(len(truth["documents"]), 1)
                    doc = truth["documents"][0]
                    self.assertEqual((doc["type"], doc["format"]), (number, fmt))
                    c = np.float32(doc["corners"])
                    self.assertTrue(gen.fits(c, img.shape[1], img.shape[0], 0.079), c)
                    # The MRZ lies in the lower part of the document.
                    m = np.float32(doc["mrz"]).mean(axis=0)
                    top, bottom = c[:2].mean(axis=0), c[2:].mean(axis=0)
                    share = np.dot(m - top, bottom - top) / np.dot(bottom - top, bottom - top)
                    self.assertGreater(share, 0.6)

    def test_the_page_is_the_description_archive_page(self):
        # The pool's page is the archive's 300 dpi page brought to its dpi.
        page, _ = gen_descriptions.page_of("td1", "UTOPIA IDENTITY CARD")
        small = self.specimens.types[1004][2]
        expected = cv2.resize(page, (small.shape[1], small.shape[0]), interpolation=cv2.INTER_AREA)
        self.assertEqual(np.abs(small.astype(int) - expected.astype(int)).max(), 0)

    def test_refusals(self):
        with self.assertRaises(ValueError):
            gen.SpecimenPool([1003])  # the observations page has no MRZ
        with self.assertRaises(ValueError):
            gen.SpecimenPool([4242])
        pool = gen.DocumentPool(8, count=4, dpi=60, dressed=0)
        with self.assertRaises(ValueError):
            gen.make_scene(pool, np.random.default_rng(1), "two", 0.2, 0.08, (1004, self.specimens.types[1004]))
        with tempfile.TemporaryDirectory() as out, self.assertRaises(SystemExit):
            gen.main([out, "--count", "1", "--specimens", "1004", "--kinds", "spread"])

    def test_a_written_set_takes_the_types_in_turn(self):
        with tempfile.TemporaryDirectory() as out:
            gen.main([out, "--count", "4", "--seed", "3", "--scale", "0.2", "--specimens", "1004,1007"])
            names = sorted(n for n in os.listdir(out) if n.endswith(".json"))
            self.assertEqual([n.split("_")[1] for n in names], ["scan.json", "frame.json", "observation.json", "scan.json"])
            types = []
            for n in names:
                with open(os.path.join(out, n)) as f:
                    types.append(json.load(f)["documents"][0]["type"])
            self.assertEqual(types, [1004, 1007, 1004, 1007])


class NetworkInput(unittest.TestCase):
    def test_targets_follow_the_library_transform(self):
        try:
            import train_pages_detector as train  # noqa: F401 (needs python3-torch)
        except ImportError:
            self.skipTest("python3-torch is not installed")
        # A portrait page: padded and turned; the truth maps into the input.
        truth = {"width": 100, "height": 200, "documents": [
            {"corners": [[10, 20], [90, 20], [90, 180], [10, 180]], "format": 2}]}
        view = np.zeros((200, 100, 3), np.uint8)
        x, m = train.network_input(view)
        self.assertEqual(x.shape, (3, train.NET_H, train.NET_W))
        y = train.targets(truth, m)
        self.assertEqual(y[0, 8], 1.0)
        self.assertEqual(y[1, 8], 0.0)
        self.assertTrue(((y[0, :8] >= 0) & (y[0, :8] <= 1)).all())
        # The padding has the border colour.
        self.assertEqual(tuple(int(v) for v in x[:, 2, 96]), train.BORDER)


if __name__ == "__main__":
    unittest.main()
