#!/usr/bin/python3
"""Synthetic MRZ pages with ground truth, for the MRZ road's acceptance test
and accuracy benchmark.

Each page is a document as a host hands it to the library: a passport data
page, an identity card or a visa, either cropped (150 to 600 dpi) or lying
anywhere on an A4 (or A5) flatbed scan at 300 dpi (small skew, or turned by 90, 180
or 270 degrees), with degradations alone or combined (rotation, Gaussian and
motion blur, noise, JPEG quality 40 to 95, uneven lighting, low contrast).
With --set visual, TD3 data pages with their visual-zone values printed in
DejaVu faces (Latin and Cyrillic), each field's text and rectangle in the
truth ("visualFields"); page 0 is the ICAO specimen (ERIKSSON, ANNA MARIA,
L898902C3). With --photo N, N more pages (class "photo") are documents as a phone or
a web page gives them: the document photographed, 250 to 1000 px wide (and wide enough for MRZ
capitals of at least 6 px), in colour, with a perspective, a margin of background, a glare band and a
hologram-like rainbow overlay over the zone, blur, noise and JPEG quality
60 to 90, and no resolution in the file (as photographs carry none).
The MRZ is random and valid (every check digit by the 7-3-1 rule) or one of
the ICAO Doc 9303 specimens, printed in OCR-B at the ICAO geometry on a page
with a guilloche, a photo box and visual-zone text lines.

Every page NAME.bmp comes with NAME.json: the MRZ lines, the parsed fields,
the MRZ polygon in page pixels, the resolution, the layout, the scene and the
degradations applied. The same seed gives the same bytes.

Usage:
  gen_mrz_pages.py OUT_DIR [--count N] [--seed S] [--set acceptance|bench|scans|visual|id3] [--photo N]

--set id3 writes the fictitious ID-3 national document (description
1369317533) with its vertical document number near the right edge, with and
without its MRZ (id3_mrz.png, id3_plain.png and their truth), each on a light
sheet.

--set acceptance writes the small fixed set the acceptance test reads: the
five specimens (clean, cropped at 300 dpi), one random page of each layout
on an A4 scan, a passport and a card on A5 scans and a few moderately
degraded pages. --set bench (default)
writes N pages drawn at random over layouts, scenes and degradations.
--set scans writes N pages that go round every layout on
every scene in turn: cropped at 150 to 600 dpi, and on an A4 and on an A5
scan at 300 dpi turned by 0, 90, 180 or 270 degrees and a small skew, each
page clean or with one mild degradation drawn at random.
The photographed pages (photo_NNNN) come from a seed stream of their own:
the other pages are the same bytes with or without them.

With --faces, a synthetic face (scripts/face/face_drawing.py) is drawn in the
photo box of every page, and the truth gains "faces": per face its box
[x1, y1, x2, y2] and five landmarks (eyes, nose tip, mouth corners) in page
pixels, and its turn in degrees (the page's turn). Without it the pages are
the same bytes as before.
"""
import argparse
import json
import math
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402
from PIL import Image, ImageDraw, ImageFont  # noqa: E402
from ocrb_render import Style, check_digit  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "face"))
import face_drawing  # noqa: E402

LAYOUTS = ("td1", "td2", "td3", "mrva", "mrvb")
# The document size each layout is printed on.
DOC_SIZE = {"td1": "td1", "td2": "td2", "td3": "td3", "mrva": "td3", "mrvb": "td2"}
A4_MM = (210.0, 297.0)
# The scanned sheets a document may lie on, by scene kind.
SHEETS_MM = {"a4": A4_MM, "a5": (148.0, 210.0)}
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
SURNAMES = ["ERIKSSON", "MUSTERMANN", "DUPONT", "ROSSI", "GARCIA", "NOWAK", "SILVA", "HANSEN", "OKAFOR",
            "TANAKA", "KOWALSKI", "MARTIN", "NGUYEN", "SMITH", "IVANOVA", "LAURENT", "OLSEN", "DE<LA<CRUZ"]
GIVEN = ["ANNA", "MARIA", "JOHN", "ERIKA", "PIERRE", "LUCA", "ANA", "PIOTR", "JOAO", "INGRID", "CHIDI", "YUKI",
         "JAN", "CLAIRE", "MINH", "JAMES", "OLGA", "SOFIE"]
# ICAO state codes used on the pages (the fictitious Utopia included).
STATES = ["UTO", "D<<", "FRA", "ITA", "ESP", "POL", "PRT", "NOR", "NGA", "JPN", "NLD", "BEL", "VNM", "GBR",
          "SWE", "AUT", "CAN", "AUS"]


