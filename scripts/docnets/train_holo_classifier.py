#!/usr/bin/python3
"""Trains the hologram-zone classifier of the hologram network slot's tests
on rendered crops (Debian's python3-torch; training only, never in CI).

The renderer draws 32 x 32 crops of a hologram zone seen at a tilt angle:
  present  a rainbow emblem (ring and star) whose colours follow the angle,
           with a specular band, over the zone's printed background;
  absent   the plain printed background, or a flat copy of the emblem (one
           dull colour that does not change with the angle).
Pixels are in blue-green-red order, as the module's frames are.

Output (the fictitious test document 1001, so never installed):
  tests/data/nn/holo/trained/holo/1001.zip   group "holo", network "1001":
      input "input" uint8 {1, 32, 32, 3}, output "scores" float {1, 2, 1, 1}
      (absent, present; a softmax)
  tests/data/nn/holo/trained/heldout.png     held-out crops, 10 per row
  tests/data/nn/holo/trained/heldout.json    their labels and torch's scores

Run: /usr/bin/python3 scripts/docnets/train_holo_classifier.py tests/data/nn/holo/trained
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

SEED = 124
SIZE = 32


def background(rng):
    """Fine guilloche lines in a muted colour on a light paper tone."""
    y, x = np.mgrid[0:SIZE, 0:SIZE].astype(np.float32)
    paper = rng.uniform(190, 235)
    tint = rng.uniform(-12, 12, size=3)
    f1, f2 = rng.uniform(0.25, 0.6, size=2)
    ph = rng.uniform(0, 2 * math.pi, size=2)
    wave = np.sin(f1 * x + 3 * np.sin(f2 * y + ph[0]) + ph[1])
    ink = rng.uniform(40, 90) * (wave > 0.6)
    img = np.empty((SIZE, SIZE, 3), np.float32)
    for c in range(3):
        img[..., c] = paper + tint[c] - ink
    return img


def emblem_mask(rng):
    y, x = np.mgrid[0:SIZE, 0:SIZE].astype(np.float32)
    cx, cy = SIZE / 2 + rng.uniform(-3, 3), SIZE / 2 + rng.uniform(-3, 3)
    r = np.hypot(x - cx, y - cy)
    a = np.arctan2(y - cy, x - cx)
    outer = rng.uniform(9, 13)
    ring = (r > outer - 2.5) & (r < outer)
    star = r < (outer - 5) * (0.55 + 0.45 * np.abs(np.cos(2.5 * a)))
    return ring | star, x, y


def render(rng, present, angle):
    img = background(rng)
    if present or rng.random() < 0.5:
        mask, x, y = emblem_mask(rng)
        if present:
            # The hue sweeps across the emblem and shifts with the angle.
            hue = (angle / 40.0 + (x + y) / 48.0) % 1.0
            bright = 0.55 + 0.1 * np.cos((x - y) / 6.0 + angle / 8.0)
            col = np.zeros((SIZE, SIZE, 3), np.float32)
            for i in range(SIZE):
                for j in range(SIZE):
                    r, g, b = colorsys.hls_to_rgb(hue[i, j], bright[i, j], 0.9)
                    col[i, j] = (b * 255, g * 255, r * 255)
            band = np.exp(-((x - y - angle / 2.0) ** 2) / 30.0)[..., None] * 60
            col = np.clip(col + band, 0, 255)
        else:
            level = rng.uniform(90, 170)
            tint = rng.uniform(-15, 15, size=3)
            col = np.broadcast_to(level + tint, (SIZE, SIZE, 3))
        img[mask] = col[mask]
    img += rng.normal(0, 4, size=img.shape)
    gain = rng.uniform(0.8, 1.1)
    return np.clip(img * gain, 0, 255).astype(np.uint8)


def dataset(rng, count):
    xs, ys = [], []
    for i in range(count):
        present = i % 2 == 0
        angle = rng.uniform(-20, 20)
        xs.append(render(rng, present, angle))
        ys.append(1 if present else 0)
    return np.stack(xs), np.array(ys, np.int64)


class Classifier(nn.Module):
    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(
            nn.Conv2d(3, 8, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),
            nn.Conv2d(8, 16, 3, padding=1), nn.ReLU(), nn.MaxPool2d(2),
            nn.Conv2d(16, 16, 3, padding=1), nn.ReLU(),
            nn.AdaptiveAvgPool2d(1), nn.Conv2d(16, 2, 1))

    def forward(self, x):
        # uint8 {N, 32, 32, 3} as the slot feeds it.
        x = x.permute(0, 3, 1, 2).float() / 255.0
        return torch.softmax(self.body(x), dim=1)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/nn/holo/trained"
    rng = np.random.default_rng(SEED)
    torch.manual_seed(SEED)
    torch.set_num_threads(4)
    train_x, train_y = dataset(rng, 3000)
    held_x, held_y = dataset(rng, 100)
    net = Classifier()
    opt = torch.optim.Adam(net.parameters(), lr=3e-3)
    tx, ty = torch.from_numpy(train_x), torch.from_numpy(train_y)
    for epoch in range(25):
        perm = torch.randperm(len(tx))
        for k in range(0, len(tx), 64):
            idx = perm[k:k + 64]
            p = net(tx[idx]).squeeze(-1).squeeze(-1)
            loss = nn.functional.nll_loss(torch.log(p + 1e-7), ty[idx])
            opt.zero_grad()
            loss.backward()
            opt.step()
    net.eval()
    with torch.no_grad():
        scores = net(torch.from_numpy(held_x)).squeeze(-1).squeeze(-1).numpy()
    accuracy = float(np.mean(np.argmax(scores, axis=1) == held_y))
    print(f"held-out accuracy {accuracy:.3f}")

    os.makedirs(os.path.join(out, "holo"), exist_ok=True)
    buf = io.BytesIO()
    torch.onnx.export(net, torch.zeros((1, SIZE, SIZE, 3), dtype=torch.uint8), buf, input_names=["input"],
                      output_names=["scores"], opset_version=11)
    info = {"name": "1001", "model": "holo/1001.onnx", "inputs": ["input"], "outputs": ["scores"],
            "inputDims": [[1, SIZE, SIZE, 3]]}
    with zipfile.ZipFile(os.path.join(out, "holo", "1001.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("holo/info.json", json.dumps(info, indent=1))
        z.writestr("holo/1001.onnx", buf.getvalue())

    rows = math.ceil(len(held_x) / 10)
    mosaic = np.zeros((rows * SIZE, 10 * SIZE, 3), np.uint8)
    for i, crop in enumerate(held_x):
        r, c = divmod(i, 10)
        mosaic[r * SIZE:(r + 1) * SIZE, c * SIZE:(c + 1) * SIZE] = crop
    # Stored as RGB so that a BGR reader gets the crops' bytes back.
    Image.fromarray(mosaic[..., ::-1]).save(os.path.join(out, "heldout.png"))
    with open(os.path.join(out, "heldout.json"), "w") as f:
        json.dump({"size": SIZE, "perRow": 10, "accuracy": accuracy, "labels": held_y.tolist(),
                   "scores": [[round(float(a), 7), round(float(b), 7)] for a, b in scores]}, f, indent=0)


if __name__ == "__main__":
    main()
