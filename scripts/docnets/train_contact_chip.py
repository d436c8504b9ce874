#!/usr/bin/python3
"""Trains the contact-chip classifier "chip_classifier" of the archive
auth/DNNCCH.dat (group "contact_chip") on rendered chip plates of ID-1 cards.

A plate is drawn around the ISO/IEC 7816-2 contact positions (C1-C4 in the
left column from 10.25 mm, C5-C8 in the right from 17.87 mm, rows from
19.23 mm at a 2.54 mm pitch, each contact at least 1.7 x 2.0 mm) on a card
of 85.60 x 53.98 mm (ISO/IEC 7810), and cut as the engine cuts it: the
square of 1.2 times the longer side of the contact area, centred on it.
Four pad designs (classes 0-3: six pads, eight pads, a centre ring, a
centre star), gold or silver, under uneven light, with blur and noise.

The network takes the plate resized to 64 x 64, BGR float 0-255, planar
{1, 3, 64, 64}; its first output holds 128 class scores (softmax; classes
4-127 are never trained), its second the 128 raw logits. Convolutions and
pooling only, fixed axes, as OpenCV 4.6's importer wants.

Writes OUT/auth/DNNCCH.dat (info.json and the model), OUT/auth/DNNCCH.txt
(held-out accuracy), the reference pictures OUT/documents/_chips/<class>.jpg
and, for the CI check of our runner, 8 held-out plates with torch's scores
in tests/data/contactchip/.
Seeded; a couple of minutes on four threads. Nothing is claimed for real
chips.

Run: /usr/bin/python3 scripts/docnets/train_contact_chip.py data
"""
import io
import json
import os
import sys
import zipfile

import cv2
import numpy as np
import torch
import torch.nn as nn

SEED = 114
N = 64
CLASSES = 4
SCORES = 128
TRAIN, HELD = 2400, 400


def plate(rng, design, ppmm=None, clean=False):
    """One plate crop (top-down BGR uint8) of the given design."""
    ppmm = ppmm or float(rng.uniform(8.0, 16.0))
    # Contact area of the card in mm: C1 left/top to C8 right/bottom.
    left, top = 10.25, 19.23
    right, bottom = 17.87 + 2.0, 26.85 + 2.0
    w, h = right - left, bottom - top
    side = 1.2 * max(w, h)
    cx, cy = (left + right) / 2, (top + bottom) / 2
    if not clean:
        cx += rng.uniform(-0.4, 0.4)
        cy += rng.uniform(-0.4, 0.4)
    px = int(round(side * ppmm))
    img = np.zeros((px, px, 3), np.float32)

    def P(x, y):  # mm on the card to pixels of the crop
        return int(round((x - (cx - side / 2)) * ppmm)), int(round((y - (cy - side / 2)) * ppmm))

    card = rng.uniform([150, 150, 150], [235, 235, 235]) if not clean else np.array([210, 205, 200])
    img[:] = card
    gold = rng.random() < 0.6 if not clean else True
    metal = (np.array([60, 170, 215]) if gold else np.array([190, 190, 190])) + (0 if clean else rng.normal(0, 12, 3))
    gap = np.clip(metal * 0.45, 0, 255)
    pl, pt = P(left - 1.2, top - 1.0)
    pr, pb = P(right + 1.2, bottom + 1.0)
    cv2.rectangle(img, (pl, pt), (pr, pb), metal.tolist(), -1)
    lw = max(1, int(round(0.25 * ppmm)))
    midx = (left + right) / 2
    midy = (top + bottom) / 2
    if design == 0:  # six pads: two columns of three
        for r in range(1, 3):
            y = top - 1.0 + r * (h + 2.0) / 3
            cv2.line(img, P(left - 1.2, y), P(right + 1.2, y), gap.tolist(), lw)
        cv2.line(img, P(midx, top - 1.0), P(midx, bottom + 1.0), gap.tolist(), lw)
    elif design == 1:  # eight pads: two columns of four
        for r in range(1, 4):
            y = top - 1.0 + r * (h + 2.0) / 4
            cv2.line(img, P(left - 1.2, y), P(midx - 1.4, y), gap.tolist(), lw)
            cv2.line(img, P(midx + 1.4, y), P(right + 1.2, y), gap.tolist(), lw)
        cv2.rectangle(img, P(midx - 1.4, top + 0.6), P(midx + 1.4, bottom - 0.6), gap.tolist(), lw)
    elif design == 2:  # centre ring with spokes
        cv2.circle(img, P(midx, midy), int(round(2.2 * ppmm)), gap.tolist(), lw)
        for a in (0, 90, 180, 270):
            t = np.deg2rad(a)
            cv2.line(img, P(midx + 2.2 * np.cos(t), midy + 2.2 * np.sin(t)),
                     P(midx + 6.0 * np.cos(t), midy + 6.0 * np.sin(t)), gap.tolist(), lw)
    else:  # centre star of six rays
        for a in range(0, 360, 60):
            t = np.deg2rad(a + 30)
            cv2.line(img, P(midx, midy), P(midx + 7.0 * np.cos(t), midy + 7.0 * np.sin(t)), gap.tolist(), lw)
        cv2.circle(img, P(midx, midy), int(round(0.9 * ppmm)), gap.tolist(), -1)
    if not clean:
        yy, xx = np.mgrid[0:px, 0:px].astype(np.float32) / px
        light = 1.0 + rng.uniform(-0.25, 0.25) * (xx - 0.5) + rng.uniform(-0.25, 0.25) * (yy - 0.5)
        img *= light[..., None] * rng.uniform(0.8, 1.15)
        k = int(rng.integers(0, 3)) * 2 + 1
        if k > 1:
            img = cv2.GaussianBlur(img, (k, k), 0)
        img += rng.normal(0, rng.uniform(2, 9), img.shape)
    return np.clip(img, 0, 255).astype(np.uint8)