def specimens():
    """The ICAO Doc 9303 specimens (Parts 4 to 7) with their printed fields."""
    base = ocrb_render.icao_specimens()
    lines = dict(base)
    lines["mrva"] = ["V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                     "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"]
    lines["mrvb"] = ["V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
                     "L8988901C4XXX4009078F9612109<<<<<<<<"]
    return lines


def parse(layout, lines):
    """The fields of an MRZ, as its layout places them."""
    def text(s):
        return s.replace("<", " ").strip()

    def names(s):
        sur, _, given = s.partition("<<")
        return text(sur), text(given)

    f = {}
    if layout == "td1":
        l1, l2, l3 = lines
        f.update(document_code=text(l1[0:2]), issuing_state=text(l1[2:5]), document_number=text(l1[5:14]),
                 document_number_check=l1[14], optional_1=text(l1[15:30]), date_of_birth=l2[0:6],
                 date_of_birth_check=l2[6], sex=text(l2[7]), date_of_expiry=l2[8:14], date_of_expiry_check=l2[14],
                 nationality=text(l2[15:18]), optional_2=text(l2[18:29]), composite_check=l2[29])
        f["surname"], f["given_names"] = names(l3)
    elif layout in ("td2", "td3", "mrva", "mrvb"):
        l1, l2 = lines
        f.update(document_code=text(l1[0:2]), issuing_state=text(l1[2:5]), document_number=text(l2[0:9]),
                 document_number_check=l2[9], nationality=text(l2[10:13]), date_of_birth=l2[13:19],
                 date_of_birth_check=l2[19], sex=text(l2[20]), date_of_expiry=l2[21:27],
                 date_of_expiry_check=l2[27])
        f["surname"], f["given_names"] = names(l1[5:])
        if layout == "td3":
            f.update(personal_number=text(l2[28:42]), personal_number_check=l2[42], composite_check=l2[43])
        elif layout == "td2":
            f.update(optional_data=text(l2[28:35]), composite_check=l2[35])
        else:
            f["optional_data"] = text(l2[28:])
    return f


def verify(layout, lines):
    """Every check digit of the MRZ by the 7-3-1 rule; True when all hold."""
    if layout == "td1":
        l1, l2, _ = lines
        composite = l1[5:30] + l2[0:7] + l2[8:15] + l2[18:29]
        pairs = [(l1[5:14], l1[14]), (l2[0:6], l2[6]), (l2[8:14], l2[14]), (composite, l2[29])]
    else:
        _, l2 = lines
        pairs = [(l2[0:9], l2[9]), (l2[13:19], l2[19]), (l2[21:27], l2[27])]
        if layout == "td3":
            composite = l2[0:10] + l2[13:20] + l2[21:43]
            pd = l2[28:42]
            pairs += [(composite, l2[43])]
            if pd.strip("<"):
                pairs += [(pd, l2[42])]
            elif l2[42] not in "<0":
                return False
        elif layout == "td2":
            composite = l2[0:10] + l2[13:20] + l2[21:35]
            pairs += [(composite, l2[35])]
    return all(check_digit(t) == c for t, c in pairs)


def _pad(text, n):
    return (text + "<" * n)[:n]


def random_words(rng, count, shortest, longest):
    """`count` words of random capitals, `shortest` to `longest` long."""
    return ["".join(LETTERS[int(k)] for k in rng.integers(0, 26, int(rng.integers(shortest, longest + 1))))
            for _ in range(count)]


def random_mrz(layout, rng, names=None):
    """A random valid MRZ of the layout; `names` (surnames, given names,
    state codes) replaces the lists of names and states the pages use."""
    surnames, given, states = names or (SURNAMES, GIVEN, STATES)

    def pick(seq):
        return seq[int(rng.integers(0, len(seq)))]

    def date(lo, hi):
        return "%02d%02d%02d" % (int(rng.integers(lo, hi)) % 100, int(rng.integers(1, 13)), int(rng.integers(1, 29)))

    def number():
        chars = LETTERS + "0123456789"
        n = "".join(pick(LETTERS) for _ in range(int(rng.integers(1, 3))))
        n += "".join(pick(chars) for _ in range(9 - len(n)))
        return n

    state, nat = pick(states), pick(states)
    name = pick(surnames) + "<<" + pick(given)
    if rng.random() < 0.4:
        name += "<" + pick(given)
    num, birth, expiry = number(), date(40, 105), date(25, 36)
    sex = "MF<"[int(rng.integers(0, 3))]
    if layout == "td1":
        l1 = "I<" + state + num + check_digit(num) + _pad("", 15)
        l2 = birth + check_digit(birth) + sex + expiry + check_digit(expiry) + nat + _pad("", 11)
        l2 += check_digit(l1[5:30] + l2[0:7] + l2[8:15] + l2[18:29])
        return [l1, l2, _pad(name, 30)]
    if layout in ("td2", "td3"):
        width = 36 if layout == "td2" else 44
        code = "I<" if layout == "td2" else "P<"
        l1 = _pad(code + state + name, width)
        body = num + check_digit(num) + nat + birth + check_digit(birth) + sex + expiry + check_digit(expiry)
        if layout == "td3":
            personal = _pad("".join(pick("0123456789") for _ in range(int(rng.integers(0, 12)))), 14)
            pd = personal + (check_digit(personal) if personal.strip("<") else "<")
            l2 = body + pd
            l2 += check_digit(l2[0:10] + l2[13:20] + l2[21:43])
        else:
            l2 = body + _pad("", 7)
            l2 += check_digit(l2[0:10] + l2[13:20] + l2[21:35])
        return [l1, l2]
    width = 44 if layout == "mrva" else 36
    l1 = _pad("V<" + state + name, width)
    l2 = _pad(num + check_digit(num) + nat + birth + check_digit(birth) + sex + expiry + check_digit(expiry), width)
    return [l1, l2]


def _guilloche(page, top, rng):
    """Fine wavy lines over the page above the MRZ clear zone."""
    h, w = page.shape
    ys = np.arange(0, max(1, top))[:, None].astype(np.float32)
    xs = np.arange(w)[None, :].astype(np.float32)
    f1, f2 = rng.uniform(0.01, 0.03), rng.uniform(0.015, 0.04)
    phase = rng.uniform(0, 2 * math.pi)
    wave = np.sin(xs * f1 + np.sin(ys * f2 + phase) * 3.0 + ys * 0.05)
    lines = (np.abs(wave) < 0.08).astype(np.float32)
    region = page[:top, :].astype(np.float32)
    page[:top, :] = np.clip(region - lines * 40.0, 0, 255).astype(np.uint8)


def render_document(layout, lines, dpi, seed):
    """A grey document page at `dpi` and the MRZ polygon (4 corners, page
    pixels, clockwise from top left)."""
    style = Style(seed=seed, paper=236, ink=22)
    page, boxes = ocrb_render.render_page(lines, dpi, style=style, doc=DOC_SIZE[layout])
    pts = [b for row in boxes for b in row if b is not None]
    left, top = min(b[0] for b in pts), min(b[1] for b in pts)
    right, bottom = max(b[2] for b in pts), max(b[3] for b in pts)
    page = page.copy()
    clear = max(0, top - int(round(2.0 * dpi / 25.4)))
    _guilloche(page, clear, np.random.default_rng(seed + 7))
    polygon = [[left, top], [right, top], [right, bottom], [left, bottom]]
    return page, polygon


def draw_photo_face(page, seed):
    """A face in the document's photo box (the box of ocrb_render.render_page:
    28 % x 45 % of the page at 5 %, 8 %); (box corners, landmarks)."""
    h, w = page.shape[:2]
    pw, ph = int(0.28 * w), int(0.45 * h)
    px, py = int(0.05 * w), int(0.08 * h)
    rng = np.random.default_rng(seed + 11)
    box = cv2.cvtColor(page[py:py + ph, px:px + pw], cv2.COLOR_GRAY2BGR)
    box[:] = np.clip(box.astype(np.int32) + 120, 0, 255).astype(np.uint8)  # a light backdrop
    width = pw * rng.uniform(0.5, 0.62)
    (x1, y1, x2, y2), marks = face_drawing.draw_face(box, rng, pw / 2.0, ph * 0.45, width, 0.0)
    page[py:py + ph, px:px + pw] = cv2.cvtColor(box, cv2.COLOR_BGR2GRAY)
    corners = [[x1 + px, y1 + py], [x2 + px, y1 + py], [x2 + px, y2 + py], [x1 + px, y2 + py]]
    return corners, [[x + px, y + py] for x, y in marks]


def _face_truth(corners, marks, turn):
    xs, ys = [c[0] for c in corners], [c[1] for c in corners]
    return {"box": [round(min(xs), 1), round(min(ys), 1), round(max(xs), 1), round(max(ys), 1)],
            "landmarks": [[round(x, 1), round(y, 1)] for x, y in marks], "turn": round(turn, 3)}


def _turn(image, angle, border):
    """The image turned by `angle` degrees counter-clockwise on a canvas large
    enough to hold it, and the 2x3 map from old to new pixels."""
    h, w = image.shape[:2]
    m = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), angle, 1.0)
    c, s = abs(m[0, 0]), abs(m[0, 1])
    nw, nh = int(math.ceil(h * s + w * c)), int(math.ceil(h * c + w * s))
    m[0, 2] += nw / 2.0 - w / 2.0
    m[1, 2] += nh / 2.0 - h / 2.0
    out = cv2.warpAffine(image, m, (nw, nh), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                         borderValue=border)
    return out, m


