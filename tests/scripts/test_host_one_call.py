"""The whole document in one request: tavrin-host --scenario FullProcess
sends every image of a generated set (scripts/gen_specimen_pages.py --set
whole: the TD3 data page under White, IR and UV, the TD1 card as two pages,
the TD3 set turned by 180 degrees) to the processing manager in one custom
request, with every module the library registers, and the report is
compared with the set's ground truth: the MRZ lines and fields, the
printed (visual-zone) fields the descriptions place and their comparison
with the MRZ, the text status that follows from it, the QR and PDF417
payloads byte for byte with the licence's parsed fields, the located
format, the Images result listing each page image and the portrait the
description places, and the overall status.
With --xml every stored result's XML form is well formed (xmllint) and
carries the report's values. Bad input never crashes nor loses what was
read.

The families of the report follow the modules the build registers (the
generated list the main library registers its modules from,
src/modularity/BuiltinModuleList.inc): a registered module's family is there
and agrees with the ground truth, with its Status member judged; a family
whose module is not registered is absent and its Status member 2.

The specimen expired in 2012: the requests shift the expiry check by 240
months, so that the MRZ status speaks of the reading alone. They locate the
document with the classic detector ("detectByNN": false): on these clean
scans the pages detector network places the corners far inside the page,
and the crop then cuts the MRZ off the White image.

The built host program is named by TAVRIN_HOST (CTest sets it); without it
the test is skipped. The run uses an installation of its own."""

import base64
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_mrz_acceptance import host_program, install  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
GENERATOR = os.path.join(ROOT, "scripts", "gen_specimen_pages.py")
# The image request's time budget (processParam "timeoutLiveness", 10 s from
# the request on unless the host says otherwise) leaves the text fields a
# slow or loaded machine has not read by then out of the result; these runs
# ask for none, so that what they read does not depend on the machine's speed.
PARAMS = json.dumps({"processParam": {"shiftExpiryDate": 240, "detectByNN": False, "timeoutLiveness": 0}})
# The location aim: 2 % of the image diagonal, mean over the four corners.
AIM = 0.02
CORNERS = ("LeftTop", "RightTop", "RightBottom", "LeftBottom")
# MRZ field types and the ground-truth keys they hold.
MRZ_FIELDS = {1: "issuing_state", 2: "document_number", 3: "date_of_expiry", 5: "date_of_birth", 8: "surname",
              9: "given_names", 12: "sex", 26: "nationality"}
MRZ_LINES = 51
DOCUMENT_IMAGE = 207
PORTRAIT = 201
WHITE = 6
# Authenticity check types and the MRZ security element.
IR_B900 = 0x2
BARCODE_FORMAT = 0x10000
MRZ_ELEMENT = 3
# docFormat of the document position: ID-1 cards 0, ID-3 pages 2.
FORMATS = {"td1": 0, "td3": 2}
# The printed fields of the descriptions (gen_descriptions.PRINTED_FIELDS)
# by the ground truth's names.
PRINTED_TYPES = {"surname": 8, "given_names": 9, "nationality": 26, "date_of_birth": 5, "sex": 12,
                 "date_of_expiry": 3, "document_number": 2}
# The data page prints the nationality as a word: not compared with the code.
NOT_COMPARED = {("td3", "nationality")}
FULL_NAME = 25
DOCUMENT_STATUS = 682
# The slots of a verified field's matrix: validity of the MRZ, chip, visual
# and barcode values, then the comparisons; MRZ with visual is the second.
MRZ, VISUAL, BARCODE, MRZ_VISUAL = 0, 2, 3, 5
# The request parameter that switches the extended stop list off.
STOP_LIST_OFF = 0x200
# The modules the main library registers, as its build compiles them in.
MODULE_LIST = os.path.join(ROOT, "src", "modularity", "BuiltinModuleList.inc")
MODULE_ROW = re.compile(r'^\s*\{\d+, "([^"]+)", \d+, kModule\d+Commands')


