#!/usr/bin/env python3
"""Reference values for the security-pattern helpers, computed with
independent libraries from small seeded images.

Writes into tests/data/patterns/similarity/ (or the folder given):
  lum-N.png       grey luminescence-like pages (dark paper, bright prints)
  match-N-*.png   a textured search image and a template cut from it
  colour-N.png    small colour images
  references.json the values the C++ tests compare with:
    thresholds   scikit-image threshold_otsu / threshold_triangle per lum page
    matches      scikit-image feature.match_template of the 3 x 3 Gaussian
                 blurred pair (OpenCV's blur), the extreme of larger magnitude
    hues         Python colorsys hue in whole degrees (truncated) per colour
    hueCounts    clearly coloured pixels (10 <= L <= 210, S >= 20) of
                 OpenCV's HLS conversion, and the stretched-hue histogram

    gen_pattern_references.py [folder]
"""

import colorsys
import json
import os
import sys

import cv2
import numpy as np
from skimage.feature import match_template
from skimage.filters import threshold_otsu, threshold_triangle

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT = os.path.join(ROOT, "tests", "data", "patterns", "similarity")


def lum_page(rng, k):
    img = rng.normal(35 + 5 * k, 6, (120, 160))
    for _ in range(3 + k):
        x, y = rng.integers(5, 130), rng.integers(5, 95)
        w, h = rng.integers(8, 30), rng.integers(6, 25)
        img[y:y + h, x:x + w] = rng.normal(150 + 20 * k, 10, (min(h, 120 - y), min(w, 160 - x)))
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def texture(rng, shape):
    img = rng.uniform(0, 255, shape).astype(np.float32)
    return np.clip(cv2.GaussianBlur(img, (5, 5), 0), 0, 255).astype(np.uint8)


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(20261228)
    refs = {"thresholds": [], "matches": [], "hues": [], "hueCounts": []}
    for k in range(4):
        img = lum_page(rng, k)
        name = "lum-%d.png" % k
        cv2.imwrite(os.path.join(out, name), img)
        refs["thresholds"].append({"file": name, "otsu": int(threshold_otsu(img)),
                                   "triangle": int(threshold_triangle(img))})
    for k in range(3):
        search = texture(rng, (90, 120))
        x, y = int(rng.integers(0, 70)), int(rng.integers(0, 50))
        templ = search[y:y + 30, x:x + 40].copy()
        if k == 2:
            templ = texture(rng, (30, 40))  # not from this image
        sname, tname = "match-%d-search.png" % k, "match-%d-template.png" % k
        cv2.imwrite(os.path.join(out, sname), search)
        cv2.imwrite(os.path.join(out, tname), templ)
        bs = cv2.GaussianBlur(search, (3, 3), 0).astype(np.float64)
        bt = cv2.GaussianBlur(templ, (3, 3), 0).astype(np.float64)
        m = match_template(bs, bt)
        score = max(abs(float(m.min())), abs(float(m.max())))
        refs["matches"].append({"search": sname, "template": tname, "score": round(score, 6)})
    colours = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 0, 128), (200, 100, 50), (10, 20, 30),
               (255, 255, 0), (0, 255, 255), (255, 0, 255), (17, 200, 90), (128, 64, 255), (250, 10, 10),
               (10, 250, 11), (99, 98, 97)]
    for r, g, b in colours:
        h, _, _ = colorsys.rgb_to_hsv(r / 255.0, g / 255.0, b / 255.0)
        refs["hues"].append([r, g, b, int(h * 360.0)])
    for k in range(3):
        img = rng.integers(0, 256, (20, 30, 3), dtype=np.uint8)
        if k == 1:
            img[:, :15] = (240, 245, 250)  # nearly white half
        if k == 2:
            img[:] = (235, 238, 242)       # nearly white everywhere
        name = "colour-%d.png" % k
        cv2.imwrite(os.path.join(out, name), img)
        hls = cv2.cvtColor(img, cv2.COLOR_BGR2HLS)
        hue = cv2.multiply(hls[:, :, 0], np.array([float(np.float32(1.4166666))]))
        coloured = (hls[:, :, 1] >= 10) & (hls[:, :, 1] <= 210) & (hls[:, :, 2] >= 20)
        hist = np.bincount(hue[coloured].ravel(), minlength=256)
        refs["hueCounts"].append({"file": name, "withHue": int(np.count_nonzero(hue)),
                                  "count": int(np.count_nonzero(coloured)),
                                  "histogram": [int(v) for v in hist]})
    with open(os.path.join(out, "references.json"), "w", encoding="ascii") as f:
        json.dump(refs, f, indent=1)
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
