"""The full process reads what the default road reads on flatbed scans.

Pages of the seeded scans set of scripts/gen_mrz_pages.py (--set scans
--count 60 --seed 178): TD2 cards and MRV-B visas lying on A5 and A4 scans
turned by a quarter or half turn, on which the pages detector network
outlines only part of the document, and for comparison a TD3 page on an A4
scan and a cropped card. Each goes through tavrin-host twice: the default
road (location, crop, type and MRZ of one page) and --scenario FullProcess.
The full process reads the page's MRZ on the whole page before it locates
the document, so the location holds all of the MRZ and takes the format
from it: its MRZ lines are the truth's, as the default road's are, and its
located document has the format of the layout (ID-2 for the TD2 card and
the MRV-B visa).

None of these documents is one the description archive describes: the full
process chooses no type for them and makes up no printed field, and the
page still comes out with its location and MRZ. A page holding a PDF417
symbol alone (tests/data/pdf417-public, pdf417-1/01.png) keeps its barcode
and the barcode's text the same way.

The built host program is named by TAVRIN_HOST (CTest sets it); without it
the test is skipped. The run uses an installation of its own, as the MRZ
acceptance test does."""

import base64
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mrz_acceptance import host_program, install  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import gen_mrz_pages  # noqa: E402

SEED = 178
COUNT = 60
# Page numbers of the set: TD2 cards on A5 scans turned by a quarter, half
# and three quarters (46, 51, 56), an MRV-B visa on an A5 scan (59) and on
# an A4 scan (24), a TD2 card on an A4 scan turned by three quarters (36); then a TD3
# page on an A4 scan (22) and a TD1 card cropped at 200 dpi (5).
PAGES = (46, 51, 56, 59, 24, 36, 22, 5)
# The located document's format by layout: 0 ID-1, 1 ID-2, 2 ID-3.
FORMATS = {"td1": 0, "td2": 1, "td3": 2, "mrva": 2, "mrvb": 1}
MRZ_LINES = 51
BARCODE_PAGE = os.path.join(ROOT, "tests", "data", "pdf417-public", "pdf417-1", "01")
# The image request's time budget (processParam "timeoutLiveness", 10 s from
# the request on unless the host says otherwise) leaves the text fields a
# slow or loaded machine has not read by then out of the result; these runs
# ask for none, so that what they read does not depend on the machine's speed.
NO_TIME_BUDGET = json.dumps({"processParam": {"timeoutLiveness": 0}})


def mrz_lines_of_answer(report):
    for container in report.get("mrz", []):
        for field in container.get("DocVisualExtendedInfo", {}).get("pArrayFields", []):
            if field.get("wFieldType") == MRZ_LINES:
                return field.get("Buf_Text", "").split("^")
    return []


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class FullProcessOnScans(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = install(cls.folder.name)
        pages = os.path.join(cls.folder.name, "pages")
        os.makedirs(pages)
        plan = gen_mrz_pages.scans_plan(COUNT, SEED)
        cls.truths, files = {}, []
        for index in PAGES:
            name = "page_%04d" % index
            image, truth = gen_mrz_pages.make_planned_page(plan[index], index, SEED)
            gen_mrz_pages.write_page(pages, name, image, truth)
            cls.truths[name] = truth
            files.append(os.path.join(pages, name + ".bmp"))
        run = subprocess.run([host] + files, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900, env=env)
        report = json.loads(run.stdout)
        cls.default = {os.path.basename(p["file"])[:-4]: p for p in report["pages"]}
        cls.full = {}
        for path in files:
            run = subprocess.run([host, "--scenario", "FullProcess", "--params", NO_TIME_BUDGET, path],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900, env=env)
            cls.full[os.path.basename(path)[:-4]] = json.loads(run.stdout)
        run = subprocess.run([host, "--scenario", "FullProcess", "--params", NO_TIME_BUDGET, BARCODE_PAGE + ".png"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900, env=env)
        cls.barcode_page = json.loads(run.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_pages_are_the_scans_they_stand_for(self):
        kinds = {(t["layout"], t["scene"]["kind"]) for t in self.truths.values()}
        self.assertTrue({("td2", "a5"), ("mrvb", "a5"), ("mrvb", "a4"), ("td2", "a4")} <= kinds, kinds)

    def test_the_full_process_reads_the_mrz_the_default_road_reads(self):
        for name, truth in self.truths.items():
            with self.subTest(page=name, layout=truth["layout"], scene=truth["scene"]):
                self.assertEqual(self.default[name]["mrz"]["lines"], truth["lines"])
                self.assertEqual(mrz_lines_of_answer(self.full[name]), truth["lines"])

    def test_the_full_process_locates_the_document_of_the_mrz_format(self):
        for name, truth in self.truths.items():
            with self.subTest(page=name, layout=truth["layout"], scene=truth["scene"]):
                positions = [c["DocumentPosition"] for c in self.full[name].get("documentPosition", [])]
                self.assertEqual([p["docFormat"] for p in positions], [FORMATS[truth["layout"]]])

    def test_an_undescribed_document_gets_no_type_and_no_printed_field(self):
        for name in self.truths:
            with self.subTest(page=name):
                report = self.full[name]
                chosen = [c for c in report.get("documentType", []) if c.get("result_type") == 9]
                self.assertEqual(chosen, [])
                self.assertEqual(report.get("visualText", []), [])
                self.assertNotIn("documentType", self.default[name])
                self.assertTrue(report.get("documentPosition"))
                self.assertTrue(mrz_lines_of_answer(report))

    def test_an_undescribed_page_keeps_its_barcode(self):
        with open(BARCODE_PAGE + ".txt") as f:
            expected = f.read().rstrip("\n")
        report = self.barcode_page
        data = [base64.b64decode(module["mData"]).decode()
                for c in report.get("barcodes", []) if c.get("result_type") == 5
                for field in c["DocBarCodeInfo"]["pArrayFields"] for module in field["bcDataModule"]]
        self.assertEqual(data, [expected])
        texts = [f["Buf_Text"] for c in report.get("barcodeFields", [])
                 for f in c["DocVisualExtendedInfo"]["pArrayFields"]]
        self.assertIn(expected, texts)
        self.assertEqual([c for c in report.get("documentType", []) if c.get("result_type") == 9], [])
        self.assertEqual(report.get("visualText", []), [])


if __name__ == "__main__":
    unittest.main()
