#!/usr/bin/python3
"""Trains the IPI presence network ("auth/DNNIPI.dat", folder "ipi", network
"ipi_model") on our decoder's phase images of rendered patches, with and
without a glyph, and packs it as the network runner reads it.

Patches: 240 x 240 grey gratings at 15800 pixels per metre (random normal
direction, period 5 to 8 pixels, contrast 20 to 70, noise sigma 6 to 25). A
patch with a glyph carries one to three letters or shapes drawn as a
half-period phase shift of the grating; one without is the plain grating.
Each patch goes through the decoder (tools/ipi/IpiPhaseMaps.cpp); the
network learns absent / present from the phase sine images, 64 x 64.

The network: uint8 input {1, 64, 64, 1} (height-width-channels), a Cast and a
scale to 0..1, four convolution + batch-norm + ReLU + max-pool stages, a
global average pool and a 1 x 1 convolution to two scores {1, 2, 1, 1}
(absent, present); 4800 training renders, 40 epochs (cosine learning rate,
mirrored images), 400 held-out renders.
Everything is seeded (numpy, torch, the renderer); accuracy on held-out
renders is printed and written beside the archive ("DNNIPI.txt").

Run: /usr/bin/python3 scripts/train_ipi_presence.py BUILD_BIN_FOLDER OUTPUT.dat
"""
import io
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import cv2
import numpy as np
import onnx
import torch
import torch.nn as nn

SEED = 106
TRAIN, HELD_OUT, EPOCHS = 4800, 400, 40
SIDE = 240
NET = 64


def render(rng, glyph):
    angle = rng.uniform(0, np.pi)
    period = rng.uniform(5.0, 8.0)
    contrast = rng.uniform(20, 70)
    yy, xx = np.mgrid[0:SIDE, 0:SIDE].astype(np.float64)
    phase = 2 * np.pi * (xx * np.cos(angle) + yy * np.sin(angle)) / period
    if glyph:
        mask = np.zeros((SIDE, SIDE), np.uint8)
        for _ in range(rng.integers(1, 4)):
            kind = rng.integers(0, 3)
            x, y = int(rng.integers(30, SIDE - 90)), int(rng.integers(60, SIDE - 30))
            if kind == 0:
                letter = chr(int(rng.integers(65, 91)))
                cv2.putText(mask, letter, (x, y), cv2.FONT_HERSHEY_SIMPLEX, rng.uniform(1.5, 3.0), 255,
                            int(rng.integers(6, 14)))
            elif kind == 1:
                cv2.circle(mask, (x + 30, y - 30), int(rng.integers(15, 40)), 255, -1)
            else:
                cv2.rectangle(mask, (x, y - 50), (x + int(rng.integers(30, 80)), y), 255, -1)
        phase = phase + np.pi * (mask > 0)
    image = 128 + contrast * np.cos(phase) + rng.normal(0, rng.uniform(6, 25), (SIDE, SIDE))
    return np.clip(image, 0, 255).astype(np.uint8)


def phase_maps(tool, patches):
    with tempfile.TemporaryDirectory() as folder:
        src, dst = os.path.join(folder, "in"), os.path.join(folder, "out")
        os.makedirs(src)
        for i, p in enumerate(patches):
            cv2.imwrite(os.path.join(src, f"{i:05d}.png"), p)
        subprocess.run([tool, src, dst], check=True, stderr=subprocess.DEVNULL)
        maps = {}
        for name in os.listdir(dst):
            image = cv2.imread(os.path.join(dst, name), cv2.IMREAD_GRAYSCALE)
            maps[int(name[:5])] = cv2.resize(image, (NET, NET), interpolation=cv2.INTER_LINEAR)
        return maps


class Presence(nn.Module):
    def __init__(self):
        super().__init__()
        layers, channels = [], 1
        for out in (16, 32, 32, 32):
            layers += [nn.Conv2d(channels, out, 3, padding=1), nn.BatchNorm2d(out), nn.ReLU(), nn.MaxPool2d(2)]
            channels = out
        self.features = nn.Sequential(*layers)
        self.pool = nn.AdaptiveAvgPool2d(1)
        self.head = nn.Conv2d(32, 2, 1)

    def forward(self, x):
        return self.head(self.pool(self.features(x)))


class Exported(nn.Module):
    """uint8 NHWC in, the two scores out."""

    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return self.net(x.float().permute(0, 3, 1, 2) / 255.0)


def dataset(tool, rng, count):
    labels = [i % 2 for i in range(count)]
    patches = [render(rng, bool(label)) for label in labels]
    maps = phase_maps(tool, patches)
    keys = sorted(maps)
    x = np.stack([maps[k] for k in keys]).astype(np.float32)[:, None] / 255.0
    y = np.array([labels[k] for k in keys], np.int64)
    return torch.from_numpy(x), torch.from_numpy(y)


def main():
    tool = os.path.join(sys.argv[1], "tavrin-ipi-phasemaps")
    out = sys.argv[2]
    rng = np.random.default_rng(SEED)
    torch.manual_seed(SEED)
    train_x, train_y = dataset(tool, rng, TRAIN)
    test_x, test_y = dataset(tool, rng, HELD_OUT)
    net = Presence()
    opt = torch.optim.Adam(net.parameters(), lr=3e-3)
    sched = torch.optim.lr_scheduler.CosineAnnealingLR(opt, EPOCHS)
    loss_fn = nn.CrossEntropyLoss()
    for epoch in range(EPOCHS):
        net.train()
        perm = torch.randperm(len(train_x))
        for i in range(0, len(perm), 64):
            b = perm[i:i + 64]
            batch = train_x[b]
            # A mirrored or upside-down phase image is one of the same class.
            if torch.rand(1).item() < 0.5:
                batch = batch.flip(3)
            if torch.rand(1).item() < 0.5:
                batch = batch.flip(2)
            opt.zero_grad()
            loss = loss_fn(net(batch).flatten(1), train_y[b])
            loss.backward()
            opt.step()
        sched.step()
    net.eval()
    with torch.no_grad():
        accuracy = float((net(test_x).flatten(1).argmax(1) == test_y).float().mean())
    print(f"held-out accuracy: {accuracy:.4f} on {len(test_y)} renders")
    buffer = io.BytesIO()
    torch.onnx.export(Exported(net), torch.zeros(1, NET, NET, 1, dtype=torch.uint8), buffer,
                      input_names=["input"], output_names=["scores"], opset_version=11)
    model = onnx.load_from_string(buffer.getvalue())
    onnx.checker.check_model(model)
    info = {"name": "ipi_model", "model": "ipi/ipi_model.onnx", "inputs": ["input"], "outputs": ["scores"],
            "inputDims": [[1, NET, NET, 1]]}
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("ipi/info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1))
        z.writestr(zipfile.ZipInfo("ipi/ipi_model.onnx", (2026, 1, 1, 0, 0, 0)), model.SerializeToString())
    with open(os.path.splitext(out)[0] + ".txt", "w") as f:
        f.write(f"seed {SEED}; {TRAIN} training and {HELD_OUT} held-out renders; held-out accuracy {accuracy:.4f}\n")


if __name__ == "__main__":
    main()
