#!/usr/bin/python3
"""Trains the small MRZ-line recogniser of the text recognition engine and
packs it for the engine's network loader.

A convolution-only CTC network (no recurrent layers, so OpenCV's DNN runs it
at any line width): input "input" uint8 {1, 1, 32, W} (channels, rows,
columns; dark ink on light paper), output "logits" float {1, 1, W/4, 39}: one
frame per 4 columns, classes "0".."9", "A".."Z", "<", space, then the blank.

Lines are rendered here from Debian's fonts-ocr-b and fonts-dejavu faces
(random MRZ lines with valid check digits from scripts/ocrb_render.py and
random strings of the charset), scaled to 32 rows and padded with 8 columns of
background on each side, the width rounded up to a multiple of 4.

Writes:
  OUT/MrzLine.dat                  zip: "MrzLineRecognizer/info.json" (model
                                   entry, tensors, "inputNames"/"inputDims"/
                                   "outputNames"/"outputDims", alphabet,
                                   training record) and the ONNX graph
                                   (opset 12)
  OUT/MrzLine.training.json        the training record alone
  LINES/*.png, LINES/lines.json    the lines of the five ICAO specimens
                                   rendered clean in OCR-B, with their texts

Run (CPU, a few minutes; never in CI):
  /usr/bin/python3 scripts/textnet/train_mrz_lines.py --out data --lines tests/data/nn/ocr/mrz

The second configuration (--config text, textnet_train.py and textlines.py)
trains the field-text line recogniser of "DNNOCR.dat": Latin (with the
Latin-1 and Latin Extended-A letters of Europe's languages), Cyrillic,
digits and .,-/:'()No. rendered in DejaVu faces as page-like field images,
cut and padded as the engine's image normaliser does, float input
{1, 1, 32, W}, logits {1, 1, W/4, 324} with the blank last. A package of
the smaller charset the new one begins with (139 classes) is trained
further with its classifier grown: each new letter starts from the letter
it is drawn from. Writes into
OUT/DNNOCR.dat (zip: "info.json" with the "TextRecognizer" list, the ONNX
graph, the charset file and "training.json" with the held-out figures and the
logits of three recorded lines; an existing package keeps its other networks)
and OUT/DNNOCR.training.json; the exported graph is checked in OpenCV's DNN
against the recorded logits. Ten minutes to half an hour on 4 threads:
  /usr/bin/python3 scripts/textnet/train_mrz_lines.py --config text --out data
"""
import argparse
import io
import json
import os
import random
import sys
import time
import zipfile

import numpy as np
import torch
from PIL import Image, ImageDraw, ImageFilter, ImageFont
from torch import nn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import ocrb_render  # noqa: E402

CHARSET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ< "
CLASSES = len(CHARSET) + 1  # the blank last
HEIGHT = 32
PAD = 8
FONTS = {
    "ocrb": "/usr/share/fonts/opentype/ocr-b/OCRB.otf",
    "ocrb-l": "/usr/share/fonts/opentype/ocr-b/OCRBL.otf",
    "dejavu-mono": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "dejavu-mono-bold": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
}


def render(text, font_path, size, rng=None):
    """A line of text scaled to HEIGHT rows and padded: uint8, top row first."""
    font = ImageFont.truetype(font_path, size)
    left, top, right, bottom = font.getbbox(text)
    # The box of the full ascent/descent of the charset keeps every line's
    # letters at the same height whatever its characters.
    _, ref_top, _, ref_bottom = font.getbbox("0AQ<")
    w = right - left + 4
    h = ref_bottom - ref_top + 4
    ink, paper = (0, 255) if rng is None else (rng.randint(0, 70), rng.randint(180, 255))
    canvas = Image.new("L", (w, h), paper)
    ImageDraw.Draw(canvas).text((2 - left, 2 - ref_top), text, font=font, fill=ink)
    if rng is not None and rng.random() < 0.3:
        canvas = canvas.filter(ImageFilter.GaussianBlur(rng.uniform(0.2, 0.9)))
    scale = HEIGHT / h
    width = max(1, int(round(w * scale * (1.0 if rng is None else rng.uniform(0.9, 1.1)))))
    line = canvas.resize((width, HEIGHT), Image.BILINEAR)
    total = (width + 2 * PAD + 3) // 4 * 4
    out = Image.new("L", (total, HEIGHT), paper)
    out.paste(line, (PAD, 0))
    a = np.asarray(out, dtype=np.float32)
    if rng is not None and rng.random() < 0.5:
        a = a + np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, rng.uniform(2, 10), a.shape)
    return np.clip(a, 0, 255).astype(np.uint8)


