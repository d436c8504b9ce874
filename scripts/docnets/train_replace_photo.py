#!/usr/bin/python3
"""Trains the photo-replacement classifier "replace_photo" of the archive
auth/DNNRPH.dat (group "photo") on rendered ID pages: portraits printed into
the page (ink on the paper's texture, softened edges) against portraits
pasted onto it (sharp light border, drop shadow, brighter photo paper).

The network takes the whole white page resized to 128 x 96 as uint8 planar
{1, 3, 96, 128} and answers the replacement probability {1, 1}. Pages are
rendered at 256 x 192 and reduced to 128 x 96 (area; the module resizes
bilinearly). Seeded; four threads; a few minutes.
Nothing is claimed for real portraits.

Writes OUT/auth/DNNRPH.dat, replacing only the "replace_photo" row of the
"photo" group and its model and keeping every other entry and row; the
held-out accuracy goes to OUT/auth/DNNRPH.txt and ten further held-out
renders of each kind (128 x 96) to tests/data/fieldpos/.

Run: /usr/bin/python3 scripts/docnets/train_replace_photo.py data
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
import torch.nn.functional as F

SEED = 123
W, H = 128, 96
PAGE_W, PAGE_H = 256, 192
LIMIT = 0.7


def portrait(rng, w, h):
    p = np.zeros((h, w, 3), np.float32)
    p[:] = rng.uniform(120, 230, 3)
    skin = rng.uniform([90, 120, 160], [150, 180, 230])
    cv2.ellipse(p, (w // 2, int(h * 0.42)), (int(w * 0.26), int(h * 0.3)), 0, 0, 360, skin.tolist(), -1)
    cv2.ellipse(p, (w // 2, h), (int(w * 0.45), int(h * 0.28)), 0, 180, 360, rng.uniform(20, 120, 3).tolist(), -1)
    return p


def render(rng, pasted):
    page = np.zeros((PAGE_H, PAGE_W, 3), np.float32)
    page[:] = rng.uniform([170, 170, 160], [225, 225, 220])
    page += rng.normal(0, 5, page.shape)
    for y in range(20, PAGE_H - 10, int(rng.integers(14, 22))):
        x0 = int(rng.integers(110, 140))
        page[y:y + 3, x0:x0 + int(rng.integers(50, 110))] *= 0.35
    w, h = int(rng.integers(64, 80)), int(rng.integers(82, 100))
    x, y = int(rng.integers(10, 30)), int(rng.integers(30, PAGE_H - h - 10))
    p = portrait(rng, w, h)
    if pasted:
        shadow = int(rng.integers(3, 7))
        page[y + shadow:y + h + shadow, x + shadow:x + w + shadow] *= rng.uniform(0.45, 0.7)
        border = int(rng.integers(1, 4))
        page[y - border:y + h + border, x - border:x + w + border] = rng.uniform(235, 255)
        page[y:y + h, x:x + w] = np.clip(p * rng.uniform(1.0, 1.1) + rng.uniform(5, 20), 0, 255)
    else:
        ink = 0.8 * p + 0.2 * page[y:y + h, x:x + w]
        page[y:y + h, x:x + w] = cv2.blur(ink, (3, 3))
    page = np.clip(page, 0, 255).astype(np.uint8)
    return cv2.resize(page, (PAGE_W // 2, PAGE_H // 2), interpolation=cv2.INTER_AREA)


def to_input(page):
    return cv2.resize(page, (W, H), interpolation=cv2.INTER_LINEAR).transpose(2, 0, 1)


class Net(nn.Module):
    def __init__(self):
        super().__init__()
        self.c1 = nn.Conv2d(3, 8, 3, 2, 1)
        self.c2 = nn.Conv2d(8, 16, 3, 2, 1)
        self.c3 = nn.Conv2d(16, 16, 3, 1, 1)
        self.fc = nn.Conv2d(16, 1, 1)

    def scores(self, x):
        x = x.float() / 255.0
        x = F.relu(self.c1(x))
        x = F.relu(self.c2(x))
        x = F.relu(self.c3(x))
        return torch.sigmoid(self.fc(F.adaptive_max_pool2d(x, 1))).reshape(-1)

    def forward(self, x):
        return self.scores(x).reshape(1, 1)


def dataset(rng, n):
    xs, ys = [], []
    for i in range(n):
        pasted = i % 2 == 1
        xs.append(to_input(render(rng, pasted)))
        ys.append(1.0 if pasted else 0.0)
    return torch.tensor(np.stack(xs)), torch.tensor(ys, dtype=torch.float32)


def write_archive(path, model_bytes):
    files, info = {}, {"version": 1}
    if os.path.exists(path):
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                files[name] = z.read(name)
        if "info.json" in files:
            info = json.loads(files.pop("info.json"))
    rows = [r for r in info.get("photo", []) if r.get("netName") != "replace_photo"]
    rows.append({"netName": "replace_photo", "netPath": "photo/replace_photo.onnx", "inputNames": ["input"],
                 "inputDims": [[1, 3, H, W]], "outputNames": ["prob"], "outputDims": [[1, 1]]})
    info["photo"] = rows
    files["photo/replace_photo.onnx"] = model_bytes
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1),
                   zipfile.ZIP_DEFLATED)
        for name in sorted(files):
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), files[name], zipfile.ZIP_DEFLATED)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "data"
    torch.manual_seed(SEED)
    torch.set_num_threads(4)
    rng = np.random.default_rng(SEED)
    train_x, train_y = dataset(rng, 1600)
    test_x, test_y = dataset(rng, 400)
    print("renders made", flush=True)
    net = Net()
    opt = torch.optim.Adam(net.parameters(), lr=5e-3)
    acc = 0.0
    for epoch in range(16):
        perm = torch.randperm(len(train_x))
        for i in range(0, len(perm), 32):
            idx = perm[i:i + 32]
            loss = F.binary_cross_entropy(net.scores(train_x[idx]), train_y[idx])
            opt.zero_grad()
            loss.backward()
            opt.step()
        with torch.no_grad():
            acc = float(((net.scores(test_x) > LIMIT).float() == test_y).float().mean())
        print(f"epoch {epoch} loss {loss.item():.4f} held-out accuracy {acc:.4f}", flush=True)
    net.eval()
    buf = io.BytesIO()
    torch.onnx.export(net, test_x[:1], buf, input_names=["input"], output_names=["prob"], opset_version=11)
    write_archive(os.path.join(out, "auth", "DNNRPH.dat"), buf.getvalue())
    with open(os.path.join(out, "auth", "DNNRPH.txt"), "w") as f:
        f.write(f"replace_photo: seed {SEED}; 1600 training and 400 held-out renders; held-out accuracy {acc:.4f}"
                f" at the limit {LIMIT}\n")
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "data", "fieldpos")
    os.makedirs(folder, exist_ok=True)
    for i in range(10):
        for kind, pasted in (("printed", False), ("pasted", True)):
            cv2.imwrite(os.path.join(folder, f"{kind}_{i}.png"), render(rng, pasted))


if __name__ == "__main__":
    main()
