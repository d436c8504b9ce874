#!/usr/bin/python3
"""Trains the floating-hologram box detector of the hologram network slot's
tests on rendered whole frames (Debian's python3-torch; training only, never
in CI).

A frame of 160 x 96 pixels shows a document page (a light tone with lines of
print and a portrait block) and, on most frames, one floating hologram: a
translucent rainbow disc with a star whose colours follow the tilt angle, of
random size and place. The network answers one record (x1, y1, x2, y2, score)
in network-input pixels; the score is gated by the float threshold input
(score x sigmoid(1000 (score - threshold)), so records below it score about
0).

Output (the fictitious test document 1002, never installed):
  tests/data/nn/holo/trained/holo/1002.zip   group "holo", network "1002":
      inputs "image" uint8 {1, 96, 160, 3} and "threshold" float
      {1, 1, 1, 1}; output "boxes" float {1, 5, 1, 1}
  tests/data/nn/holo/trained/frames.png      held-out frames, 5 per row
  tests/data/nn/holo/trained/frames.json     their true boxes and torch's
                                             records at threshold 0.8

Run: /usr/bin/python3 scripts/docnets/train_floating_holo_detector.py tests/data/nn/holo/trained
"""
import colorsys
import io
import json
import math
import os
import sys
import zipfile

import numpy as np
import torch
from PIL import Image
from torch import nn

SEED = 1241
W, H = 160, 96


