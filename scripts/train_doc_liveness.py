#!/usr/bin/python3
"""Trains the two document-liveness networks ("auth/DNN_docLiveness.dat",
group "DocLiveness": "DocumentLiveness" for the listed document types and
"DocLivenessWorld" for all others) on rendered pages, and packs them as the
network holder reads them.

Pages: 360 x 240 colour ID-card pages (tinted paper, a guilloche of sine
lines, a portrait block, printed text and a machine-readable-like line),
drawn at twice the size and brought down with area averaging. A printed
page ("live") gets a light colour cast, uneven lighting, camera noise, blur
and JPEG compression. A recapture ("not live") is the same kind of page
shown on a flat screen and photographed: the supersampled page is
multiplied by the screen's red-green-blue stripe mask (pitch 2.2 to 4.5
pixels, slightly turned), which the downsampling folds into moire; then the
screen's colour shift (a blue or cyan cast, raised black level, gamma,
stronger saturation), sometimes a glare spot, then the same camera
treatment as a printed page.

The networks read the page as the runtime hands it over: upright, in blue,
green, red order, uint8 height-width-channels {1, 96, 144, 3}. The listed
network's page is letterboxed into the input (border 64, 177, 0 as the
holder draws it), the world network's page resized to it. Both are
convolution-only: a Cast, a scale to 0..1, four convolution + batch-norm +
ReLU + max-pool stages, a global average pool and a 1 x 1 convolution. The
listed network ends in a sigmoid: one probability of "live" {1, 1, 1, 1};
the world network gives the scores {1, 2, 1, 1} (live, not live, softmax)
and takes the document type ID as a second input, int64 {1, 1, 1, 1},
through a Cast and a 1 x 1 convolution of zero weights added to the
scores: the ID is read and ignored.

Both networks learn from the same 2000 renders. Everything is seeded (numpy, torch). Held-out accuracy on 500 further
renders is printed and written beside the archive ("DNN_docLiveness.txt");
with --samples FOLDER a few further held-out renders are written there as
JPEG files ("live_NN.jpg", "screen_NN.jpg") for the tests and the bench.

Run: /usr/bin/python3 scripts/train_doc_liveness.py OUTPUT.dat [--samples FOLDER]
"""
import argparse
import io
import json
import os
import zipfile

import cv2
import numpy as np
import onnx
import torch
import torch.nn as nn

SEED = 106
PAGE_W, PAGE_H = 360, 240
NET_W, NET_H = 144, 96
BORDER = (64, 177, 0)  # blue, green, red
TRAIN, HELD_OUT = 2000, 500


def guilloche(rng, w, h):
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    field = np.zeros((h, w), np.float32)
    for _ in range(rng.integers(2, 5)):
        fx, fy = rng.uniform(0.005, 0.03, 2)
        amp = rng.uniform(10, 40)
        ph = rng.uniform(0, 2 * np.pi)
        period = rng.uniform(6, 18)
        field += np.cos(2 * np.pi * (yy + amp * np.sin(2 * np.pi * fx * xx + ph)) / period +
                        np.sin(2 * np.pi * fy * yy))
    return field / max(1e-6, np.abs(field).max())


