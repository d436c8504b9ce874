#!/usr/bin/python3
"""Trains the Urdu text-line detector of the recognition engine (detector
10560) and adds it to the engine's network package.

Pages: document-like backgrounds (tinted paper, gradients, guilloche curves,
rules, noise, blur) carrying Urdu lines rendered in Noto Nastaliq Urdu, with
texts taken from the Urdu names of Unicode CLDR (unicode-cldr-core) and
synthetic words made of their letters. The engine's page images lie bottom
up and it mirrors them before it runs the detector, so the network reads the
upright page, letterboxed into the network size exactly as the engine does
(black borders, bilinear warp).

The network is convolution-only. It reads the 8-bit image in height x width x
channels order and a float score threshold, and gives one row of six values
per cell of an 8-pixel grid: x1, y1, x2, y2 (network-input pixels), score and
class. A cell inside a text line predicts the line's top and bottom and the
line's left and right edges up to 24 pixels away, so that the boxes of
neighbouring cells overlap and unite into the line. The class is 1 (text)
where the score reaches the threshold and 5 (no class the engine asks for)
below it.

Writes OUT/urduLines.onnx, OUT/urduLines.training.json (figures), the
held-out test pages OUT/heldout/page_N.png with their torch outputs, and,
with --package, adds the detector to that network package (zip) without
touching its other entries.

  /usr/bin/python3 scripts/textnet/train_urdu_lines.py --out /tmp/urdu \
      --package data/DNNOCR.dat --minutes 12
"""
import argparse
import io
import json
import math
import os
import random
import re
import time
import zipfile

import cv2
import numpy as np
import torch
from PIL import Image, ImageDraw, ImageFont
from torch import nn

import textlines as tl

FONT = "/usr/share/fonts/truetype/noto/NotoNastaliqUrdu-Regular.ttf"
CLDR = "/usr/share/unicode/cldr/common/main/ur.xml"
NET_W, NET_H = 512, 384
STRIDE = 8
GRID_W, GRID_H = NET_W // STRIDE, NET_H // STRIDE
REACH_X = 24.0   # how far left/right of its centre a cell's box may reach
REACH_Y = 48.0   # how far up/down
NAME = "urduLines"
DETECTOR_ID = 10560


def urdu_texts():
    text = open(CLDR, encoding="utf-8").read()
    values = re.findall(r">([^<>]+)<", text)
    out = []
    for v in values:
        v = v.strip()
        if v and all(("\u0600" <= c <= "\u06ff") or c == " " for c in v) and len(v) >= 2:
            out.append(v)
    return sorted(set(out))


TEXTS = urdu_texts()
LETTERS = sorted({c for t in TEXTS for c in t if c != " "})


def random_line(rng):
    if rng.random() < 0.7:
        words = [rng.choice(TEXTS) for _ in range(rng.randint(1, 3))]
    else:
        words = ["".join(rng.choice(LETTERS) for _ in range(rng.randint(2, 6))) for _ in range(rng.randint(1, 4))]
    return " ".join(words)[:40].strip() or "پاکستان"


_fonts = {}


def font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT, size, layout_engine=ImageFont.Layout.RAQM)
    return _fonts[size]


def background(rng, w, h):
    base = np.array([rng.randint(200, 250), rng.randint(200, 250), rng.randint(195, 250)], np.float32)
    img = np.ones((h, w, 3), np.float32) * base
    gx = np.linspace(0, 1, w, dtype=np.float32)[None, :, None]
    gy = np.linspace(0, 1, h, dtype=np.float32)[:, None, None]
    img += (gx * rng.uniform(-25, 25) + gy * rng.uniform(-25, 25))
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    for _ in range(rng.randint(0, 3)):  # guilloche-like waves
        f1, f2, ph = rng.uniform(0.005, 0.05), rng.uniform(0.005, 0.05), rng.uniform(0, 6.3)
        wave = np.sin(xx * f1 + np.sin(yy * f2 + ph) * rng.uniform(1, 5))
        mask = (np.abs(wave) < rng.uniform(0.03, 0.12)).astype(np.float32)[..., None]
        colour = np.array([rng.randint(120, 230) for _ in range(3)], np.float32)
        img = img * (1 - mask * 0.6) + colour * mask * 0.6
    return img


