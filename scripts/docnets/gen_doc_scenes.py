#!/usr/bin/python3
"""Synthetic scenes for the document pages detector, with ground truth.

A scene is a page image as a host hands it to the library, holding one or
two documents: a flatbed scan (an A4 sheet with the document lying on it at
a small skew or turned by 90 degrees), a camera frame (16:9, the document
under perspective on a cluttered background, with blur, noise and uneven
light), an ID-3 spread (the data page and the page above it, 176 x 125 mm),
an observation page (the document filling most of the frame, its corners 6 % or more
from the border), two ID-1 cards side by side, or a full-frame scan (a desk
scan cropped to the document: the page fills 85 to 98 % of the image on
each axis, barely turned, on a dark lid or a light glass; these alone come
nearer the border than the margin). The documents are the MRZ pages of gen_mrz_pages.py
(random valid MRZ, OCR-B, guilloche), tinted.

With --specimens the scan, frame and observation scenes carry instead
the described specimen types of gen_descriptions.py (the pages of the
description archive and of the type network's training: the ICAO specimen
MRZ of the layout and the type's heading), one type after the other from
the list given; their truth names the type ("type", its description
number).

The truth of a scene lists every document: its four corners in image
pixels (the document's own top-left, top-right, bottom-right, bottom-left;
y downward, row 0 the top row of the picture), its format code (0 ID-1,
1 ID-2, 2 ID-3, 5 the ID-3 spread) and the MRZ polygon. The same seed gives
the same bytes.

Usage:
  gen_doc_scenes.py OUT_DIR [--count N] [--seed S] [--scale F] [--margin M]
                    [--kinds K,...] [--specimens NUMBER,...]

writes OUT_DIR/NAME.jpg and OUT_DIR/NAME.json (JPEG quality 92), the scenes
taking the five first kinds in turn (--kinds: a comma-separated list of
kinds to take in turn instead; with --specimens the three kinds that may
show one, the types taken in turn as well). --scale
shrinks every scene (1.0 is full size: A4 at 300 dpi, 1920 x 1080 frames);
--margin is the least share of the image size between a corner and the
border (0.06 by default, as in training). A document is placed in up to 50
(two cards) or 80 tries (the others shrink a little after each); when none
fits, the last try is kept and may come nearer the border.
The training script imports `make_scene` and draws scenes in memory.
"""
import argparse
import json
import math
import os
import sys

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import gen_descriptions  # noqa: E402
import gen_mrz_pages  # noqa: E402

KINDS = ("scan", "frame", "spread", "observation", "two", "fullframe")
# Share of each kind in a drawn set.
KIND_WEIGHTS = (0.18, 0.22, 0.11, 0.11, 0.13, 0.25)
# The kinds a written set takes in turn unless --kinds names others.
WRITTEN_KINDS = KINDS[:5]
# Share of the image the page of a full-frame scan spans on each axis.
FULL_FRAME_FILL = (0.85, 0.98)
# Every corner keeps this share of the image size from the border: the
# library drops detections nearer than 5 % (distFromBorderMax).
MARGIN = 0.06
FORMAT_OF_LAYOUT = {"td1": 0, "td2": 1, "td3": 2, "mrva": 2, "mrvb": 1}
# The kinds whose document may be a described specimen type.
SPECIMEN_KINDS = ("scan", "frame", "observation")
SIZE_MM = {0: (85.6, 54.0), 1: (105.0, 74.0), 2: (125.0, 88.0), 5: (125.0, 176.0)}