def draw_page(rng):
    """A printed page at twice the output size, float 0..255, BGR."""
    w, h = PAGE_W * 2, PAGE_H * 2
    paper = np.array([rng.uniform(200, 245), rng.uniform(195, 245), rng.uniform(190, 245)], np.float32)
    page = np.ones((h, w, 3), np.float32) * paper
    tint = np.array(rng.uniform(-60, 10, 3), np.float32)
    page += guilloche(rng, w, h)[..., None] * tint * rng.uniform(0.3, 1.0)
    # Portrait block: a background, a head and shoulders.
    px, py = int(rng.uniform(0.03, 0.08) * w), int(rng.uniform(0.12, 0.25) * h)
    pw, ph = int(0.27 * w), int(0.55 * h)
    page[py:py + ph, px:px + pw] = np.array(rng.uniform(120, 230, 3), np.float32)
    skin = np.array([rng.uniform(60, 170), rng.uniform(90, 190), rng.uniform(130, 230)], np.float32)
    canvas = np.ascontiguousarray(page)
    cv2.ellipse(canvas, (px + pw // 2, py + int(0.4 * ph)), (int(0.25 * pw), int(0.3 * ph)), 0, 0, 360,
                tuple(float(v) for v in skin), -1)
    cloth = tuple(float(v) for v in rng.uniform(20, 160, 3))
    cv2.ellipse(canvas, (px + pw // 2, py + ph), (int(0.45 * pw), int(0.3 * ph)), 0, 180, 360, cloth, -1)
    hair = tuple(float(v) for v in rng.uniform(10, 90, 3))
    cv2.ellipse(canvas, (px + pw // 2, py + int(0.25 * ph)), (int(0.26 * pw), int(0.16 * ph)), 0, 180, 360,
                hair, -1)
    # Text: labels and fields beside the portrait, a code line at the bottom.
    ink = tuple(float(v) for v in rng.uniform(10, 90, 3))
    x0 = px + pw + int(0.04 * w)
    for k in range(int(rng.integers(4, 7))):
        y = py + int(k * 0.1 * h) + 12
        word = "".join(chr(int(c)) for c in rng.integers(65, 91, int(rng.integers(4, 12))))
        cv2.putText(canvas, word, (x0, y), cv2.FONT_HERSHEY_SIMPLEX, rng.uniform(0.5, 0.9), ink,
                    int(rng.integers(1, 3)), cv2.LINE_AA)
    code = "".join(chr(int(c)) if c < 91 else "<" for c in rng.integers(48, 95, 30))
    cv2.putText(canvas, code, (int(0.04 * w), int(0.93 * h)), cv2.FONT_HERSHEY_PLAIN, rng.uniform(1.6, 2.1),
                (30, 30, 30), 2, cv2.LINE_AA)
    return canvas


def screen_mask(rng, w, h):
    pitch = rng.uniform(2.2, 4.5)
    angle = np.deg2rad(rng.uniform(-6, 6))
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    u = xx * np.cos(angle) + yy * np.sin(angle)
    v = -xx * np.sin(angle) + yy * np.cos(angle)
    depth = rng.uniform(0.35, 0.8)
    mask = np.empty((h, w, 3), np.float32)
    rows = 1 - depth * 0.5 * (1 + np.cos(2 * np.pi * v / pitch)) * rng.uniform(0.2, 0.6)
    for c, offset in zip((2, 1, 0), (0.0, 1 / 3, 2 / 3)):  # red, green, blue stripes
        mask[..., c] = (1 - depth * 0.5 * (1 - np.cos(2 * np.pi * (u / (3 * pitch) - offset)))) * rows
    return mask


def screen_colours(rng, page):
    page = page / 255.0
    grey = page.mean(axis=2, keepdims=True)
    page = grey + (page - grey) * rng.uniform(1.1, 1.6)  # stronger saturation
    page = np.clip(page, 0, 1) ** rng.uniform(0.7, 1.2)
    cast = np.array([rng.uniform(1.0, 1.25), rng.uniform(0.95, 1.12), rng.uniform(0.8, 0.98)], np.float32)
    black = rng.uniform(0.03, 0.15)
    page = black + (1 - black) * page * cast
    if rng.random() < 0.4:
        h, w = page.shape[:2]
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
        r = rng.uniform(0.15, 0.4) * w
        page += rng.uniform(0.1, 0.35) * np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * r * r))[..., None]
    return page * 255.0


def camera(rng, page):
    """Lighting, a light cast, noise, blur and JPEG of an output-size page."""
    h, w = page.shape[:2]
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    gx, gy = rng.uniform(-0.25, 0.25, 2)
    light = 1 + gx * (xx / w - 0.5) + gy * (yy / h - 0.5)
    page = page * light[..., None] * rng.uniform(0.8, 1.1)
    page = page * np.array(rng.uniform(0.93, 1.07, 3), np.float32)
    sigma = rng.uniform(0, 0.9)
    if sigma > 0.3:
        page = cv2.GaussianBlur(page, (0, 0), sigma)
    page = page + rng.normal(0, rng.uniform(1.5, 6), page.shape)
    image = np.clip(page, 0, 255).astype(np.uint8)
    ok, jpeg = cv2.imencode(".jpg", image, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(75, 96))])
    return cv2.imdecode(jpeg, cv2.IMREAD_COLOR)


