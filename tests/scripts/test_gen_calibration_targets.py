"""Tests of the calibration target renderer: the recorded nodes are where the
image has its corners, the channels differ by their magnification, the
mosaic carries the channels in their places, and the polyfit reference
matches numpy."""

import json
import os
import sys
import tempfile
import unittest

import cv2
import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import gen_calibration_targets as gen  # noqa: E402


class RenderedBoard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        gen.main(["--out", cls.tmp.name, "--name", "b", "--squares", "30", "22", "--square-px", "16",
                  "--size", "600", "450", "--magnification", "0.996", "1.0", "1.004", "--mosaic"])
        cls.image = cv2.imread(os.path.join(cls.tmp.name, "b.png"), cv2.IMREAD_COLOR)
        cls.mosaic = cv2.imread(os.path.join(cls.tmp.name, "b_mosaic.png"), cv2.IMREAD_GRAYSCALE)
        with open(os.path.join(cls.tmp.name, "b.json")) as f:
            cls.meta = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_geometry_is_recorded(self):
        self.assertEqual(self.image.shape, (450, 600, 3))
        self.assertEqual(self.meta["innerNodes"], [29, 21])
        self.assertEqual(len(self.meta["nodes"]), 3)
        for channel in self.meta["nodes"]:
            self.assertEqual(len(channel), 29 * 21)

    def test_nodes_are_the_image_corners(self):
        green = self.image[:, :, 1]
        ok, corners = cv2.findChessboardCorners(green, (29, 21))
        self.assertTrue(ok)
        corners = cv2.cornerSubPix(green, corners, (5, 5), (-1, -1),
                                   (cv2.TERM_CRITERIA_COUNT + cv2.TERM_CRITERIA_EPS, 100, 1e-4)).reshape(-1, 2)
        truth = np.array(self.meta["nodes"][1])
        # The finder may start from either end of the board.
        d = np.linalg.norm(corners[:, None, :] - truth[None, :, :], axis=2).min(axis=1)
        self.assertLess(np.sqrt((d ** 2).mean()), 0.1)
        self.assertLess(d.max(), 0.3)

    def test_channels_differ_by_their_magnification(self):
        b, g, r = (np.array(n) for n in self.meta["nodes"])
        centre = g.mean(axis=0)
        spread_b = np.linalg.norm(b - centre, axis=1).mean()
        spread_g = np.linalg.norm(g - centre, axis=1).mean()
        spread_r = np.linalg.norm(r - centre, axis=1).mean()
        self.assertAlmostEqual(spread_b / spread_g, 0.996, delta=0.001)
        self.assertAlmostEqual(spread_r / spread_g, 1.004, delta=0.001)

    def test_mosaic_keeps_red_green_green_blue(self):
        self.assertTrue(np.array_equal(self.mosaic[0::2, 0::2], self.image[0::2, 0::2, 2]))
        self.assertTrue(np.array_equal(self.mosaic[0::2, 1::2], self.image[0::2, 1::2, 1]))
        self.assertTrue(np.array_equal(self.mosaic[1::2, 1::2], self.image[1::2, 1::2, 0]))

    def test_board_width_is_bounded(self):
        with self.assertRaises(SystemExit):
            gen.main(["--out", self.tmp.name, "--squares", "20", "15"])


class PolyfitReference(unittest.TestCase):
    def test_reference_is_numpy_polyfit(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "p.json")
            gen.main(["--polyfit-reference", path])
            with open(path) as f:
                cases = json.load(f)["cases"]
        self.assertGreaterEqual(len(cases), 3)
        for c in cases:
            fit = np.polyfit(c["t"], c["v"], c["degree"])[::-1]
            np.testing.assert_allclose(fit, c["coefficients"], rtol=1e-9, atol=1e-12)
            self.assertGreater(c["r2"], 0.0)


if __name__ == "__main__":
    unittest.main()
