"""The security-pattern reference blobs against Python's zlib.

Every committed blob of the Utopia card is "xxxx" and a zlib stream (level
5) of a store's flat form; the stream inflates with Python's zlib to a flat
form whose head describes exactly the records the engine lists; the flat
form compressed by Python's zlib at level 5 loads through the engine's
SetData the same way; and the tool rebuilds the committed bytes.
"""

import json
import os
import struct
import subprocess
import tempfile
import unittest
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "tests", "data", "patterns")
TOOL = os.environ.get("PATTERN_STORE_TOOL", os.path.join(ROOT, "build", "bin", "pattern-store"))
KINDS = {"uv": "9001.uv", "au": "9001.au", "ext": "9001.ext"}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def parse_flat(flat):
    """(records, data size) of a flat form: 396-byte head, then the data."""
    count = struct.unpack_from("<i", flat, 0)[0]
    records = []
    for i in range(count):
        rtype, length, offset, reserved, rid, tag = struct.unpack_from("<iIIIiI", flat, 4 + 24 * i)
        records.append({"type": rtype, "length": length, "offset": offset, "id": rid, "tag": tag,
                        "reserved": reserved})
    for i in range(count, 16):
        assert flat[4 + 24 * i: 4 + 24 * (i + 1)] == bytes(24), "unused entries are zero"
    data_size, reserved = struct.unpack_from("<II", flat, 388)
    return records, data_size, reserved


def listing(path, kind):
    out = subprocess.run([TOOL, "list", path, kind], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


@unittest.skipUnless(os.access(TOOL, os.X_OK), "the pattern-store tool is not built")
class PatternStoreBlobs(unittest.TestCase):
    def test_empty_input_at_level_five(self):
        self.assertEqual(zlib.compress(b"", 5), bytes([0x78, 0x5E, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01]))

    def test_blobs_inflate_to_the_flat_form(self):
        for kind, name in KINDS.items():
            blob = read(os.path.join(DATA, "auth", name))
            self.assertEqual(blob[:4], b"xxxx", name)
            self.assertEqual(blob[4:6], b"\x78\x5e", name)
            flat = zlib.decompress(blob[4:])
            records, data_size, reserved = parse_flat(flat)
            self.assertEqual(reserved, 0, name)
            self.assertEqual(len(flat), 396 + data_size, name)
            listed = listing(os.path.join(DATA, "auth", name), kind)
            self.assertEqual(listed["dataSize"], data_size, name)
            self.assertEqual([(r["type"], r["length"], r["offset"], r["id"]) for r in records],
                             [(r["type"], r["length"], r["offset"], r["id"]) for r in listed["records"]], name)
            self.assertTrue(all(r["tag"] == 4960 and r["reserved"] == 0 for r in records), name)
            # The status record holds the stamp as a signed 32-bit integer.
            status = [r for r in records if r["type"] == 11]
            self.assertEqual(len(status), 1, name)
            stamp = struct.unpack_from("<i", flat, 396 + status[0]["offset"])[0]
            self.assertEqual(stamp, listed["stamp"], name)
            self.assertEqual(stamp, 4242, name)

    def test_python_stream_loads_through_set_data(self):
        with tempfile.TemporaryDirectory() as work:
            for kind, name in KINDS.items():
                blob = read(os.path.join(DATA, "auth", name))
                flat = zlib.decompress(blob[4:])
                ours = zlib.compress(flat, 5)
                self.assertEqual(ours[:2], b"\x78\x5e")
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(b"abcd" + ours)
                self.assertEqual(listing(path, kind), listing(os.path.join(DATA, "auth", name), kind), name)
            # A stream that does not inflate is refused.
            bad = os.path.join(work, "bad.au")
            with open(bad, "wb") as f:
                f.write(b"xxxx" + zlib.compress(b"x" * 400, 5)[:-6])
            result = subprocess.run([TOOL, "list", bad, "au"], capture_output=True, text=True)
            self.assertEqual(result.returncode, 1)
            self.assertIn("-17009", result.stderr)

    def test_tool_rebuilds_the_committed_fixtures(self):
        with tempfile.TemporaryDirectory() as work:
            prefix = os.path.join(work, "9001")
            subprocess.run([TOOL, "build", os.path.join(DATA, "utopia-card.patterns.json"), prefix, "4242"],
                           check=True)
            for name in KINDS.values():
                self.assertEqual(read(os.path.join(work, name)), read(os.path.join(DATA, "auth", name)), name)


if __name__ == "__main__":
    unittest.main()
