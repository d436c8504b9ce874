"""Tests of the print-quality glyph templates and of their file."""

import os
import struct
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import ocrb_render  # noqa: E402


class QualityTemplates(unittest.TestCase):
    def test_maximal_glyph_holds_the_minimal_one(self):
        templates = ocrb_render.quality_templates()
        self.assertEqual("".join(t[0] for t in templates), "<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")
        radius = int(round(ocrb_render.OCRB_SIZE_I_STROKE_TOLERANCE_MM * 20))
        for ch, big, small in templates:
            self.assertTrue(small.any(), ch)
            # Cut to their ink, the maximal glyph is the minimal one grown by
            # about twice the tolerance on each axis.
            self.assertGreaterEqual(big.shape[0] - small.shape[0], 2 * radius, ch)
            self.assertLessEqual(big.shape[0] - small.shape[0], 4 * radius + 2, ch)
            self.assertGreater(big.sum(), small.sum(), ch)

    def test_file_layout(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "TestOcrB.bin")
            templates = ocrb_render.write_quality_templates(path)
            data = open(path, "rb").read()
        self.assertEqual(data[:5], b"OCR-B")
        self.assertEqual(struct.unpack_from("<ii", data, 5), (20, 37))
        pos = 13
        for ch, big, small in templates:
            self.assertEqual(chr(data[pos]), ch)
            pos += 1
            for mask in (big, small):
                h, w = struct.unpack_from("<ii", data, pos)
                self.assertEqual((h, w), mask.shape)
                pos += 8
                stride = (w + 3) // 4 * 4
                rows = np.frombuffer(data, np.uint8, stride * h, pos).reshape(h, stride)
                # Bottom row first; ink 0, background 255.
                np.testing.assert_array_equal(rows[::-1, :w] == 0, mask)
                pos += stride * h
        self.assertEqual(pos, len(data))

    def test_shipped_file_is_current(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "TestOcrB.bin")
            ocrb_render.write_quality_templates(path)
            fresh = open(path, "rb").read()
        shipped = open(os.path.join(ROOT, "src", "quorzel", "formats", "TestOcrB.bin"), "rb").read()
        self.assertEqual(fresh, shipped)


if __name__ == "__main__":
    unittest.main()
