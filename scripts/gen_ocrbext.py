#!/usr/bin/python3
"""Generates "OCRBEXT.dat", the OCR-B reference symbols of the comparison
library, from the project's OCR-B renderer (scripts/ocrb_render.py).

Characters: '0'-'9', '<' and 'A'-'Z'. Sub-fonts: the fonts-ocr-b faces
(regular, sharp, oblique, and the two inverted faces turned back into dark
ink). Variants of a sub-font: the clean rendering first, then sub-pixel
shifts, heavier and lighter strokes, blur, a lower resolution and a noisy
copy. Every rendering is cut to its symbol box and prepared the way the
library prepares a character it compares (contrast stretch, size 24 x 37,
stroke normalisation, Otsu binarisation), so that a reference and a
prepared character of the same symbol line up; the record keeps the inner
22 x 35 pixels in its leftmost 22 columns (the two columns on the right are
white and unused).

File layout (little-endian): a signed 32-bit record count N, then N records
of 844 bytes: code, sub-font, variant, a reserved zero byte, and 35 rows of
24 grey pixels, top row first.

    gen_ocrbext.py [-o data/OCRBEXT.dat] [--seed 1]
"""

import argparse
import os
import struct
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402

CHARACTERS = "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ"
SUB_FONTS = ["regular", "sharp", "oblique", "inverted", "inverted_sharp"]
RECORD_SIZE = 844
IMAGE_ROWS, IMAGE_COLS = 35, 24
PREPARED_ROWS, PREPARED_COLS = 37, 24


def variant_styles(seed):
    """(dpi, Style) of the variants of every sub-font; variant 0 is clean."""
    S = ocrb_render.Style
    return [
        (300, S(margin=1.0)),
        (300, S(margin=1.0, shift_x=0.33, shift_y=0.25)),
        (300, S(margin=1.0, shift_x=-0.33, shift_y=0.5)),
        (300, S(margin=1.0, weight=0.5)),
        (300, S(margin=1.0, weight=-0.4)),
        (300, S(margin=1.0, blur=0.8)),
        (200, S(margin=1.0, blur=0.5, shift_x=0.25)),
        (300, S(margin=1.0, noise=6.0, shift_x=0.2, shift_y=-0.2, seed=seed)),
    ]


# ---------------------------------------------------------------------------
# The library's preparation of a character, step for step.

def contrast_stretch(m, p):
    """Stretches m in place so that p percent of the pixels at either end
    saturate; False when the levels give no mapping."""
    if m.size == 0:
        return False
    hist = np.bincount(m.reshape(-1), minlength=256)

    def levels(t):
        up = np.cumsum(hist)
        lo = int(np.argmax(up > t)) if (up > t).any() else 255
        down = np.cumsum(hist[::-1])
        hi = 255 - int(np.argmax(down > t)) if (down > t).any() else -1
        return lo, hi

    for t in (int(m.shape[0] * m.shape[1] * p / 100), 0):
        lo, hi = levels(t)
        if hi > lo or (hi == lo and lo != 0):
            lut = np.zeros(256, dtype=np.uint8)
            for k in range(256):
                if k < lo:
                    lut[k] = 0
                elif k >= hi:
                    lut[k] = 255
                else:
                    lut[k] = int(np.float32(k - lo) * np.float32(255) / np.float32(hi - lo))
            m[...] = lut[m]
            return True
    return False


def normalise(c):
    """Stroke normalisation and Otsu binarisation of a prepared character."""
    n = c.size
    bright = int((c > 128).sum())
    level = 110
    for t in (70, 90):
        k = int((c <= t).sum()) or 1
        if (n - k - bright) / k <= 0.4:
            level = t
            break
    mean = float(np.where(c > level, 255, 0).mean())
    kernel = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (3, 3))
    if mean < 128:
        c = cv2.dilate(c, kernel)
    if mean > 150:
        for _ in range(100):
            c = cv2.erode(c, kernel)
            if float(c.mean()) <= 150:
                break
    _, c = cv2.threshold(c, 0, 255, cv2.THRESH_BINARY | cv2.THRESH_OTSU)
    return c


def prepare(image, box):
    """The character of `image` inside `box` (left, top, right, bottom) as
    the library prepares it: 37 rows by 24 columns, binary. None on failure."""
    image = image.copy()
    left, top, right, bottom = box
    w, h = right - left, bottom - top
    a = np.float32(h) / np.float32(w)
    if 1.0 / a < 0.5:
        region = image[top:bottom, left:right]
        if not contrast_stretch(region, 1):
            return None
        if float(region.mean()) < 100 or a > 5:
            widen = max(w // 2, 3)
            if widen > (37.0 / h) * 3:
                widen = 4
            left -= widen
            right += widen
    left, top = max(left, 0), max(top, 0)
    right, bottom = min(right, image.shape[1]), min(bottom, image.shape[0])
    if right <= left or bottom <= top:
        return None
    c = cv2.resize(image[top:bottom, left:right], (PREPARED_COLS, PREPARED_ROWS), interpolation=cv2.INTER_LINEAR)
    if not contrast_stretch(c, 3):
        return None
    return normalise(c)


# ---------------------------------------------------------------------------

def reference_image(prepared):
    """The record image: the inner 22 x 35 pixels, then two white columns."""
    record = np.full((IMAGE_ROWS, IMAGE_COLS), 255, dtype=np.uint8)
    record[:, :22] = prepared[1:36, 1:23]
    return record


def build_records(seed):
    records = []
    styles = variant_styles(seed)
    for ch in CHARACTERS:
        for sub_font, face in enumerate(SUB_FONTS):
            variant = 0
            for dpi, style in styles:
                image, box = ocrb_render.render_char(ch, dpi, face, style)
                prepared = prepare(image, box)
                if prepared is None:
                    if variant == 0:
                        raise RuntimeError("no clean rendering of %r in %s" % (ch, face))
                    continue
                records.append((ord(ch), sub_font, variant, reference_image(prepared)))
                variant += 1
    return records


def write_dat(records, path):
    """Writes the records in the file layout of the comparison library."""
    with open(path, "wb") as f:
        f.write(struct.pack("<i", len(records)))
        for code, sub_font, variant, image in records:
            assert image.shape == (IMAGE_ROWS, IMAGE_COLS) and image.dtype == np.uint8
            f.write(struct.pack("<BBBB", code, sub_font, variant, 0))
            f.write(image.tobytes())


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("-o", "--output", default=os.path.join(here, "..", "data", "OCRBEXT.dat"))
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)
    records = build_records(args.seed)
    write_dat(records, args.output)
    print("%s: %d records" % (args.output, len(records)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