def sample(rng):
    design = int(rng.integers(0, CLASSES))
    p = plate(rng, design)
    return cv2.resize(p, (N, N), interpolation=cv2.INTER_LINEAR), design


class Net(nn.Module):
    def __init__(self):
        super().__init__()
        self.f = nn.Sequential(
            nn.Conv2d(3, 12, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),   # 32
            nn.Conv2d(12, 24, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),  # 16
            nn.Conv2d(24, 32, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),  # 8
            nn.Conv2d(32, 48, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),  # 4
            nn.Conv2d(48, SCORES, 4))  # the whole plate: 1 x 1
        self.soft = nn.Softmax(dim=1)

    def forward(self, x):
        logits = self.f(x * (1.0 / 255.0))
        return self.soft(logits), logits


def batch(images):
    return torch.from_numpy(np.stack([i.transpose(2, 0, 1) for i in images]).astype(np.float32))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "data"
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    torch.manual_seed(SEED)
    torch.set_num_threads(4)
    rng = np.random.default_rng(SEED)
    train = [sample(rng) for _ in range(TRAIN)]
    held = [sample(rng) for _ in range(HELD)]
    x, y = batch([t[0] for t in train]), torch.tensor([t[1] for t in train])
    hx, hy = batch([t[0] for t in held]), np.array([t[1] for t in held])
    net = Net()
    opt = torch.optim.Adam(net.parameters(), lr=2e-3)
    loss_fn = nn.CrossEntropyLoss()
    for epoch in range(12):
        perm = torch.randperm(len(x))
        net.train()
        for i in range(0, len(x), 64):
            idx = perm[i:i + 64]
            _, logits = net(x[idx])
            loss = loss_fn(logits.flatten(1), y[idx])
            opt.zero_grad()
            loss.backward()
            opt.step()
        net.eval()
        with torch.no_grad():
            acc = float((net(hx)[0].flatten(1).argmax(1).numpy() == hy).mean())
        print(f"epoch {epoch}: loss {float(loss):.4f} held-out {acc:.4f}", flush=True)
    net.eval()
    buf = io.BytesIO()
    torch.onnx.export(net, hx[:1], buf, input_names=["input"], output_names=["scores", "logits"], opset_version=11)
    info = {"version": 1, "contact_chip": [{
        "netName": "chip_classifier", "netPath": "contact_chip/chip_classifier.onnx",
        "inputNames": ["input"], "inputDims": [[1, 3, N, N]],
        "outputNames": ["scores", "logits"], "outputDims": [[1, SCORES, 1, 1], [1, SCORES, 1, 1]]}]}
    os.makedirs(os.path.join(out, "documents", "_chips"), exist_ok=True)
    with zipfile.ZipFile(os.path.join(out, "auth", "DNNCCH.dat"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1), zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("contact_chip/chip_classifier.onnx", (2026, 1, 1, 0, 0, 0)), buf.getvalue(),
                   zipfile.ZIP_DEFLATED)
    with open(os.path.join(out, "auth", "DNNCCH.txt"), "w") as f:
        f.write(f"chip_classifier: seed {SEED}; {TRAIN} training and {HELD} held-out renders; "
                f"held-out accuracy {acc:.4f}\n")
    for c in range(CLASSES):
        cv2.imwrite(os.path.join(out, "documents", "_chips", f"{c}.jpg"), plate(rng, c, ppmm=12.0, clean=True),
                    [cv2.IMWRITE_JPEG_QUALITY, 90])
    tdir = os.path.join(root, "tests", "data", "contactchip")
    os.makedirs(tdir, exist_ok=True)
    cases = []
    with torch.no_grad():
        for i in range(8):
            img, label = held[i]
            name = f"plate_{i}.png"
            cv2.imwrite(os.path.join(tdir, name), img)
            scores, logits = net(batch([img]))
            cases.append({"file": name, "class": label, "scores": [round(float(v), 7) for v in scores.flatten()],
                          "logits": [round(float(v), 6) for v in logits.flatten()]})
    with open(os.path.join(tdir, "torch_scores.json"), "w") as f:
        json.dump({"seed": SEED, "plates": cases}, f, indent=0)
    print(f"held-out accuracy {acc:.4f}")


if __name__ == "__main__":
    main()
