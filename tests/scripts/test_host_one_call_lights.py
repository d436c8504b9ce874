"""The rendered light sets through the host program's one-request mode:
tavrin-host --scenario FullAuth sends the White, IR, UV and coaxial images of
one data page of the light-checked passport (scripts/ocrb_render.py
render_light_set, described by data/descriptions/1008.json) to the
processing manager in one custom request. The Authenticity (20) result
carries the four light checks (ultraviolet dull paper, B900 ink, coaxial
protection, infrared visibility) with the verdict and the element each
forgery concerns, and the Status member "security" is 1 for the genuine page
and 0 for every forged one. The fibre paper series
(data/descriptions/1009.json) takes an ultraviolet page of fibres
(render_fibre_page) instead: each fibre kind is counted against its
expected count, a kind left out or drawn more than twice over fails. The
ornament-protected photo page (render_ornament_page, at 600 dpi) goes
through the same mode with the photo area check: the processing measures
the printed photo's position, the check the ornament across its edges.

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

import concurrent.futures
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
# The image request's time budget (processParam "timeoutLiveness", 10 s from
# the request on unless the host says otherwise) leaves the text fields a
# slow or loaded machine has not read by then out of the result; these runs
# ask for none, so that what they read does not depend on the machine's speed.
PARAMS = {"processParam": {"shiftExpiryDate": 240, "detectByNN": False, "forceDocID": LIGHT_TYPE,
                           "authParams": {"checkLiveness": False}, "imageQa": {"glaresCheck": False},
                           "timeoutLiveness": 0}}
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

# The fibre paper series (data/descriptions/1009.json): the same page's White
# and IR images with an ultraviolet page of fibres (render_fibre_page), per
# set the fibres drawn of each kind. The check passes from one fibre to twice
# the expected count of each kind: a kind left out fails with 30, one drawn
# more than twice over with 31. At 300 dpi (below 12 pixels per millimetre) a
# failed fibres check goes unreported unless the resolution filter is off.
FIBRE_TYPE = gen_descriptions.FIBRE_SET_TYPE[0]
FIBRES = gen_descriptions.FIBRES
FIBRE_COUNTS = gen_descriptions.FIBRE_SET_COUNTS
FIBRE_CASES = {
    # set: (fibres drawn, resolution filter off, check result or None for
    # none reported, {kind: element diagnose}, security)
    "fibres_genuine": (FIBRE_COUNTS, True, 1, {"red": 1, "green": 1, "blue": 1}, 1),
    # No fibre of a kind at 300 dpi: 34 (none found below 12 pixels per
    # millimetre).
    "fibres_green_missing": ({**FIBRE_COUNTS, "green": 0}, True, 0, {"red": 1, "green": 34, "blue": 1}, 0),
    "fibres_green_surplus": ({**FIBRE_COUNTS, "green": 30}, True, 0, {"red": 1, "green": 31, "blue": 1}, 0),
    "fibres_green_missing_filtered": ({**FIBRE_COUNTS, "green": 0}, False, None, {}, 2),
}
FIBRE_SEED = 7

# The ornament-protected photo page (ocrb_render.render_ornament_page,
# described by data/descriptions/1171200983.json, a number the photo area
# check knows): its White, IR and UV images at 600 dpi. The processing finds
# the printed photo's position on the page (the photo glows under UV), then
# the photo area check measures the ornament across the photo's top and left
# edges and the photo's size. Each forgery fails its element alone: the
# outer ornament's prints moved apart (alignment, 111), reprinted in green
# (colour, 116), printed in an ink that stays dark in infrared (113).
PHOTO_TYPE = gen_descriptions.PHOTO_SET_TYPE[0]
PHOTO_AREA = gen_descriptions.PHOTO_AREA
ALIGNMENT, COLOUR, INFRARED, SIZE = 10, 11, 12, 13
PHOTO_CASES = {
    # set: (renderer variant, the failing element and its diagnose or None)
    "photo_genuine": ("genuine", None),
    "photo_shifted": ("shifted", (ALIGNMENT, 111)),
    "photo_green": ("green", (COLOUR, 116)),
    "photo_ir_visible": ("ir_visible", (INFRARED, 113)),
}
PHOTO_DPI = 600

# The genuine set once more with the image-quality glare check on: its
# network takes the render's flat paper for glare. It measures the uncut
# scan; the areas it gives (the ones the light checks leave alone) are in
# the coordinates of the page cut out of the scan.
GLARE_SET = "genuine_glares"

# Host processes reading sets at once.
HOST_PROCESSES = max(1, min(4, os.cpu_count() or 1))


def write_scanned_light_set(folder, variant):
    """The light set of the variant with each image on the scanner
    background; the file names by light."""
    images, _ = ocrb_render.render_light_set(variant, "td3", 300, SEED)
    return write_scanned(folder, images)


def write_scanned_fibre_set(folder, counts):
    """The genuine light set's White and IR images with a fibre page as the
    ultraviolet one, each on the scanner background; the files and the
    number of fibres drawn of each kind (a crowded page has no room for
    every one)."""
    images, _ = ocrb_render.render_light_set("genuine", "td3", 300, SEED)
    uv, boxes = ocrb_render.render_fibre_page(counts, 300, FIBRE_SEED)
    images = {"white": images["white"], "ir": images["ir"], "uv": uv}
    return write_scanned(folder, images), {kind: len(b) for kind, b in boxes.items()}


def write_scanned_photo_set(folder, variant):
    """The ornament page of the variant, each light's image on the scanner
    background; the files by light."""
    images, _ = ocrb_render.render_ornament_page(variant, PHOTO_DPI)
    return write_scanned(folder, images, PHOTO_DPI)


def write_scanned(folder, images, dpi=300):
    os.makedirs(folder, exist_ok=True)
    files = {}
    margin = MARGIN * dpi // 300
    for light, image in images.items():
        pad = ((margin, margin), (margin, margin)) + (((0, 0),) if image.ndim == 3 else ())
        scanned = np.pad(image, pad, constant_values=BACKGROUND)
        data = scanned if scanned.ndim == 2 else scanned[:, :, ::-1]
        path = os.path.join(folder, light + ".bmp")
        Image.fromarray(np.ascontiguousarray(data), "L" if data.ndim == 2 else "RGB").save(path, dpi=(dpi, dpi))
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
        # The images of every set are written first, one set after the
        # other; then the sets are read side by side, each by a host process
        # of its own (one after the other they made the longest single test
        # under the sanitizers).
        runs = []
        for variant in CASES:
            files = write_scanned_light_set(os.path.join(cls.folder.name, variant), variant)
            runs.append((variant, PARAMS, [f"{name}={files[light]}" for light, name in LIGHTS.items()]))
        cls.drawn = {}
        for name, (counts, unfiltered, _, _, _) in FIBRE_CASES.items():
            files, cls.drawn[name] = write_scanned_fibre_set(os.path.join(cls.folder.name, name), counts)
            params = json.loads(json.dumps(PARAMS))
            params["processParam"]["forceDocID"] = FIBRE_TYPE
            if unfiltered:
                params["processParam"]["disableAuthResolutionFilter"] = True
            runs.append((name, params, [f"{LIGHTS[light]}={path}" for light, path in files.items()]))
        files = write_scanned_light_set(os.path.join(cls.folder.name, GLARE_SET), "genuine")
        params = json.loads(json.dumps(PARAMS))
        params["processParam"]["imageQa"]["glaresCheck"] = True
        runs.append((GLARE_SET, params, [f"{name}={files[light]}" for light, name in LIGHTS.items()]))
        for name, (variant, _) in PHOTO_CASES.items():
            files = write_scanned_photo_set(os.path.join(cls.folder.name, name), variant)
            params = json.loads(json.dumps(PARAMS))
            params["processParam"]["forceDocID"] = PHOTO_TYPE
            runs.append((name, params, [f"{LIGHTS[light]}={path}" for light, path in files.items()]))
        cls.reports = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=HOST_PROCESSES) as pool:
            done = pool.map(lambda run: (run[0], cls.run_host(run[1], run[2])), runs)
            for name, run in done:
                if run.returncode != 0:
                    raise AssertionError(f"{name}: tavrin-host exited with {run.returncode}\n{run.stderr[-3000:]}")
                cls.reports[name] = json.loads(run.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def run_host(cls, params, images):
        return subprocess.run([cls.host, "--scenario", "FullAuth", "--params", json.dumps(params)] + images,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600, env=cls.env)

    def test_the_named_type_is_chosen(self):
        for variant, report in self.reports.items():
            with self.subTest(set=variant):
                chosen = [c["OneCandidate"]["ID"] for c in report.get("documentType", []) if "OneCandidate" in c]
                named = FIBRE_TYPE if variant in FIBRE_CASES else PHOTO_TYPE if variant in PHOTO_CASES else LIGHT_TYPE
                self.assertEqual(chosen[:1], [named])
                self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["docType"], 1)

    def test_each_set_gets_the_verdicts_of_its_inks(self):
        for variant, (expected, details) in CASES.items():
            with self.subTest(set=variant):
                self.assertEqual(faults(self.reports[variant], expected, details), [])

    def test_each_fibre_kind_is_counted_against_its_expected_count(self):
        kinds = list(FIBRE_COUNTS)
        for name, (_, _, result, diagnoses, security) in FIBRE_CASES.items():
            report, drawn = self.reports[name], self.drawn[name]
            with self.subTest(set=name):
                check = [c for a in report.get("authenticity", []) for c in a["AuthenticityCheckList"]["List"]
                         if c["Type"] == FIBRES]
                self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["security"], security)
                if diagnoses.get("green") == 31:
                    self.assertGreater(drawn["green"], 2 * FIBRE_COUNTS["green"])
                if result is None:
                    self.assertEqual(check, [])
                    continue
                self.assertEqual(len(check), 1)
                self.assertEqual(check[0]["Result"], result)
                elements = check[0]["List"]
                self.assertEqual([e["ElementDiagnose"] for e in elements], [diagnoses[k] for k in kinds])
                for kind, element in zip(kinds, elements):
                    self.assertEqual(element["ExpectedCount"], FIBRE_COUNTS[kind])
                    if element["ElementDiagnose"] == 1:
                        # Within the check's tolerance; on the uncrowded
                        # genuine page at most one fibre of a kind lost or
                        # split.
                        self.assertTrue(1 <= element["RectCount"] <= 2 * FIBRE_COUNTS[kind], kind)
                        if name == "fibres_genuine":
                            self.assertLessEqual(abs(element["RectCount"] - drawn[kind]), 1, kind)
                    else:
                        self.assertEqual(element["RectCount"], 0, kind)

    def test_each_photo_page_fails_the_element_of_its_forgery(self):
        for name, (_, failing) in PHOTO_CASES.items():
            report = self.reports[name]
            with self.subTest(set=name):
                checks = [c for a in report.get("authenticity", []) for c in a["AuthenticityCheckList"]["List"]]
                self.assertEqual([c["Type"] for c in checks], [PHOTO_AREA])
                check = checks[0]
                verdicts = {e["ElementType"]: (e["ElementResult"], e["ElementDiagnose"]) for e in check["List"]}
                self.assertLessEqual({ALIGNMENT, COLOUR, INFRARED, SIZE}, set(verdicts))
                for element, verdict in verdicts.items():
                    if failing is not None and element == failing[0]:
                        self.assertEqual(verdict, (0, failing[1]), element)
                    else:
                        self.assertEqual(verdict[0], 1, f"element {element}: {verdict}")
                self.assertEqual(check["Result"], 1 if failing is None else 0)
                self.assertEqual(report["status"][0]["Status"]["detailsOptical"]["security"], 1 if failing is None else 0)

    def test_glare_areas_lie_on_the_cut_page(self):
        report = self.reports[GLARE_SET]
        position = report["documentPosition"][0]["DocumentPosition"]
        areas = [a for q in report["imageQuality"] for c in q["ImageQualityCheckList"]["List"] if c["type"] == 0
                 for a in c.get("areas", {}).get("List", [])]
        self.assertTrue(areas)
        # The scan is the page and 90 pixels of background on each side:
        # areas of the scan's coordinates would reach past the page.
        for area in areas:
            with self.subTest(area=area):
                self.assertTrue(0 <= area["left"] <= area["right"] <= position["Width"])
                self.assertTrue(0 <= area["top"] <= area["bottom"] <= position["Height"])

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

    def test_the_descriptions_are_the_generated_ones(self):
        made = {kind[0]: gen_descriptions.light_set_description(kind)
                for kind in (gen_descriptions.LIGHT_SET_TYPE, gen_descriptions.FIBRE_SET_TYPE,
                             gen_descriptions.LIGHT_FIBRE_SET_TYPE)}
        made[PHOTO_TYPE] = gen_descriptions.photo_set_description()
        for number, description in made.items():
            with self.subTest(number=number):
                with open(os.path.join(ROOT, "data", "descriptions", f"{number}.json")) as shipped:
                    self.assertEqual(json.dumps(description, indent=1, sort_keys=True) + "\n", shipped.read())
        # The light-checked page on fibre paper lists the light checks and
        # the fibres; the photo page the photo area alone.
        self.assertEqual(made[gen_descriptions.LIGHT_FIBRE_SET_TYPE[0]]["document"]["dAuthenticity"],
                         UV_DULL_PAPER | IR_B900 | AXIAL | IR_VISIBILITY | FIBRES)
        self.assertEqual(made[PHOTO_TYPE]["document"]["dAuthenticity"], PHOTO_AREA)
        made = json.dumps(gen_descriptions.light_set_description(), indent=1, sort_keys=True) + "\n"
        # The checks it lists are the light checks of the renderer's page.
        _, truth = ocrb_render.render_light_set("genuine", "td3", 300, SEED)
        document = json.loads(made)["document"]
        self.assertEqual(document["dAuthenticity"], UV_DULL_PAPER | IR_B900 | AXIAL | IR_VISIBILITY)
        self.assertEqual(document["securityRects"], truth["securityRects"])


if __name__ == "__main__":
    unittest.main()
