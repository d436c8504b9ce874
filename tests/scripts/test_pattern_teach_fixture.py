"""The taught references of the Utopia card (tests/data/patterns/taught).

tools/pattern-teach rebuilds the committed bytes from the rendered cards;
the blobs inflate with Python's zlib; every key-point description record
parses as JSON (with its terminating zero) and holds the taught keys; the
etalon images decode with Pillow at the pattern's size at 8 pixels per
millimetre; the shape etalon at 8000 pixels per metre; the mask record's
bits, decoded with numpy, are the mask of the logo and the UV band.
"""

import base64
import io
import json
import os
import struct
import subprocess
import tempfile
import unittest
import zlib

import numpy

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data", "patterns")
TOOL = os.environ.get("PATTERN_TEACH_TOOL", os.path.join(ROOT, "build", "bin", "pattern-teach"))
SETS = os.environ.get("SECURITY_SETS", os.path.join(ROOT, "build", "securitysets"))
BLOB = os.path.join(DATA, "taught", "9001.au")
UV_BLOB = os.path.join(DATA, "taught", "9001.uv")
DESCRIPTION = os.path.join(DATA, "utopia-card-uv.teach.json")
TAUGHT_KEYS = ["id", "mode", "light", "rect", "resolution", "channel", "shiftLimits", "detectorName",
               "descriptorName", "totalNsamples", "threshTemplateMatching", "hue", "hueDisp"]


def records_of(blob):
    flat = zlib.decompress(blob[4:])
    count = struct.unpack_from("<i", flat, 0)[0]
    out = []
    for i in range(count):
        rtype, length, offset, _, rid, tag = struct.unpack_from("<iIIIiI", flat, 4 + 24 * i)
        out.append((rtype, rid, tag, flat[396 + offset:396 + offset + length]))
    return out


class TaughtFixture(unittest.TestCase):
    def test_records(self):
        with open(BLOB, "rb") as f:
            blob = f.read()
        self.assertEqual(blob[:4], b"xxxx")
        records = records_of(blob)
        self.assertEqual(sorted(r[0] for r in records), [7, 7, 8, 8, 11])
        descriptions = {}
        for rtype, rid, tag, data in records:
            self.assertEqual(tag, 4960)
            if rtype == 7:
                self.assertEqual(data[-1:], b"\0")
                d = json.loads(data[:-1].decode("utf-8"))
                self.assertEqual(d["id"], rid)
                for key in TAUGHT_KEYS:
                    self.assertIn(key, d, key)
                descriptions[rid] = d
            elif rtype == 11:
                self.assertEqual(struct.unpack("<i", data)[0], 4242)
        self.assertIn("detectorKeyPoints", descriptions[21])
        self.assertIn("cellInliersParams", descriptions[21])
        self.assertTrue(descriptions[22]["templateMatching"])
        for rtype, rid, _, data in records:
            if rtype != 8:
                continue
            l, t, r, b = (int(v) for v in descriptions[rid]["rect"].split(","))
            image = Image.open(io.BytesIO(data))
            self.assertEqual(image.format, "JPEG")
            self.assertEqual(image.size, ((r - l) * 8, (b - t) * 8), rid)

    def test_uv_records(self):
        with open(UV_BLOB, "rb") as f:
            blob = f.read()
        records = records_of(blob)
        self.assertEqual(sorted(r[0] for r in records), [5, 7, 10, 11])
        for rtype, rid, tag, data in records:
            self.assertEqual(tag, 4960)
            if rtype == 5:
                image = Image.open(io.BytesIO(data))
                self.assertEqual(image.format, "JPEG")
                # 674 x 425 pixels at 7874 pixels per metre, at 8000 and
                # rounded to multiples of 4.
                self.assertEqual(image.size, (684, 432))
            elif rtype == 7:
                d = json.loads(data[:-1].decode("utf-8"))
                self.assertEqual((rid, d["id"], d["light"]), (23, 23, 128))
                for key in TAUGHT_KEYS:
                    self.assertIn(key, d, key)
            elif rtype == 10:
                d = json.loads(data.rstrip(b"\0").decode("utf-8"))
                self.assertEqual(rid, 99)
                self.assertTrue(d["checkFalseLum"])
                bits = base64.b64decode(d["maskLumBuffer"])
                cols, rows = struct.unpack_from("<ii", bits, 0)
                mask = numpy.unpackbits(numpy.frombuffer(bits[8:], dtype=numpy.uint8), bitorder="little")
                mask = mask[:rows * cols].reshape(rows, cols)
                # 4 pixels per millimetre; the logo's ring (30..46 mm by
                # 4.5..18.5 mm from the top) glows, the portrait does not.
                self.assertEqual((cols, rows), (344, 216))
                self.assertGreater(mask[18:74, 120:184].mean(), 0.1)
                self.assertEqual(mask[50:110, 24:64].sum(), 0)

    @unittest.skipUnless(os.access(TOOL, os.X_OK) and os.path.isdir(SETS), "tool or rendered cards missing")
    def test_tool_rebuilds_the_committed_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = os.path.join(tmp, "9001")
            subprocess.run([TOOL, DESCRIPTION, SETS, prefix, "10", "4242"], check=True, capture_output=True)
            for path, committed in ((prefix + ".au", BLOB), (prefix + ".uv", UV_BLOB)):
                with open(path, "rb") as f, open(committed, "rb") as g:
                    self.assertEqual(f.read(), g.read(), committed)
            self.assertFalse(os.path.exists(prefix + ".ext"))


if __name__ == "__main__":
    unittest.main()