def _map(points, m):
    p = np.hstack([np.asarray(points, dtype=np.float64), np.ones((len(points), 1))])
    return (p @ m.T).tolist()


def degrade(image, kinds, rng, applied):
    """Applies the degradations named in `kinds` in a fixed order and records
    their parameters in `applied`."""
    img = image.astype(np.float32)
    h, w = img.shape
    if "uneven_light" in kinds:
        gx, gy = rng.uniform(-1, 1), rng.uniform(-1, 1)
        depth = float(rng.uniform(0.25, 0.45))
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        ramp = (gx * (xx / w - 0.5) + gy * (yy / h - 0.5)) + 0.5
        img = img * (1.0 - depth * np.clip(ramp, 0, 1))
        applied["uneven_light"] = {"depth": round(depth, 3)}
    if "low_contrast" in kinds:
        k = float(rng.uniform(0.35, 0.5))
        img = 140.0 + (img - 140.0) * k
        applied["low_contrast"] = {"factor": round(k, 3)}
    if "gaussian_blur" in kinds:
        sigma = float(rng.uniform(0.8, 1.5))
        img = cv2.GaussianBlur(img, (0, 0), sigma)
        applied["gaussian_blur"] = {"sigma": round(sigma, 3)}
    if "motion_blur" in kinds:
        length = int(rng.integers(4, 8))
        angle = float(rng.uniform(0, 180))
        k = np.zeros((length, length), np.float32)
        k[length // 2, :] = 1.0
        k = cv2.warpAffine(k, cv2.getRotationMatrix2D((length / 2 - 0.5, length / 2 - 0.5), angle, 1.0),
                           (length, length))
        k /= max(k.sum(), 1e-6)
        img = cv2.filter2D(img, -1, k)
        applied["motion_blur"] = {"length": length, "angle": round(angle, 2)}
    if "noise" in kinds:
        sigma = float(rng.uniform(5, 12))
        img = img + rng.normal(0, sigma, img.shape).astype(np.float32)
        applied["noise"] = {"sigma": round(sigma, 3)}
    out = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    if "jpeg" in kinds:
        q = int(rng.integers(40, 96))
        ok, buf = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, q])
        out = cv2.imdecode(buf, cv2.IMREAD_GRAYSCALE)
        applied["jpeg"] = {"quality": q}
    return out


