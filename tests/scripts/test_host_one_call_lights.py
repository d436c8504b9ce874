"""The rendered light sets through the host program's one-request mode:
tavrin-host --scenario FullAuth sends the White, IR, UV and coaxial images of
one data page of the light-checked passport (scripts/ocrb_render.py
render_light_set, described by data/descriptions/1008.json) to the
processing manager in one custom request. The Authenticity (20) result
carries the four light checks (ultraviolet dull paper, B900 ink, coaxial
protection, infrared visibility) with the verdict and the element each
forgery concerns, and the Status member "security" is 1 for the genuine page
and 0 for every forged one.

The pages lie on a scanner background, as a reader's images do: the
location step finds the page's edges on it. The request names the document
type ("forceDocID"): the light-checked page shares the specimen's MRZ and
has no heading of its own for type recognition to tell it by. Two checks
that judge the renders rather than their inks are switched off: the
document liveness check (screen and print detection) and the image-quality
glare check, whose network takes the render's bright, flat paper for glare
(the light checks then leave the areas it marks alone).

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
                           "authParams": {"checkLiveness": False}, "imageQa": {"glaresCheck": False}}}
# The scanner background around the page (grey level, pixels at 300 dpi).
BACKGROUND, MARGIN = 70, 90
SEED = 5
# Check types of the Authenticity result.
UV_DULL_PAPER, IR_B900, AXIAL = 0x1, 0x2, 0x8
# The infrared visibility check: 0x20 in the requests, 32 in the result.
IR_VISIBILITY = 0x20
# Element types: the background, the portrait, the MRZ; the ghost photo.
BLANK, PHOTO, MRZ, GHOST = 0, 2, 3, 21

# Per set: the result of each light check and the (element type, diagnose)
# pairs the check must carry. Each forgery fails its check alone.
GENUINE = {UV_DULL_PAPER: 1, IR_B900: 1, AXIAL: 1, IR_VISIBILITY: 1}
CASES = {
    "genuine": (GENUINE, {UV_DULL_PAPER: {(BLANK, 1), (PHOTO, 1), (MRZ, 1)}, IR_B900: {(MRZ, 1)},
                          IR_VISIBILITY: {(GHOST, 1)}}),
    # Brightened paper glows under UV: the background fails (the MRZ and the
    # portrait lie on the same paper).
    "uv_bright_paper": ({**GENUINE, UV_DULL_PAPER: 0}, {UV_DULL_PAPER: {(BLANK, 53)}}),
    "uv_mrz_band": ({**GENUINE, UV_DULL_PAPER: 0}, {UV_DULL_PAPER: {(MRZ, 50), (BLANK, 1)}}),
    "uv_symbols": ({**GENUINE, UV_DULL_PAPER: 0}, {UV_DULL_PAPER: {(MRZ, 51)}}),
    # An MRZ printed in IR-transparent ink disappears under infrared.
    "ir_mrz_transparent": ({**GENUINE, IR_B900: 0}, {IR_B900: {(MRZ, 41)}}),
    # The ghost photo printed in carbon ink stays visible under infrared.
    "ir_ghost_carbon": ({**GENUINE, IR_VISIBILITY: 0}, {IR_VISIBILITY: {(GHOST, 40)}}),
    # A matte blot of 1 % of the page under the coaxial light.
    "axial_blot": ({**GENUINE, AXIAL: 0}, {AXIAL: {(BLANK, 60)}}),
}
LIGHTS = {"white": "White", "ir": "IR", "uv": "UV", "axial": "Axial"}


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
        for variant in CASES:
            files = write_scanned_light_set(os.path.join(cls.folder.name, variant), variant)
            run = cls.run_host(PARAMS, [f"{name}={files[light]}" for light, name in LIGHTS.items()])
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
        for variant, (expected, details) in CASES.items():
            with self.subTest(set=variant):
                self.assertEqual(faults(self.reports[variant], expected, details), [])

    def test_the_fault_check_catches_wrong_reports(self):
        # The same comparison on altered reports: a forged set's report
        # given as the genuine one's, a check's element removed, the
        # security member turned.
        genuine = self.reports["genuine"]
        expected, details = CASES["genuine"]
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
