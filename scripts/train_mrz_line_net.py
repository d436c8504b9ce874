#!/usr/bin/python3
"""Trains the MRZ line network of "MRZLineNet.dat" on the areas the MRZ
detector finds on photographed pages.

The detector reads an area by the network only when neither the forests nor
the fixed-pitch reader give a reading whose check digits verify (small,
blurred and glared characters whose blobs no longer separate), so the
network learns from exactly those areas: photographed pages are generated
with scripts/gen_mrz_pages.py (--photo, seeds of their own, never those of
the benchmark sets, and --random-names: names and state codes of random
capitals, so that the network learns the characters and no list of names
the benchmark pages share), the detector's areas are cut out of them at every
enlargement its readings use (build/bin/mrz_area_cutter), and each area of
the page's layout is cut into its lines as the engine does (lineStripOf in
src/mrz/LineNet.cpp: equal bands widened by 12 %, 32 rows, 8 columns of
border on each side, the width a multiple of 4).

The network is convolution-only, so OpenCV's DNN runs it at any line width:
input "line" float {1, 1, 32, W} (grey levels 0-255), output "logits" float
{1, 1, W/4, 38}, the classes "0".."9", "A".."Z", "<", then the CTC blank.

Writes OUT/MRZLineNet.dat (the ONNX graph) and OUT/MRZLineNet.training.json
(seeds, steps, time, the held-out figures and the logits of one held-out
line as OpenCV's DNN computes them from the exported graph).

Only the areas and the pages' truths are kept in --work (about 3 GB for
the 240 seeds); each seed's page images are dropped once its areas are cut.

Run (CPU, about 35 minutes on 14 threads; never in CI):
  /usr/bin/python3 scripts/train_mrz_line_net.py --build build --out data
"""
import argparse
import glob
import io
import json
import os
import random
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import cv2
import numpy as np
import torch
from torch import nn

CLASSES_TEXT = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ<"
CLASSES = len(CLASSES_TEXT) + 1  # the blank last
HEIGHT = 32
PAD = 8
STRIDE = 4
BAND_MARGIN = 0.12
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "textnet"))
from train_mrz_lines import Net, ctc_greedy, ctc_step  # noqa: E402


def line_strips(area, lines, rng=None):
    """The lines of an area as the engine cuts them; with `rng` the band
    margins and the width are jittered for training."""
    h_area, w_area = area.shape
    band = h_area / lines
    out = []
    for line in range(lines):
        m0 = m1 = BAND_MARGIN
        if rng is not None:
            m0 += rng.uniform(-0.08, 0.08)
            m1 += rng.uniform(-0.08, 0.08)
        top = max(0, int(round(line * band - m0 * band)))
        bottom = min(h_area, int(round((line + 1) * band + m1 * band)))
        strip = area[top:bottom]
        h = strip.shape[0]
        stretch = 1.0 if rng is None else rng.uniform(0.92, 1.08)
        width = max(STRIDE, int(round(w_area * HEIGHT / h * stretch)))
        scaled = cv2.resize(strip, (width, HEIGHT), interpolation=cv2.INTER_AREA if h > HEIGHT else cv2.INTER_LINEAR)
        total = (width + 2 * PAD + STRIDE - 1) // STRIDE * STRIDE
        out.append(cv2.copyMakeBorder(scaled, 0, 0, PAD, total - width - PAD, cv2.BORDER_REPLICATE))
    return out


def make_net():
    """The MRZ line trainer's network, wider: 38 classes."""
    return Net(CLASSES, (24, 48, 64, 96, 128))


def best_path(logits):
    return ctc_greedy(logits, CLASSES_TEXT)


def areas_of_seeds(cutter, forest, work, seeds, per_seed, jobs):
    """The detector's areas of each seed's photographed pages, with the
    lines printed on them. A seed's pages are generated, their areas cut,
    and the page images dropped (about 120 MB a seed), so that only the
    areas and the pages' truths stay in `work`; a seed already done is
    taken as it stands."""
    def one(seed):
        pages = os.path.join(work, "pages", f"s{seed}")
        areas = os.path.join(work, "areas", f"s{seed}")
        done = os.path.join(pages, "cut")
        if not os.path.exists(done):
            if len(glob.glob(pages + "/*.json")) < per_seed or not glob.glob(pages + "/*.bmp"):
                subprocess.run([sys.executable, os.path.join(HERE, "gen_mrz_pages.py"), pages, "--count", "0",
                                "--photo", str(per_seed), "--seed", str(seed), "--random-names"], check=True,
                               stdout=subprocess.DEVNULL)
            os.makedirs(areas, exist_ok=True)
            for truth in sorted(glob.glob(pages + "/*.json")):
                page = truth[:-5]
                subprocess.run([cutter, forest, page + ".bmp", os.path.join(areas, os.path.basename(page))],
                               check=True, stdout=subprocess.DEVNULL)
            for image in glob.glob(pages + "/*.bmp"):
                os.remove(image)
            open(done, "w").close()
        samples = []
        for truth in sorted(glob.glob(pages + "/*.json")):
            lines = json.load(open(truth))["lines"]
            prefix = os.path.join(areas, os.path.basename(truth[:-5]))
            for name in sorted(glob.glob(prefix + "_f*.png")):
                m = re.match(r".*_f(\d+)_(\d+)x(\d+)_\d+\.png$", name)
                if m and int(m.group(3)) == len(lines) and int(m.group(2)) == len(lines[0]):
                    samples.append((name, lines))
        return samples
    with ThreadPoolExecutor(jobs) as pool:
        return [s for seed in pool.map(one, seeds) for s in seed]


