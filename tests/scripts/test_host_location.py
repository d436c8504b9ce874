"""The host program's default road locates the document: on the held-out
generated scenes of the document location tests (an A4 scan, a camera
frame, an ID-3 spread, an observation page and two ID-1 cards, twice
each) and on scenes of the described specimen types that the shipped
type database knows (made here by the scene generator: A4 scans, camera
frames and observation pages at full size, the types 1001, 1004, 1005,
1006 and 1007 taken in turn), every page's report gives one position per
document of the scene's truth, each with its corners within the location
aim (2 % of the image diagonal, mean over the four corners) and the
truth's format where the truth names one page; and the MRZ still comes
with it.

Where the truth names the document's type, the report's chosen type is
that type, on every observation page (the document filling the frame),
camera frame and A4 scan. The type database holds seven types, so the type
network does not run and the rectangle search alone decides; a located
page cut off its document, with room beside it, cut askew of it or turned
by half a turn is searched again with the document placed by its first
template. The type's half turn is that of the located page: turned by
half a turn when the position's first corner lies at the document's
third.

Positions are pixels of the page as the library holds it: a portrait page
is turned a quarter turn when location is asked for, and rows count from
the first stored (bottom) row. The truth (picture rows, y downward) is
mapped the same way before comparing.

The built host program is named by TAVRIN_HOST (CTest sets it); without it
the test is skipped. The run uses an installation of its own, as the MRZ
acceptance test does."""

import json
import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mrz_acceptance import host_program, install  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCENES = os.path.join(ROOT, "tests", "data", "docloc", "heldout")
GENERATOR = os.path.join(ROOT, "scripts", "docnets", "gen_doc_scenes.py")
# The specimen scenes: five types over the three kinds (every pairing
# once), full size, the held-out margin.
SAMPLE_SCRIPT = os.path.join(ROOT, "scripts", "run-sample.sh")
SPECIMENS = ["--count", "15", "--seed", "86", "--scale", "1.0", "--margin", "0.08",
             "--specimens", "1001,1004,1005,1006,1007"]
AIM = 0.02
CORNERS = ("LeftTop", "RightTop", "RightBottom", "LeftBottom")


def held_coordinates(point, width, height):
    """A picture point (y downward) in the coordinates of the page as the
    library holds it."""
    x, y = point
    if width < height:
        # Turned a quarter turn: the picture's rows become the columns.
        return y, x
    return x, height - 1 - y


def turned_by_half(truth_corners, position, width, height):
    """Whether the position's first corner lies at the document's third:
    the located page is turned by half a turn against the document."""
    truth = [held_coordinates(c, width, height) for c in truth_corners]
    fx, fy = position["corners"][CORNERS[0]]
    distances = [math.hypot(fx - x, fy - y) for x, y in truth]
    return distances.index(min(distances)) == 2