def make_page(layout, lines, scene, degradations, seed, faces=False):
    """One page: (image, ground truth)."""
    rng = np.random.default_rng(seed)
    applied = {}
    face = None
    if scene["kind"] == "cropped":
        dpi = scene["dpi"]
        page, polygon = render_document(layout, lines, dpi, seed)
        if faces:
            face = draw_photo_face(page, seed)
        turn = 0.0
        if "rotation" in degradations:
            angle = float(rng.uniform(-4, 4))
            page, m = _turn(page, angle, 236)
            polygon = _map(polygon, m)
            if face:
                face = (_map(face[0], m), _map(face[1], m))
            turn = angle
            applied["rotation"] = {"angle": round(angle, 3)}
    else:
        dpi = 300
        doc, polygon = render_document(layout, lines, dpi, seed)
        if faces:
            face = draw_photo_face(doc, seed)
        angle = scene["turn"] + float(rng.uniform(-scene["skew"], scene["skew"]))
        turned, m = _turn(doc, angle, 0)
        mask, _ = _turn(np.full(doc.shape, 255, np.uint8), angle, 0)
        polygon = _map(polygon, m)
        if face:
            face = (_map(face[0], m), _map(face[1], m))
        turn = angle
        sheet = SHEETS_MM[scene["kind"]]
        aw, ah = int(round(sheet[0] * dpi / 25.4)), int(round(sheet[1] * dpi / 25.4))
        a4 = np.clip(rng.normal(246, 2.0, (ah, aw)), 0, 255).astype(np.uint8)
        th, tw = turned.shape
        x0 = int(rng.integers(20, max(21, aw - tw - 20)))
        y0 = int(rng.integers(20, max(21, ah - th - 20)))
        region = a4[y0:y0 + th, x0:x0 + tw]
        sel = mask[:region.shape[0], :region.shape[1]] > 127
        region[sel] = turned[:region.shape[0], :region.shape[1]][sel]
        polygon = [[x + x0, y + y0] for x, y in polygon]
        if face:
            face = ([[x + x0, y + y0] for x, y in face[0]], [[x + x0, y + y0] for x, y in face[1]])
        page = a4
        applied["placement"] = {"angle": round(angle, 3), "x": x0, "y": y0}
    page = degrade(page, degradations, rng, applied)
    truth = {
        "layout": layout,
        "lines": lines,
        "fields": parse(layout, lines),
        "polygon": [[round(x, 1), round(y, 1)] for x, y in polygon],
        "dpi": dpi,
        "scene": scene,
        "degradations": applied,
        "check_digits_valid": verify(layout, lines),
    }
    if face:
        # The turn is counter-clockwise on the page (the turning's sense).
        truth["faces"] = [_face_truth(face[0], face[1], turn)]
    return page, truth


def _glare(img, rng, quad):
    """A soft bright band across the document (a lamp's reflection), mostly
    over the lower half where the MRZ lies."""
    h, w = img.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    angle = rng.uniform(-0.6, 0.6)
    ys = [p[1] for p in quad]
    cy = rng.uniform(min(ys) + 0.45 * (max(ys) - min(ys)), max(ys))
    d = (yy - cy) * math.cos(angle) - (xx - w / 2.0) * math.sin(angle)
    width = rng.uniform(0.04, 0.10) * h
    strength = rng.uniform(60, 130)
    band = np.exp(-(d / width) ** 2) * strength
    return np.clip(img + band[:, :, None], 0, 255), {"strength": round(float(strength), 1),
                                                     "width": round(float(width), 1)}


def _hologram(img, rng, box):
    """A translucent rainbow pattern of rings over part of the MRZ zone."""
    h, w = img.shape[:2]
    x0, y0, x1, y1 = box
    cx, cy = rng.uniform(x0, x1), rng.uniform(y0, y1)
    radius = rng.uniform(0.2, 0.5) * (x1 - x0)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    r = np.sqrt((xx - cx) ** 2 + (yy - cy) ** 2)
    inside = np.clip(1.0 - r / radius, 0, 1)
    phase = r * rng.uniform(0.15, 0.35)
    alpha = rng.uniform(0.18, 0.35)
    colour = np.stack([np.sin(phase), np.sin(phase + 2.1), np.sin(phase + 4.2)], axis=2) * 0.5 + 0.5
    over = colour * 255.0
    a = (inside * alpha)[:, :, None]
    return img * (1 - a) + over * a, {"alpha": round(float(alpha), 3), "radius": round(float(radius), 1)}


