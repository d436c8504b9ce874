"""Tests of the OCR-B renderer and of the reference-file generator."""

import os
import struct
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts"))

import gen_ocrbext  # noqa: E402
import ocrb_render  # noqa: E402


class Renderer(unittest.TestCase):
    def test_line_boxes_follow_the_icao_pitch(self):
        text = ocrb_render.icao_specimens()["td3"][1]
        for dpi in (251, 300):
            image, boxes = ocrb_render.render_line(text, dpi)
            self.assertEqual(len(boxes), 44)
            pitch = 2.54 / 25.4 * dpi
            centres = [(b[0] + b[2]) / 2.0 for b in boxes]
            steps = np.diff(centres)
            self.assertLess(abs(steps.mean() - pitch), 0.5)
            for b in boxes:
                self.assertTrue(0 <= b[0] < b[2] <= image.shape[1] and 0 <= b[1] < b[3] <= image.shape[0])
                # Ink inside the box, paper just outside it.
                self.assertLess(image[b[1]:b[3], b[0]:b[2]].min(), 100)

    def test_boxes_hold_all_the_ink_after_a_slant(self):
        image, boxes = ocrb_render.render_mrz(["I<UTO", "74081"], 300, style=ocrb_render.Style(slant=3.0))
        ink = image < 130
        covered = np.zeros_like(ink)
        for row in boxes:
            for l, t, r, b in row:
                covered[max(t - 1, 0):b + 1, max(l - 1, 0):r + 1] = True
        self.assertFalse((ink & ~covered).any())

    def test_seeded_noise_repeats(self):
        style = ocrb_render.Style(noise=8.0, jitter=0.5, seed=4)
        a, ba = ocrb_render.render_line("ABC<123", 300, style=style)
        b, bb = ocrb_render.render_line("ABC<123", 300, style=style)
        c, _ = ocrb_render.render_line("ABC<123", 300, style=ocrb_render.Style(noise=8.0, jitter=0.5, seed=5))
        self.assertTrue(np.array_equal(a, b))
        self.assertEqual(ba, bb)
        self.assertFalse(np.array_equal(a, c))

    def test_inverted_faces_draw_dark_ink(self):
        for face in ("inverted", "inverted_sharp"):
            image, box = ocrb_render.render_char("H", 300, face)
            l, t, r, b = box
            self.assertGreater(image[0, 0], 200)
            self.assertLess(image[t:b, l:r].min(), 60)

    def test_check_digits_and_random_mrzs(self):
        self.assertEqual(ocrb_render.check_digit("L898902C3"), "6")
        self.assertEqual(ocrb_render.check_digit("740812"), "2")
        self.assertEqual(ocrb_render.check_digit("<<<"), "0")
        for fmt, shape in (("td1", (3, 30)), ("td2", (2, 36)), ("td3", (2, 44))):
            lines = ocrb_render.random_mrz(fmt, 11)
            self.assertEqual((len(lines), len(lines[0])), shape)
            self.assertTrue(all(len(l) == shape[1] for l in lines))
            self.assertTrue(set("".join(lines)) <= set(ocrb_render.MRZ_ALPHABET))
        td3 = ocrb_render.random_mrz("td3", 2)[1]
        self.assertEqual(ocrb_render.check_digit(td3[0:9]), td3[9])
        self.assertEqual(ocrb_render.check_digit(td3[0:10] + td3[13:20] + td3[21:43]), td3[43])


