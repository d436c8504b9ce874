"""The rendered light sets through the host program's one-request mode:
tavrin-host --scenario FullAuth sends the White, IR and UV images (and the
coaxial image where the check needs it) of one data page of the light-checked
passport (scripts/ocrb_render.py render_light_set, described by
data/descriptions/1008.json) to the processing manager in one custom
request. The Authenticity (20) result carries the light checks with the
verdict and the element each forgery concerns, and the Status member
"security" is 1 for the genuine page and 0 for every forged one.

The pages lie on a scanner background, as a reader's images do: the
location step finds the page's edges on it. The request names the document
type ("forceDocID"): the light-checked page shares the specimen's MRZ and
has no heading of its own for type recognition to tell it by. The document
liveness check (screen and print detection, trained on photographs of real
documents) is switched off: it judges the renders themselves, not their inks.

The built host program is named by TAVRIN_HOST (CTest sets it); without it
the test is skipped. The run uses an installation of its own."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
from test_mrz_acceptance import host_program, install  # noqa: E402
import gen_descriptions  # noqa: E402
import ocrb_render  # noqa: E402

LIGHT_TYPE = gen_descriptions.LIGHT_SET_TYPE[0]
PARAMS = {"processParam": {"shiftExpiryDate": 240, "detectByNN": False, "forceDocID": LIGHT_TYPE,
                           "authParams": {"checkLiveness": False}}}
# The scanner background around the page (grey level, pixels at 300 dpi).
BACKGROUND, MARGIN = 70, 90
SEED = 5
# Check types of the Authenticity result.
UV_DULL_PAPER, IR_B900, AXIAL, IR_VISIBILITY = 0x1, 0x2, 0x8, 0x20
# Element types: the background, the portrait, the MRZ; the ghost photo.
BLANK, PHOTO, MRZ, GHOST = 0, 2, 3, 21

# Per set: the lights sent, the expected result of each light check and the
# (element type, diagnose) pairs the failed check must carry.
CASES = {
    "genuine": (("white", "ir", "uv"), {UV_DULL_PAPER: 1, IR_B900: 1},
                {UV_DULL_PAPER: {(BLANK, 1), (PHOTO, 1), (MRZ, 1)}, IR_B900: {(MRZ, 1)}}),
    # Brightened paper glows under UV: the background fails (the MRZ and the
    # portrait lie on the same paper).
    "uv_bright_paper": (("white", "ir", "uv"), {UV_DULL_PAPER: 0, IR_B900: 1}, {UV_DULL_PAPER: {(BLANK, 53)}}),
    "uv_mrz_band": (("white", "ir", "uv"), {UV_DULL_PAPER: 0, IR_B900: 1},
                    {UV_DULL_PAPER: {(MRZ, 50), (BLANK, 1)}}),
    "uv_symbols": (("white", "ir", "uv"), {UV_DULL_PAPER: 0, IR_B900: 1}, {UV_DULL_PAPER: {(MRZ, 51)}}),
    # An MRZ printed in IR-transparent ink disappears under infrared.
    "ir_mrz_transparent": (("white", "ir", "uv"), {UV_DULL_PAPER: 1, IR_B900: 0}, {IR_B900: {(MRZ, 41)}}),
}
# The checks the road does not yet carry to the result: the ghost photo's
# infrared visibility (the element's box on the located page) and the
# coaxial check (with a fourth light the page's IR image is lost).
KNOWN_GAPS = {
    "ir_ghost_carbon": (("white", "ir", "uv"), {IR_VISIBILITY: 0}, {IR_VISIBILITY: {(GHOST, 40)}}),
    "axial_blot": (("white", "ir", "uv", "axial"), {AXIAL: 0, IR_B900: 1}, {AXIAL: {(BLANK, 60)}}),
}
ARGUMENT_NAMES = {"white": "White", "ir": "IR", "uv": "UV", "axial": "Axial"}


def write_scanned_light_set(folder, variant):
    """The light set of the variant with each image on the scanner
    background; the file names by light."""
    images, _ = ocrb_render.render_light_set(variant, "td3", 300, SEED)
    os.makedirs(folder, exist_ok=True)
    files = {}
    for light, image in images.items():
        pad = ((MARGIN, MARGIN), (MARGIN, MARGIN)) + (((0, 0),) if image.ndim == 3 else ())
        scanned = np.pad(image, pad, constant_values=BACKGROUND)
        data = scanned if scanned.ndim == 2 else scanned[:, :, ::-1]
        path = os.path.join(folder, light + ".bmp")
        Image.fromarray(np.ascontiguousarray(data), "L" if data.ndim == 2 else "RGB").save(path, dpi=(300, 300))
        files[light] = path
    return files


def checks_of(report):
    """{check type: (result, {(element type, diagnose)})} of the report's
    Authenticity results."""
    out = {}
    for container in report.get("authenticity", []):
        for check in container["AuthenticityCheckList"]["List"]:
            elements = {(e["ElementType"], e["ElementDiagnose"]) for e in check["List"]}
            out[check["Type"]] = (check["Result"], elements)
    return out


def faults(report, expected, details):
    """What the report gets wrong against a case: a check missing or with
    another result, an element missing, the security member not following."""
    found = checks_of(report)
    wrong = []
    for check_type, result in expected.items():
        if check_type not in found:
            wrong.append(f"check {check_type:#x} missing")
        elif found[check_type][0] != result:
            wrong.append(f"check {check_type:#x} is {found[check_type][0]}, not {result}")
    for check_type, elements in details.items():
        missing = elements - found.get(check_type, (None, set()))[1]
        if missing:
            wrong.append(f"check {check_type:#x} lacks {sorted(missing)}")
    security = report["status"][0]["Status"]["detailsOptical"]["security"]
    genuine = all(v == 1 for v in expected.values())
    if security != (1 if genuine else 0):
        wrong.append(f"security is {security}")
    return wrong


@unittest.skipIf(host_program() is None, "the host program is not built in this configuration")
class LightSetsInOneCall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.host, cls.env = install(cls.folder.name)
        cls.reports = {}
        for variant, (lights, _, _) in {**CASES, **KNOWN_GAPS}.items():
            files = write_scanned_light_set(os.path.join(cls.folder.name, variant), variant)
            run = cls.run_host(PARAMS, [f"{ARGUMENT_NAMES[light]}={files[light]}" for light in lights])
            if run.returncode != 0:
                raise AssertionError(f"{variant}: tavrin-host exited with {run.returncode}\n{run.stderr[-3000:]}")
            cls.reports[variant] = json.loads(run.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def run_host(cls, params, images):
        return subprocess.run([cls.host, "--scenario", "FullAuth", "--params", json.dumps(params)] + images,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600, env=cls.env)

    def test_the_light_checked_type_is_chosen(self):
        for variant, report in self.reports.items():
            with self.subTest(set=variant):
                chosen = [c["OneCandidate"]["ID"] for c in report.get("documentType", []) if "OneCandidate" in c]
                self.assertEqual(chosen[:1], [LIGHT_TYPE])
                self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["docType"], 1)

    def test_each_set_gets_the_verdicts_of_its_inks(self):
        for variant, (_, expected, details) in CASES.items():
            with self.subTest(set=variant):
                self.assertEqual(faults(self.reports[variant], expected, details), [])

    @unittest.expectedFailure
    def test_the_ghost_photo_and_the_coaxial_blot(self):
        wrong = {v: faults(self.reports[v], e, d) for v, (_, e, d) in KNOWN_GAPS.items()}
        self.assertEqual(wrong, {v: [] for v in KNOWN_GAPS})

    def test_the_fault_check_catches_wrong_reports(self):
        # The same comparison on altered reports: a forged set's report
        # given as the genuine one's, a check's element removed, the
        # security member turned.
        genuine = self.reports["genuine"]
        _, expected, details = CASES["genuine"]
        self.assertIn("check 0x1 is 0, not 1", faults(self.reports["uv_symbols"], expected, details))
        altered = json.loads(json.dumps(genuine))
        for container in altered["authenticity"]:
            for check in container["AuthenticityCheckList"]["List"]:
                if check["Type"] == IR_B900:
                    check["List"] = []
        self.assertIn("check 0x2 lacks [(3, 1)]", faults(altered, expected, details))
        altered["status"][0]["Status"]["detailsOptical"]["security"] = 0
        self.assertIn("security is 0", faults(altered, expected, details))

    def test_the_description_is_the_generated_one(self):
        made = json.dumps(gen_descriptions.light_set_description(), indent=1, sort_keys=True) + "\n"
        with open(os.path.join(ROOT, "data", "descriptions", f"{LIGHT_TYPE}.json")) as shipped:
            self.assertEqual(made, shipped.read())
        # The checks it lists are the light checks of the renderer's page.
        _, truth = ocrb_render.render_light_set("genuine", "td3", 300, SEED)
        document = json.loads(made)["document"]
        self.assertEqual(document["dAuthenticity"], UV_DULL_PAPER | IR_B900 | AXIAL | IR_VISIBILITY)
        self.assertEqual(document["securityRects"], truth["securityRects"])


if __name__ == "__main__":
    unittest.main()