# The smallest MRZ capital of a photographed page, in pixels: the smallest
# the readers are asked to read.
MIN_CAPITAL_PX = 6


def make_photo(layout, lines, seed):
    """A photographed document: (colour image, ground truth)."""
    rng = np.random.default_rng(seed)
    applied = {}
    doc, polygon = render_document(layout, lines, 300, seed)
    dh, dw = doc.shape
    width = int(rng.integers(250, 1001))
    margin = rng.uniform(0.02, 0.12)
    # No narrower than MRZ capitals of MIN_CAPITAL_PX: a capital is one pitch
    # (2.54 mm) high, 30 px on the 300 dpi document. Pages drawn wider are
    # left as drawn.
    width = max(width, int(math.ceil(dw * (1 + 2 * margin) * MIN_CAPITAL_PX / 30.0)))
    scale = width / (dw * (1 + 2 * margin))
    out_w, out_h = width, int(round(dh * scale * (1 + 2 * margin)))
    # The document's corners in the photo: inside the margin, each moved by
    # up to 4 % of the width for the perspective.
    mx, my = dw * scale * margin, dh * scale * margin
    corners = np.float32([[mx, my], [mx + dw * scale, my], [mx + dw * scale, my + dh * scale], [mx, my + dh * scale]])
    jitter = rng.uniform(-0.04, 0.04, (4, 2)) * width
    corners = np.clip(corners + jitter.astype(np.float32), 0, [out_w - 1, out_h - 1]).astype(np.float32)
    # Brought down by area first, then warped at about its own size.
    small = cv2.resize(doc, (max(1, int(round(dw * scale))), max(1, int(round(dh * scale)))),
                       interpolation=cv2.INTER_AREA)
    sh, sw = small.shape
    polygon = [[x * sw / dw, y * sh / dh] for x, y in polygon]
    dh, dw = sh, sw
    src = np.float32([[0, 0], [dw, 0], [dw, dh], [0, dh]])
    m = cv2.getPerspectiveTransform(src, corners)
    tint = np.array([rng.uniform(0.85, 1.0), rng.uniform(0.9, 1.0), rng.uniform(0.9, 1.0)], np.float32)
    colour = cv2.cvtColor(small, cv2.COLOR_GRAY2BGR).astype(np.float32) * tint
    background = np.empty((out_h, out_w, 3), np.float32)
    background[:] = rng.uniform(30, 200, 3)
    background += rng.normal(0, 6, background.shape)
    photo = cv2.warpPerspective(colour, m, (out_w, out_h), flags=cv2.INTER_LINEAR,
                                borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    mask = cv2.warpPerspective(np.full((dh, dw), 1.0, np.float32), m, (out_w, out_h), flags=cv2.INTER_LINEAR)
    img = photo + background * (1 - mask[:, :, None])
    pts = cv2.perspectiveTransform(np.float32(polygon).reshape(-1, 1, 2), m).reshape(-1, 2).tolist()
    applied["perspective"] = {"width": width, "corners": [[round(float(x), 1), round(float(y), 1)]
                                                          for x, y in corners]}
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    if rng.random() < 0.7:
        img, applied["glare"] = _glare(img, rng, pts)
    if rng.random() < 0.5:
        img, applied["hologram"] = _hologram(img, rng, (min(xs), min(ys), max(xs), max(ys)))
    sigma = float(rng.uniform(0.3, 0.9))
    img = cv2.GaussianBlur(img, (0, 0), sigma)
    img = img + rng.normal(0, rng.uniform(1, 5), img.shape)
    out = np.clip(np.rint(img), 0, 255).astype(np.uint8)
    q = int(rng.integers(60, 91))
    ok, buf = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, q])
    out = cv2.imdecode(buf, cv2.IMREAD_COLOR)
    applied["gaussian_blur"] = {"sigma": round(sigma, 3)}
    applied["jpeg"] = {"quality": q}
    truth = {
        "layout": layout,
        "lines": lines,
        "fields": parse(layout, lines),
        "polygon": [[round(x, 1), round(y, 1)] for x, y in pts],
        "dpi": round(300 * scale, 1),
        "scene": {"kind": "photo", "width": width},
        "degradations": applied,
        "check_digits_valid": verify(layout, lines),
    }
    return out, truth


# Visual-zone values of a TD3 data page (ICAO Doc 9303 Part 4 layout): the
# specimen's printed values, else values drawn from these lists.
SPECIMEN_VISUAL = {"place_of_birth": "ZENITH", "authority": "PASSPORT OFFICE", "nationality": "UTOPIAN"}
PLACES = ["ZENITH", "STOCKHOLM", "LONDON", "MOSKVA", "Москва", "Санкт-Петербург", "Berlin", "Roma"]
AUTHORITIES = ["PASSPORT OFFICE", "MINISTRY OF FOREIGN AFFAIRS", "ФМС 77001", "UFMS 770-001"]
VISUAL_FACES = ["DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSerif.ttf", "DejaVuSansCondensed.ttf"]
MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