def dress(page, seed):
    """Marks of a page as issued: a drawn portrait in the photo box, now and
    then a bold heading and a block of barcode modules."""
    rng = np.random.default_rng(seed)
    gen_mrz_pages.draw_photo_face(page, seed)
    h, w = page.shape[:2]
    if rng.random() < 0.7:
        text = "".join(chr(int(c)) for c in rng.integers(65, 91, size=int(rng.integers(6, 16))))
        cv2.putText(page, text, (int(w * rng.uniform(0.02, 0.3)), int(h * rng.uniform(0.05, 0.08))),
                    cv2.FONT_HERSHEY_DUPLEX, h / 400.0 * rng.uniform(0.6, 1.0), int(rng.integers(20, 80)),
                    int(rng.integers(1, 4)), cv2.LINE_AA)
    if rng.random() < 0.5:
        n = int(rng.integers(21, 34))
        cell = max(1, int(h * rng.uniform(0.2, 0.3) / n))
        block = np.where(rng.random((n, n)) < 0.5, 20, 245).astype(np.uint8)
        block = cv2.resize(block, (n * cell, n * cell), interpolation=cv2.INTER_NEAREST)
        x, y = int(w * rng.uniform(0.7, 0.95)) - n * cell, int(h * rng.uniform(0.3, 0.55))
        if x > 0 and y + n * cell < h:
            page[y:y + n * cell, x:x + n * cell] = block
    return page


class DocumentPool:
    """Documents rendered once at a working resolution and reused; the
    full-frame scans also draw on `dressed` ones (portrait, heading,
    barcode)."""

    def __init__(self, seed, count=24, dpi=150, dressed=12):
        rng = np.random.default_rng(seed)
        self.docs = []
        for i in range(count):
            layout = ("td1", "td3", "td2", "td1")[i % 4]
            lines = gen_mrz_pages.random_mrz(layout, rng)
            page, polygon = gen_mrz_pages.render_document(layout, lines, dpi, seed * 1000 + i)
            self.docs.append((layout, page, polygon))
        self.dressed = []
        extra = np.random.default_rng(seed + 50000)
        for i in range(dressed):
            layout = ("td1", "td3", "td2")[i % 3]
            lines = gen_mrz_pages.random_mrz(layout, extra)
            page, polygon = gen_mrz_pages.render_document(layout, lines, dpi, seed * 1000 + 500 + i)
            self.dressed.append((layout, dress(page.copy(), seed * 1000 + 500 + i), polygon))
        self.dpi = dpi

    def pick(self, rng, layout=None, dressed=False):
        choices = [d for d in (self.dressed if dressed else self.docs) if layout is None or d[0] == layout]
        return choices[int(rng.integers(len(choices)))]


class SpecimenPool:
    """The described specimen types with an MRZ, each page rendered as the
    description archive renders it (gen_descriptions.page_of, 300 dpi) and
    brought to the working resolution: number -> (layout, format, page,
    MRZ polygon)."""

    def __init__(self, numbers, dpi=150):
        known = {t[0]: t for t in gen_descriptions.TYPES if t[1] is not None}
        self.types = {}
        for number in numbers:
            if number not in known:
                raise ValueError(f"{number} is no described type with an MRZ")
            _, layout, _caption, _dtype, _dformat, heading, _extra = known[number]
            page, _ = gen_descriptions.page_of(layout, heading)
            lines = gen_mrz_pages.specimens()[layout]
            _, polygon = gen_mrz_pages.render_document(layout, lines, gen_descriptions.DPI, gen_descriptions.SEED)
            f = dpi / gen_descriptions.DPI
            small = cv2.resize(page, (round(page.shape[1] * f), round(page.shape[0] * f)),
                               interpolation=cv2.INTER_AREA)
            self.types[number] = (layout, FORMAT_OF_LAYOUT[layout], small, [[x * f, y * f] for x, y in polygon])
        self.dpi = dpi


def tint(page, rng):
    """A grey document page in a random light colour (BGR)."""
    colour = rng.uniform(0.75, 1.0, size=3)
    out = page.astype(np.float32)[:, :, None] * colour[None, None, :]
    return np.clip(out, 0, 255).astype(np.uint8)


