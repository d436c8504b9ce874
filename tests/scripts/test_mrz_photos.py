"""The MRZ road on photographs and scans of real specimen documents
(tests/data/mrz-photos: web-size images, JPEG artefacts, glare and
guilloches over the zone): the installed host program must find the MRZ on
every image, give lines of MRZ characters only (A-Z, 0-9 and the filler,
never an unread mark), with the length and count of the layout read, and
verify every check digit on nearly all of them; a read whose check digits
verify gives the true text in every field they protect; and the characters
read agree with the lines read off the images by eye.

The built host program is named by the environment variable TAVRIN_HOST
(CTest sets it); without it the test is skipped. The run gets an
installation of its own, as the acceptance test of the road does."""

import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mrz_acceptance import host_program, install  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PHOTOS = os.path.join(ROOT, "tests", "data", "mrz-photos")
# Images whose check digits may fail: of seventeen, at most two.
CHECK_DIGIT_FAILURES_ALLOWED = 2
# Share of the characters of the set read as on the image, and the least
# share on any one image.
SET_ACCURACY = 0.95
IMAGE_ACCURACY = 0.80


def value(c):
    return int(c) if c.isdigit() else ord(c) - 55 if c.isalpha() else 0


def weighted(text):
    return str(sum(value(c) * (7, 3, 1)[i % 3] for i, c in enumerate(text)) % 10)


def protected(lines):
    """(name, checked text, check digit) of every check digit of the lines."""
    if len(lines) == 3:
        a, b, _ = lines
        return [("document number", a[5:14], a[14]), ("birth", b[0:6], b[6]), ("expiry", b[8:14], b[14]),
                ("composite", a[5:30] + b[0:7] + b[8:15] + b[18:29], b[29])]
    b = lines[1]
    out = [("document number", b[0:9], b[9]), ("birth", b[13:19], b[19]), ("expiry", b[21:27], b[27])]
    if len(b) == 44 and lines[0][0] == "P":
        if b[28:42].strip("<") or b[42] != "<":
            out.append(("personal number", b[28:42], b[42]))
        out.append(("composite", b[0:10] + b[13:20] + b[21:43], b[43]))
    elif len(b) == 36 and lines[0][0] != "V":
        out.append(("composite", b[0:10] + b[13:20] + b[21:35], b[35]))
    return out


def verified(lines):
    return all(weighted(text) == digit for _, text, digit in protected(lines))


def edits(a, b):
    """Levenshtein distance of two texts."""
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[len(b)]


class CheckDigitRule(unittest.TestCase):
    def test_the_true_lines_verify_and_a_changed_digit_does_not(self):
        with open(os.path.join(PHOTOS, "lines.json")) as f:
            truths = json.load(f)
        self.assertEqual(len(truths), 17)
        for name, lines in truths.items():
            self.assertTrue(verified(lines), name)
            broken = list(lines)
            row, at = (0, 14) if len(lines) == 3 else (1, 9)
            broken[row] = broken[row][:at] + str((int(broken[row][at]) + 1) % 10) + broken[row][at + 1:]
            self.assertFalse(verified(broken), name)


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class SpecimenPhotographs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = install(cls.folder.name)
        with open(os.path.join(PHOTOS, "lines.json")) as f:
            cls.truths = json.load(f)
        images = [os.path.join(PHOTOS, name) for name in sorted(cls.truths)]
        run = subprocess.run([host] + images, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1200, env=env)
        cls.stderr = run.stderr.decode(errors="replace")
        report = json.loads(run.stdout)
        cls.results = {os.path.basename(p["file"]): (p.get("mrz") or {}).get("lines") or [] for p in report["pages"]}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_image_gives_an_mrz_of_mrz_characters_in_its_layout(self):
        self.assertEqual(set(self.results), set(self.truths))
        for name, lines in self.results.items():
            with self.subTest(image=name):
                self.assertTrue(lines, "no MRZ found")
                for line in lines:
                    self.assertRegex(line, r"^[A-Z0-9<]+$")
                self.assertIn([len(l) for l in lines], ([30] * 3, [36] * 2, [44] * 2))
                self.assertEqual([len(l) for l in lines], [len(l) for l in self.truths[name]])

    def test_check_digits_verify_on_nearly_every_image(self):
        failing = sorted(n for n, lines in self.results.items() if not lines or not verified(lines))
        self.assertLessEqual(len(failing), CHECK_DIGIT_FAILURES_ALLOWED, failing)

    def test_verified_check_digits_mean_the_true_fields(self):
        for name, lines in self.results.items():
            if not lines or [len(l) for l in lines] != [len(l) for l in self.truths[name]] or not verified(lines):
                continue
            with self.subTest(image=name):
                for (field, read, _), (_, true, _) in zip(protected(lines), protected(self.truths[name])):
                    if field == "composite":
                        continue
                    # A character read for another whose weighted value
                    # differs by a multiple of ten is one the check digit
                    # cannot see (U for 0 under the weight 7, ...); any other
                    # difference is a fault of the road.
                    seen = [i for i, (r, t) in enumerate(zip(read, true))
                            if r != t and (value(r) - value(t)) * (7, 3, 1)[i % 3] % 10 != 0]
                    self.assertEqual(seen, [], (field, read, true))

    def test_the_characters_agree_with_the_images(self):
        total = wrong = 0
        for name, truth in self.truths.items():
            read = "".join(self.results.get(name) or [])
            true = "".join(truth)
            distance = edits(read, true)
            total, wrong = total + len(true), wrong + distance
            with self.subTest(image=name):
                self.assertGreaterEqual(1 - distance / len(true), IMAGE_ACCURACY, (self.results.get(name), truth))
        self.assertGreaterEqual(1 - wrong / total, SET_ACCURACY)


if __name__ == "__main__":
    unittest.main()
