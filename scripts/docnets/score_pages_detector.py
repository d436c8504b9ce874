#!/usr/bin/python3
"""Scores a packed document pages detector ("DNN_docDetect.dat") on sets of
scenes with truth, running its network through OpenCV's DNN module as the
library does, with the training script's input transform.

A set is a folder of gen_doc_scenes.py scenes (NAME.jpg or NAME.png with
NAME.json) or,
with --specimens, a folder written by gen_specimen_pages.py --set whole
(every White page image of its SET.json files). Per set it prints the mean
and worst corner error in image pixels and in network-input pixels (each
truth page matched with the nearest detected page; a page found by no row
counts as a miss) and the least share of a truth page the detected box
covers.

Usage:
  score_pages_detector.py NETWORK.dat SET_DIR... [--specimens DIR]
"""
import argparse
import glob
import io
import json
import os
import sys
import zipfile

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import train_pages_detector as tpd  # noqa: E402


def load(path):
    with zipfile.ZipFile(path) as z:
        info = json.loads(z.read("FullDocument/info.json"))
        model = z.read(info["netPath"])
    net = cv2.dnn.readNetFromONNX(np.frombuffer(model, np.uint8))
    return net, info["parameters"]


def detect(net, params, picture):
    """Detected pages of a picture (rows top-down) as corner arrays in picture pixels."""
    view = cv2.flip(picture, 0)
    x, m = tpd.network_input(view)
    net.setInput(x[None].astype(np.float32), "image")
    net.setInput(np.full((1, 1, 1, 1), params["scoreThreshold"], np.float32), "scoreThreshold")
    net.setInput(np.full((1, 1, 1, 1), params["minScore"], np.float32), "minScore")
    rows = net.forward().reshape(params["rows"], params["rowLength"])
    inv = np.linalg.inv(m)
    pages = []
    for row in rows:
        if row[8] <= 0:
            continue
        netpts = np.float32(row[:8]).reshape(4, 2)
        pts = cv2.perspectiveTransform(netpts[None], inv)[0]
        pts[:, 1] = picture.shape[0] - 1 - pts[:, 1]
        pages.append((pts, netpts))
    return pages, m


def coverage(truth, found):
    """Share of the truth quadrilateral's area inside the found one."""
    inter, _ = cv2.intersectConvexConvex(np.float32(truth), np.float32(tpd.order_corners(found)))
    return float(inter) / max(1e-6, abs(cv2.contourArea(np.float32(truth))))


def score(net, params, items):
    """items: (picture, [truth corners in picture pixels]). Returns a dict of figures."""
    px, npx, cover, misses = [], [], [], 0
    for picture, truths in items:
        pages, m = detect(net, params, picture)
        for t in truths:
            t = np.float32(t)
            if not pages:
                misses += 1
                cover.append(0.0)
                continue
            tb = t.copy()
            tb[:, 1] = picture.shape[0] - 1 - tb[:, 1]
            tn = tpd.order_corners(cv2.perspectiveTransform(tb[None], m)[0])
            best = min(pages, key=lambda p: np.abs(tpd.order_corners(p[1]).mean(0) - tn.mean(0)).sum())
            fn = tpd.order_corners(best[1])
            npx.append(float(np.linalg.norm(fn - tn, axis=1).mean()))
            # The same corners in picture pixels: order both rings alike.
            fp = tpd.order_corners(best[0])
            tp = tpd.order_corners(t)
            px.append(float(np.linalg.norm(fp - tp, axis=1).mean()))
            cover.append(coverage(tp, fp))
    return {"pages": len(cover), "misses": misses,
            "meanPx": float(np.mean(px)) if px else float("nan"), "worstPx": float(np.max(px)) if px else float("nan"),
            "meanNetPx": float(np.mean(npx)) if npx else float("nan"),
            "leastCover": float(np.min(cover)) if cover else float("nan")}


def scene_items(folder):
    for name in sorted(glob.glob(os.path.join(folder, "*.jpg")) + glob.glob(os.path.join(folder, "*.png"))):
        truth = json.load(open(os.path.splitext(name)[0] + ".json"))
        yield cv2.imread(name, cv2.IMREAD_COLOR), [d["corners"] for d in truth["documents"]]


def specimen_items(folder):
    for name in sorted(glob.glob(os.path.join(folder, "*.json"))):
        truth = json.load(open(name))
        for page in truth.get("pages", []):
            image = page["images"].get("White")
            if image:
                yield cv2.imread(os.path.join(folder, image), cv2.IMREAD_COLOR), [page["corners"]]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("network")
    ap.add_argument("sets", nargs="*")
    ap.add_argument("--specimens")
    args = ap.parse_args(argv)
    net, params = load(args.network)
    runs = [(s, list(scene_items(s))) for s in args.sets]
    if args.specimens:
        runs.append((args.specimens + " (specimen White pages)", list(specimen_items(args.specimens))))
    for label, items in runs:
        r = score(net, params, items)
        print(f"{label}: {r['pages']} pages, {r['misses']} missed, corner error mean {r['meanPx']:.1f} px "
              f"(worst {r['worstPx']:.1f}) in the image, {r['meanNetPx']:.2f} px of the network input; "
              f"least page share covered {100 * r['leastCover']:.1f} %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
