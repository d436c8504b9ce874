#!/usr/bin/python3
"""Trains the MRZ symbol classifier "MRZDetector.dat".

Renders synthetic MRZ blocks (TD1, TD2 and TD3 layouts with random valid
contents, and blocks of random MRZ characters for class balance; 150-600 dpi, slant, weight, blur, noise and JPEG loss) with the
project's OCR-B renderer, cuts every symbol out through the detection engine's
own symbol extraction (the mrz_symbol_cutter tool), fits a random forest on the
22 x 35 grey values with scikit-learn and writes the forest in the engine's
pre-order layout: per node a little-endian int16 value and a uint8 threshold,
then -1 for a leaf or the left child's value; the right child follows as a
tree of its own. Inner nodes hold the feature index and the floor of the split
value (the same split on whole grey levels: x <= t.5 <=> not x > t); leaves
hold the character code.

With --small-pages N, N small blocks are added as photographs and web-size
scans give them (40-110 dpi, characters 4-11 px high, a camera's blur and
noise, always JPEG), each cut the way the detector reads a small image: as it
is, enlarged, or enlarged and sharpened (the cutter's own enlargement). With
--shake a share of the pages and small blocks is blurred by a camera's shake.
The main forest is trained with neither; the small-character forest
"MRZDetectorSmall.dat", which reads only small zones enlarged for reading,
with both (--pages 800 --small-pages 300 --shake).

Seeded and reproducible:

    train_mrz_classifier.py --cutter build/bin/mrz_symbol_cutter \\
        --output data/MRZDetector.dat --samples tests/data/mrz/forest_samples.txt
"""

import argparse
import io
import os
import struct
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402

from sklearn.ensemble import RandomForestClassifier  # noqa: E402

FEATURES = 22 * 35 + 1


def random_style(rng, seed):
    return ocrb_render.Style(
        slant=float(rng.uniform(-1.0, 1.0)),
        shear=float(rng.uniform(-2.0, 2.0)),
        jitter=float(rng.uniform(0.0, 0.4)),
        weight=float(rng.uniform(-0.5, 0.5)),
        blur=float(rng.choice([0.0, rng.uniform(0.2, 1.3)])),
        noise=float(rng.uniform(0.0, 9.0)),
        paper=int(rng.integers(160, 250)),
        ink=int(rng.integers(0, 90)),
        size=float(rng.uniform(0.95, 1.05)),
        margin=1.0,
        seed=int(seed),
    )


# Characters of the mixed blocks: every MRZ character, the look-alike round
# ones (0 O D Q U C G) more often and the filler less often than in real MRZs.
MIXED = ocrb_render.MRZ_ALPHABET + "0O0ODQUCG" * 2


def mixed_lines(rng):
    """Two or three lines of random MRZ characters (class balance)."""
    n = int(rng.integers(30, 45))
    return ["".join(MIXED[i] for i in rng.integers(0, len(MIXED), n)) for _ in range(int(rng.integers(2, 4)))]


def jpeg(image, quality):
    buf = io.BytesIO()
    Image.fromarray(image, "L").save(buf, format="JPEG", quality=int(quality))
    buf.seek(0)
    return np.asarray(Image.open(buf).convert("L"), dtype=np.uint8)


def shaken(image, rng, longest):
    """The camera moved while it took the picture: a line blur of up to
    `longest` pixels in any direction."""
    length = float(rng.uniform(1.5, longest))
    angle = np.radians(rng.uniform(0.0, 180.0))
    size = int(np.ceil(length)) | 1
    kernel = np.zeros((size * 8, size * 8), np.float32)
    c, d = size * 4 - 0.5, length * 4
    p0 = (c - d * np.cos(angle), c - d * np.sin(angle))
    p1 = (c + d * np.cos(angle), c + d * np.sin(angle))
    cv2.line(kernel, tuple(int(round(v * 16)) for v in p0), tuple(int(round(v * 16)) for v in p1), 1.0, 8,
             cv2.LINE_AA, 4)
    kernel = cv2.resize(kernel, (size, size), interpolation=cv2.INTER_AREA)
    kernel /= max(float(kernel.sum()), 1e-6)
    out = cv2.filter2D(image.astype(np.float32), -1, kernel, borderType=cv2.BORDER_REPLICATE)
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def small_style(rng, seed):
    """A small block as a camera or a web-size scan gives it: strokes of a
    pixel or less thicken or thin by a fraction of a pixel only, the camera's
    blur and noise, a slant of up to 2 degrees."""
    return ocrb_render.Style(
        slant=float(rng.uniform(-2.0, 2.0)),
        shear=float(rng.uniform(-2.0, 2.0)),
        jitter=float(rng.uniform(0.0, 0.2)),
        weight=float(rng.uniform(-0.2, 0.25)),
        blur=float(rng.uniform(0.3, 1.0)),
        noise=float(rng.uniform(1.0, 6.0)),
        paper=int(rng.integers(150, 250)),
        ink=int(rng.integers(0, 100)),
        size=float(rng.uniform(0.95, 1.05)),
        margin=1.0,
        seed=int(seed),
    )


