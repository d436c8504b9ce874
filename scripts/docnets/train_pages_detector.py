#!/usr/bin/python3
"""Trains the document pages detector ("DNN_docDetect.dat") on scenes of
gen_doc_scenes.py and packs it for the library.

The network sees a page image the way the library hands it over: the image
padded equally on two sides to the network's aspect (grey-green border
64, 177, 0), turned by 90 degrees when it is portrait, warped to 192 x 128
and shown upright (the library's raw images hold their rows bottom-up; the
input transform mirrors them). Its inputs are the 8-bit image (1 x 3 x 128
x 192, planar BGR), the score threshold (0.45) and the minimum score (0.1),
each 1 x 1 x 1 x 1. Its output "pages" holds two rows of ten values: the
four corners in network-input pixels, clockwise from the corner nearest the
input's top-left, the probability and the class (0, a page); a row whose
probability is below either threshold is all zeros. Rows are ordered by the
page centre from left to right.

Usage:
  train_pages_detector.py [--out data/DNN_docDetect.dat] [--scenes tests/data/docloc/scenes]
                          [--count 7000] [--epochs 14] [--seed 5]

Seeded: the same arguments on the same machine give the same network. CPU
only (Debian's python3-torch); about a quarter of an hour on four threads. The
held-out scenes of --scenes (gen_doc_scenes.py, another seed) are scored
and three of them get their raw outputs recorded in "reference.json" beside
them, for the library's runner test.
"""
import argparse
import glob
import json
import math
import os
import sys
import time
import zipfile
from multiprocessing import Pool

import cv2
import numpy as np
import torch
import torch.nn as nn

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_doc_scenes  # noqa: E402

NET_W, NET_H = 192, 128
SLOTS = 2
BORDER = (64, 177, 0)
SCORE_THRESHOLD, MIN_SCORE = 0.45, 0.1


def input_transform(width, height, w=NET_W, h=NET_H):
    """Image (buffer order) to network input, as the library computes it."""
    W, H = float(width), float(height)
    r = w / h
    if H > W:
        r = 1.0 / r
    if W / H > r:
        f = (W / r - H) * 0.5
        x0, x1, y0, y1 = 0.0, W, -f, H + f
    else:
        f = (H * r - W) * 0.5
        x0, x1, y0, y1 = -f, W + f, 0.0, H
    s = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    d = [(0, h), (w, h), (w, 0), (0, 0)]
    if H > W:
        s = [s[3], s[0], s[1], s[2]]
    return cv2.getPerspectiveTransform(np.float32(s), np.float32(d))


def network_input(buffer_view):
    """The planar 8-bit network input of an image in buffer order."""
    m = input_transform(buffer_view.shape[1], buffer_view.shape[0])
    warped = cv2.warpPerspective(buffer_view, m, (NET_W, NET_H), flags=cv2.INTER_AREA,
                                 borderMode=cv2.BORDER_CONSTANT, borderValue=BORDER)
    return np.ascontiguousarray(warped.transpose(2, 0, 1)), m


def order_corners(pts):
    """Clockwise (y downward) from the corner with the smallest x + y."""
    c = pts.mean(axis=0)
    ang = np.arctan2(pts[:, 1] - c[1], pts[:, 0] - c[0])
    ring = pts[np.argsort(ang)]
    start = int(np.argmin(ring[:, 0] + ring[:, 1]))
    return np.roll(ring, -start, axis=0)


def targets(truth, m):
    """Per slot: eight corner values (0..1 of the input size) and presence."""
    height = truth["height"]
    pages = []
    for d in truth["documents"]:
        pts = np.float32(d["corners"])
        pts[:, 1] = height - 1 - pts[:, 1]  # picture rows to buffer rows
        net = cv2.perspectiveTransform(pts[None], m)[0]
        pages.append(order_corners(net))
    pages.sort(key=lambda p: p[:, 0].mean())
    y = np.zeros((SLOTS, 9), np.float32)
    for k, p in enumerate(pages[:SLOTS]):
        y[k, :8] = (p / np.float32([NET_W, NET_H])).reshape(-1)
        y[k, 8] = 1.0
    return y


def _draw(args):
    seed, first, count = args
    pool = gen_doc_scenes.DocumentPool(seed)
    rng = np.random.default_rng(seed * 7919 + first)
    xs, ys = [], []
    for _ in range(count):
        scale = float(rng.uniform(0.25, 0.6))
        img, truth = gen_doc_scenes.make_scene(pool, rng, None, scale)
        view = cv2.flip(img, 0)
        x, m = network_input(view)
        xs.append(x)
        ys.append(targets(truth, m))
    return np.stack(xs), np.stack(ys)


