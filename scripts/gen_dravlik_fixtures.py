#!/usr/bin/python3
"""Renders the test images of the comparison library into tests/data/dravlik/
with the project's OCR-B renderer: the ICAO specimen MRZ lines at 300 and
251 dpi, random valid MRZ lines under harder conditions, and every MRZ
character in each reference face.

Each image is a binary PGM (top row first) cut to its line with a small
margin, with a text file beside it: the line's text on the first line, then
one "left top right bottom" box per character (right and bottom exclusive).
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "dravlik")


def crop(image, boxes, pad=12):
    top = max(0, min(b[1] for b in boxes if b) - pad)
    bottom = min(image.shape[0], max(b[3] for b in boxes if b) + pad)
    left = max(0, min(b[0] for b in boxes if b) - pad)
    right = min(image.shape[1], max(b[2] for b in boxes if b) + pad)
    moved = [(b[0] - left, b[1] - top, b[2] - left, b[3] - top) for b in boxes]
    return np.ascontiguousarray(image[top:bottom, left:right]), moved


def save(name, text, image, boxes):
    image, boxes = crop(image, boxes)
    with open(os.path.join(OUT, name + ".pgm"), "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]))
        f.write(image.tobytes())
    with open(os.path.join(OUT, name + ".txt"), "w", encoding="ascii") as f:
        f.write(text + "\n")
        for b in boxes:
            f.write("%d %d %d %d\n" % b)


def main():
    os.makedirs(OUT, exist_ok=True)
    S = ocrb_render.Style
    for fmt, lines in sorted(ocrb_render.icao_specimens().items()):
        for i, line in enumerate(lines):
            image, boxes = ocrb_render.render_line(line, 300, "regular", S(noise=3.0, blur=0.4, seed=10 + i))
            save("%s_line%d_300" % (fmt, i + 1), line, image, boxes)
            image, boxes = ocrb_render.render_line(line, 251, "regular", S(noise=5.0, blur=0.6, shift_x=0.3, seed=20 + i))
            save("%s_line%d_251" % (fmt, i + 1), line, image, boxes)
    # Random valid MRZ lines under harder conditions: slant, stroke weight,
    # low contrast, 200 dpi.
    hard = [
        ("td1", 200, "regular", S(slant=0.8, noise=8.0, blur=0.7, weight=0.4, paper=190, ink=70, seed=31)),
        ("td2", 251, "sharp", S(slant=-0.9, noise=6.0, blur=0.9, weight=-0.3, shift_x=0.6, seed=32)),
        ("td3", 300, "oblique", S(slant=0.5, noise=10.0, blur=0.5, paper=200, ink=40, seed=33)),
    ]
    for k, (fmt, dpi, face, style) in enumerate(hard):
        line = ocrb_render.random_mrz(fmt, 100 + k)[-1]
        image, boxes = ocrb_render.render_line(line, dpi, face, style)
        save("random_%s_%d" % (fmt, dpi), line, image, boxes)
    for face in ["regular", "sharp", "oblique", "inverted", "inverted_sharp"]:
        image, boxes = ocrb_render.render_line(ocrb_render.MRZ_ALPHABET, 251, face, S(noise=4.0, blur=0.5, seed=3))
        save("chars_" + face, ocrb_render.MRZ_ALPHABET, image, boxes)
    return 0


if __name__ == "__main__":
    sys.exit(main())