def _visual_date(yymmdd, future):
    yy, mm, dd = int(yymmdd[0:2]), int(yymmdd[2:4]), int(yymmdd[4:6])
    year = 2000 + yy if (future or yy < 30) else 1900 + yy
    return f"{dd:02d} {MONTHS[max(1, min(12, mm)) - 1]} {year}"


def visual_values(layout, lines, seed, specimen):
    """The printed fields of a data page, in reading order: (name, text)."""
    f = parse(layout, lines)
    rng = np.random.default_rng(seed + 11)
    extra = SPECIMEN_VISUAL if specimen else {
        "place_of_birth": PLACES[int(rng.integers(0, len(PLACES)))],
        "authority": AUTHORITIES[int(rng.integers(0, len(AUTHORITIES)))],
        "nationality": f["nationality"]}
    return [("document_number", f["document_number"]), ("surname", f["surname"]),
            ("given_names", f["given_names"]), ("nationality", extra["nationality"]),
            ("date_of_birth", _visual_date(f["date_of_birth"], False)), ("sex", f["sex"] or "X"),
            ("place_of_birth", extra["place_of_birth"]),
            ("date_of_expiry", _visual_date(f["date_of_expiry"], True)), ("authority", extra["authority"])]


def render_visual_page(layout, lines, dpi, seed, specimen=False):
    """A data page with its visual zone printed beside the photo: the MRZ page
    of render_document, its captions replaced by values. Returns (page,
    polygon of the MRZ, fields: [{"name", "text", "rect": [x, y, w, h]}])
    with each field's rectangle the text line's box (ink left and right, the
    face's capital-and-descender rows)."""
    page, polygon = render_document(layout, lines, dpi, seed)
    ppm = dpi / 25.4
    h, w = page.shape
    # The captions of the plain page stand where the values go.
    page[int(0.06 * h):int(0.75 * h), int(0.36 * w):] = 236
    img = Image.fromarray(page, "L")
    draw = ImageDraw.Draw(img)
    rng = np.random.default_rng(seed + 13)
    face = VISUAL_FACES[0] if specimen else VISUAL_FACES[int(rng.integers(0, len(VISUAL_FACES)))]
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/" + face, max(8, int(round(2.6 * ppm))))
    _, ref_top, _, ref_bottom = font.getbbox("ÁQgjyЙ")
    fields = []
    x, y = int(0.38 * w), int(0.07 * h)
    step = int(round(4.6 * ppm))
    for name, text in visual_values(layout, lines, seed, specimen):
        if not text:
            y += step
            continue
        draw.text((x, y), text, font=font, fill=22)
        left, _, right, _ = font.getbbox(text)
        fields.append({"name": name, "text": text,
                       "rect": [x + left, y + ref_top, right - left, ref_bottom - ref_top]})
        y += step
    return np.asarray(img, dtype=np.uint8).copy(), polygon, fields


def make_visual_page(layout, lines, degradations, seed, specimen=False):
    """A cropped data page at 300 dpi with its visual zone: (image, truth)."""
    page, polygon, fields = render_visual_page(layout, lines, 300, seed, specimen)
    applied = {}
    page = degrade(page, [k for k in degradations if k != "rotation"], np.random.default_rng(seed), applied)
    truth = {"layout": layout, "lines": lines, "fields": parse(layout, lines), "visualFields": fields,
             "polygon": polygon, "dpi": 300, "degradations": applied}
    return page, truth


# The fictitious Utopia national identity document (ID-3, 125 x 88 mm) that
# the fast national-ID road reads: a TD3-sized page whose document number
# (series of two and two digits, then six digits) is printed vertically near
# the right edge, reading downward. The number's groups are laid out as the
# number locator measures them: the ink of the groups in the proportions
# 1 : 1.4 (gap) : 1 : 1.4 (gap) : 3 over 39 mm less the 1.3 mm the locator
# adds on an image of about 1250 rows (three rows of its 250-row scale),
# the column 121.1 mm right of the left edge (119 mm and the locator's five
# scaled rows), the lower end 29.8 mm above the lower edge.
ID3_HEADING = "UTOPIA NATIONAL ID"
ID3_HEADING_ORIGIN = (60, 70)
ID3_HEADING_BAND = (20, 80)  # rows, above the photo box (from 8 % of the height)
ID3_NUMBER_MM = {"length": 39.0 - 1.3, "column": 121.1, "end": 29.8}
ID3_DIGIT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def id3_number(seed):
    rng = np.random.default_rng(seed + 3)
    digits = "".join(str(int(d)) for d in rng.integers(0, 10, size=10))
    return digits[:2] + " " + digits[2:4] + " " + digits[4:]