def dataset(seed, count, workers=4):
    chunk = (count + workers * 2 - 1) // (workers * 2)
    jobs = [(seed + k, k * chunk, chunk) for k in range(workers * 2)]
    with Pool(workers) as p:
        parts = p.map(_draw, jobs)
    return np.concatenate([a for a, _ in parts])[:count], np.concatenate([b for _, b in parts])[:count]


def block(cin, cout, stride):
    return nn.Sequential(nn.Conv2d(cin, cout, 3, stride, 1, bias=False), nn.BatchNorm2d(cout), nn.ReLU())


class Detector(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(block(3, 16, 2), block(16, 32, 2), block(32, 32, 1), block(32, 64, 2),
                                      block(64, 64, 1), block(64, 96, 2), block(96, 128, 2))
        self.head = nn.Sequential(nn.Conv2d(128, 256, (NET_H // 32, NET_W // 32)), nn.ReLU(),
                                  nn.Conv2d(256, SLOTS * 9, 1))

    def forward(self, x):
        return self.head(self.features(x * (1.0 / 255.0)))


class Exported(nn.Module):
    """uint8 image and two thresholds in, rows of ten values out."""

    def __init__(self, net):
        super().__init__()
        self.net = net
        n = SLOTS * 9
        self.pick = nn.Conv2d(n, SLOTS, 1, bias=False)                # the logits
        self.rows = nn.Conv2d(n + SLOTS, SLOTS * 10, 1)   # corners in pixels, probability, class
        self.gate1 = nn.Conv2d(SLOTS + 1, SLOTS, 1, bias=False)      # probability - score threshold
        self.gate2 = nn.Conv2d(SLOTS + 1, SLOTS, 1, bias=False)      # probability - minimum score
        self.spread = nn.Conv2d(SLOTS, SLOTS * 10, 1, bias=False)
        with torch.no_grad():
            for conv in (self.pick, self.rows, self.gate1, self.gate2, self.spread):
                conv.weight.zero_()
                if conv.bias is not None:
                    conv.bias.zero_()
            for k in range(SLOTS):
                self.pick.weight[k, k * 9 + 8] = 1.0
                for v in range(8):
                    self.rows.weight[k * 10 + v, k * 9 + v] = NET_W if v % 2 == 0 else NET_H
                self.rows.weight[k * 10 + 8, n + k] = 1.0
                # Steep steps; distinct slopes keep the two gates' weights
                # apart (the exporter would share equal ones by a node
                # OpenCV does not import).
                for g, slope in ((self.gate1, 1.0e4), (self.gate2, 2.0e4)):
                    g.weight[k, k] = slope
                    g.weight[k, SLOTS] = -slope
                self.spread.weight[k * 10:(k + 1) * 10, k] = 1.0

    def forward(self, image, score_threshold, min_score):
        z = self.net(image.float())
        p = torch.sigmoid(self.pick(z))
        rows = self.rows(torch.cat([z, p], 1))
        mask = torch.sigmoid(self.gate1(torch.cat([p, score_threshold], 1))) * \
            torch.sigmoid(self.gate2(torch.cat([p, min_score], 1)))
        return rows * self.spread(mask)


def corner_error(pred, y):
    """Mean corner distance over present pages, as a share of the input diagonal."""
    d = (pred[:, :, :8] - y[:, :, :8]).reshape(len(y), SLOTS, 4, 2) * torch.tensor([NET_W, NET_H])
    dist = d.pow(2).sum(-1).sqrt().mean(-1)
    present = y[:, :, 8] > 0.5
    return float(dist[present].mean() / math.hypot(NET_W, NET_H))


def pack(path, model_bytes):
    info = {"name": "detector", "model": "FullDocument/detector.onnx", "netPath": "FullDocument/detector.onnx",
            "inputs": ["image", "scoreThreshold", "minScore"], "outputs": ["pages"],
            "inputDims": [[1, 3, NET_H, NET_W], [1, 1, 1, 1], [1, 1, 1, 1]],
            "parameters": {"rows": SLOTS, "rowLength": 10, "scoreThreshold": SCORE_THRESHOLD,
                           "minScore": MIN_SCORE}}
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in (("FullDocument/info.json", json.dumps(info, indent=1)),
                           ("FullDocument/detector.onnx", model_bytes)):
            entry = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="data/DNN_docDetect.dat")
    ap.add_argument("--scenes", default="tests/data/docloc/scenes")
    ap.add_argument("--count", type=int, default=7000)
    ap.add_argument("--epochs", type=int, default=14)
    ap.add_argument("--seed", type=int, default=5)
    ap.add_argument("--threads", type=int, default=4)
    args = ap.parse_args(argv)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    t0 = time.time()
    x, y = dataset(args.seed, args.count, args.threads)
    xv, yv = dataset(args.seed + 100000, max(200, args.count // 20), args.threads)
    print(f"scenes drawn: {len(x)} + {len(xv)} in {time.time() - t0:.0f} s", flush=True)
    x, y, xv, yv = (torch.from_numpy(a) for a in (x, y, xv, yv))
    net = Detector()
    opt = torch.optim.AdamW(net.parameters(), lr=2e-3, weight_decay=1e-4)
    steps = args.epochs * ((len(x) + 63) // 64)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps)
    bce = nn.BCEWithLogitsLoss()
    gen = torch.Generator().manual_seed(args.seed)
    for epoch in range(args.epochs):
        net.train()
        order = torch.randperm(len(x), generator=gen)
        total = 0.0
        for i in range(0, len(x), 64):
            idx = order[i:i + 64]
            xb, yb = x[idx].float(), y[idx]
            out = net(xb).reshape(len(idx), SLOTS, 9)
            present = yb[:, :, 8:9]
            coords = (nn.functional.smooth_l1_loss(out[:, :, :8], yb[:, :, :8], reduction="none", beta=0.02)
                      * present).sum() / present.sum().clamp(min=1) / 8
            loss = 10 * coords + bce(out[:, :, 8], yb[:, :, 8])
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss) * len(idx)
        net.eval()
        with torch.no_grad():
            pv = net(xv.float()).reshape(len(xv), SLOTS, 9)
        err = corner_error(pv, yv)
        acc = float(((pv[:, :, 8] > 0) == (yv[:, :, 8] > 0.5)).float().mean())
        print(f"epoch {epoch + 1}: loss {total / len(x):.4f}, validation corner error {100 * err:.2f} % of the "
              f"diagonal, presence {100 * acc:.1f} %, {time.time() - t0:.0f} s", flush=True)

    exported = Exported(net).eval()
    example = (torch.zeros(1, 3, NET_H, NET_W, dtype=torch.uint8), torch.full((1, 1, 1, 1), SCORE_THRESHOLD),
               torch.full((1, 1, 1, 1), MIN_SCORE))
    tmp = args.out + ".onnx.tmp"
    torch.onnx.export(exported, example, tmp, opset_version=12, input_names=["image", "scoreThreshold", "minScore"],
                      output_names=["pages"], do_constant_folding=True)
    with open(tmp, "rb") as f:
        model_bytes = f.read()
    os.remove(tmp)
    pack(args.out, model_bytes)
    print(f"written {args.out} ({len(model_bytes)} bytes of network)")

    # Held-out scenes: scores and the recorded outputs of three of them.
    names = sorted(glob.glob(os.path.join(args.scenes, "*.jpg")))
    reference = {}
    errors = []
    for k, name in enumerate(names):
        img = cv2.imread(name)
        truth = json.load(open(name[:-4] + ".json"))
        inp, m = network_input(cv2.flip(img, 0))
        with torch.no_grad():
            out = exported(torch.from_numpy(inp)[None], *example[1:]).reshape(-1).numpy()
        if k < 3:
            reference[os.path.basename(name)] = [float(v) for v in out]
        yt = torch.from_numpy(targets(truth, m))[None]
        pv = torch.from_numpy(out.reshape(SLOTS, 10)[:, :9] / np.float32([NET_W, NET_H] * 4 + [1]))[None]
        errors.append(corner_error(pv, yt))
    if names:
        with open(os.path.join(args.scenes, "reference.json"), "w") as f:
            json.dump({"inputs": {"scoreThreshold": SCORE_THRESHOLD, "minScore": MIN_SCORE},
                       "outputs": reference}, f, indent=1)
        print(f"held-out scenes: {len(names)}, mean corner error {100 * np.mean(errors):.2f} %, "
              f"worst {100 * np.max(errors):.2f} % of the network-input diagonal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