def registered_modules(path=MODULE_LIST):
    with open(path) as f:
        return {m.group(1) for m in map(MODULE_ROW.match, f) if m}


def arguments(truth, folder):
    args = []
    for index, page in enumerate(truth["pages"]):
        if index:
            args.append("--page")
        args += [f"{light}={os.path.join(folder, name)}" for light, name in sorted(page["images"].items())]
    return args


def field_status(matrix):
    """A verified field's judgement as the overall status makes it: 0 for an
    invalid value or a failed comparison, 1 for checked values, 2 for none."""
    if any(matrix[i] == 2 for i in range(4)) or any(matrix[i] == 4 for i in range(4, 10)):
        return 0
    return 1 if any(matrix[i] == 1 for i in range(4)) or any(matrix[i] == 3 for i in range(4, 10)) else 2


def verified_fields(report):
    return {f["FieldType"]: f for c in report.get("lexical", []) for f in c["ListVerifiedFields"]["pFieldMaps"]}


def visual_fields(report):
    """The text recognition's printed fields by field type (the field's
    language in the type word's high half dropped)."""
    return {f["FieldType"] & 0xFFFF: f["Buf_Text"] for c in report.get("visualText", [])
            for f in c["DocVisualExtendedInfo"]["pArrayFields"]}


def fields_of(container):
    info = container.get("DocVisualExtendedInfo", {})
    return {f["FieldType"]: f["Buf_Text"] for f in info.get("pArrayFields", [])}


def family_results(report, key):
    return [c for c in report.get(key, []) if isinstance(c, dict)]


def mrz_agrees(report, truth):
    return [fields_of(c).get(MRZ_LINES, "").split("^") for c in family_results(report, "mrz")] == [truth["mrz"]["lines"]]


def position_agrees(report, truth):
    formats = [c["DocumentPosition"]["docFormat"] for c in family_results(report, "documentPosition")
               if c.get("page_idx") == 0]
    return formats == [FORMATS[truth["layout"]]]


def type_agrees(report, truth):
    chosen = [c["OneCandidate"]["ID"] for c in family_results(report, "documentType") if "OneCandidate" in c]
    return chosen[:1] == [truth["descriptionId"]]


def printed_agree(report, truth):
    read = visual_fields(report)
    return bool(read) and all(read.get(PRINTED_TYPES[f["name"]]) == f["text"] for f in truth["printed"])


def lexical_agrees(report, truth):
    # The printed values the MRZ also holds are compared with it and agree.
    verified = verified_fields(report)
    compared = [PRINTED_TYPES[f["name"]] for f in truth["printed"]
                if (truth["layout"], f["name"]) not in NOT_COMPARED]
    return bool(compared) and all(t in verified and verified[t]["Matrix"][MRZ_VISUAL] == 3 for t in compared)


def payloads(report):
    return [base64.b64decode(m["mData"]) for c in family_results(report, "barcodes") if "DocBarCodeInfo" in c
            for f in c["DocBarCodeInfo"]["pArrayFields"] for m in f.get("bcDataModule", [])]


def barcodes_agree(report, truth):
    found = payloads(report)
    return all(base64.b64decode(code["data"]) in found for code in truth["barcodes"])


def converted_agree(report, truth):
    converted = [fields_of(c) for c in family_results(report, "barcodeFields")]
    return all(text in [f.get(int(field_type)) for f in converted]
               for code in truth["barcodes"] for field_type, text in code.get("fields", {}).items())


def quality_agrees(report, truth):
    return all("ImageQualityCheckList" in c for c in family_results(report, "imageQuality"))


def images_agree(report, truth):
    values = [v for c in family_results(report, "images") for f in c["Images"]["fieldList"]
              if f["fieldType"] == DOCUMENT_IMAGE for v in f["valueList"]]
    pages = sorted(v["originalPageIndex"] for v in values if v["lightIndex"] == WHITE)
    return pages == list(range(len(truth["pages"])))