def _group_ink(text, size):
    """The group's ink, cropped and turned to read downward (alpha 0..1)."""
    font = ImageFont.truetype(ID3_DIGIT_FONT, size)
    canvas = Image.new("L", (size * (len(text) + 2), size * 2), 0)
    ImageDraw.Draw(canvas).text((size // 2, size // 3), text, fill=255, font=font)
    ink = np.asarray(canvas)
    ys, xs = np.nonzero(ink)
    ink = ink[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
    return np.rot90(ink, -1).astype(np.float32) / 255.0


def render_id3_page(seed, mrz=True, dpi=300):
    """The grey ID-3 page and its truth (number, MRZ lines or None, the
    number's ink box in page pixels)."""
    ppm = dpi / 25.4
    if mrz:
        lines = random_mrz("td3", np.random.default_rng(seed))
        lines[0] = lines[0][:2] + "UTO" + lines[0][5:]
        lines = [lines[0], lines[1]]
        page, polygon = render_document("td3", lines, dpi, seed)
    else:
        w, h = int(round(125.0 * ppm)), int(round(88.0 * ppm))
        page = np.full((h, w), 236, np.uint8)
        _guilloche(page, h, np.random.default_rng(seed + 7))
        lines, polygon = None, None
    page[ID3_HEADING_BAND[0]:ID3_HEADING_BAND[1], :] = 236  # the heading's band is plain paper
    cv2.putText(page, ID3_HEADING, ID3_HEADING_ORIGIN, cv2.FONT_HERSHEY_SIMPLEX, 1.6, 30, 4, cv2.LINE_AA)
    number = id3_number(seed)
    groups = number.split(" ")
    unit = ID3_NUMBER_MM["length"] / 7.8 * ppm
    # The font size whose two-digit ink is one unit long.
    probe = _group_ink("00", 100).shape[0]
    size = max(8, int(round(100 * unit / probe)))
    h, w = page.shape
    top = int(round(h - (ID3_NUMBER_MM["end"] * ppm) - ID3_NUMBER_MM["length"] * ppm))
    centre = ID3_NUMBER_MM["column"] * ppm
    out = page.astype(np.float32)
    box = [w, h, 0, 0]
    for k, text in enumerate(groups):
        ink = _group_ink(text, size)
        gy = top + int(round(k * 2.4 * unit))
        gx = int(round(centre - ink.shape[1] / 2))
        region = out[gy:gy + ink.shape[0], gx:gx + ink.shape[1]]
        region[:] = region * (1 - ink) + 22 * ink
        box = [min(box[0], gx), min(box[1], gy), max(box[2], gx + ink.shape[1]), max(box[3], gy + ink.shape[0])]
    page = np.clip(out, 0, 255).astype(np.uint8)
    truth = {"document": 1369317533, "number": number, "mrz": lines, "mrzPolygon": polygon,
             "numberBox": box, "dpi": dpi, "size": [w, h]}
    return page, truth


def write_page(out_dir, name, image, truth):
    bgr = image if image.ndim == 3 else cv2.cvtColor(image, cv2.COLOR_GRAY2BGR)
    cv2.imwrite(os.path.join(out_dir, name + ".bmp"), bgr)
    with open(os.path.join(out_dir, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)
        f.write("\n")


DEGRADATION_CLASSES = ["clean", "rotation", "gaussian_blur", "motion_blur", "noise", "jpeg", "uneven_light",
                       "low_contrast", "combined"]


def bench_plan(count, seed):
    rng = np.random.default_rng(seed)
    plan = []
    for i in range(count):
        layout = LAYOUTS[i % len(LAYOUTS)]
        cls = DEGRADATION_CLASSES[int(rng.integers(0, len(DEGRADATION_CLASSES)))]
        if rng.random() < 0.6:
            scene = {"kind": "cropped", "dpi": int((150, 200, 300, 400, 600)[int(rng.integers(0, 5))])}
        else:
            scene = {"kind": "a4", "turn": int((0, 0, 90, 180, 270)[int(rng.integers(0, 5))]), "skew": 3.0}
        if cls == "clean":
            kinds = []
        elif cls == "combined":
            pool = ["gaussian_blur", "noise", "jpeg", "uneven_light", "low_contrast", "rotation"]
            kinds = [pool[k] for k in rng.choice(len(pool), size=2, replace=False)]
        else:
            kinds = [cls]
        plan.append((layout, None, scene, kinds, cls))
    return plan


# The scenes of the scans set, taken in turn for every layout.
SCAN_SCENES = ([{"kind": "cropped", "dpi": dpi} for dpi in (150, 200, 300, 600)] +
               [{"kind": sheet, "turn": turn, "skew": 3.0} for sheet in ("a4", "a5") for turn in (0, 90, 180, 270)])


def scans_plan(count, seed):
    rng = np.random.default_rng(seed)
    mild = ["noise", "jpeg", "gaussian_blur", "uneven_light", "low_contrast"]
    plan = []
    for i in range(count):
        layout = LAYOUTS[i % len(LAYOUTS)]
        scene = dict(SCAN_SCENES[(i // len(LAYOUTS)) % len(SCAN_SCENES)])
        kinds = [] if rng.random() < 0.5 else [mild[int(rng.integers(0, len(mild)))]]
        plan.append((layout, None, scene, kinds, kinds[0] if kinds else "clean"))
    return plan


def acceptance_plan():
    spec_lines = specimens()
    plan = []
    for layout in LAYOUTS:
        plan.append((layout, spec_lines[layout], {"kind": "cropped", "dpi": 300}, [], "clean"))
    for k, layout in enumerate(LAYOUTS):
        plan.append((layout, None, {"kind": "a4", "turn": (0, 90, 180, 270, 0)[k], "skew": 2.0}, [], "clean"))
    plan.append(("td3", None, {"kind": "cropped", "dpi": 200}, ["noise"], "noise"))
    plan.append(("td1", None, {"kind": "cropped", "dpi": 300}, ["jpeg"], "jpeg"))
    plan.append(("td2", None, {"kind": "cropped", "dpi": 300}, ["rotation"], "rotation"))
    plan.append(("td3", None, {"kind": "cropped", "dpi": 400}, ["gaussian_blur"], "gaussian_blur"))
    plan.append(("td1", None, {"kind": "cropped", "dpi": 600}, ["uneven_light"], "uneven_light"))
    for k, layout in enumerate(("td3", "td1")):
        plan.append((layout, None, {"kind": "a5", "turn": (0, 90)[k], "skew": 2.0}, [], "clean"))
    return plan


def make_planned_page(entry, index, seed, names=None, faces=False):
    """Page `index` of a plan drawn with `seed`: (image, ground truth), the
    same bytes as the page the set writes under that number."""
    layout, lines, scene, kinds, cls = entry
    page_seed = seed * 100003 + index
    if lines is None:
        lines = random_mrz(layout, np.random.default_rng(page_seed), names)
    image, truth = make_page(layout, lines, scene, kinds, page_seed, faces)
    truth["class"] = cls
    return image, truth


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out_dir")
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--set", choices=("acceptance", "bench", "scans", "visual", "id3"), default="bench")
    ap.add_argument("--photo", type=int, default=0, metavar="N",
                    help="also N photographed documents (class photo)")
    ap.add_argument("--faces", action="store_true", help="a synthetic face in every page's photo box")
    ap.add_argument("--random-names", action="store_true",
                    help="names and state codes of random capitals instead of the usual lists (training data "
                         "that teaches no list of names)")
    args = ap.parse_args(argv)
    names = None
    if args.random_names:
        words = np.random.default_rng(args.seed * 7919 + 1)
        names = (random_words(words, 400, 3, 12), random_words(words, 400, 2, 9), random_words(words, 200, 3, 3))
    os.makedirs(args.out_dir, exist_ok=True)
    if args.set == "visual":
        # TD3 data pages with their visual zone: page 0 the ICAO specimen,
        # then random ones; each clean and degraded (noise, blur, JPEG).
        for i in range(args.count):
            page_seed = args.seed * 100003 + i
            is_specimen = i == 0
            lines = specimens()["td3"] if is_specimen else random_mrz("td3", np.random.default_rng(page_seed))
            for cls, kinds in (("clean", []), ("degraded", ["noise", "gaussian_blur", "jpeg"])):
                image, truth = make_visual_page("td3", lines, kinds, page_seed, is_specimen)
                truth["class"] = cls
                cv2.imwrite(os.path.join(args.out_dir, "visual_%04d_%s.png" % (i, cls)), image)
                with open(os.path.join(args.out_dir, "visual_%04d_%s.json" % (i, cls)), "w") as f:
                    json.dump(truth, f, indent=1, sort_keys=True, ensure_ascii=False)
                    f.write("\n")
        return 0
    if args.set == "id3":
        # The ID-3 national page with and without its MRZ, each on a light
        # sheet (page at 100, 120), upright.
        for name, with_mrz in (("id3_mrz", True), ("id3_plain", False)):
            page, truth = render_id3_page(args.seed, with_mrz)
            h, w = page.shape
            sheet = np.full((h + 240, w + 200), 228, np.uint8)
            sheet[120:120 + h, 100:100 + w] = page
            truth["pageOrigin"] = [100, 120]
            cv2.imwrite(os.path.join(args.out_dir, name + ".png"), sheet)
            with open(os.path.join(args.out_dir, name + ".json"), "w") as f:
                json.dump(truth, f, indent=1, sort_keys=True)
                f.write("\n")
        return 0
    if args.set == "acceptance":
        plan = acceptance_plan()
    elif args.set == "scans":
        plan = scans_plan(args.count, args.seed)
    else:
        plan = bench_plan(args.count, args.seed)
    for i, entry in enumerate(plan):
        image, truth = make_planned_page(entry, i, args.seed, names, args.faces)
        write_page(args.out_dir, "page_%04d" % i, image, truth)
    for i in range(args.photo):
        photo_seed = args.seed * 100003 + 50021 + i
        layout = LAYOUTS[i % len(LAYOUTS)]
        lines = random_mrz(layout, np.random.default_rng(photo_seed), names)
        image, truth = make_photo(layout, lines, photo_seed)
        truth["class"] = "photo"
        write_page(args.out_dir, "photo_%04d" % i, image, truth)
    return 0


if __name__ == "__main__":
    sys.exit(main())
