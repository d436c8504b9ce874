#!/usr/bin/python3
"""Writes the test image of the MRZ print-quality test: the ICAO 9303 TD3
specimen MRZ rendered cleanly with the project's OCR-B renderer at 300 dpi,
placed on the bottom 25 mm of a 125 mm wide page where the print-position
norms want the lines (left margin 6 mm; line 1 bottom 16.5 mm and line 2
bottom 10.2 mm above the bottom edge), every glyph's ink centred in its
2.54 mm cell as a conforming print has it, then scaled to the reader's working
resolution of 254 dpi as the read does before its tests.

Output: tests/data/quorzel/td3_quality_254.pgm.gz (grey, rows from the top)
and td3_quality_254.txt (per symbol: line, column, character, left, top,
right, bottom in pixels, right and bottom exclusive).
"""

import gzip
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import ocrb_render  # noqa: E402

SOURCE_DPI = 300
TARGET_DPI = 254
PAGE_MM = (125.0, 25.0)
LEFT_MM = 6.0
BOTTOMS_MM = (16.5, 10.2)


def centre_in_cells(image, boxes, paper):
    """Moves every glyph sideways so that its ink is centred in its cell."""
    pitch = ocrb_render.ICAO_PITCH_MM * SOURCE_DPI / 25.4
    first = next(b for b in boxes if b)
    origin = (first[0] + first[2]) / 2.0
    out = np.full_like(image, paper)
    moved = []
    for ci, b in enumerate(boxes):
        if not b:
            moved.append(None)
            continue
        l, t, r, bt = b
        shift = int(round(origin + ci * pitch - (l + r) / 2.0))
        out[:, l + shift:r + shift] = np.minimum(out[:, l + shift:r + shift], image[:, l:r])
        moved.append((l + shift, t, r + shift, bt))
    return out, moved


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = os.path.join(root, "tests", "data", "quorzel")
    px = SOURCE_DPI / 25.4
    width, height = int(round(PAGE_MM[0] * px)), int(round(PAGE_MM[1] * px))
    paper = ocrb_render.Style().paper
    page = np.full((height, width), paper, dtype=np.uint8)
    boxes = []
    for li, text in enumerate(ocrb_render.icao_specimens()["td3"]):
        image, line_boxes = ocrb_render.render_line(text, dpi=SOURCE_DPI)
        image, line_boxes = centre_in_cells(image, line_boxes, paper)
        left = min(b[0] for b in line_boxes if b)
        bottom = max(b[3] for b in line_boxes if b)
        dx = int(round(LEFT_MM * px)) - left
        dy = height - int(round(BOTTOMS_MM[li] * px)) - bottom
        h, w = image.shape
        y0, x0 = max(dy, 0), max(dx, 0)
        y1, x1 = min(dy + h, height), min(dx + w, width)
        page[y0:y1, x0:x1] = np.minimum(page[y0:y1, x0:x1], image[y0 - dy:y1 - dy, x0 - dx:x1 - dx])
        for ci, b in enumerate(line_boxes):
            boxes.append((li, ci, text[ci], b[0] + dx, b[1] + dy, b[2] + dx, b[3] + dy))
    scale = TARGET_DPI / SOURCE_DPI
    size = (int(round(width * scale)), int(round(height * scale)))
    small = np.asarray(Image.fromarray(page, "L").resize(size, Image.LANCZOS), dtype=np.uint8)
    header = b"P5\n%d %d\n255\n" % (size[0], size[1])
    with gzip.GzipFile(os.path.join(out, "td3_quality_254.pgm.gz"), "wb", mtime=0) as f:
        f.write(header + small.tobytes())
    with open(os.path.join(out, "td3_quality_254.txt"), "w") as f:
        for li, ci, ch, l, t, r, b in boxes:
            f.write("%d %d %s %d %d %d %d\n" % (li, ci, ch, math.floor(l * scale), math.floor(t * scale),
                                                 math.ceil(r * scale), math.ceil(b * scale)))
    print("wrote", out)


if __name__ == "__main__":
    main()