# The families FullProcess asks for: the modules that make them (all of them
# registered for the family to be expected), the report's key, the Status
# member that judges them (None: no member of its own) and what the result
# must agree with. The chip is read only on request (--chip) and the
# authenticity checks by FullAuth: their families are tested on their own.
FAMILIES = (
    ("mrz", ("MRZDetectorExt",), "mrz", "mrz", mrz_agrees),
    ("location", ("Bounds",), "documentPosition", None, position_agrees),
    ("type", ("bind_lib::BindProcess", "docdesc::DocDesc"), "documentType", "docType", type_agrees),
    ("text", ("imseg::ImsegMultiTh",), "visualText", "text", printed_agree),
    ("lexical", ("CLex",), "lexical", "text", lexical_agrees),
    ("barcodes", ("CBarcodes",), "barcodes", None, barcodes_agree),
    ("converted", ("CCodeConvertor",), "barcodeFields", None, converted_agree),
    ("quality", ("ImageQuality",), "imageQuality", "imageQA", quality_agrees),
    ("images", ("graphics_lib::GraphicsProcess",), "images", None, images_agree),
)


def family_faults(report, truth, modules):
    """What is wrong with the report's families given the registered
    modules: a registered module's family missing or disagreeing with the
    truth or left unjudged by its Status member, or the family of a module
    not registered present or judged."""
    faults = []
    optical = report["status"][0]["Status"]["detailsOptical"]
    for name, makers, key, member, agrees in FAMILIES:
        present = bool(family_results(report, key))
        if all(m in modules for m in makers):
            if not present:
                faults.append(f"{name}: the registered module's result is missing")
            elif not agrees(report, truth):
                faults.append(f"{name}: the result disagrees with the ground truth")
            if member is not None and optical[member] == 2:
                faults.append(f"{name}: Status member {member} is 2")
            if member is not None and member in truth["status"] and optical[member] != truth["status"][member]:
                faults.append(f"{name}: Status member {member} is {optical[member]}, not {truth['status'][member]}")
        else:
            if present:
                faults.append(f"{name}: present though its module is not registered")
            # A member two families share is judged when either is there.
            sharing = [f for f in FAMILIES if f[3] == member and all(m in modules for m in f[1])]
            if member is not None and not sharing and optical[member] != 2:
                faults.append(f"{name}: Status member {member} is {optical[member]} without its module")
    return faults