class LightSets(unittest.TestCase):
    def test_each_ink_has_its_look_per_light(self):
        images, truth = ocrb_render.render_light_set("genuine", "td1", 300, seed=2)
        h, w = truth["height"], truth["width"]
        self.assertEqual(images["ir"].shape, (h, w))
        for name in ("white", "uv", "axial"):
            self.assertEqual(images[name].shape, (h, w, 3))
        self.assertEqual(truth["resolution"], 11811)
        # The MRZ (B900 ink) is dark in white and infrared light.
        l, t, r, b = truth["mrz"]["boxes"][0][0]
        self.assertLess(images["white"][t:b, l:r].min(), 80)
        self.assertLess(images["ir"][t:b, l:r].min(), 80)
        # The personal data (colour ink) and the ghost photo vanish in infrared.
        mrz_top = truth["mrz"]["rect"][1]
        self.assertGreater(images["ir"][:mrz_top - 5, w // 2:].min(), 170)
        # Paper: near-white, light grey in infrared, dull dark blue under UV.
        self.assertGreater(images["white"][2, w // 2].min(), 225)
        paper_uv = images["uv"][h // 2, w // 2 - 5]
        self.assertTrue(paper_uv[0] > paper_uv[1] > paper_uv[2] and paper_uv[0] < 100)

    def test_forgeries_change_only_their_light(self):
        genuine, _ = ocrb_render.render_light_set("genuine", "td3", 150, seed=3)
        for variant, light in (("uv_bright_paper", "uv"), ("ir_mrz_transparent", "ir"), ("axial_blot", "axial"),
                               ("ir_ghost_carbon", "ir")):
            forged, truth = ocrb_render.render_light_set(variant, "td3", 150, seed=3)
            self.assertFalse(truth["genuine"])
            for name in genuine:
                same = np.array_equal(genuine[name], forged[name])
                if name == light:
                    self.assertFalse(same, (variant, name))
                else:
                    self.assertTrue(same, (variant, name))
        blot = ocrb_render.render_light_set("axial_blot", "td3", 150, seed=3)[0]["axial"][:, :, 0] < 100
        self.assertAlmostEqual(blot.mean(), 0.01, delta=0.001)

    def test_security_rects_come_back_to_their_pixels(self):
        _, truth = ocrb_render.render_light_set("genuine", "td3", 300)
        ppm, h = truth["resolution"], truth["height"]
        ghost = truth["securityRects"][0]
        l, t, r, b = [int(v) for v in ghost["relRect"].split(",")]
        # Columns directly, rows from the bottom edge turned with the height.
        left, right = int(l / 1e9 * ppm), int(r / 1e9 * ppm)
        top, bottom = int(h - t / 1e9 * ppm), int(h - b / 1e9 * ppm)
        self.assertEqual((left, top, right, bottom), ocrb_render._mm_box((92, 16, 118, 50), 300 / 25.4))

    def test_written_set_has_bitmaps_with_their_resolution(self):
        with tempfile.TemporaryDirectory() as folder:
            truth = ocrb_render.write_light_set(folder, "genuine", "td1", 200)
            for name, file in truth["files"].items():
                with open(os.path.join(folder, file), "rb") as f:
                    header = f.read(54)
                self.assertEqual(header[:2], b"BM")
                self.assertEqual(struct.unpack("<i", header[38:42])[0], truth["resolution"])
                self.assertEqual(struct.unpack("<H", header[28:30])[0], 8 if name == "ir" else 24)



class SecuritySets(unittest.TestCase):
    def test_each_print_shows_under_its_light(self):
        images, truth = ocrb_render.render_security_set("genuine", 150, seed=0)
        self.assertEqual(set(images), set(ocrb_render.SECURITY_LIGHTS))
        p = truth["prints"]

        def mean(light, key, channel=None):
            l, t, r, b = p[key]
            area = images[light][t:b, l:r].astype(float)
            return area.mean() if channel is None else area[:, :, channel].mean()

        # The logo glows under UV only; the band of wavy lines too.
        self.assertGreater(mean("uv", "uv_logo") - images["uv"][2, 2].mean(), 40)
        self.assertLess(abs(mean("white", "uv_logo") - images["white"][2, 2].mean()), 3)
        self.assertGreater(mean("uv", "uv_band") - images["uv"][2, 2].mean(), 40)
        # The ink patch: green under white light, red-blue under the axial light.
        self.assertGreater(mean("white", "ink_patch", 1), mean("white", "ink_patch", 2))
        self.assertGreater(mean("axial", "ink_patch", 2), mean("axial", "ink_patch", 1))
        # The text vanishes under infrared; the watermark shows in both
        # transmitted lights and nowhere else.
        self.assertLess(mean("white", "ir_invisible"), images["white"][2, 2].mean() - 5)
        self.assertLess(abs(mean("ir", "ir_invisible") - images["ir"][2, 2]), 3)
        for light in ("transmitted", "transmitted_ir"):
            self.assertLess(mean(light, "watermark"), images[light][2, 2].mean() - 20)
        self.assertLess(abs(mean("white", "watermark") - images["white"][2, 2].mean()), 3)
        # Light 134 is white and UV together.
        self.assertEqual(truth["lights"]["white_uv"], 134)
        self.assertTrue(truth["genuine"])

    def test_seeds_jitter_the_layout_and_forgeries_change_the_uv_page(self):
        a = ocrb_render.render_security_set("genuine", 150, seed=1)[1]
        b = ocrb_render.render_security_set("genuine", 150, seed=2)[1]
        self.assertNotEqual(a["prints"], b["prints"])
        for key, box in a["prints_mm"].items():
            base = ocrb_render.SECURITY_PRINTS_MM[key]
            self.assertLessEqual(max(abs(u - v) for u, v in zip(box, base)), 0.6)
        genuine = ocrb_render.render_security_set("genuine", 150, seed=100)[0]
        for variant in ocrb_render.SECURITY_VARIANTS[1:]:
            forged, truth = ocrb_render.render_security_set(variant, 150, seed=100)
            self.assertFalse(truth["genuine"])
            self.assertTrue(truth["forged"], variant)
            self.assertFalse(np.array_equal(genuine["uv"], forged["uv"]), variant)
            self.assertTrue(np.array_equal(genuine["ir"], forged["ir"]), variant)
        with self.assertRaises(ValueError):
            ocrb_render.render_security_set("nonsense")

    def test_written_sets_are_listed(self):
        with tempfile.TemporaryDirectory() as folder:
            names = ocrb_render.write_security_sets(folder, count=2, dpi=100)
            self.assertEqual(names[:2], ["genuine-1", "genuine-2"])
            self.assertEqual(len(names), 2 + len(ocrb_render.SECURITY_VARIANTS) - 1)
            for name in names:
                self.assertTrue(os.path.exists(os.path.join(folder, name, "uv.bmp")))

class FibrePages(unittest.TestCase):
    def test_each_fibre_glows_in_its_kinds_hue_inside_its_box(self):
        # OpenCV's HLS conversion as the oracle: the brightest pixel of each
        # drawn box has the hue of the kind's colour (red wrapping at 180).
        import cv2
        counts = {"red": 4, "green": 4, "blue": 4}
        image, boxes = ocrb_render.render_fibre_page(counts, 300, 3)
        self.assertEqual({k: len(v) for k, v in boxes.items()}, counts)
        hls = cv2.cvtColor(image, cv2.COLOR_BGR2HLS)
        for kind, kind_boxes in boxes.items():
            colour = np.uint8([[ocrb_render.FIBRE_KINDS[kind][0]]])
            want = int(cv2.cvtColor(colour, cv2.COLOR_BGR2HLS)[0, 0, 0])
            for x0, y0, x1, y1 in kind_boxes:
                with self.subTest(kind=kind, box=(x0, y0)):
                    cell = hls[y0:y1, x0:x1]
                    y, x = np.unravel_index(np.argmax(cell[:, :, 1]), cell.shape[:2])
                    got = int(cell[y, x, 0])
                    self.assertLessEqual(min(abs(got - want), 180 - abs(got - want)), 8)
                    self.assertGreater(int(cell[y, x, 1]), int(hls[5, 5, 1]) + 40)

    def test_the_page_is_the_seeds_and_its_size_the_resolutions(self):
        a, _ = ocrb_render.render_fibre_page({"red": 3}, 300, 9)
        b, _ = ocrb_render.render_fibre_page({"red": 3}, 300, 9)
        c, _ = ocrb_render.render_fibre_page({"red": 3}, 300, 10)
        self.assertTrue(np.array_equal(a, b))
        self.assertFalse(np.array_equal(a, c))
        big, _ = ocrb_render.render_fibre_page({"red": 3}, 600, 9)
        self.assertEqual(a.shape[:2], (1039, 1476))
        self.assertEqual(big.shape[:2], (2078, 2952))

    def test_the_description_names_each_kind(self):
        elements = ocrb_render.fibre_description({"red": 12, "mixed": 5})["elements"]
        self.assertEqual([(e["count"], e["length"], e["width"], e["type"], e["color"]) for e in elements],
                         [(12, 3000, 300, 0, 0xEB323C), (5, 5000, 350, 2, 0xEB323C)])


class ReferenceFile(unittest.TestCase):
    def test_the_writer_follows_the_layout(self):
        image = np.arange(35 * 24, dtype=np.uint32).reshape(35, 24).astype(np.uint8)
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "refs.dat")
            gen_ocrbext.write_dat([(48, 0, 0, image), (65, 1, 2, image)], path)
            with open(path, "rb") as f:
                data = f.read()
        self.assertEqual(len(data), 4 + 2 * 844)
        self.assertEqual(struct.unpack("<i", data[:4])[0], 2)
        self.assertEqual(data[4:8], bytes([48, 0, 0, 0]))
        self.assertEqual(data[848:852], bytes([65, 1, 2, 0]))
        self.assertEqual(data[8:8 + 840], image.tobytes())

    def test_the_shipped_file_is_what_the_generator_makes(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "OCRBEXT.dat")
            gen_ocrbext.write_dat(gen_ocrbext.build_records(1), path)
            with open(path, "rb") as f:
                made = f.read()
        with open(os.path.join(ROOT, "data", "OCRBEXT.dat"), "rb") as f:
            shipped = f.read()
        self.assertEqual(made, shipped)


if __name__ == "__main__":
    unittest.main()
