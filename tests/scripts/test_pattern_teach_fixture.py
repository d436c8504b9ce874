"""The taught references of the Utopia card (tests/data/patterns/taught).

tools/pattern-teach rebuilds the committed bytes from the rendered cards;
the blob inflates with Python's zlib; every key-point description record
parses as JSON (with its terminating zero) and holds the taught keys; the
etalon images decode with Pillow at the pattern's size at 8 pixels per
millimetre.
"""

import io
import json
import os
import struct
import subprocess
import tempfile
import unittest
import zlib

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data", "patterns")
TOOL = os.environ.get("PATTERN_TEACH_TOOL", os.path.join(ROOT, "build", "bin", "pattern-teach"))
SETS = os.environ.get("SECURITY_SETS", os.path.join(ROOT, "build", "securitysets"))
BLOB = os.path.join(DATA, "taught", "9001.au")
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

    @unittest.skipUnless(os.access(TOOL, os.X_OK) and os.path.isdir(SETS), "tool or rendered cards missing")
    def test_tool_rebuilds_the_committed_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            prefix = os.path.join(tmp, "9001")
            subprocess.run([TOOL, os.path.join(DATA, "utopia-card.teach.json"), SETS, prefix, "10", "4242"],
                           check=True, capture_output=True)
            with open(prefix + ".au", "rb") as f, open(BLOB, "rb") as g:
                self.assertEqual(f.read(), g.read())
            self.assertFalse(os.path.exists(prefix + ".uv"))
            self.assertFalse(os.path.exists(prefix + ".ext"))


if __name__ == "__main__":
    unittest.main()