def batch(samples):
    width = max(s[0].shape[1] for s in samples)
    images = np.zeros((len(samples), 1, HEIGHT, width), dtype=np.float32)
    for k, (img, _) in enumerate(samples):
        images[k, 0, :, :img.shape[1]] = img
        images[k, 0, :, img.shape[1]:] = img[:, -1:]  # the border continues
    targets = [torch.tensor([CLASSES_TEXT.index(c) for c in t], dtype=torch.long) for _, t in samples]
    return torch.from_numpy(images), targets


def augment(img, rng):
    a = img.astype(np.float32)
    if rng.random() < 0.5:
        low, high = rng.uniform(0, 60), rng.uniform(190, 255)
        a = low + a * (high - low) / 255.0
    if rng.random() < 0.3:
        a = a + np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, rng.uniform(2, 8), a.shape)
    return np.clip(a, 0, 255)


def evaluate(net, samples):
    """Areas whose every line reads exactly, and the characters read right
    in lines of the right length."""
    areas = chars = right = 0
    with torch.no_grad():
        for name, lines in samples:
            area = cv2.imread(name, cv2.IMREAD_GRAYSCALE)
            got = [best_path(net(torch.from_numpy(s[None, None].astype(np.float32)))[0, 0])
                   for s in line_strips(area, len(lines))]
            areas += got == lines
            for g, t in zip(got, lines):
                chars += len(t)
                if len(g) == len(t):
                    right += sum(a == b for a, b in zip(g, t))
    return areas / max(len(samples), 1), right / max(chars, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="data")
    parser.add_argument("--work", default="/tmp/mrz_line_net")
    parser.add_argument("--seeds", type=int, default=240, help="page seeds 1001.. for training")
    parser.add_argument("--held-out-seeds", type=int, default=10, help="page seeds 2001.. held out")
    parser.add_argument("--pages-per-seed", type=int, default=40)
    parser.add_argument("--steps", type=int, default=12000)
    parser.add_argument("--batch", type=int, default=24)
    parser.add_argument("--seed", type=int, default=68)
    parser.add_argument("--threads", type=int, default=14)
    parser.add_argument("--jobs", type=int, default=15)
    args = parser.parse_args()

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    cutter = os.path.join(args.build, "bin", "mrz_area_cutter")
    forest = os.path.join(HERE, "..", "data", "MRZDetector.dat")

    start = time.time()
    train = areas_of_seeds(cutter, forest, args.work, range(1001, 1001 + args.seeds), args.pages_per_seed,
                           args.jobs)
    held_out = areas_of_seeds(cutter, forest, args.work, range(2001, 2001 + args.held_out_seeds),
                              args.pages_per_seed, args.jobs)
    print(f"{len(train)} areas to train on, {len(held_out)} held out, {time.time() - start:.0f} s", flush=True)
    areas = [(cv2.imread(name, cv2.IMREAD_GRAYSCALE), lines) for name, lines in train]

    rng = random.Random(args.seed)
    net = make_net()
    optimiser = torch.optim.Adam(net.parameters(), lr=2e-3)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=3e-3, total_steps=args.steps)
    ctc = nn.CTCLoss(blank=CLASSES - 1, zero_infinity=True)
    trained = time.time()
    for step in range(args.steps):
        samples = []
        while len(samples) < args.batch:
            area, lines = areas[rng.randrange(len(areas))]
            k = rng.randrange(len(lines))
            samples.append((augment(line_strips(area, len(lines), rng)[k], rng), lines[k]))
        images, targets = batch(samples)
        loss = ctc_step(net, ctc, optimiser, images, targets)
        schedule.step()
        if step % 100 == 0 or step == args.steps - 1:
            print(f"step {step} loss {loss.item():.4f} {time.time() - trained:.0f} s", flush=True)
    minutes = (time.time() - trained) / 60
    net.eval()
    area_exact, char_share = evaluate(net, held_out)

    # The graph as OpenCV's DNN runs it, checked against torch on one
    # held-out line.
    name, lines = held_out[0]
    strip = line_strips(cv2.imread(name, cv2.IMREAD_GRAYSCALE), len(lines))[0].astype(np.float32)
    example = torch.from_numpy(strip[None, None])
    buffer = io.BytesIO()
    torch.onnx.export(net, example, buffer, opset_version=12, input_names=["line"], output_names=["logits"],
                      do_constant_folding=True)
    graph = buffer.getvalue()
    dnn = cv2.dnn.readNetFromONNX(np.frombuffer(graph, dtype=np.uint8))
    dnn.setInput(strip[None, None])
    by_opencv = dnn.forward()
    with torch.no_grad():
        by_torch = net(example).numpy()
    gap = float(np.abs(by_opencv.reshape(by_torch.shape) - by_torch).max())
    if gap > 1e-3:
        raise SystemExit(f"OpenCV's DNN computes the graph otherwise (largest difference {gap})")

    record = {"seed": args.seed, "steps": args.steps, "batch": args.batch, "threads": args.threads,
              "trainingSeeds": [1001, 1000 + args.seeds], "heldOutSeeds": [2001, 2000 + args.held_out_seeds],
              "pagesPerSeed": args.pages_per_seed, "areas": len(train), "heldOutAreas": len(held_out),
              "minutes": round(minutes, 1), "torch": torch.__version__,
              "heldOutAreasExact": round(area_exact, 4), "heldOutCharacters": round(char_share, 4),
              "recordedLine": {"area": os.path.basename(name), "text": lines[0],
                               "bestPath": best_path(torch.from_numpy(by_opencv.reshape(by_torch.shape))[0, 0]),
                               "opencvTorchGap": gap}}
    print(json.dumps(record), flush=True)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "MRZLineNet.dat"), "wb") as f:
        f.write(graph)
    with open(os.path.join(args.out, "MRZLineNet.training.json"), "w") as f:
        json.dump(record, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