def corner_error(truth_corners, position, width, height):
    found = [position["corners"][name] for name in CORNERS]
    total = 0.0
    for corner in truth_corners:
        x, y = held_coordinates(corner, width, height)
        total += min(math.hypot(fx - x, fy - y) for fx, fy in found)
    return total / 4.0


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class HostLocation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = install(cls.folder.name)
        specimens = os.path.join(cls.folder.name, "specimens")
        subprocess.run([sys.executable, GENERATOR, specimens] + SPECIMENS, check=True, stdout=subprocess.DEVNULL)
        cls.truths = {}
        pages = []
        for label, folder in (("heldout", SCENES), ("specimens", specimens)):
            for n in sorted(os.listdir(folder)):
                if n.endswith(".jpg"):
                    with open(os.path.join(folder, n[:-4] + ".json")) as f:
                        cls.truths[label + "/" + n[:-4]] = json.load(f)
                    pages.append(os.path.join(folder, n))
        run = subprocess.run([host] + pages, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1500, env=env)
        cls.report = json.loads(run.stdout)
        by_file = {p["file"]: p for p in cls.report["pages"]}
        cls.pages = {name: by_file[path] for name, path in zip(cls.truths, pages)}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_every_document_is_located_within_the_aim(self):
        worst, total, count = 0.0, 0.0, 0
        for name, truth in self.truths.items():
            page = self.pages[name]
            width, height = truth["width"], truth["height"]
            diagonal = math.hypot(width, height)
            with self.subTest(scene=name):
                positions = page.get("position", [])
                self.assertEqual(len(positions), len(truth["documents"]))
                for document in truth["documents"]:
                    errors = [corner_error(document["corners"], p, width, height) / diagonal for p in positions]
                    self.assertTrue(errors)
                    best = min(errors)
                    worst, total, count = max(worst, best), total + best, count + 1
                    self.assertLessEqual(best, AIM)
                    chosen = positions[errors.index(best)]
                    if document["format"] != 5:
                        self.assertEqual(chosen["format"], document["format"])
                    self.assertIn("dpi", chosen)
                    self.assertIn("angle", chosen)
        print(f"host road: {count} documents, mean corner error {100 * total / max(count, 1):.2f} %, "
              f"worst {100 * worst:.2f} % of the diagonal", file=sys.stderr)

    def test_the_mrz_is_still_read(self):
        # Every scene's documents carry an MRZ; the scan, the frame and the
        # observation page show it large enough to read.
        for name in self.truths:
            if name.endswith(("_scan", "_observation")):
                with self.subTest(scene=name):
                    self.assertTrue(self.pages[name]["mrz"]["found"])

    def test_the_described_types_are_recognised(self):
        typed = {name: truth["documents"][0]["type"] for name, truth in self.truths.items()
                 if "type" in truth["documents"][0]}
        self.assertEqual(len(typed), 15)
        counts = {}
        for name, number in typed.items():
            kind = self.truths[name]["kind"]
            with self.subTest(scene=name, type=number):
                types = self.pages[name].get("documentType", [])
                seen, recognised = counts.get(kind, (0, 0))
                counts[kind] = (seen + 1, recognised + (1 if types else 0))
                self.assertEqual([t["id"] for t in types], [number])
                self.assertGreater(types[0]["p"], 0.6)
                truth = self.truths[name]
                positions = self.pages[name]["position"]
                self.assertEqual(len(positions), 1)
                turned = turned_by_half(truth["documents"][0]["corners"], positions[0], truth["width"],
                                        truth["height"])
                self.assertEqual(types[0]["rotated180"], 1 if turned else 0)
                self.assertTrue(types[0]["name"])
        self.assertEqual(sorted(counts), ["frame", "observation", "scan"])
        print("host road: described types recognised: " +
              ", ".join(f"{kind} {r} of {n}" for kind, (n, r) in sorted(counts.items())), file=sys.stderr)

    def test_no_type_is_printed_without_an_answer(self):
        # The report names a type only when the type recognition chose one;
        # the held-out scenes' documents are of no type the database knows.
        for name, page in self.pages.items():
            if not any("type" in d for d in self.truths[name]["documents"]):
                with self.subTest(scene=name):
                    self.assertEqual(page.get("documentType", []), [])
            for t in page.get("documentType", []):
                with self.subTest(scene=name):
                    self.assertNotEqual(t["id"], 0)
                    self.assertGreater(t["p"], 0)


def sample_scene_arguments():
    """The scene generator's arguments in scripts/run-sample.sh (its
    continued command line)."""
    with open(SAMPLE_SCRIPT) as f:
        text = f.read().replace("\\\n", " ")
    line = re.search(r'gen_doc_scenes\.py "\$PAGES" ([^\n>]*)', text)
    return shlex.split(line.group(1)) if line else None


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class SampleScenes(unittest.TestCase):
    """The scenes scripts/run-sample.sh reads: the classic detector's road
    prints each one's type; the default road prints a type only if it is
    the truth's."""

    def test_the_sample_scenes_print_their_types(self):
        arguments = sample_scene_arguments()
        self.assertIsNotNone(arguments)
        self.assertIn("--specimens", arguments)
        with tempfile.TemporaryDirectory() as folder:
            host, env = install(folder)
            scenes = os.path.join(folder, "scenes")
            subprocess.run([sys.executable, GENERATOR, scenes] + arguments, check=True, stdout=subprocess.DEVNULL)
            names = sorted(n[:-4] for n in os.listdir(scenes) if n.endswith(".jpg"))
            self.assertEqual(len(names), 3)
            truths = {}
            for name in names:
                with open(os.path.join(scenes, name + ".json")) as f:
                    truths[name] = json.load(f)["documents"][0]["type"]
            self.assertEqual(sorted(truths.values()), [1001, 1004, 1007])
            pages = [os.path.join(scenes, name + ".jpg") for name in names]
            roads = {"classic": ["--params", '{"processParam":{"scenario":"FullProcess","detectByNN":false}}'],
                     "default": []}
            for road, options in roads.items():
                run = subprocess.run([host] + options + pages, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     timeout=600, env=env)
                report = {os.path.basename(p["file"])[:-4]: p for p in json.loads(run.stdout)["pages"]}
                for name, number in truths.items():
                    with self.subTest(road=road, scene=name):
                        ids = [t["id"] for t in report[name].get("documentType", [])]
                        self.assertEqual(ids, [number] if road == "classic" or ids else [])


if __name__ == "__main__":
    unittest.main()
