#!/usr/bin/python3
"""Trains the Urdu text-line recogniser of the recognition engine (language
1056) and adds it to the engine's network package.

Lines: Urdu texts (the Urdu names of Unicode CLDR, unicode-cldr-core, a list
of common Urdu given names and family names, and synthetic words made of the
alphabet's letters) rendered with Debian's Noto faces (Nastaliq Urdu, Naskh
Arabic, Sans Arabic, shaped by libraqm) as page-like field images: tinted
paper, coloured ink, slight rotation, page resolutions of 24 to 64 rows per
line, blur, noise and JPEG. Each field image is cut as the engine's image
normaliser cuts an Urdu line (a twentieth of the width left and right and of
the height below the line box, scaled to the network's height keeping the
aspect, replicated columns on the right) and scaled to -1..1 in three
colour channels (blue, green, red).

The network is convolution-only (OpenCV's importer runs it at any width):
input "input" float {1, 3, 48, W}, output "logits" float {1, 1, W/4, K}: one
frame per 4 columns, class 0 the blank (the engine moves column 0 to the end
for this language before decoding), then the charset. The network reads the
line as it lies on the page, left to right: its text is in display order,
which the engine's bidirectional reordering turns back into reading order.

Writes OUT/urduLine.onnx, OUT/urduLine.training.json (the figures), the
recorded lines (torch logits of three clean lines, inputs on a 1/1024 grid)
and held-out field images OUT/heldout/line_NNNNN.png with lines.json; with
--package, adds the recogniser to that package (zip) without touching its
other entries.

  /usr/bin/python3 scripts/textnet/train_urdu_text.py --out /tmp/urdu-text \
      --package data/DNNOCR.dat --minutes 26 --threads 3

The training runs for a time budget, so its step count depends on the
machine's load; the record holds it, and --steps N reruns that many steps
with the schedule taken by step.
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
from train_mrz_lines import ctc_step, levenshtein

NOTO = "/usr/share/fonts/truetype/noto/"
CLDR = "/usr/share/unicode/cldr/common/main/ur.xml"
TRAIN_FACES = {"nastaliq": "NotoNastaliqUrdu-Regular.ttf", "naskh": "NotoNaskhArabic-Regular.ttf",
               "naskh-bold": "NotoNaskhArabic-Bold.ttf", "sans": "NotoSansArabic-Regular.ttf"}
# Never used in training: the unseen-face figures.
HELD_OUT_FACES = {"nastaliq-bold": "NotoNastaliqUrdu-Bold.ttf", "sans-bold": "NotoSansArabic-Bold.ttf"}
# The main letters of CLDR's Urdu exemplar set and the letters of written
# Urdu it keeps among the auxiliary ones (alef madda, alef hamza, waw hamza,
# yeh hamza, noon ghunna, heh goal hamza).
LETTERS = ("\u0621\u0627\u0628\u062a\u062b\u062c\u062d\u062e\u062f\u0630\u0631\u0632\u0633\u0634\u0635\u0636"
           "\u0637\u0638\u0639\u063a\u0641\u0642\u0644\u0645\u0646\u0648\u0679\u067e\u0686\u0688\u0691\u0698"
           "\u06a9\u06af\u06be\u06c1\u06cc\u06d2" "\u0622\u0623\u0624\u0626\u06ba\u06c2")
CHARSET = LETTERS + " "
CLASSES = len(CHARSET) + 1  # the blank first
HEIGHT = 48
STRIDE = 4
MIN_WIDTH = 64
ENGINE_WIDTH = 1280  # the engine pads every Urdu line to this width
NAME = "urduLine"
LCIDS = [1056]

# Common Urdu given names and family names.
NAMES = ("محمد علی احمد حسن حسین عمر عثمان بلال حمزہ زید عبداللہ عبدالرحمن فاطمہ عائشہ زینب مریم خدیجہ"
         " سارہ آمنہ ثنا صبا نور رابعہ حنا شازیہ نازیہ بشریٰ خان ملک چوہدری شیخ قریشی صدیقی بٹ اعوان"
         " راجپوت جٹ مرزا سید بیگ گل شاہ رضا اقبال جاوید پرویز نواز شریف ظفر اکرم اسلم ارشد طارق یوسف"
         " ابراہیم اسماعیل ذوالفقار غلام رسول نبی بخش دین پروین بیگم بی بی صغریٰ کلثوم زاہدہ").split()


def clean(text):
    """The text with its marks removed and the Arabic forms the engine turns
    into Urdu ones already turned; None when it holds other letters."""
    text = re.sub("[\u064b-\u065f\u0670\u200c-\u200f]", "", text)
    text = text.replace("\u0643", "\u06a9").replace("\u0647", "\u06c1").replace("\u064a", "\u06cc")
    text = text.replace("\u0649", "\u06cc").replace("\u06c3", "\u06c1")
    text = " ".join(text.split())
    return text if text and all(c in CHARSET for c in text) else None


def urdu_texts():
    values = re.findall(r">([^<>]+)<", open(CLDR, encoding="utf-8").read())
    out = {clean(v) for v in values}
    out.update(clean(n) for n in NAMES)
    return sorted(t for t in out if t and len(t) >= 2)


TEXTS = urdu_texts()
WORDS = sorted({w for t in TEXTS for w in t.split() if len(w) >= 2})


def random_text(rng, short=False):
    """A field-like Urdu text; `short`: one word (the first steps of the
    training, while the network learns to place letters at all)."""
    if short:
        return rng.choice(WORDS)[:14]
    k = rng.random()
    if k < 0.35:
        text = rng.choice(TEXTS)
    elif k < 0.8:
        text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(1, 4)))
    else:
        text = " ".join("".join(rng.choice(LETTERS) for _ in range(rng.randint(2, 6)))
                        for _ in range(rng.randint(1, 3)))
    text = text[:28].strip()
    return text or "پاکستان"


def display_order(text):
    """The order of the letters on the page, left to right (the texts are
    right-to-left letters and spaces only)."""
    return text[::-1]


_fonts = {}


def font(path, size):
    key = (path, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size, layout_engine=ImageFont.Layout.RAQM)
    return _fonts[key]


def render_field(text, face_path, rng, clean_render=False):
    """(BGR field image, ink box (x, y, w, h)) of one Urdu line."""
    size = 40 if clean_render else rng.randint(28, 56)
    f = font(face_path, size)
    left, top, right, bottom = f.getbbox(text)
    margin = size
    w, h = right - left + 2 * margin, bottom - top + 2 * margin
    if clean_render:
        paper, ink = (236, 236, 236), (20, 20, 20)
    else:
        base = rng.randint(170, 255)
        paper = tuple(min(255, max(0, base + rng.randint(-25, 10))) for _ in range(3))
        dark = rng.randint(0, 90)
        ink = tuple(min(255, max(0, dark + rng.randint(-10, 60))) for _ in range(3))
    canvas = Image.new("RGB", (w, h), paper)
    ImageDraw.Draw(canvas).text((margin - left, margin - top), text, font=f, fill=ink)
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).text((margin - left, margin - top), text, font=f, fill=255)
    ys, xs = np.nonzero(np.asarray(mask) > 64)
    x0, y0, x1, y1 = float(xs.min()), float(ys.min()), float(xs.max() + 1), float(ys.max() + 1)
    img = np.asarray(canvas, dtype=np.uint8)[..., ::-1].copy()
    if not clean_render:
        lh = y1 - y0
        # The box a detector gives: a few pixels off.
        jit = lambda: rng.uniform(-0.06, 0.06) * lh  # noqa: E731
        x0, x1, y0, y1 = x0 + jit(), x1 + jit(), y0 + jit(), y1 + jit()
        if rng.random() < 0.4:
            m = cv2.getRotationMatrix2D(((x0 + x1) / 2, (y0 + y1) / 2), rng.uniform(-1.2, 1.2), 1.0)
            img = cv2.warpAffine(img, m, (img.shape[1], img.shape[0]), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_REPLICATE)
        scale = rng.uniform(24, 64) / lh
        img = cv2.resize(img, None, fx=scale * rng.uniform(0.9, 1.1), fy=scale, interpolation=cv2.INTER_AREA)
        sx, sy = img.shape[1] / w, img.shape[0] / h
        x0, x1, y0, y1 = x0 * sx, x1 * sx, y0 * sy, y1 * sy
        if rng.random() < 0.3:
            img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.3, 0.8))
        if rng.random() < 0.4:
            noise = np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, rng.uniform(2, 8), img.shape)
            img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
        if rng.random() < 0.15:
            q = rng.randint(45, 85)
            img = cv2.imdecode(cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, q])[1], cv2.IMREAD_COLOR)
    rect = (int(round(x0)), int(round(y0)), max(1, int(round(x1 - x0))), max(1, int(round(y1 - y0))))
    return img, rect


def urdu_cut(img, rect):
    """The engine's Urdu cut of a line, scaled to HEIGHT rows (uint8 BGR)."""
    x, y, w, h = rect
    mh, mw = int(h * 0.05), int(w * 0.05)
    cx = max(0, x - mw)
    cw = img.shape[1] - cx - 1 if cx + w + 2 * mw > img.shape[1] else w + 2 * mw
    ch = h + mh if y + h + mh < img.shape[0] else img.shape[0] - y - 1
    x0, y0 = max(cx, 0), max(y, 0)
    x1, y1 = min(cx + cw, img.shape[1]), min(y + ch, img.shape[0])
    crop = img[y0:y1, x0:x1]
    width = int(round(HEIGHT * crop.shape[1] / crop.shape[0]))
    return cv2.resize(crop, (max(1, width), HEIGHT), interpolation=cv2.INTER_LINEAR)