# How a small block is cut, with the share of small blocks cut so: as it is
# (the detector's first reading), enlarged, and enlarged and sharpened (its
# readings of an image of at most 800 px a side, the sharpened one first).
SMALL_READINGS = ((None, 0.25), ("enlarged", 0.25), ("sharpened", 0.5))


def cut(cutter, image, requests, tmpdir, reading=None):
    path = os.path.join(tmpdir, "page.pgm")
    Image.fromarray(image, "L").save(path)
    text = "".join("%.3f %.3f %.3f %.3f %.3f %.3f %d %d\n" % r for r in requests)
    command = [cutter, path] + ([reading] if reading else [])
    out = subprocess.run(command, input=text, capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        rows.append(None if line.strip() == "-" else np.array([int(v) for v in line.split()], dtype=np.uint8))
    return rows


def page_samples(cutter, rng, page_seed, tmpdir, small=False, shake=False):
    if rng.random() < 0.5:
        fmt = ["td1", "td2", "td3"][int(rng.integers(0, 3))]
        lines = ocrb_render.random_mrz(fmt, rng)
    else:
        lines = mixed_lines(rng)
    reading = None
    if small:
        dpi = float(rng.uniform(40, 110))
        image, boxes = ocrb_render.render_mrz(lines, dpi, "regular", small_style(rng, page_seed))
        if shake and rng.random() < 0.3:
            image = shaken(image, rng, 3.0)
        image = jpeg(image, rng.integers(55, 93))
        names, shares = zip(*SMALL_READINGS)
        reading = names[int(rng.choice(len(names), p=shares))]
    else:
        dpi = float(rng.uniform(150, 600))
        image, boxes = ocrb_render.render_mrz(lines, dpi, "regular", random_style(rng, page_seed))
        if shake and rng.random() < 0.2:
            image = shaken(image, rng, 8.0)
        if rng.random() < 0.5:
            image = jpeg(image, rng.integers(35, 95))
    flat = [(ch, b) for text, row in zip(lines, boxes) for ch, b in zip(text, row) if b is not None]
    ws = np.array([b[2] - b[0] for _, b in flat], dtype=float)
    hs = np.array([b[3] - b[1] for _, b in flat], dtype=float)
    # The detector gives every symbol one common box near the largest usual
    # symbol size and expects the median size.
    W, H = np.percentile(ws, 90) + 1, np.percentile(hs, 90) + 1
    ew, eh = float(np.median(ws)), float(np.median(hs))
    requests, labels = [], []
    for ch, b in flat:
        cx = (b[0] + b[2]) / 2.0 + rng.uniform(-0.12, 0.12) * W
        cy = (b[1] + b[3]) / 2.0 + rng.uniform(-0.08, 0.08) * H
        w = W * rng.uniform(0.9, 1.15)
        h = H * rng.uniform(0.9, 1.15)
        binarise = 1 if rng.random() < 0.75 else 0
        if reading:
            # In the page's own pixels, fractional: the cutter rounds them on
            # the enlarged page, where the detector's boxes lie.
            requests.append((cx - w / 2, cy - h / 2, w, h, ew, eh, binarise, 0))
        else:
            requests.append((int(cx - w / 2), int(cy - h / 2), int(round(w)), int(round(h)), ew, eh, binarise, 0))
        labels.append(ch)
    rows = cut(cutter, image, requests, tmpdir, reading)
    return [(r, l) for r, l in zip(rows, labels) if r is not None]


def export_forest(model, path):
    classes = [ord(c) for c in model.classes_]
    out = bytearray(struct.pack("<i", len(model.estimators_)))
    for est in model.estimators_:
        t = est.tree_

        def value(n):
            if t.children_left[n] == -1:
                return classes[int(np.argmax(t.value[n][0]))]
            return int(t.feature[n])

        def body(n):
            if t.children_left[n] == -1:
                out.extend(struct.pack("<Bh", 0, -1))
                return
            thr = int(np.floor(t.threshold[n]))
            thr = min(255, max(0, thr))
            left, right = t.children_left[n], t.children_right[n]
            out.extend(struct.pack("<Bh", thr, value(left)))
            body(left)
            out.extend(struct.pack("<h", value(right)))
            body(right)

        out.extend(struct.pack("<h", value(0)))
        body(0)
    with open(path, "wb") as f:
        f.write(bytes(out))
    return len(out)


def hard_votes(model, X):
    """The forest as the engine runs it: one vote per tree for its leaf class."""
    votes = np.zeros((X.shape[0], len(model.classes_)))
    for est in model.estimators_:
        leaf_class = np.argmax(est.tree_.value[est.apply(X.astype(np.float32))][:, 0, :], axis=1)
        votes[np.arange(X.shape[0]), leaf_class] += 1
    return votes / len(model.estimators_)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--cutter", required=True, help="the mrz_symbol_cutter program")
    ap.add_argument("--output", required=True, help="the forest file to write")
    ap.add_argument("--samples", help="write held-out samples with the forest's votes (test data)")
    ap.add_argument("--pages", type=int, default=500)
    ap.add_argument("--small-pages", type=int, default=0, help="small blocks (40-110 dpi) besides the pages")
    ap.add_argument("--shake", action="store_true", help="a camera's shake on a share of the pages and small blocks")
    ap.add_argument("--trees", type=int, default=40)
    ap.add_argument("--depth", type=int, default=22)
    ap.add_argument("--seed", type=int, default=20261217)
    args = ap.parse_args(argv)

    rng = np.random.default_rng(args.seed)
    data = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.pages):
            data.extend((r, l, False) for r, l in page_samples(args.cutter, rng, args.seed + i, tmp, False, args.shake))
        for i in range(args.small_pages):
            data.extend((r, l, True)
                        for r, l in page_samples(args.cutter, rng, args.seed + args.pages + i, tmp, True, args.shake))
    X = np.stack([d[0] for d in data]).astype(np.float32)
    y = np.array([d[1] for d in data])
    small = np.array([d[2] for d in data])
    order = rng.permutation(len(y))
    X, y, small = X[order], y[order], small[order]
    n_test = max(200, len(y) // 10)
    Xtr, ytr, Xte, yte = X[n_test:], y[n_test:], X[:n_test], y[:n_test]

    model = RandomForestClassifier(n_estimators=args.trees, max_depth=args.depth, min_samples_leaf=2,
                                   max_features="sqrt", random_state=args.seed, n_jobs=1)
    model.fit(Xtr, ytr)
    size = export_forest(model, args.output)
    votes = hard_votes(model, Xte)
    right = model.classes_[np.argmax(votes, axis=1)] == yte
    held_small = small[:n_test]
    print("samples %d (%d of small blocks), classes %d, held-out accuracy %.4f (pages %.4f, small blocks %s), "
          "file %d bytes" % (len(y), int(small.sum()), len(model.classes_), float(np.mean(right)),
                             float(np.mean(right[~held_small])),
                             "%.4f" % float(np.mean(right[held_small])) if held_small.any() else "-", size))

    if args.samples:
        with open(args.samples, "w", encoding="ascii") as f:
            f.write("# label | votes of the forest (class share ...) | %d features\n" % FEATURES)
            for k in range(min(60, n_test)):
                shares = " ".join("%d:%.9g" % (ord(c), v) for c, v in zip(model.classes_, votes[k]) if v > 0)
                f.write("%s | %s | %s\n" % (yte[k], shares, " ".join(str(int(v)) for v in Xte[k])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