def render(rng, live):
    page = draw_page(rng)
    if not live:
        page = page * screen_mask(rng, page.shape[1], page.shape[0])
    small = cv2.resize(page, (PAGE_W, PAGE_H), interpolation=cv2.INTER_AREA)
    if not live:
        small = screen_colours(rng, small)
    return camera(rng, small)


def letterbox(image):
    """As the holder boxes the page: fitted, centred, border colour around."""
    h, w = image.shape[:2]
    scale = min(NET_H / h, NET_W / w)
    bw, bh = w * scale, h * scale
    left, top = (NET_W - bw) / 2, (NET_H - bh) / 2
    src = np.float32([[0, 0], [w, 0], [w, h], [0, h]])
    dst = np.float32([[left, top], [left + bw, top], [left + bw, top + bh], [left, top + bh]])
    m = cv2.getPerspectiveTransform(src, dst)
    return cv2.warpPerspective(image, m, (NET_W, NET_H), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                               borderValue=BORDER)


def resized(image):
    return cv2.resize(image, (NET_W, NET_H), interpolation=cv2.INTER_LINEAR)


def dataset(rng, count):
    """The pages as each network reads them, with their labels (1: live)."""
    labels = np.array([i % 2 for i in range(count)], np.int64)
    boxed, plain = [], []
    for label in labels:
        page = render(rng, bool(label))
        boxed.append(letterbox(page))
        plain.append(resized(page))
    y = torch.from_numpy(labels)
    return {letterbox: (torch.from_numpy(np.stack(boxed)), y), resized: (torch.from_numpy(np.stack(plain)), y)}


class Features(nn.Module):
    def __init__(self):
        super().__init__()
        layers, channels = [], 3
        for out in (12, 24, 32, 32):
            layers += [nn.Conv2d(channels, out, 3, padding=1), nn.BatchNorm2d(out), nn.ReLU(), nn.MaxPool2d(2)]
            channels = out
        self.body = nn.Sequential(*layers)
        self.pool = nn.AdaptiveAvgPool2d(1)

    def forward(self, x):
        return self.pool(self.body(x.float().permute(0, 3, 1, 2) / 255.0))