def page(rng):
    y, x = np.mgrid[0:H, 0:W].astype(np.float32)
    img = np.empty((H, W, 3), np.float32)
    tone = rng.uniform(180, 230, size=3)
    img[:] = tone
    for row in range(int(rng.integers(4, 9))):
        yy = int(rng.integers(4, H - 4))
        x0 = int(rng.integers(0, W // 2))
        x1 = int(min(W, x0 + rng.integers(20, 100)))
        img[yy:yy + 2, x0:x1] -= rng.uniform(60, 120)
    px, py = int(rng.integers(0, W - 40)), int(rng.integers(0, H - 48))
    img[py:py + 44, px:px + 34] = tone * rng.uniform(0.5, 0.8)
    return img


def hologram(rng, img):
    r = float(rng.uniform(8, 22))
    cx = float(rng.uniform(r, W - r))
    cy = float(rng.uniform(r, H - r))
    angle = rng.uniform(-20, 20)
    y, x = np.mgrid[0:H, 0:W].astype(np.float32)
    d = np.hypot(x - cx, y - cy)
    a = np.arctan2(y - cy, x - cx)
    inside = d < r
    star = d < r * (0.45 + 0.35 * np.abs(np.cos(2.5 * a)))
    hue = (angle / 40.0 + (x + y) / 60.0) % 1.0
    col = np.zeros((H, W, 3), np.float32)
    for i, j in zip(*np.nonzero(inside)):
        rr, gg, bb = colorsys.hls_to_rgb(hue[i, j], 0.6, 0.9)
        col[i, j] = (bb * 255, gg * 255, rr * 255)
    alpha = np.where(star, 0.85, 0.45)[..., None] * inside[..., None]
    out = img * (1 - alpha) + col * alpha
    return out, (cx - r, cy - r, cx + r, cy + r)


def frame(rng, present):
    img = page(rng)
    box = (0.0, 0.0, 0.0, 0.0)
    if present:
        img, box = hologram(rng, img)
    img += rng.normal(0, 3, size=img.shape)
    return np.clip(img, 0, 255).astype(np.uint8), box


def dataset(rng, count):
    xs, boxes, present = [], [], []
    for i in range(count):
        p = i % 5 != 4
        img, box = frame(rng, p)
        xs.append(img)
        boxes.append(box)
        present.append(1.0 if p else 0.0)
    return np.stack(xs), np.array(boxes, np.float32), np.array(present, np.float32)


class Detector(nn.Module):
    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(
            nn.Conv2d(3, 16, 3, stride=2, padding=1), nn.ReLU(),
            nn.Conv2d(16, 32, 3, stride=2, padding=1), nn.ReLU(),
            nn.Conv2d(32, 32, 3, stride=2, padding=1), nn.ReLU(),
            nn.Conv2d(32, 32, 3, stride=2, padding=1), nn.ReLU(),
            nn.Flatten(), nn.Linear(32 * 6 * 10, 64), nn.ReLU(), nn.Linear(64, 5))
        self.register_buffer("scale", torch.tensor([W, H, W, H], dtype=torch.float32))

    def raw(self, x):
        x = x.permute(0, 3, 1, 2).float() / 255.0
        out = self.body(x)
        return torch.sigmoid(out[:, :4]) * self.scale, torch.sigmoid(out[:, 4:5])

    def forward(self, x, threshold):
        box, score = self.raw(x)
        gated = score * torch.sigmoid(1000.0 * (score - threshold.reshape(-1, 1)))
        return torch.cat([box, gated], dim=1).reshape(-1, 5, 1, 1)


def iou(a, b):
    ix = max(0.0, min(a[2], b[2]) - max(a[0], b[0]))
    iy = max(0.0, min(a[3], b[3]) - max(a[1], b[1]))
    inter = ix * iy
    union = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter
    return inter / union if union > 0 else 0.0


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/nn/holo/trained"
    rng = np.random.default_rng(SEED)
    torch.manual_seed(SEED)
    torch.set_num_threads(3)
    tx, tb, tp = (torch.from_numpy(v) for v in dataset(rng, 4000))
    hx, hb, hp = dataset(rng, 30)
    net = Detector()
    opt = torch.optim.Adam(net.parameters(), lr=2e-3)
    for epoch in range(40):
        perm = torch.randperm(len(tx))
        for k in range(0, len(tx), 64):
            idx = perm[k:k + 64]
            box, score = net.raw(tx[idx])
            p = tp[idx]
            box_loss = (torch.abs(box - tb[idx]).sum(dim=1) * p).sum() / (p.sum() + 1)
            score_loss = nn.functional.binary_cross_entropy(score.squeeze(1), p)
            loss = box_loss / 10.0 + score_loss
            opt.zero_grad()
            loss.backward()
            opt.step()
    net.eval()
    thr = torch.full((len(hx), 1, 1, 1), 0.8)
    with torch.no_grad():
        rec = net(torch.from_numpy(hx), thr).reshape(-1, 5).numpy()
    hits = [iou(rec[i, :4], hb[i]) >= 0.5 and rec[i, 4] >= 0.8 for i in range(len(hx)) if hp[i] > 0]
    quiet = [rec[i, 4] < 0.8 for i in range(len(hx)) if hp[i] == 0]
    print(f"held-out: IoU >= 0.5 on {np.mean(hits):.3f} of holograms, no find on {np.mean(quiet):.3f} of empty frames")

    os.makedirs(os.path.join(out, "holo"), exist_ok=True)
    buf = io.BytesIO()
    torch.onnx.export(net, (torch.zeros((1, H, W, 3), dtype=torch.uint8), torch.full((1, 1, 1, 1), 0.8)), buf,
                      input_names=["image", "threshold"], output_names=["boxes"], opset_version=11)
    info = {"name": "1002", "model": "holo/1002.onnx", "inputs": ["image", "threshold"], "outputs": ["boxes"],
            "inputDims": [[1, H, W, 3], [1, 1, 1, 1]]}
    with zipfile.ZipFile(os.path.join(out, "holo", "1002.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("holo/info.json", json.dumps(info, indent=1))
        z.writestr("holo/1002.onnx", buf.getvalue())
    per_row = 5
    rows = math.ceil(len(hx) / per_row)
    mosaic = np.zeros((rows * H, per_row * W, 3), np.uint8)
    for i, f in enumerate(hx):
        r, c = divmod(i, per_row)
        mosaic[r * H:(r + 1) * H, c * W:(c + 1) * W] = f
    Image.fromarray(mosaic[..., ::-1]).save(os.path.join(out, "frames.png"))
    with open(os.path.join(out, "frames.json"), "w") as f:
        json.dump({"width": W, "height": H, "perRow": per_row, "present": hp.tolist(),
                   "boxes": [[round(float(v), 3) for v in b] for b in hb],
                   "records": [[round(float(v), 6) for v in r] for r in rec]}, f, indent=0)


if __name__ == "__main__":
    main()
