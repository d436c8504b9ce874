#!/usr/bin/python3
"""Trains the two forests of the PDF417 detection and writes their model files.

The rows come from the project's own tool (pdf417_training_rows, built with
the tests), which draws PDF417 symbols from zint's module rows on
document-like pages and runs the detection's component search and symbol
patches on them, so the forests learn from exactly what they score.

  scripts/train_pdf417_forests.py BUILD_DIR [--pages N] [--seed S]

(Debian's python3 with python3-sklearn; scripts/install-deps.sh installs it.)

writes data/PDF417CC.dat (5 component features), data/PDF417SP.dat (1200
patch values) and, for the tests, tests/data/pdf417reader/forest_samples.txt:
a few rows of each kind with the prediction sklearn gives them.

Model file format (little-endian): int32 tree count, then each tree in
pre-order; a node is int32 feature, float32 value, int32 tag; the tag
0x3FFFFFFF ends a leaf, any other tag is the left child's feature, the left
child continuing with its value and tag, then the right child as a whole node.
A row goes right when row[feature] > value. sklearn sends x <= threshold left
and compares in float32, so each threshold is written as the largest float32
not above it.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
from sklearn.ensemble import RandomForestRegressor

LEAF = 0x3FFFFFFF
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def float32_not_above(x):
    f = np.float32(x)
    if float(f) > x:
        f = np.nextafter(f, np.float32(-np.inf), dtype=np.float32)
    return f


def write_forest(forest, path):
    out = bytearray(struct.pack("<i", len(forest.estimators_)))
    for est in forest.estimators_:
        t = est.tree_

        def node(i, feature_known):
            if not feature_known:
                f = int(t.feature[i]) if t.children_left[i] != -1 else 0
                out.extend(struct.pack("<i", f))
            if t.children_left[i] == -1:
                out.extend(struct.pack("<f", np.float32(t.value[i][0][0])))
                out.extend(struct.pack("<i", LEAF))
                return
            out.extend(struct.pack("<f", float32_not_above(float(t.threshold[i]))))
            left = int(t.children_left[i])
            # The tag is the left child's feature (0 for a leaf child).
            out.extend(struct.pack("<i", int(t.feature[left]) if t.children_left[left] != -1 else 0))
            node(left, True)
            node(int(t.children_right[i]), False)

        node(0, False)
    with open(path, "wb") as f:
        f.write(out)
    return len(out)


def load_rows(path, columns):
    data = np.fromfile(path, dtype="<f4")
    data = data.reshape(-1, columns + 1)
    return data[:, 1:], data[:, 0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--pages", type=int, default=1500)
    ap.add_argument("--seed", type=int, default=417)
    ap.add_argument("--zint", default="zint")
    args = ap.parse_args()

    tool = os.path.join(args.build_dir, "bin", "pdf417_training_rows")
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "rows")
        subprocess.run([tool, args.zint, prefix, str(args.pages), str(args.seed)], check=True)
        xc, yc = load_rows(prefix + ".cc.f32", 5)
        xs, ys = load_rows(prefix + ".sp.f32", 1200)

    # Shallow forests of a few dozen trees keep the model files small.
    cc = RandomForestRegressor(n_estimators=32, max_depth=6, min_samples_leaf=4, random_state=args.seed, n_jobs=4)
    cc.fit(xc, yc)
    sp = RandomForestRegressor(n_estimators=24, max_depth=8, min_samples_leaf=4, max_features=0.1,
                               random_state=args.seed, n_jobs=4)
    sp.fit(xs, ys)

    data = os.path.join(ROOT, "data")
    n_cc = write_forest(cc, os.path.join(data, "PDF417CC.dat"))
    n_sp = write_forest(sp, os.path.join(data, "PDF417SP.dat"))

    samples_dir = os.path.join(ROOT, "tests", "data", "pdf417reader")
    os.makedirs(samples_dir, exist_ok=True)
    rng = np.random.RandomState(args.seed)
    with open(os.path.join(samples_dir, "forest_samples.txt"), "w") as f:
        f.write("# model columns prediction values... (written by scripts/train_pdf417_forests.py)\n")
        for name, model, x in (("PDF417CC.dat", cc, xc), ("PDF417SP.dat", sp, xs)):
            pick = rng.choice(len(x), size=min(6, len(x)), replace=False)
            rows = x[pick].astype(np.float32)
            pred = model.predict(rows)
            for r, p in zip(rows, pred):
                f.write("%s %d %.9g %s\n" % (name, len(r), p, " ".join("%.9g" % v for v in r)))

    print("component rows %d (mean label %.3f), patch rows %d (positive %.3f)" %
          (len(yc), yc.mean(), len(ys), (ys > 0.5).mean()))
    print("PDF417CC.dat %d bytes, PDF417SP.dat %d bytes" % (n_cc, n_sp))
    print("training R^2: components %.3f, patches %.3f" % (cc.score(xc, yc), sp.score(xs, ys)))


if __name__ == "__main__":
    sys.exit(main())