class Listed(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = Features()
        self.head = nn.Conv2d(32, 1, 1)

    def logits(self, x):
        return self.head(self.features(x)).flatten(1)[:, 0]

    def forward(self, x):
        return torch.sigmoid(self.head(self.features(x)))


class World(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = Features()
        self.head = nn.Conv2d(32, 2, 1)
        self.ident = nn.Conv2d(1, 2, 1, bias=False)
        nn.init.zeros_(self.ident.weight)
        self.ident.weight.requires_grad_(False)

    def logits(self, x):
        # Scores in the order live, not live; the labels count 1 as live.
        return self.head(self.features(x)).flatten(1).flip(1)

    def forward(self, x, doc_id):
        return torch.softmax(self.head(self.features(x)) + self.ident(doc_id.float()), dim=1)


def train(net, x, y, binary, epochs=14):
    opt = torch.optim.Adam([p for p in net.parameters() if p.requires_grad], lr=3e-3)
    sched = torch.optim.lr_scheduler.CosineAnnealingLR(opt, epochs)
    for _ in range(epochs):
        net.train()
        perm = torch.randperm(len(x))
        for i in range(0, len(perm), 64):
            b = perm[i:i + 64]
            batch = x[b]
            if torch.rand(1).item() < 0.5:  # mirrored pages are pages too
                batch = batch.flip(2)
            opt.zero_grad()
            out = net.logits(batch)
            if binary:
                loss = nn.functional.binary_cross_entropy_with_logits(out, y[b].float())
            else:
                loss = nn.functional.cross_entropy(out, y[b])
            loss.backward()
            opt.step()
        sched.step()
    net.eval()


def accuracy(net, x, y, binary):
    with torch.no_grad():
        out = net.logits(x)
        guess = (out > 0).long() if binary else out.argmax(1)
        return float((guess == y).float().mean())


def export(net, args, names):
    buffer = io.BytesIO()
    torch.onnx.export(net, args, buffer, input_names=names, output_names=["out"], opset_version=11)
    model = onnx.load_from_string(buffer.getvalue())
    onnx.checker.check_model(model)
    return model


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--samples")
    args = parser.parse_args()
    rng = np.random.default_rng(SEED)
    torch.manual_seed(SEED)
    torch.set_num_threads(4)
    report = []
    models = {}
    training, held_out = dataset(rng, TRAIN), dataset(rng, HELD_OUT)
    for name, net, prepare, binary in (("DocumentLiveness", Listed(), letterbox, True),
                                       ("DocLivenessWorld", World(), resized, False)):
        train_x, train_y = training[prepare]
        test_x, test_y = held_out[prepare]
        train(net, train_x, train_y, binary)
        acc = accuracy(net, test_x, test_y, binary)
        print(f"{name}: held-out accuracy {acc:.4f} on {len(test_y)} renders", flush=True)
        report.append(f"{name}: {TRAIN} training and {HELD_OUT} held-out renders; held-out accuracy {acc:.4f}")
        image = torch.zeros(1, NET_H, NET_W, 3, dtype=torch.uint8)
        if binary:
            models[name] = (export(net, (image,), ["input"]), ["input"], [[1, NET_H, NET_W, 3]])
        else:
            ident = torch.zeros(1, 1, 1, 1, dtype=torch.int64)
            models[name] = (export(net, (image, ident), ["image", "docId"]), ["image", "docId"],
                            [[1, NET_H, NET_W, 3], [1, 1, 1, 1]])
    # The archive also holds the screen-capture networks of the image-quality
    # module (scripts/quality/train_quality_networks.py): their entries and
    # files are kept as they stand.
    kept, info = {}, {}
    if os.path.exists(args.out):
        with zipfile.ZipFile(args.out) as z:
            kept = {n: z.read(n) for n in z.namelist()}
        info = json.loads(kept.pop("DocLiveness/info.json", b"{}") or b"{}")
    for name, (model, inputs, dims) in models.items():
        info[name] = {"model": f"DocLiveness/{name}.onnx", "inputs": inputs, "outputs": ["out"], "inputDims": dims}
        kept[f"DocLiveness/{name}.onnx"] = model.SerializeToString()
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    stamp = (2026, 1, 1, 0, 0, 0)
    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("DocLiveness/info.json", stamp), json.dumps(info, indent=1))
        for name in sorted(kept):
            z.writestr(zipfile.ZipInfo(name, stamp), kept[name])
    with open(os.path.splitext(args.out)[0] + ".txt", "w") as f:
        f.write(f"seed {SEED}\n" + "\n".join(report) + "\n")
    if args.samples:
        os.makedirs(args.samples, exist_ok=True)
        for k in range(16):
            live = k % 2 == 0
            image = render(rng, live)
            name = f"{'live' if live else 'screen'}_{k // 2:02d}.jpg"
            cv2.imwrite(os.path.join(args.samples, name), image, [cv2.IMWRITE_JPEG_QUALITY, 92])


if __name__ == "__main__":
    main()