def check_location(test, report, truth):
    """The first page's document position against the truth: one position of
    the set's format, its corners within the aim and in the document's own
    order."""
    positions = [p["DocumentPosition"] for p in report.get("documentPosition", []) if p["page_idx"] == 0]
    test.assertEqual(len(positions), 1)
    position = positions[0]
    test.assertEqual(position["docFormat"], FORMATS[truth["layout"]])
    first = report["inputs"][0]
    width, height = first["width"], first["height"]
    found = [(position[c]["x"], position[c]["y"]) for c in CORNERS]
    # Rows of the held page count from the bottom.
    held = [(x, height - 1 - y) for x, y in truth["pages"][0]["corners"]]
    test.assertEqual(len(held), 4)
    error = sum(min(math.hypot(fx - x, fy - y) for fx, fy in found) for x, y in held) / 4
    test.assertLessEqual(error / math.hypot(width, height), AIM)
    # The corners keep their order: the document's own top left is the
    # first corner, also when the page lies turned.
    test.assertLessEqual(math.hypot(found[0][0] - held[0][0], found[0][1] - held[0][1]),
                         AIM * math.hypot(width, height))


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class HostOneCall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.host, cls.env = install(cls.folder.name)
        cls.pages = os.path.join(cls.folder.name, "pages")
        subprocess.run([sys.executable, GENERATOR, "--set", "whole", cls.pages], check=True)
        cls.truths, cls.reports = {}, {}
        for name in ("td3", "td1", "td3-turned"):
            with open(os.path.join(cls.pages, name + ".json")) as f:
                cls.truths[name] = json.load(f)
            run = cls.run_host(["--params", PARAMS] + arguments(cls.truths[name], cls.pages))
            if run.returncode != 0:
                raise AssertionError(f"{name}: tavrin-host exited with {run.returncode}\n{run.stderr[-3000:]}")
            cls.reports[name] = json.loads(run.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def run_host(cls, args, scenario="FullProcess"):
        return subprocess.run([cls.host, "--scenario", scenario] + args, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=600, env=cls.env)

    def test_the_requests_answer(self):
        for name, report in self.reports.items():
            with self.subTest(set=name):
                self.assertEqual([r["command"] for r in report["requests"]], [12100, 12104])
                self.assertTrue(all(r["result"] == 0 for r in report["requests"]))
                self.assertEqual(report["failedImages"], [])
                images = sum(len(p["images"]) for p in self.truths[name]["pages"])
                self.assertEqual(len(report["inputs"]), images)

    def test_mrz_lines_and_fields_are_exact(self):
        for name, report in self.reports.items():
            truth = self.truths[name]["mrz"]
            with self.subTest(set=name):
                self.assertEqual(len(report.get("mrz", [])), 1, "no MRZ result")
                fields = fields_of(report["mrz"][0])
                self.assertEqual(fields[MRZ_LINES].split("^"), truth["lines"])
                for field_type, key in MRZ_FIELDS.items():
                    self.assertEqual(fields.get(field_type), truth["fields"][key], key)

    def barcodes(self, report):
        """(payload bytes, the converter's fields) of each code of the report."""
        payloads = [base64.b64decode(m["mData"]) for c in report.get("barcodes", []) if "DocBarCodeInfo" in c
                    for f in c["DocBarCodeInfo"]["pArrayFields"] for m in f.get("bcDataModule", [])]
        converted = [fields_of(c) for c in report.get("barcodeFields", [])]
        return payloads, converted

    def test_barcode_payloads_are_byte_for_byte(self):
        for name, report in self.reports.items():
            payloads, converted = self.barcodes(report)
            for code in self.truths[name]["barcodes"]:
                with self.subTest(set=name, symbology=code["symbology"]):
                    data = base64.b64decode(code["data"])
                    self.assertIn(data, payloads)
                    # The fields the converter reads out of the payload.
                    for field_type, text in code.get("fields", {}).items():
                        self.assertIn(text, [f.get(int(field_type)) for f in converted], field_type)

    def test_the_document_is_located_within_the_aim(self):
        for name, report in self.reports.items():
            with self.subTest(set=name):
                check_location(self, report, self.truths[name])

    def test_page_indexes_and_count_are_those_of_the_set(self):
        # Every result sits on one of the set's pages (255: the person's,
        # on no page), and the status counts the set's pages.
        for name, report in self.reports.items():
            pages = len(self.truths[name]["pages"])
            with self.subTest(set=name):
                indexes = {c["page_idx"] for entries in report.values() if isinstance(entries, list)
                           for c in entries if isinstance(c, dict) and "page_idx" in c and "result_type" in c}
                self.assertLessEqual(indexes - {255}, set(range(pages)))
                self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["pagesCount"], pages)

    def test_the_images_result_lists_each_page(self):
        for name, report in self.reports.items():
            with self.subTest(set=name):
                self.assertEqual(len(report.get("images", [])), 1)
                fields = report["images"][0]["Images"]["fieldList"]
                values = [v for f in fields if f["fieldType"] == DOCUMENT_IMAGE for v in f["valueList"]]
                white_pages = sorted(v["originalPageIndex"] for v in values if v["lightIndex"] == WHITE)
                self.assertEqual(white_pages, list(range(len(self.truths[name]["pages"]))))
                self.assertTrue(all(v["value"]["textBytes"] > 0 for v in values))

    def test_the_status_follows_the_results(self):
        for name, report in self.reports.items():
            with self.subTest(set=name):
                self.assertEqual(len(report.get("status", [])), 1)
                status = report["status"][0]["Status"]
                self.assertEqual(status["detailsOptical"]["mrz"], 1)
                # No chip was asked for: its family is absent and its members 2.
                self.assertNotIn("chip", report)
                self.assertEqual(status["rfid"], 2)
                self.assertEqual(status["detailsRFID"]["overallStatus"], 2)
                # The overall value is never better than any member that was judged.
                judged = [v for v in (status["optical"], status["rfid"], status["portrait"], status["stopList"])
                          if v != 2]
                if 0 in judged:
                    self.assertEqual(status["overallStatus"], 0)

    def test_each_family_follows_the_registered_modules(self):
        modules = registered_modules()
        self.assertIn("procmgr::ProcMgr", modules)
        for name in ("td3", "td1"):
            with self.subTest(set=name):
                self.assertEqual(family_faults(self.reports[name], self.truths[name], modules), [])

    def test_the_family_check_catches_missing_and_unregistered_results(self):
        # The same check on altered cases: the report without its MRZ, with
        # another description chosen, and the report of a build that does
        # not register the MRZ or the lexical module.
        report, truth = self.reports["td3"], self.truths["td3"]
        modules = registered_modules()
        without_mrz = {k: v for k, v in report.items() if k != "mrz"}
        other_type = json.loads(json.dumps(report))
        for c in other_type["documentType"]:
            if "OneCandidate" in c:
                c["OneCandidate"]["ID"] += 1
        cases = (
            (without_mrz, modules, "mrz: the registered module's result is missing"),
            (other_type, modules, "type: the result disagrees with the ground truth"),
            (report, modules - {"MRZDetectorExt"}, "mrz: present though its module is not registered"),
            (report, modules - {"MRZDetectorExt"}, "mrz: Status member mrz is 1 without its module"),
            (report, modules - {"CLex"}, "lexical: present though its module is not registered"),
        )
        for altered, registered, fault in cases:
            with self.subTest(fault=fault):
                self.assertIn(fault, family_faults(altered, truth, registered))
        # A family two modules judge keeps its member when one is left.
        self.assertNotIn("lexical: Status member text is 0 without its module",
                         family_faults(report, truth, modules - {"CLex"}))

    def test_the_portrait_is_listed(self):
        # The graphics module crops the portrait where the chosen description
        # places it: one portrait (201) on the page with the photo, its box
        # holding the drawn face (the page's own pixels, within the location
        # aim). A page no description covers (the card's back) gets the
        # default portrait of its format: the ID-1 card's standard zone, 2 to
        # 37 mm from the left and 2 to 47 mm from the top.
        modules = registered_modules()
        self.assertTrue({"graphics_lib::GraphicsProcess", "FaceDetection"} <= modules)
        for name, report in self.reports.items():
            truth = self.truths[name]
            with self.subTest(set=name):
                fields = report["images"][0]["Images"]["fieldList"]
                portraits = {v["originalPageIndex"]: v for f in fields if f["fieldType"] == PORTRAIT
                             for v in f["valueList"]}
                self.assertEqual(sorted(portraits), list(range(len(truth["pages"]))))
                self.assertTrue(all(v["value"]["textBytes"] > 0 for v in portraits.values()))
                corners = truth["pages"][0]["corners"]
                width = math.dist(corners[0], corners[1])
                height = math.dist(corners[1], corners[2])
                slack = AIM * math.hypot(width, height)
                box = portraits[0]["fieldRect"]
                xs, ys = [c[0] for c in truth["portrait"]], [c[1] for c in truth["portrait"]]
                self.assertLessEqual(box["left"], min(xs) + slack)
                self.assertLessEqual(box["top"], min(ys) + slack)
                self.assertGreaterEqual(box["right"], max(xs) - slack)
                self.assertGreaterEqual(box["bottom"], max(ys) - slack)
                # The box is the photo's, not the whole page.
                self.assertLess((box["right"] - box["left"]) * (box["bottom"] - box["top"]), width * height / 4)
                if len(truth["pages"]) > 1:
                    back = portraits[1]["fieldRect"]
                    pixels = truth["dpi"] / 25.4
                    zone = {"left": 2, "top": 2, "right": 37, "bottom": 47}
                    for edge, millimetres in zone.items():
                        self.assertAlmostEqual(back[edge], millimetres * pixels, delta=slack)

    def test_each_set_gets_its_description(self):
        # Type recognition chooses the description the set's pages were
        # rendered from, turned or not, and the Status says so.
        for name, report in self.reports.items():
            truth = self.truths[name]
            with self.subTest(set=name):
                chosen = [c["OneCandidate"] for c in report.get("documentType", []) if "OneCandidate" in c]
                self.assertTrue(chosen, "no type chosen")
                self.assertEqual(chosen[0]["ID"], truth["descriptionId"])
                # Located pages stand upright, the turned set's too.
                self.assertEqual(chosen[0]["Rotated180"], 0)
                self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["docType"], 1)

    def check_printed_fields(self, name):
        """The printed fields of the set read exactly, each compared with the
        MRZ and agreeing: the heading's letters cross none of them, the
        card's neither (its values start right of its long heading)."""
        report, truth = self.reports[name], self.truths[name]
        read, verified = visual_fields(report), verified_fields(report)
        for field in truth["printed"]:
            field_type = PRINTED_TYPES[field["name"]]
            with self.subTest(set=name, field=field["name"]):
                self.assertFalse(field["overprinted"], "the heading crosses the value")
                self.assertEqual(read.get(field_type), field["text"])
                if (truth["layout"], field["name"]) in NOT_COMPARED:
                    continue
                matrix = verified[field_type]["Matrix"]
                self.assertNotEqual(matrix[VISUAL], 2, "the printed value is not judged invalid")
                self.assertEqual(matrix[MRZ_VISUAL], 3, "the printed value and the MRZ agree")

    def check_text_status(self, name):
        """The text status is the lexical result's: 0, and the fields judged
        invalid are the specimen's document status (its number is on the
        extended stop list) and, on the card, the values of the licence on
        its back (another person's, by the sample's design), invalid in
        their barcode slot alone: the card's printed surname and the full
        name made of it agree with its MRZ; every other field 1 or 2."""
        report, truth = self.reports[name], self.truths[name]
        verified = verified_fields(report)
        expected = {DOCUMENT_STATUS} if truth["layout"] == "td3" else set()
        failed = {t for t, f in verified.items() if field_status(f["Matrix"]) == 0}
        # The licence's values: invalid in their barcode slot alone.
        licence = {t for t in failed - expected if "Field_Barcode" in verified[t]
                   and verified[t]["Matrix"][BARCODE] == 2
                   and field_status(verified[t]["Matrix"][:BARCODE] + [0] + verified[t]["Matrix"][BARCODE + 1:]) != 0}
        self.assertEqual(failed - licence, expected, name)
        self.assertNotIn(FULL_NAME, failed, name)
        if truth["layout"] == "td3":
            self.assertEqual(licence, set(), "the data page carries no licence")
        status = report["status"][0]["Status"]["detailsOptical"]["text"]
        self.assertEqual(status, 0 if failed else 1)
        self.assertEqual(status, truth["status"]["text"])

    def test_the_printed_fields_are_read_and_agree_with_the_mrz(self):
        # The turned set too: its document number's "C", which the text
        # engine may read as the Cyrillic look-alike, stays Latin in a word
        # of Latin letters compared with the MRZ.
        for name in ("td3", "td1", "td3-turned"):
            self.check_printed_fields(name)

    def test_the_text_status_follows_the_comparison(self):
        for name in ("td3", "td1", "td3-turned"):
            self.check_text_status(name)

    def test_without_the_stop_list_the_agreeing_specimen_is_valid(self):
        # The same TD3 set with the extended stop list switched off: no
        # document status, the printed fields agree with the MRZ, text 1.
        truth = self.truths["td3"]
        params = json.loads(PARAMS)
        params["processParam"]["lexAnalysisDepth"] = STOP_LIST_OFF
        run = self.run_host(["--params", json.dumps(params)] + arguments(truth, self.pages))
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        report = json.loads(run.stdout)
        verified = verified_fields(report)
        self.assertNotIn(DOCUMENT_STATUS, verified)
        for field in truth["printed"]:
            if (truth["layout"], field["name"]) not in NOT_COMPARED:
                self.assertEqual(verified[PRINTED_TYPES[field["name"]]]["Matrix"][MRZ_VISUAL], 3, field["name"])
        self.assertEqual([t for t, f in verified.items() if field_status(f["Matrix"]) == 0], [])
        self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["text"], 1)

    def test_the_authenticity_checks_of_the_registered_modules_run(self):
        # The authenticity scenario on the TD3 set: the checks the chosen
        # type's description lists run; the infrared ink check of the MRZ on
        # the IR image passes, the barcode format check runs on the QR, and
        # the Status's security member is judged.
        truth = self.truths["td3"]
        run = self.run_host(["--params", PARAMS] + arguments(truth, self.pages), scenario="FullAuth")
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        report = json.loads(run.stdout)
        checks = {c["Type"]: c for a in report.get("authenticity", []) for c in a["AuthenticityCheckList"]["List"]}
        self.assertIn(IR_B900, checks)
        self.assertEqual(checks[IR_B900]["Result"], 1)
        self.assertEqual([e["ElementType"] for e in checks[IR_B900]["List"]], [MRZ_ELEMENT])
        self.assertIn(BARCODE_FORMAT, checks)
        chosen = [c["OneCandidate"]["ID"] for c in report.get("documentType", []) if "OneCandidate" in c]
        self.assertEqual(chosen[:1], [truth["descriptionId"]])
        self.assertNotEqual(report["status"][0]["Status"]["detailsOptical"]["security"], 2)

    def test_the_xml_forms_are_well_formed_and_carry_the_values(self):
        if shutil.which("xmllint") is None:
            self.skipTest("xmllint is missing")
        truth = self.truths["td3"]
        run = self.run_host(["--xml", "--params", PARAMS] + arguments(truth, self.pages))
        self.assertEqual(run.returncode, 0, run.stderr[-2000:])
        report = json.loads(run.stdout)
        texts = {}
        for entry in report["xml"]:
            with self.subTest(resultType=entry["resultType"], index=entry["index"]):
                self.assertIsNotNone(entry["text"])
                lint = subprocess.run(["xmllint", "--noout", "-"], input=entry["text"].encode(),
                                      stderr=subprocess.PIPE)
                self.assertEqual(lint.returncode, 0, lint.stderr.decode(errors="replace")[:500])
                texts.setdefault(entry["resultType"], []).append(entry["text"])
        for result_type in (3, 5, 18, 33, 36, 37, 85):
            self.assertIn(result_type, texts)
        # The MRZ and the converted QR text as the JSON report gives them.
        for result_type, family in ((3, "mrz"), (18, "barcodeFields")):
            json_fields = fields_of(report[family][0])
            root = ElementTree.fromstring(texts[result_type][0].encode())
            xml_fields = {int(f.findtext("FieldType")): f.findtext("Buf_Text")
                          for f in root.iter("Document_Text_Data_Field")}
            self.assertEqual(xml_fields, json_fields, family)
        self.assertEqual(fields_of(report["mrz"][0])[MRZ_LINES].split("^"), truth["mrz"]["lines"])

    def test_bad_images_are_named_and_left_out(self):
        truth = self.truths["td3"]
        folder = tempfile.mkdtemp(dir=self.folder.name)
        text = os.path.join(folder, "notes.png")
        with open(text, "w") as f:
            f.write("not an image\n")
        missing = os.path.join(folder, "missing.png")
        white = os.path.join(self.pages, truth["pages"][0]["images"]["White"])
        run = self.run_host(["--params", PARAMS, "White=" + white, "IR=" + text, "UV=" + missing])
        self.assertEqual(run.returncode, 1)
        for name in (text, missing):
            self.assertIn(name, run.stderr)
        report = json.loads(run.stdout)
        self.assertEqual(sorted(f["file"] for f in report["failedImages"]), sorted([text, missing]))
        # What the readable image gave is all there.
        self.assertEqual(fields_of(report["mrz"][0])[MRZ_LINES].split("^"), truth["mrz"]["lines"])
        # No field value reaches the error stream.
        self.assertNotIn("ERIKSSON", run.stderr)

        run = self.run_host(["White=" + text, "IR=" + missing])
        self.assertEqual(run.returncode, 1)
        report = json.loads(run.stdout)
        self.assertEqual(report["inputs"], [])
        self.assertNotEqual(report["requests"][-1]["result"], 0)
        self.assertIn("no input images", run.stderr)

        run = self.run_host(["Infrared=" + white])
        self.assertEqual(run.returncode, 2)
        self.assertIn("usage:", run.stderr)
        self.assertEqual(run.stdout, "")

    def test_a_truncated_jpeg_still_reports_the_others(self):
        import cv2  # the image tools of the generator
        truth = self.truths["td3"]
        folder = tempfile.mkdtemp(dir=self.folder.name)
        jpeg = os.path.join(folder, "white.jpg")
        ok, data = cv2.imencode(".jpg", cv2.imread(os.path.join(self.pages, truth["pages"][0]["images"]["White"])))
        self.assertTrue(ok)
        with open(jpeg, "wb") as f:
            f.write(data.tobytes()[: len(data) // 2])
        ir = os.path.join(self.pages, truth["pages"][0]["images"]["IR"])
        run = self.run_host(["--params", PARAMS, "White=" + jpeg, "IR=" + ir])
        self.assertIn(run.returncode, (0, 1), run.stderr[-2000:])
        report = json.loads(run.stdout)
        self.assertIn("status", report)
        files = [i["file"] for i in report["inputs"]] + [f["file"] for f in report["failedImages"]]
        self.assertEqual(sorted(files), sorted([jpeg, ir]))


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class HostOneCallByNetwork(unittest.TestCase):
    """The same sets located by the pages detector network ("detectByNN":
    true): the network's outline is only as fine as its small input, so the
    located page must still meet the aim on its sides, keep its corners in
    the document's order on the turned page, and its crop must keep the
    MRZ."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        host, env = install(cls.folder.name)
        pages = os.path.join(cls.folder.name, "pages")
        subprocess.run([sys.executable, GENERATOR, "--set", "whole", pages], check=True)
        params = json.dumps({"processParam": {"shiftExpiryDate": 240, "detectByNN": True, "timeoutLiveness": 0}})
        cls.truths, cls.reports = {}, {}
        for name in ("td3", "td1", "td3-turned"):
            with open(os.path.join(pages, name + ".json")) as f:
                cls.truths[name] = json.load(f)
            run = subprocess.run([host, "--scenario", "FullProcess", "--params", params] +
                                 arguments(cls.truths[name], pages), stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True, timeout=600, env=env)
            if run.returncode != 0:
                raise AssertionError(f"{name}: tavrin-host exited with {run.returncode}\n{run.stderr[-3000:]}")
            cls.reports[name] = json.loads(run.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_document_is_located_within_the_aim(self):
        for name, report in self.reports.items():
            with self.subTest(set=name):
                check_location(self, report, self.truths[name])

    def test_the_mrz_survives_the_crop(self):
        for name, report in self.reports.items():
            with self.subTest(set=name):
                self.assertTrue(mrz_agrees(report, self.truths[name]))


if __name__ == "__main__":
    unittest.main()