def to_input(line, width):
    """-1..1 planar float of a cut line padded to `width` columns."""
    if line.shape[1] < width:
        line = cv2.copyMakeBorder(line, 0, 0, 0, width - line.shape[1], cv2.BORDER_REPLICATE)
    return ((line.astype(np.float32) / 255.0 - 0.5) * 2.0).transpose(2, 0, 1)


class UrduNet(nn.Module):
    """Convolutions over the 48 rows, the height collapsed to one row,
    convolutions along the line and a 1x1 classifier: raw logits
    N x 1 x T x K, one frame per 4 columns, the blank first."""

    def __init__(self):
        super().__init__()

        def block(i, o, pool=None, kernel=(3, 3)):
            pad = (kernel[0] // 2, kernel[1] // 2)
            layers = [nn.Conv2d(i, o, kernel, padding=pad), nn.BatchNorm2d(o), nn.ReLU()]
            return layers + ([nn.MaxPool2d(pool)] if pool else [])

        self.body = nn.Sequential(
            *block(3, 16, (2, 2)), *block(16, 32, (2, 2)), *block(32, 64, (2, 1)),
            *block(64, 96, (2, 1)), *block(96, 128, (3, 1)),
            *block(128, 160, kernel=(1, 5)), *block(160, 160, kernel=(1, 5)),
            nn.Conv2d(160, CLASSES, 1))

    def forward(self, x):
        y = self.body(x)              # N, K, 1, T
        return y.permute(0, 2, 3, 1)  # N, 1, T, K


def make_samples(rng, count, faces, short=False):
    out = []
    for _ in range(count):
        text = random_text(rng, short)
        face = sorted(faces)[rng.randrange(len(faces))]
        img, rect = render_field(text, NOTO + faces[face], rng)
        out.append((urdu_cut(img, rect), display_order(text), face))
    return out


def batch(samples, rng):
    width = max(s[0].shape[1] for s in samples) + rng.randint(0, 16)
    width = max(width, MIN_WIDTH)
    images = np.stack([to_input(s[0], width) for s in samples])
    targets = [torch.tensor([CHARSET.index(c) + 1 for c in s[1]], dtype=torch.long) for s in samples]
    return torch.from_numpy(images), targets


def greedy(logits):
    """Best path: repeats merged, the blank (class 0) dropped."""
    out, prev = [], -1
    for b in logits.argmax(-1).tolist():
        if b != prev and b > 0:
            out.append(CHARSET[b - 1])
        prev = b
    return "".join(out)


def evaluate(net, samples, width=None):
    """Character accuracy and exact share per face, each line read alone
    (padded to the engine's width when `width` is given)."""
    net.eval()
    per = {}
    with torch.no_grad():
        for line, text, face in samples:
            x = torch.from_numpy(to_input(line, max(width or 0, line.shape[1]))[None])
            got = greedy(net(x)[0, 0])
            e = per.setdefault(face, [0, 0, 0, 0])
            e[0] += len(text)
            e[1] += levenshtein(got, text)
            e[2] += got == text
            e[3] += 1
    net.train()
    return {face: {"lines": e[3], "charAccuracy": round(1.0 - e[1] / max(e[0], 1), 4),
                   "exact": round(e[2] / max(e[3], 1), 4)} for face, e in sorted(per.items())}


RECORDED_TEXTS = ["محمد علی خان", "اسلام آباد", "فاطمہ بیگم"]


PAGE_TEXTS = ["محمد علی خان", "فاطمہ بیگم", "اسلام آباد", "پاکستان", "غلام رسول", "لاہور"]


def write_page(out, face):
    """A light colour page with PAGE_TEXTS drawn right-aligned one below the
    other in one face: OUT/page_FACE.png and OUT/page_FACE.json ({"lines":
    [{"text", "box": [x, y, w, h]}]}, top-down page pixels)."""
    w, h = 1240, 900
    page = np.zeros((h, w, 3), np.float32) + np.float32([228, 236, 240])
    page += (np.linspace(0, 1, w, dtype=np.float32)[None, :, None] * 12.0)
    canvas = Image.fromarray(np.clip(page, 0, 255).astype(np.uint8)[..., ::-1].copy())
    draw = ImageDraw.Draw(canvas)
    f = font(NOTO + {**TRAIN_FACES, **HELD_OUT_FACES}[face], 54)
    lines, y = [], 60
    for text in PAGE_TEXTS:
        left, top, right, bottom = draw.textbbox((0, 0), text, font=f)
        x = w - 80 - (right - left)
        mask = Image.new("L", (w, h), 0)
        ImageDraw.Draw(mask).text((x - left, y - top), text, font=f, fill=255)
        ys, xs = np.nonzero(np.asarray(mask) > 64)
        draw.text((x - left, y - top), text, font=f, fill=(30, 30, 70))
        box = [int(xs.min()), int(ys.min()), int(xs.max() - xs.min() + 1), int(ys.max() - ys.min() + 1)]
        lines.append({"text": text, "box": box})
        y = box[1] + box[3] + 50
    img = np.asarray(canvas)[..., ::-1]
    os.makedirs(out, exist_ok=True)
    cv2.imwrite(os.path.join(out, f"page_{face}.png"), img)
    with open(os.path.join(out, f"page_{face}.json"), "w") as fp:
        json.dump({"face": face, "lines": lines}, fp, ensure_ascii=False, indent=1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--package", default="")
    ap.add_argument("--seed", type=int, default=1056)
    ap.add_argument("--minutes", type=float, default=26.0)
    ap.add_argument("--steps", type=int, default=0,
                    help="train this many steps, the schedule by step (a rerun independent of the machine's speed)")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--package-only", action="store_true",
                    help="add the graph and record already in OUT to the package, without training")
    ap.add_argument("--page", default="", help="write the test pages (one per face) to this folder and stop")
    args = ap.parse_args()
    if args.page:
        for face in ("nastaliq", "naskh"):
            write_page(args.page, face)
        return
    if args.package_only:
        with open(os.path.join(args.out, f"{NAME}.onnx"), "rb") as f:
            model = f.read()
        with open(os.path.join(args.out, f"{NAME}.training.json")) as f:
            record = json.load(f)
        with open(os.path.join(args.out, "recorded.json")) as f:
            recorded = json.load(f)
        add_to_package(args.package, model, record, recorded)
        return
    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    net = UrduNet()
    weights = sum(p.numel() for p in net.parameters())
    print(f"{weights} weights, {len(TEXTS)} texts, {len(WORDS)} words", flush=True)
    optimiser = torch.optim.Adam(net.parameters(), lr=1e-3)
    ctc = nn.CTCLoss(blank=0, zero_infinity=True)
    budget = args.minutes * 60
    watch = make_samples(random.Random(args.seed + 3), 24, {"naskh": TRAIN_FACES["naskh"],
                                                            "nastaliq": TRAIN_FACES["nastaliq"]})
    start, step = time.time(), 0
    while (step < args.steps) if args.steps else (time.time() - start < budget):
        # Warm-up, then a cosine decay over the time budget (or the steps).
        frac = step / args.steps if args.steps else (time.time() - start) / budget
        lr = 1e-3 * min(1.0, (step + 1) / 50) * (0.05 + 0.95 * 0.5 * (1 + math.cos(math.pi * frac)))
        for g in optimiser.param_groups:
            g["lr"] = lr
        images, targets = batch(make_samples(rng, args.batch, TRAIN_FACES, short=frac < 0.2), rng)
        loss = ctc_step(net, ctc, optimiser, images, targets)
        step += 1
        if step % 50 == 0:
            print(f"step {step} loss {loss.item():.4f} lr {lr:.5f} {(time.time() - start) / 60:.1f} min", flush=True)
        if step % 200 == 0:
            print("  watch", json.dumps(evaluate(net, watch), ensure_ascii=False), flush=True)
    minutes = (time.time() - start) / 60
    net.eval()
    held_rng = random.Random(args.seed + 1)
    seen = make_samples(held_rng, 240, TRAIN_FACES)
    unseen = make_samples(held_rng, 120, HELD_OUT_FACES)
    figures = evaluate(net, seen + unseen)
    figures_engine = evaluate(net, seen[:80] + unseen[:40], width=ENGINE_WIDTH)
    net.eval()

    recorded = []
    with torch.no_grad():
        for text in RECORDED_TEXTS:
            img, rect = render_field(text, NOTO + TRAIN_FACES["naskh"], None, clean_render=True)
            line = urdu_cut(img, rect)
            x = np.round(to_input(line, line.shape[1]) * 1024.0) / 1024.0
            x = x.astype(np.float32)
            out = net(torch.from_numpy(x[None]))[0, 0].numpy()
            recorded.append({"text": text, "rows": HEIGHT, "cols": int(x.shape[2]),
                             "input1024": np.round(x * 1024).astype(int).tolist(),
                             "logits": [[float(f"{v:.6g}") for v in row] for row in out],
                             "read": greedy(torch.from_numpy(out))})

    record = {"seed": args.seed, "steps": step, "batch": args.batch, "threads": args.threads,
              "minutes": round(minutes, 1), "weights": weights, "torch": torch.__version__,
              "faces": sorted(TRAIN_FACES), "heldOutFaces": sorted(HELD_OUT_FACES), "input": [3, HEIGHT],
              "frameColumns": STRIDE, "heldOut": figures, "heldOutAtEngineWidth": figures_engine}
    print(json.dumps(record, ensure_ascii=False), flush=True)

    example = torch.zeros((1, 3, HEIGHT, 256), dtype=torch.float32)
    buffer = io.BytesIO()
    torch.onnx.export(net, example, buffer, opset_version=12, input_names=["input"], output_names=["logits"],
                      do_constant_folding=True)
    model = buffer.getvalue()
    with open(os.path.join(args.out, f"{NAME}.onnx"), "wb") as f:
        f.write(model)
    with open(os.path.join(args.out, f"{NAME}.training.json"), "w") as f:
        json.dump(record, f, indent=1, ensure_ascii=False)
    with open(os.path.join(args.out, "recorded.json"), "w") as f:
        json.dump(recorded, f, ensure_ascii=False)

    # Held-out field images for the benchmark, with their texts and boxes.
    held_dir = os.path.join(args.out, "heldout")
    os.makedirs(held_dir, exist_ok=True)
    bench_rng = random.Random(args.seed + 2)
    truth = {}
    faces = sorted(HELD_OUT_FACES) + sorted(TRAIN_FACES)
    for i in range(120):
        face = faces[i % len(faces)]
        text = random_text(bench_rng)
        path = HELD_OUT_FACES.get(face) or TRAIN_FACES[face]
        img, rect = render_field(text, NOTO + path, bench_rng)
        name = "line_%05d.png" % i
        cv2.imwrite(os.path.join(held_dir, name), img)
        truth[name] = {"text": text, "rect": list(rect), "face": face, "seen": face in TRAIN_FACES}
    with open(os.path.join(held_dir, "lines.json"), "w") as f:
        json.dump(truth, f, ensure_ascii=False, indent=0)

    # OpenCV's importer must read the graph and agree with torch.
    cvnet = cv2.dnn.readNetFromONNX(model)
    for entry in recorded:
        x = np.array(entry["input1024"], np.float32)[None] / 1024.0
        for pad in (0, 40):
            xp = np.concatenate([x, np.repeat(x[..., -1:], pad, axis=3)], axis=3) if pad else x
            cvnet.setInput(xp)
            got = cvnet.forward().reshape(-1, CLASSES)
            want = np.array(entry["logits"], np.float32)
            print("opencv vs torch", entry["read"] == display_order(entry["text"]), got.shape,
                  float(np.abs(got[:want.shape[0]] - want).max()) if pad == 0 else "", flush=True)

    if args.package:
        add_to_package(args.package, model, record, recorded)


def add_to_package(package, model, record, recorded):
    """Adds (or replaces) the recogniser's entry, graph, charset and record in
    the package; its other entries are kept as they are."""
    entry = {"netName": NAME, "netPath": f"{NAME}.onnx", "charsetPath": f"{NAME}.charset", "lcids": LCIDS,
             "inputNames": ["input"], "inputDims": [1, 3, HEIGHT, MIN_WIDTH],
             "outputNames": ["logits"], "outputDims": [1, MIN_WIDTH // STRIDE, CLASSES]}
    with zipfile.ZipFile(package) as z:
        members = [(i, z.read(i.filename)) for i in z.infolist()]
    info = json.loads(dict((i.filename, d) for i, d in members)["info.json"])
    info["TextRecognizer"] = [e for e in info.get("TextRecognizer", []) if e.get("netName") != NAME] + [entry]
    charset = "\n".join(str(ord(c)) for c in CHARSET) + "\n"
    added = {"info.json": json.dumps(info, indent=1).encode(), f"{NAME}.onnx": model,
             f"{NAME}.charset": charset.encode(),
             f"{NAME}.training.json": json.dumps(dict(record, recordedLines=recorded), ensure_ascii=False).encode()}
    tl.rewrite_package(package, members, added)


if __name__ == "__main__":
    main()