def random_text(rng, nrng):
    kind = rng.random()
    if kind < 0.6:
        lines = ocrb_render.random_mrz(rng.choice(["td1", "td2", "td3"]), nrng)
        return rng.choice(lines)
    n = rng.randint(3, 44)
    return "".join(rng.choice(CHARSET) for _ in range(n)).strip() or "A"


class Net(nn.Module):
    """Convolutions over a line 32 rows high down to one row, a frame every
    4 columns; `widths` the channels of its five stages (the MRZ line
    network of the engine is this one, wider)."""
    def __init__(self, classes=CLASSES, widths=(16, 32, 48, 64, 96)):
        super().__init__()

        def block(i, o, pool=None, kernel=3):
            layers = [nn.Conv2d(i, o, kernel, padding=kernel // 2), nn.BatchNorm2d(o), nn.ReLU()]
            return layers + ([nn.MaxPool2d(pool)] if pool else [])

        a, b, c, d, e = widths
        self.body = nn.Sequential(
            *block(1, a, (2, 2)), *block(a, b, (2, 2)),
            *block(b, c), *block(c, c, (2, 1)),
            *block(c, d), *block(d, d, (2, 1)),
            nn.Conv2d(d, e, (2, 1)), nn.BatchNorm2d(e), nn.ReLU(),
            nn.Conv2d(e, e, (1, 5), padding=(0, 2)), nn.BatchNorm2d(e), nn.ReLU(),
            nn.Conv2d(e, classes, 1))

    def forward(self, x):
        x = x if x.dtype == torch.float32 else x.float()  # no cast in a graph of float input
        y = self.body(x / 255.0)  # N, K, 1, T
        return y.permute(0, 2, 3, 1)      # N, 1, T, K


def batch(samples):
    width = max(s[0].shape[1] for s in samples)
    images = np.zeros((len(samples), 1, HEIGHT, width), dtype=np.uint8)
    for k, (img, _) in enumerate(samples):
        images[k, 0, :, :img.shape[1]] = img
        images[k, 0, :, img.shape[1]:] = img[:, -1:]  # background continues
    targets = [torch.tensor([CHARSET.index(c) for c in t], dtype=torch.long) for _, t in samples]
    return torch.from_numpy(images), targets


def ctc_step(net, ctc, optimiser, images, targets):
    """One training step of a line network under the CTC loss (`targets`
    the class tensors of the lines); returns the loss."""
    log_probs = net(images)[:, 0].log_softmax(-1).permute(1, 0, 2)  # T, N, K
    frames = torch.full((len(targets),), log_probs.shape[0], dtype=torch.long)
    lengths = torch.tensor([len(t) for t in targets], dtype=torch.long)
    loss = ctc(log_probs, torch.cat(targets), frames, lengths)
    optimiser.zero_grad()
    loss.backward()
    optimiser.step()
    return loss


def ctc_greedy(logits, charset):
    """Best path decoding: repeats merged, the blank (the last class) dropped."""
    out, prev = [], -1
    for b in logits.argmax(-1).tolist():
        if b != prev and b < len(charset):
            out.append(charset[b])
        prev = b
    return "".join(out)


def greedy(logits):
    return ctc_greedy(logits, CHARSET)


def make_samples(rng, nrng, count, fonts):
    out = []
    for _ in range(count):
        text = random_text(rng, nrng)
        font = rng.choice(fonts)
        out.append((render(text, FONTS[font], rng.randint(22, 40), rng), text))
    return out


def evaluate(net, samples, decode=None):
    """Character accuracy and exact-line share; `decode` turns one line's
    outputs into text (the MRZ alphabet's best path by default)."""
    decode = decode or greedy
    net.eval()
    chars = errors = lines_ok = 0
    with torch.no_grad():
        for img, text in samples:
            got = decode(net(torch.from_numpy(img[None, None]))[0, 0])
            lines_ok += got == text
            chars += len(text)
            errors += levenshtein(got, text)
    net.train()
    return 1.0 - errors / max(chars, 1), lines_ok / max(len(samples), 1)


def levenshtein(a, b):
    d = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, d[0] = d[0], i
        for j, cb in enumerate(b, 1):
            prev, d[j] = d[j], min(d[j] + 1, d[j - 1] + 1, prev + (ca != cb))
    return d[len(b)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default="data")
    parser.add_argument("--lines", default="tests/data/nn/ocr/mrz")
    parser.add_argument("--steps", type=int, default=1400)
    parser.add_argument("--batch", type=int, default=16)
    parser.add_argument("--seed", type=int, default=9303)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--config", choices=["mrz", "text"], default="mrz")
    parser.add_argument("--checkpoint", default="", help="text: weights saved every 200 steps")
    parser.add_argument("--rerecord", default="", help="text: rewrite a package's recorded logits from its graph")
    parser.add_argument("--start", default="", help="text: train further the text-line network of this package")
    parser.add_argument("--held-out-seed", type=int, default=None, help="text: seed of the held-out lines")
    args = parser.parse_args()
    if args.config == "text" and args.rerecord:
        import textnet_train
        textnet_train.rerecord(args.rerecord)
        return
    if args.config == "text":
        import textnet_train
        if "--steps" not in sys.argv:
            args.steps = 3600
        if "--seed" not in sys.argv:
            args.seed = 1049
        textnet_train.run(args)
        return

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = random.Random(args.seed)
    nrng = np.random.default_rng(args.seed)
    fonts = list(FONTS)

    net = Net()
    optimiser = torch.optim.Adam(net.parameters(), lr=2e-3)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=3e-3, total_steps=args.steps)
    ctc = nn.CTCLoss(blank=CLASSES - 1, zero_infinity=True)
    held_rng, held_nrng = random.Random(args.seed + 1), np.random.default_rng(args.seed + 1)
    held_out = make_samples(held_rng, held_nrng, 300, fonts)
    start = time.time()
    for step in range(args.steps):
        images, targets = batch(make_samples(rng, nrng, args.batch, fonts))
        loss = ctc_step(net, ctc, optimiser, images, targets)
        schedule.step()
        if step % 100 == 0 or step == args.steps - 1:
            print(f"step {step} loss {loss.item():.4f} {time.time() - start:.0f} s", flush=True)
    minutes = (time.time() - start) / 60
    net.eval()
    char_acc, line_acc = evaluate(net, held_out)

    # The specimen lines, clean OCR-B: never trained on (random lines only).
    os.makedirs(args.lines, exist_ok=True)
    specimens = ocrb_render.icao_specimens()
    specimens["mrva"] = ["V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                         "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"]
    specimens["mrvb"] = ["V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<", "L8988901C4XXX4009078F9612109<<<<<<<<"]
    truth, specimen_ok = {}, 0
    with torch.no_grad():
        for layout in sorted(specimens):
            for k, text in enumerate(specimens[layout]):
                img = render(text, FONTS["ocrb"], 32)
                name = f"{layout}_{k + 1}.png"
                Image.fromarray(img).save(os.path.join(args.lines, name))
                truth[name] = text
                specimen_ok += greedy(net(torch.from_numpy(img[None, None]))[0, 0]) == text
    with open(os.path.join(args.lines, "lines.json"), "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)

    record = {"seed": args.seed, "steps": args.steps, "batch": args.batch, "threads": args.threads,
              "minutes": round(minutes, 1), "fonts": fonts, "torch": torch.__version__,
              "heldOutLines": len(held_out), "heldOutCharAccuracy": round(char_acc, 4),
              "heldOutLineAccuracy": round(line_acc, 4),
              "specimenLinesExact": f"{specimen_ok}/{len(truth)}"}
    print(json.dumps(record), flush=True)

    example = torch.from_numpy(render("P<UTOERIKSSON<<ANNA", FONTS["ocrb"], 32)[None, None])
    buffer = io.BytesIO()
    torch.onnx.export(net, example, buffer, opset_version=12, input_names=["input"], output_names=["logits"],
                      do_constant_folding=True)
    folder, name = "MrzLineRecognizer", "mrzLine"
    info = {"name": name, "model": f"{folder}/{name}.onnx", "inputs": ["input"], "outputs": ["logits"],
            "type": "TextRecognizer", "version": [1, 0],
            "inputNames": ["input"], "inputDims": [[1, 1, HEIGHT, int(example.shape[3])]],
            "outputNames": ["logits"], "outputDims": [[1, 1, CLASSES]],
            "alphabet": [ord(c) for c in CHARSET], "training": record}
    os.makedirs(args.out, exist_ok=True)
    with zipfile.ZipFile(os.path.join(args.out, "MrzLine.dat"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(f"{folder}/info.json", json.dumps(info, indent=1))
        z.writestr(f"{folder}/{name}.onnx", buffer.getvalue())
    with open(os.path.join(args.out, "MrzLine.training.json"), "w") as f:
        json.dump(record, f, indent=1)


if __name__ == "__main__":
    main()
