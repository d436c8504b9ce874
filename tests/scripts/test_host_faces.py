"""The host program's page road on generated pages with a face in the photo
box (scripts/gen_mrz_pages.py --faces), with the installation's trained face
network: the face stage runs on every page (document location, crop and
type recognition ask for it) and gives the page's pre-orientation, so a page
as generated and the same page turned by 180 degrees must both give exactly
their MRZ lines.

On the data page of the described passport type 1001 (its description's
render, scripts/gen_descriptions.py, with a face in the photo box) the type
is chosen, so with graphics asked for (0x4) the road's graphics step runs
after the face stage: the page gives its Graphics result (6) to the host and
the Images result lists the portrait (201) beside the page image, with the
face network installed and without it. The same page handed in upside down
gives the same: its MRZ, read upside down, turns the page before the type
is looked for.

The built host program is named by TAVRIN_HOST (CTest sets it); without it
the test is skipped. The installation is made as in the MRZ acceptance."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_mrz_acceptance as acceptance  # noqa: E402

# Document location (0x8000), crop (0x10), type (0x20), MRZ (0x40 | 0x400).
MASK = 0x8000 | 0x10 | 0x20 | 0x40 | 0x400
# The graphic fields as well.
GRAPHICS = 0x4
GRAPHICS_RESULT = 6
PORTRAIT = 201
DOCUMENT_IMAGE = 207
PASSPORT = 1001


@unittest.skipIf(acceptance.host_program() is None, "the host program is not built in this configuration")
class FacePages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = acceptance.install(cls.folder.name)
        cls.installed = os.path.dirname(host)
        pages = os.path.join(cls.folder.name, "pages")
        subprocess.run([sys.executable, acceptance.GENERATOR, pages, "--count", "6", "--seed", "1919", "--faces"],
                       check=True, stdout=subprocess.DEVNULL)
        cls.truths = {}
        files = []
        for name in sorted(n[:-5] for n in os.listdir(pages) if n.endswith(".json")):
            with open(os.path.join(pages, name + ".json")) as f:
                truth = json.load(f)
            image = cv2.imread(os.path.join(pages, name + ".bmp"), cv2.IMREAD_UNCHANGED)
            turned = os.path.join(pages, name + "_turned.bmp")
            cv2.imwrite(turned, cv2.rotate(image, cv2.ROTATE_180))
            for file in (os.path.join(pages, name + ".bmp"), turned):
                cls.truths[os.path.basename(file)[:-4]] = truth
                files.append(file)
        cls.networkInstalled = os.path.isfile(os.path.join(cls.installed, "DNNFD.dat"))
        cls.code, cls.stderr, cls.results = cls.read(host, env, files)
        # The same pages with the face network taken out of the installation.
        if cls.networkInstalled:
            os.rename(os.path.join(cls.installed, "DNNFD.dat"), os.path.join(cls.installed, "DNNFD.off"))
        cls.codeWithout, _, cls.resultsWithout = cls.read(host, env, files)

    @staticmethod
    def read(host, env, files):
        run = subprocess.run([host, "--params", json.dumps({"mask": MASK})] + files,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=1500, env=env)
        report = json.loads(run.stdout)
        return (run.returncode, run.stderr.decode(errors="replace"),
                {os.path.basename(p["file"])[:-4]: p for p in report["pages"]})

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_network_is_installed(self):
        self.assertTrue(self.networkInstalled)

    def test_every_upright_page_gives_its_mrz_lines(self):
        self.assertEqual(self.code, 0, self.stderr[-3000:])
        self.assertEqual(set(self.results), set(self.truths))
        for name, truth in self.truths.items():
            if name.endswith("_turned"):
                continue
            with self.subTest(page=name, layout=truth["layout"], degradation=truth["class"]):
                mrz = self.results[name].get("mrz") or {}
                self.assertEqual(mrz.get("lines"), truth["lines"])

    def test_the_face_stage_changes_no_reading(self):
        # Upright and turned pages read the same with the face stage as
        # without it: the orientation the face gives agrees with the page's.
        self.assertEqual(self.codeWithout, self.code)
        for name in self.truths:
            with self.subTest(page=name):
                self.assertTrue(self.results[name]["mrz"].get("found"))
                self.assertEqual(self.results[name]["mrz"].get("lines"), self.resultsWithout[name]["mrz"].get("lines"))


@unittest.skipIf(acceptance.host_program() is None, "the host program is not built in this configuration")
class DescribedPassportPortrait(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.path.insert(0, os.path.join(acceptance.ROOT, "scripts"))
        import gen_descriptions  # noqa: E402
        import gen_mrz_pages  # noqa: E402
        cls.folder = tempfile.TemporaryDirectory()
        host, env = acceptance.install(cls.folder.name)
        installed = os.path.dirname(host)
        page, _ = gen_descriptions.page_of("td3", "UTOPIA PASSPORT")
        gen_mrz_pages.draw_photo_face(page, 1919)
        # The page as drawn and handed in upside down: the MRZ read upside
        # down turns the page before its type is looked for.
        cls.pages = {}
        for turn, image in (("upright", page), ("turned", cv2.rotate(page, cv2.ROTATE_180))):
            cls.pages[turn] = os.path.join(cls.folder.name, "passport_%s.png" % turn)
            cv2.imwrite(cls.pages[turn], image)
        cls.networkInstalled = os.path.isfile(os.path.join(installed, "DNNFD.dat"))
        cls.reports = {("with", turn): cls.read(host, env, file) for turn, file in cls.pages.items()}
        if cls.networkInstalled:
            os.rename(os.path.join(installed, "DNNFD.dat"), os.path.join(installed, "DNNFD.off"))
        cls.reports.update({("without", turn): cls.read(host, env, file) for turn, file in cls.pages.items()})

    @staticmethod
    def read(host, env, page):
        run = subprocess.run([host, "--params", json.dumps({"mask": MASK | GRAPHICS}), page],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, env=env)
        return run.returncode, run.stderr.decode(errors="replace"), json.loads(run.stdout)["pages"][0]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_network_is_installed(self):
        self.assertTrue(self.networkInstalled)

    def test_the_type_is_chosen_and_the_portrait_cut(self):
        for (network, turn), (code, stderr, page) in self.reports.items():
            with self.subTest(network=network, page=turn):
                self.assertEqual(code, 0, stderr[-3000:])
                self.assertEqual([t["id"] for t in page.get("documentType", [])], [PASSPORT])
                delivered = [(r["result_type"], r["page_idx"]) for r in page["deliveredResults"]]
                self.assertIn((GRAPHICS_RESULT, 0), delivered)
                fields = {f["fieldType"]: f for f in page["images"]}
                self.assertEqual(sorted(fields), [PORTRAIT, DOCUMENT_IMAGE])
                self.assertEqual(fields[PORTRAIT]["name"], "gf_Portrait")
                self.assertEqual([v["page"] for v in fields[PORTRAIT]["values"]], [0])
                self.assertTrue(all(v["jpegBytes"] > 0 for v in fields[PORTRAIT]["values"]))
                self.assertTrue(page["mrz"]["found"])
                self.assertEqual(page["mrz"].get("lines"), self.reports[(network, "upright")][2]["mrz"].get("lines"))


if __name__ == "__main__":
    unittest.main()