def spread_page(page, rng):
    """The ID-3 data page with a page of guilloche above it (two pages of
    125 x 88 mm one over the other)."""
    top = np.full_like(page, int(rng.integers(215, 245)))
    h, w = top.shape[:2]
    for k in range(int(rng.integers(8, 20))):
        y = int(rng.integers(0, h))
        cv2.line(top, (0, y), (w - 1, int(y + rng.integers(-h // 4, h // 4))), int(rng.integers(150, 210)), 1)
    out = np.vstack([top, page])
    cv2.line(out, (0, h), (w - 1, h), 120, 2)
    return out


def background(h, w, rng, kind):
    if kind == "scan":
        base = rng.integers(225, 252)
        img = np.full((h, w, 3), base, np.uint8)
        noise = rng.normal(0, 3, size=(h, w, 1))
        return np.clip(img + noise, 0, 255).astype(np.uint8)
    img = np.zeros((h, w, 3), np.float32)
    c0, c1 = rng.uniform(20, 200, size=3), rng.uniform(20, 200, size=3)
    t = np.linspace(0, 1, w, dtype=np.float32)[None, :, None]
    img[:] = c0 * (1 - t) + c1 * t
    img = img.astype(np.uint8)
    for _ in range(int(rng.integers(6, 25))):
        colour = tuple(int(v) for v in rng.integers(0, 255, size=3))
        shape = rng.integers(3)
        if shape == 0:
            p = rng.integers(0, [w, h])
            q = p + rng.integers(-w // 3, w // 3, size=2)
            cv2.rectangle(img, tuple(int(v) for v in p), tuple(int(v) for v in q), colour, -1)
        elif shape == 1:
            cv2.circle(img, (int(rng.integers(w)), int(rng.integers(h))), int(rng.integers(5, max(6, h // 5))),
                       colour, -1)
        else:
            cv2.line(img, (int(rng.integers(w)), int(rng.integers(h))), (int(rng.integers(w)), int(rng.integers(h))),
                     colour, int(rng.integers(1, 6)))
    img = cv2.GaussianBlur(img, (0, 0), float(rng.uniform(0.5, 3.0)))
    return img


def paste(scene, doc, corners):
    """Warps the document onto the scene with its corners at `corners`."""
    h, w = doc.shape[:2]
    src = np.float32([[0, 0], [w - 1, 0], [w - 1, h - 1], [0, h - 1]])
    m = cv2.getPerspectiveTransform(src, np.float32(corners))
    size = (scene.shape[1], scene.shape[0])
    warped = cv2.warpPerspective(doc, m, size, flags=cv2.INTER_AREA if False else cv2.INTER_LINEAR)
    mask = cv2.warpPerspective(np.full((h, w), 255, np.uint8), m, size, flags=cv2.INTER_LINEAR)
    a = (mask.astype(np.float32) / 255.0)[:, :, None]
    scene[:] = (scene.astype(np.float32) * (1 - a) + warped.astype(np.float32) * a).astype(np.uint8)
    return m


def place(center, size, angle, jitter, rng):
    """Corners (top-left, top-right, bottom-right, bottom-left) of a
    rectangle of `size` turned by `angle` degrees around `center`, each
    moved by up to `jitter` of the shorter side (perspective)."""
    w, h = size
    pts = np.float32([[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2]])
    a = math.radians(angle)
    rot = np.float32([[math.cos(a), -math.sin(a)], [math.sin(a), math.cos(a)]])
    pts = pts @ rot.T + np.float32(center)
    pts += rng.uniform(-jitter, jitter, size=(4, 2)).astype(np.float32) * min(w, h)
    return pts


def fits(corners, w, h, margin):
    return (corners[:, 0].min() >= margin * w and corners[:, 0].max() <= (1 - margin) * w and
            corners[:, 1].min() >= margin * h and corners[:, 1].max() <= (1 - margin) * h)


def degrade(img, rng, strong):
    if strong and rng.random() < 0.5:
        k = int(rng.integers(3, 9)) | 1
        kernel = np.zeros((k, k), np.float32)
        kernel[k // 2, :] = 1.0 / k
        img = cv2.filter2D(img, -1, kernel)
    if rng.random() < 0.5:
        img = cv2.GaussianBlur(img, (0, 0), float(rng.uniform(0.3, 1.5 if strong else 0.8)))
    h, w = img.shape[:2]
    if strong:
        gx = np.linspace(rng.uniform(0.6, 1.0), rng.uniform(0.9, 1.2), w, dtype=np.float32)[None, :, None]
        img = np.clip(img.astype(np.float32) * gx, 0, 255)
    img = np.clip(img.astype(np.float32) + rng.normal(0, rng.uniform(1, 6), size=img.shape), 0, 255)
    return img.astype(np.uint8)


def full_frame(rng, scale):
    """A desk scan cropped to the document: (image, [(layout, format,
    corners)]). The page spans 85-98 % of each side, turned by up to 2
    degrees (one in ten by 90 more), its corners jittered by a pixel or
    two; around it the scanner's lid (dark grey) or its glass (light)."""
    dpi = 300 * scale
    layout = ("td1", "td3", "td2", "spread")[int(rng.integers(4))]
    fmt = 5 if layout == "spread" else FORMAT_OF_LAYOUT[layout]
    if layout == "spread":
        layout = "td3"
    mm = SIZE_MM[fmt]
    size = (mm[0] / 25.4 * dpi, mm[1] / 25.4 * dpi)
    angle = float(rng.uniform(-2, 2)) + (90.0 if rng.random() < 0.1 else 0.0)
    a = math.radians(angle)
    c, s = abs(math.cos(a)), abs(math.sin(a))
    span = (size[0] * c + size[1] * s, size[0] * s + size[1] * c)
    fill = rng.uniform(*FULL_FRAME_FILL, size=2)
    w, h = int(round(span[0] / fill[0])), int(round(span[1] / fill[1]))
    base = int(rng.integers(35, 120)) if rng.random() < 0.6 else int(rng.integers(200, 250))
    img = np.clip(np.full((h, w, 3), base, np.float32) + rng.normal(0, 3, size=(h, w, 1)), 0, 255).astype(np.uint8)
    centre = (w * 0.5 + rng.uniform(-0.4, 0.4) * (w - span[0]), h * 0.5 + rng.uniform(-0.4, 0.4) * (h - span[1]))
    corners = place(centre, size, angle, 0.003, rng)
    return img, [(layout, fmt, corners)]


def make_scene(pool, rng, kind=None, scale=1.0, margin=MARGIN, specimen=None):
    """One scene: (BGR image, truth dict); every corner at least `margin`
    of the image size from the border (a full-frame scan's nearer). With
    `specimen` (number, (layout, format, page, polygon)) of a SpecimenPool,
    a scene of SPECIMEN_KINDS shows that type's page."""
    if specimen is not None and kind not in SPECIMEN_KINDS:
        raise ValueError(f"a specimen type lies only in a scene of {', '.join(SPECIMEN_KINDS)}")
    if kind is None:
        kind = KINDS[int(rng.choice(len(KINDS), p=KIND_WEIGHTS))]
    docs = []
    strong = False
    grey = False
    if kind == "fullframe":
        img, docs = full_frame(rng, scale)
        w, h = img.shape[1], img.shape[0]
        grey = bool(rng.random() < 0.4)
    elif kind == "scan":
        dpi = 300 * scale
        w, h = int(round(210 / 25.4 * dpi)), int(round(297 / 25.4 * dpi))
        img = background(h, w, rng, "scan")
        layout = ("td1", "td3", "td2")[int(rng.integers(3))]
        if specimen is not None:
            layout = specimen[1][0]
        fmt = FORMAT_OF_LAYOUT[layout]
        mm = SIZE_MM[fmt]
        size = (mm[0] / 25.4 * dpi, mm[1] / 25.4 * dpi)
        angle = float(rng.uniform(-6, 6)) + (90.0 if rng.random() < 0.25 else 0.0)
        for _ in range(50):
            c = (rng.uniform(0.2, 0.8) * w, rng.uniform(0.15, 0.85) * h)
            corners = place(c, size, angle, 0.0, rng)
            if fits(corners, w, h, margin):
                break
        docs.append((layout, fmt, corners))
        strong = False
    else:
        w, h = int(round(1920 * scale)), int(round(1080 * scale))
        img = background(h, w, rng, "frame")
        strong = True
        if kind == "two":
            fmt = 0
            size = (h * rng.uniform(0.35, 0.5) * 85.6 / 54.0, 0)
            size = (size[0], size[0] * 54.0 / 85.6)
            for side in (0, 1):
                for _ in range(50):
                    c = (w * (0.27 + 0.46 * side + rng.uniform(-0.04, 0.04)), h * rng.uniform(0.35, 0.65))
                    corners = place(c, size, float(rng.uniform(-12, 12)), 0.03, rng)
                    if fits(corners, w, h, margin) and (side == 0 or corners[:, 0].min() > docs[0][2][:, 0].max() + 4):
                        break
                docs.append(("td1", fmt, corners))
        else:
            if kind == "spread":
                layout, fmt = "td3", 5
            else:
                layout = ("td1", "td3", "td2")[int(rng.integers(3))]
                if specimen is not None:
                    layout = specimen[1][0]
                fmt = FORMAT_OF_LAYOUT[layout]
            mm = SIZE_MM[fmt]
            fill = rng.uniform(0.8, 0.86) if kind == "observation" else rng.uniform(0.45, 0.78)
            aspect = mm[0] / mm[1]
            hh = h * fill
            size = (hh * aspect, hh)
            if size[0] > w * fill:
                size = (w * fill, w * fill / aspect)
            angle = float(rng.uniform(-4, 4)) if kind == "observation" else float(rng.uniform(-25, 25))
            jitter = 0.015 if kind == "observation" else 0.06
            for _ in range(80):
                c = (w * rng.uniform(0.3, 0.7), h * rng.uniform(0.35, 0.65))
                corners = place(c, size, angle, jitter, rng)
                if fits(corners, w, h, margin):
                    break
                size = (size[0] * 0.97, size[1] * 0.97)
            docs.append((layout, fmt, corners))
    truth = {"kind": kind, "width": w, "height": h, "documents": []}
    for layout, fmt, corners in docs:
        if specimen is not None:
            page, polygon = specimen[1][2], specimen[1][3]
        else:
            _, page, polygon = pool.pick(rng, layout, kind == "fullframe" and rng.random() < 0.6)
        if fmt == 5:
            page = spread_page(page, rng)
            polygon = [[x, y + page.shape[0] // 2] for x, y in polygon]
        page = tint(page, rng)
        if grey:  # a grey scan: the page without its tint
            page = cv2.cvtColor(cv2.cvtColor(page, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR)
        m = paste(img, page, corners)
        mrz = cv2.perspectiveTransform(np.float32(polygon)[None], m)[0]
        truth["documents"].append({"format": fmt, "corners": [[round(float(x), 2), round(float(y), 2)]
                                                              for x, y in corners],
                                   "mrz": [[round(float(x), 2), round(float(y), 2)] for x, y in mrz]})
        if specimen is not None:
            truth["documents"][-1]["type"] = specimen[0]
    img = degrade(img, rng, strong)
    return img, truth


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--count", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--margin", type=float, default=MARGIN)
    ap.add_argument("--kinds", default=None)
    ap.add_argument("--specimens", default=None)
    args = ap.parse_args(argv)
    default_kinds = SPECIMEN_KINDS if args.specimens else WRITTEN_KINDS
    kinds = args.kinds.split(",") if args.kinds else list(default_kinds)
    if any(k not in KINDS for k in kinds):
        ap.error("--kinds takes " + ", ".join(KINDS))
    specimens = None
    if args.specimens:
        if any(k not in SPECIMEN_KINDS for k in kinds):
            ap.error("with --specimens, --kinds takes " + ", ".join(SPECIMEN_KINDS))
        try:
            numbers = [int(n) for n in args.specimens.split(",")]
            specimens = SpecimenPool(numbers)
        except ValueError as e:
            ap.error(f"--specimens: {e}")
    os.makedirs(args.out, exist_ok=True)
    pool = DocumentPool(args.seed)
    rng = np.random.default_rng(args.seed)
    for i in range(args.count):
        kind = kinds[i % len(kinds)]
        specimen = None
        if specimens is not None:
            number = numbers[i % len(numbers)]
            specimen = (number, specimens.types[number])
        img, truth = make_scene(pool, rng, kind, args.scale, args.margin, specimen)
        name = f"scene{i:03d}_{kind}"
        cv2.imwrite(os.path.join(args.out, name + ".jpg"), img, [cv2.IMWRITE_JPEG_QUALITY, 92])
        with open(os.path.join(args.out, name + ".json"), "w") as f:
            json.dump(truth, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
