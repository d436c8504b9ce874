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


def cut(cutter, image, requests, tmpdir):
    path = os.path.join(tmpdir, "page.pgm")
    Image.fromarray(image, "L").save(path)
    text = "".join("%d %d %d %d %.3f %.3f %d %d\n" % r for r in requests)
    out = subprocess.run([cutter, path], input=text, capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines():
        rows.append(None if line.strip() == "-" else np.array([int(v) for v in line.split()], dtype=np.uint8))
    return rows


def page_samples(cutter, rng, page_seed, tmpdir):
    if rng.random() < 0.5:
        fmt = ["td1", "td2", "td3"][int(rng.integers(0, 3))]
        lines = ocrb_render.random_mrz(fmt, rng)
    else:
        lines = mixed_lines(rng)
    dpi = float(rng.uniform(150, 600))
    image, boxes = ocrb_render.render_mrz(lines, dpi, "regular", random_style(rng, page_seed))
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
        requests.append((int(cx - w / 2), int(cy - h / 2), int(round(w)), int(round(h)), ew, eh, binarise, 0))
        labels.append(ch)
    rows = cut(cutter, image, requests, tmpdir)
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
    ap.add_argument("--trees", type=int, default=40)
    ap.add_argument("--depth", type=int, default=22)
    ap.add_argument("--seed", type=int, default=20261217)
    args = ap.parse_args(argv)

    rng = np.random.default_rng(args.seed)
    data = []
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(args.pages):
            data.extend(page_samples(args.cutter, rng, args.seed + i, tmp))
    X = np.stack([d[0] for d in data]).astype(np.float32)
    y = np.array([d[1] for d in data])
    order = rng.permutation(len(y))
    X, y = X[order], y[order]
    n_test = max(200, len(y) // 10)
    Xtr, ytr, Xte, yte = X[n_test:], y[n_test:], X[:n_test], y[:n_test]

    model = RandomForestClassifier(n_estimators=args.trees, max_depth=args.depth, min_samples_leaf=2,
                                   max_features="sqrt", random_state=args.seed, n_jobs=1)
    model.fit(Xtr, ytr)
    size = export_forest(model, args.output)
    votes = hard_votes(model, Xte)
    acc = float(np.mean(model.classes_[np.argmax(votes, axis=1)] == yte))
    print("samples %d, classes %d, held-out accuracy %.4f, file %d bytes" % (len(y), len(model.classes_), acc, size))

    if args.samples:
        with open(args.samples, "w", encoding="ascii") as f:
            f.write("# label | votes of the forest (class share ...) | %d features\n" % FEATURES)
            for k in range(min(60, n_test)):
                shares = " ".join("%d:%.9g" % (ord(c), v) for c, v in zip(model.classes_, votes[k]) if v > 0)
                f.write("%s | %s | %s\n" % (yte[k], shares, " ".join(str(int(v)) for v in Xte[k])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