def render_page(rng):
    """A page (BGR uint8) and its line boxes (x, y, w, h) in page pixels."""
    w = rng.randint(700, 1400)
    h = int(w * rng.uniform(0.55, 0.85))
    img = background(rng, w, h)
    canvas = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8)[..., ::-1].copy())
    draw = ImageDraw.Draw(canvas)
    boxes = []
    # Rules and frames: strokes that are no text.
    for _ in range(rng.randint(0, 4)):
        y = rng.randint(0, h - 1)
        draw.line([(rng.randint(0, w // 3), y), (rng.randint(2 * w // 3, w), y)],
                  fill=tuple(rng.randint(60, 180) for _ in range(3)), width=rng.randint(1, 3))
    if rng.random() < 0.4:  # a photo-like block
        x0, y0 = rng.randint(0, w // 4), rng.randint(0, h // 3)
        draw.rectangle([x0, y0, x0 + w // 5, y0 + h // 2], fill=tuple(rng.randint(80, 200) for _ in range(3)))
    size = rng.randint(max(18, h // 28), max(22, h // 13))
    y = rng.randint(5, max(6, h // 8))
    column = rng.random() < 0.5
    while y < h - size * 2:
        if rng.random() < 0.2:
            y += rng.randint(size // 2, size * 2)
            continue
        text = random_line(rng)
        s = max(14, int(size * rng.uniform(0.8, 1.2)))
        f = font(s)
        left, top, right, bottom = draw.textbbox((0, 0), text, font=f)
        tw, th = right - left, bottom - top
        if tw <= 0 or tw >= w - 10:
            y += s
            continue
        if column:
            x = w - 20 - tw - rng.randint(0, 30)  # right-aligned like a form column
        else:
            x = rng.randint(5, w - tw - 5)
        ink = tuple(rng.randint(0, 80) for _ in range(3))
        # The ink box from a separate mask: tighter than the layout box.
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).text((x - left, y - top), text, font=f, fill=255)
        m = np.array(mask)
        ys, xs = np.nonzero(m > 64)
        if len(xs) == 0:
            y += s
            continue
        draw.text((x - left, y - top), text, font=f, fill=ink)
        bx, by = int(xs.min()), int(ys.min())
        boxes.append((bx, by, int(xs.max()) - bx + 1, int(ys.max()) - by + 1))
        y = int(ys.max()) + rng.randint(max(3, s // 6), s)
    page = np.array(canvas)[..., ::-1].astype(np.float32)
    page += np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, rng.uniform(0, 8), page.shape)
    page = np.clip(page, 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        page = cv2.GaussianBlur(page, (3, 3), rng.uniform(0.3, 1.2))
    return page, boxes


def letterbox(w, h):
    """The engine's letterbox transform from a w x h image to the network
    size (no margins)."""
    r = max(w / NET_W, h / NET_H)
    sw, sh = NET_W * r, NET_H * r
    x0, y0 = (w - sw) / 2.0, (h - sh) / 2.0
    src = np.float32([[x0, y0], [x0 + sw, y0], [x0 + sw, y0 + sh], [x0, y0 + sh]])
    dst = np.float32([[0, 0], [NET_W, 0], [NET_W, NET_H], [0, NET_H]])
    return cv2.getPerspectiveTransform(src, dst)


def network_input(page, boxes):
    """Letterboxed network input of the upright page and the boxes (x1, y1,
    x2, y2) in network pixels."""
    h, w = page.shape[:2]
    t = letterbox(w, h)
    warped = cv2.warpPerspective(page, t, (NET_W, NET_H), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_CONSTANT, borderValue=0)
    out = []
    for (x, y, bw, bh) in boxes:
        pts = np.float32([[[x, y], [x + bw, y + bh]]])
        p = cv2.perspectiveTransform(pts, t)[0]
        out.append((float(p[0][0]), float(p[0][1]), float(p[1][0]), float(p[1][1])))
    return warped, out


def targets(boxes):
    """Per-cell score target (1, 0 or -1 to ignore) and box targets."""
    score = np.zeros((GRID_H, GRID_W), np.float32)
    reg = np.zeros((4, GRID_H, GRID_W), np.float32)
    cx = (np.arange(GRID_W) * STRIDE + STRIDE / 2.0)[None, :]
    cy = (np.arange(GRID_H) * STRIDE + STRIDE / 2.0)[:, None]
    for (x1, y1, x2, y2) in sorted(boxes, key=lambda b: -(b[2] - b[0]) * (b[3] - b[1])):
        inside = (cx >= x1) & (cx <= x2) & (cy >= y1) & (cy <= y2)
        hh = y2 - y1
        core = inside & (cy >= y1 + 0.3 * hh) & (cy <= y2 - 0.3 * hh) & (cx >= x1 + 2) & (cx <= x2 - 2)
        if not core.any():  # small lines: the cells nearest the centre
            core = inside & (np.abs(cy - (y1 + y2) / 2) <= STRIDE / 2 + 0.01)
        score[inside & (score == 0)] = -1
        score[core] = 1
        ii, jj = np.nonzero(core)
        for i, j in zip(ii, jj):
            c_x, c_y = j * STRIDE + STRIDE / 2.0, i * STRIDE + STRIDE / 2.0
            reg[0, i, j] = min(max(c_x - x1, 0), REACH_X) / REACH_X
            reg[1, i, j] = min(max(c_y - y1, 0), REACH_Y) / REACH_Y
            reg[2, i, j] = min(max(x2 - c_x, 0), REACH_X) / REACH_X
            reg[3, i, j] = min(max(y2 - c_y, 0), REACH_Y) / REACH_Y
    return score, reg


def block(i, o, stride=1, dilation=(1, 1)):
    return [nn.Conv2d(i, o, 3, stride=stride, padding=dilation, dilation=dilation), nn.BatchNorm2d(o), nn.ReLU()]


class Body(nn.Module):
    def __init__(self):
        super().__init__()
        self.features = nn.Sequential(
            *block(3, 16, 2), *block(16, 32, 2), *block(32, 48, 2),
            *block(48, 64), *block(64, 64, dilation=(1, 2)), *block(64, 64, dilation=(2, 4)),
            *block(64, 64, dilation=(4, 2)))
        self.score = nn.Conv2d(64, 1, 1)
        self.box = nn.Conv2d(64, 4, 1)

    def forward(self, x):  # x: N, 3, H, W in 0..1
        f = self.features(x)
        return self.score(f), self.box(f)


class Detector(nn.Module):
    """The exported graph: 8-bit HWC image and threshold in, rows of six out."""

    def __init__(self, body):
        super().__init__()
        self.body = body
        gx = (torch.arange(GRID_W, dtype=torch.float32) * STRIDE + STRIDE / 2.0).view(1, 1, 1, GRID_W)
        gy = (torch.arange(GRID_H, dtype=torch.float32) * STRIDE + STRIDE / 2.0).view(1, 1, GRID_H, 1)
        self.register_buffer("gx", gx.expand(1, 1, GRID_H, GRID_W).contiguous())
        self.register_buffer("gy", gy.expand(1, 1, GRID_H, GRID_W).contiguous())
        # One 1x1 convolution per coordinate keeps the graph free of slicing.
        self.sel = nn.ModuleList()
        for k in range(4):
            c = nn.Conv2d(4, 1, 1, bias=False)
            with torch.no_grad():
                c.weight.zero_()
                c.weight[0, k] = 1.0
            self.sel.append(c)

    def forward(self, image, threshold):
        x = image.float().permute(0, 3, 1, 2) * (1.0 / 255.0)
        s, b = self.body(x)
        score = torch.sigmoid(s)
        b = torch.sigmoid(b)
        x1 = self.gx - REACH_X * self.sel[0](b)
        y1 = self.gy - REACH_Y * self.sel[1](b)
        x2 = self.gx + REACH_X * self.sel[2](b)
        y2 = self.gy + REACH_Y * self.sel[3](b)
        # min(max(z, 0), 1) by two rectifiers (the importer's Clip takes no
        # bound inputs).
        # The threshold spread over the grid first: the importer does not
        # broadcast two inputs of the graph against each other.
        z = (nn.functional.interpolate(threshold, size=(GRID_H, GRID_W), mode="nearest") - score) * 1.0e6
        below = torch.relu(z) - torch.relu(z - 1.0)
        cls = 1.0 + 4.0 * below
        rows = torch.cat([x1, y1, x2, y2, score, cls], dim=1)  # N, 6, h, w
        return rows.permute(0, 2, 3, 1)                        # N, h, w, 6


def make_set(seed, count):
    rng = random.Random(seed)
    images, scores, regs, pages = [], [], [], []
    for _ in range(count):
        page, boxes = render_page(rng)
        img, nb = network_input(page, boxes)
        s, r = targets(nb)
        images.append(img)
        scores.append(s)
        regs.append(r)
        pages.append((page, boxes, nb))
    return np.stack(images), np.stack(scores), np.stack(regs), pages


# The engine's post-processing of the text rows: suppression of contained
# boxes, then merging of overlapping ones (see TextDetectors.cpp).
def area(r):
    return max(r[2], 0) * max(r[3], 0)


def inter(a, b):
    x1, y1 = max(a[0], b[0]), max(a[1], b[1])
    x2, y2 = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return (x1, y1, x2 - x1, y2 - y1) if x2 > x1 and y2 > y1 else (0, 0, 0, 0)


def union(a, b):
    x1, y1 = min(a[0], b[0]), min(a[1], b[1])
    x2, y2 = max(a[0] + a[2], b[0] + b[2]), max(a[1] + a[3], b[1] + b[3])
    return (x1, y1, x2 - x1, y2 - y1)


def postprocess(rows):
    boxes = [(r[0], r[1], r[2] - r[0], r[3] - r[1]) for r in rows if int(r[5]) == 1]
    boxes.sort(key=lambda b: -area(b))
    kept = []
    for p in boxes:
        if not any(area(union(p, q)) == area(q) or (area(p) > 0 and area(inter(p, q)) / area(p) > 0.9)
                   for q in kept):
            kept.append(p)
    i = 0
    while i < len(kept):
        j = i + 1
        while j < len(kept):
            a = area(inter(kept[i], kept[j]))
            if a > 0 and (a > 0.4 * area(kept[i]) or a > 0.4 * area(kept[j])):
                kept[i] = union(kept[i], kept[j])
                del kept[j]
            else:
                j += 1
        i += 1
    return kept


def iou(a, b):
    i = area(inter(a, b))
    u = area(a) + area(b) - i
    return i / u if u > 0 else 0.0


def line_figures(detections, truth):
    """Per line: the union of the detections whose centre lies in it (what
    the engine's line building does), its IoU with the line; detections
    whose centre lies in no line count as false."""
    ious, used = [], set()
    for (x1, y1, x2, y2) in truth:
        t = (x1, y1, x2 - x1, y2 - y1)
        mine = [k for k, d in enumerate(detections)
                if x1 <= d[0] + d[2] / 2 <= x2 and y1 <= d[1] + d[3] / 2 <= y2]
        used.update(mine)
        if not mine:
            ious.append(0.0)
            continue
        u = detections[mine[0]]
        for k in mine[1:]:
            u = union(u, detections[k])
        ious.append(iou(u, t))
    return ious, len(detections) - len(used)


def evaluate(detector, pages, threshold=0.5):
    ious, false_boxes, total = [], 0, 0
    with torch.no_grad():
        for page, boxes, nb in pages:
            img, _ = network_input(page, boxes)
            out = detector(torch.from_numpy(img[None]), torch.full((1, 1, 1, 1), threshold))[0].numpy()
            det = postprocess(out.reshape(-1, 6).tolist())
            i, f = line_figures(det, nb)
            ious += i
            false_boxes += f
            total += len(det)
    ious = np.array(ious)
    return {"lines": int(len(ious)), "meanIoU": round(float(ious.mean()), 4),
            "found05": round(float((ious >= 0.5).mean()), 4), "found07": round(float((ious >= 0.7).mean()), 4),
            "detections": total, "falseDetections": false_boxes}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--package", default="")
    ap.add_argument("--seed", type=int, default=1056)
    ap.add_argument("--pages", type=int, default=700)
    ap.add_argument("--minutes", type=float, default=12.0)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--batch", type=int, default=12)
    ap.add_argument("--package-only", action="store_true",
                    help="add the graph and record already in OUT to the package, without training")
    args = ap.parse_args()
    if args.package_only:
        with open(os.path.join(args.out, f"{NAME}.onnx"), "rb") as f:
            model = f.read()
        with open(os.path.join(args.out, f"{NAME}.training.json")) as f:
            record = json.load(f)
        add_to_package(args.package, model, record)
        return
    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    random.seed(args.seed)
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)

    t0 = time.time()
    images, scores, regs, _ = make_set(args.seed, args.pages)
    print(f"rendered {len(images)} pages in {time.time() - t0:.0f} s, {len(TEXTS)} texts", flush=True)
    body = Body()
    opt = torch.optim.Adam(body.parameters(), lr=2e-3)
    bce = nn.BCEWithLogitsLoss(reduction="none")
    rng = np.random.default_rng(args.seed)
    start, step = time.time(), 0
    while time.time() - start < args.minutes * 60:
        idx = rng.choice(len(images), args.batch, replace=False)
        x = torch.from_numpy(images[idx]).float().permute(0, 3, 1, 2) / 255.0
        if rng.random() < 0.5:  # grey pages too
            x = x.mean(dim=1, keepdim=True).expand(-1, 3, -1, -1)
        s_t = torch.from_numpy(scores[idx])[:, None]
        r_t = torch.from_numpy(regs[idx])
        s, b = body(x)
        valid = (s_t >= 0).float()
        pos = (s_t > 0).float()
        weight = valid * (1.0 + 2.0 * pos)
        loss_s = (bce(s, pos) * weight).sum() / weight.sum()
        loss_b = ((torch.sigmoid(b) - r_t).abs() * pos).sum() / (4 * pos.sum() + 1)
        loss = loss_s + 2.0 * loss_b
        opt.zero_grad()
        loss.backward()
        opt.step()
        step += 1
        if step == int(0.7 * step / max(time.time() - start, 1) * args.minutes * 60) or step % 50 == 0:
            print(f"step {step} loss {loss.item():.4f} ({loss_s.item():.4f} {loss_b.item():.4f}) "
                  f"{(time.time() - start) / 60:.1f} min", flush=True)
        if time.time() - start > 0.75 * args.minutes * 60:
            for g in opt.param_groups:
                g["lr"] = 4e-4
    minutes = (time.time() - start) / 60
    body.eval()
    detector = Detector(body).eval()

    _, _, _, held = make_set(args.seed + 7, 60)
    figures = evaluate(detector, held)
    weights = sum(p.numel() for p in body.parameters())
    record = {"seed": args.seed, "pages": args.pages, "steps": step, "batch": args.batch, "minutes": round(minutes, 1),
              "weights": weights, "torch": torch.__version__, "input": [NET_H, NET_W, 3], "threshold": 0.5,
              "heldOutPages": len(held), "heldOut": figures}
    print(json.dumps(record), flush=True)

    buffer = io.BytesIO()
    torch.onnx.export(detector, (torch.zeros((1, NET_H, NET_W, 3), dtype=torch.uint8), torch.full((1, 1, 1, 1), 0.3)),
                      buffer, opset_version=11, input_names=["image", "threshold"], output_names=["rows"],
                      do_constant_folding=True)
    model = buffer.getvalue()
    with open(os.path.join(args.out, f"{NAME}.onnx"), "wb") as f:
        f.write(model)
    with open(os.path.join(args.out, f"{NAME}.training.json"), "w") as f:
        json.dump(record, f, indent=1)

    # Held-out test pages with torch's outputs (threshold 0.5) and the lines.
    held_dir = os.path.join(args.out, "heldout")
    os.makedirs(held_dir, exist_ok=True)
    cases = []
    with torch.no_grad():
        for k, (page, boxes, nb) in enumerate(held[:3]):
            name = f"page_{k}.png"
            cv2.imwrite(os.path.join(held_dir, name), page)
            back = cv2.imread(os.path.join(held_dir, name), cv2.IMREAD_COLOR)
            img, _ = network_input(back, boxes)
            cv2.imwrite(os.path.join(held_dir, f"input_{k}.png"), img)
            out = detector(torch.from_numpy(img[None]), torch.full((1, 1, 1, 1), 0.5))[0].numpy().reshape(-1, 6)
            cases.append({"image": name, "input": f"input_{k}.png", "threshold": 0.5, "lines": [list(b) for b in boxes],
                          "rows": [[float(f"{v:.7g}") for v in r] for r in out.tolist()]})
    with open(os.path.join(held_dir, "outputs.json"), "w") as f:
        json.dump({"input": [NET_H, NET_W, 3], "cases": cases}, f)

    # OpenCV's importer must read the graph and agree with torch.
    net = cv2.dnn.readNetFromONNX(model)
    img, _ = network_input(cv2.imread(os.path.join(held_dir, "page_0.png")), held[0][1])
    net.setInput(img[None].astype(np.int32), "image")
    net.setInput(np.full((1, 1, 1, 1), 0.5, np.float32), "threshold")
    got = net.forward("rows").reshape(-1, 6)
    want = np.array(cases[0]["rows"], np.float32)
    print("opencv vs torch max difference", float(np.abs(got - want).max()), flush=True)

    if args.package:
        add_to_package(args.package, model, record)


def add_to_package(package, model, record):
    """Adds (or replaces) the detector's entry, graph and record in the
    package; its other entries are kept as they are."""
    entry = {"netName": NAME, "netPath": f"{NAME}.onnx", "lcids": [DETECTOR_ID],
             "inputNames": ["image", "threshold"], "inputDims": [[1, NET_H, NET_W, 3], [1, 1, 1, 1]],
             "inputImageSizeIndexes": {"h": 1, "w": 2, "c": 3},
             "outputNames": ["rows"], "outputDims": [[1, GRID_H, GRID_W, 6]]}
    with zipfile.ZipFile(package) as z:
        members = [(i, z.read(i.filename)) for i in z.infolist()]
    info = json.loads(dict((i.filename, d) for i, d in members)["info.json"])
    info["TextDetector"] = [e for e in info.get("TextDetector", []) if e.get("netName") != NAME] + [entry]
    added = {"info.json": json.dumps(info, indent=1).encode(), f"{NAME}.onnx": model,
             f"{NAME}.training.json": json.dumps(record).encode()}
    tl.rewrite_package(package, members, added)

if __name__ == "__main__":
    main()
