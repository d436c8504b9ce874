"""The symbol cutter's readings of a small page, which the classifier's
training script cuts its small blocks with.

"enlarged" and "sharpened" cut the page as the detector reads an image of at
most 800 px a side: enlarged twice (cubic) and, sharpened, by an unsharp mask
of weight 6 whose blur is one enlarged pixel. The requests stay in the page's
own pixels. Each is checked against the plain cut of the page enlarged here
with OpenCV, the requests scaled and rounded.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import ocrb_render  # noqa: E402

CUTTER = os.environ.get("MRZ_SYMBOL_CUTTER", os.path.join(ROOT, "build", "bin", "mrz_symbol_cutter"))


def run(page_path, requests, *mode):
    text = "".join("%.3f %.3f %.3f %.3f %.3f %.3f %d %d\n" % r for r in requests)
    return subprocess.run([CUTTER, page_path, *mode], input=text, capture_output=True, text=True)


def reference_enlargement(page, sharpening):
    big = cv2.resize(page, None, fx=2, fy=2, interpolation=cv2.INTER_CUBIC)
    if sharpening == 0:
        return big
    soft = cv2.GaussianBlur(big, (0, 0), 1.0, sigmaY=1.0, borderType=cv2.BORDER_REPLICATE)
    return cv2.addWeighted(big, 1.0 + sharpening, soft, -sharpening, 0.0)


@unittest.skipUnless(os.access(CUTTER, os.X_OK), "the mrz_symbol_cutter tool is not built")
class SmallPageReadings(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        style = ocrb_render.Style(blur=0.7, noise=3.0, paper=215, ink=40, margin=1.0, seed=5)
        cls.page, boxes = ocrb_render.render_mrz(["P<UTOERIKSSON<<ANNA<MARIA", "L898902C36UTO7408122F1204"], 60,
                                                 "regular", style)
        flat = [b for row in boxes for b in row if b is not None]
        w = max(b[2] - b[0] for b in flat) + 1.0
        h = max(b[3] - b[1] for b in flat) + 1.0
        # Fractional boxes around the symbols, both ways of cutting.
        cls.requests = [((b[0] + b[2] - w) / 2 + 0.3, (b[1] + b[3] - h) / 2 - 0.2, w + 0.4, h, w - 1, h - 1, k % 2, 0)
                        for k, b in enumerate(flat)]
        cls.tmp = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.tmp.name, "page.pgm")
        cv2.imwrite(cls.path, cls.page)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_enlarged_readings_cut_the_page_as_the_detector_enlarges_it(self):
        for mode, sharpening in (("enlarged", 0.0), ("sharpened", 6.0)):
            with self.subTest(mode=mode):
                big = os.path.join(self.tmp.name, mode + ".pgm")
                cv2.imwrite(big, reference_enlargement(self.page, sharpening))
                scaled = [tuple(float(round(2 * v)) for v in r[:4]) + (2 * r[4], 2 * r[5]) + r[6:]
                          for r in self.requests]
                got = run(self.path, self.requests, mode)
                want = run(big, scaled)
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertEqual(want.returncode, 0, want.stderr)
                self.assertEqual(len(got.stdout.splitlines()), len(self.requests))
                self.assertNotIn("-", got.stdout.splitlines())
                self.assertEqual(got.stdout, want.stdout)
        # The two readings differ from each other and from the page as it is.
        outputs = [run(self.path, self.requests, *m).stdout for m in ((), ("enlarged",), ("sharpened",))]
        self.assertEqual(len(set(outputs)), 3)

    def test_an_unknown_reading_is_refused(self):
        for args in (("twice",), ("sharpened", "6")):
            with self.subTest(args=args):
                got = run(self.path, self.requests[:1], *args)
                self.assertEqual(got.returncode, 2)
                self.assertEqual(got.stdout, "")


if __name__ == "__main__":
    unittest.main()
