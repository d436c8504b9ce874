#!/usr/bin/python3
"""Trains the document-type network ("RecPass.dnn") on generated pages and
packs it for the library.

Classes: the seven Utopia specimen types of gen_descriptions.py (1001-1007)
and thirteen variants of their layouts with other headings (2001-2013), so
that the network step has twenty document types to rank. The network sees a
page the way the library prepares it: the upright page resized to 96 x 64
(bilinear), RGB (a grey page as three equal channels), standardised over all
its values ((v - mean) / max(std, 1 / sqrt(N))), planar. Its input is
1 x 3 x 64 x 96 floats, its output "prob" the twenty class probabilities
(softmax) in the order of "idVector" of info.json.

Usage:
  train_doctype_classifier.py [--out data/RecPass.dnn] [--pages tests/data/doctype/pages]
                              [--count 6000] [--epochs 16] [--seed 86] [--threads 2]

Seeded: the same arguments on the same machine give the same network. CPU
only (Debian's python3-torch), about eight minutes on two threads. The
shipped file was made with the defaults; it placed 186 of 200 held-out
augmented variations (ten per class) in their class. The outputs of the network on
the acceptance pages of --pages are recorded in "recpass_dnn_reference.json"
beside them, for the library's test of the shipped file. It tells the
generated families apart; nothing more is claimed.
"""
import argparse
import json
import os
import sys
import zipfile

import cv2
import numpy as np
import torch
import torch.nn as nn

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
import gen_descriptions  # noqa: E402

NET_W, NET_H = 96, 64
VARIANT_HEADINGS = ["ATLANTIS PASSPORT", "UTOPIA SERVICE PASSPORT", "UTOPIA DIPLOMATIC", "UTOPIA RESIDENCE CARD",
                    "UTOPIA DRIVING LICENCE", "UTOPIA CREW CARD", "UTOPIA TRANSIT VISA", "UTOPIA WORK PERMIT",
                    "UTOPIA REFUGEE TRAVEL", "UTOPIA EMERGENCY PASSPORT", "UTOPIA STUDENT VISA",
                    "UTOPIA SEAMAN BOOK", "UTOPIA ALIEN PASSPORT"]
VARIANT_LAYOUTS = ["td3", "td3", "td3", "td1", "td1", "td2", "mrva", "mrvb", "td3", "td3", "mrva", "td2", "td3"]


def classes():
    out = [(t[0], t[1], t[5]) for t in gen_descriptions.TYPES]
    for k, (heading, layout) in enumerate(zip(VARIANT_HEADINGS, VARIANT_LAYOUTS)):
        out.append((2001 + k, layout, heading))
    return out


def prepare(grey):
    """The library's preparation of an upright grey page."""
    small = cv2.resize(grey, (NET_W, NET_H), interpolation=cv2.INTER_LINEAR)
    rgb = np.repeat(small[None, :, :], 3, axis=0).astype(np.float32)
    std = max(float(rgb.std()), 1.0 / np.sqrt(rgb.size))
    return (rgb - float(rgb.mean())) / std


def augment(page, rng):
    h, w = page.shape
    angle = rng.uniform(-3, 3)
    scale = rng.uniform(0.94, 1.06)
    m = cv2.getRotationMatrix2D((w / 2, h / 2), angle, scale)
    m[:, 2] += rng.uniform(-0.03, 0.03, 2) * (w, h)
    out = cv2.warpAffine(page, m, (w, h), borderMode=cv2.BORDER_REPLICATE)
    out = out.astype(np.float32) * rng.uniform(0.8, 1.15) + rng.uniform(-25, 25)
    out += rng.normal(0, rng.uniform(0, 8), out.shape)
    out = np.clip(out, 0, 255).astype(np.uint8)
    if rng.random() < 0.5:
        ok, jpg = cv2.imencode(".jpg", out, [cv2.IMWRITE_JPEG_QUALITY, int(rng.integers(50, 95))])
        out = cv2.imdecode(jpg, cv2.IMREAD_GRAYSCALE)
    return out


class Net(nn.Module):
    def __init__(self, n):
        super().__init__()

        def block(i, o):
            return [nn.Conv2d(i, o, 3, padding=1), nn.BatchNorm2d(o), nn.ReLU(), nn.MaxPool2d(2)]
        self.features = nn.Sequential(*block(3, 16), *block(16, 32), *block(32, 48), *block(48, 64))
        # 64 x 4 x 6 after four poolings: one convolution over the whole map.
        self.head = nn.Conv2d(64, n, (NET_H // 16, NET_W // 16))

    def forward(self, x):
        return torch.softmax(self.head(self.features(x)), dim=1)

    def logits(self, x):
        return self.head(self.features(x)).flatten(1)


def pack(path, model_bytes, ids):
    info = {"name": "recpass", "model": "RecPass/recpass.onnx", "netPath": "RecPass/recpass.onnx",
            "inputs": ["image"], "outputs": ["prob"], "inputDims": [[1, 3, NET_H, NET_W]],
            # The holder's own positions name width 2 and height 3; this
            # network takes planar rows of NET_W values.
            "inputImageSizeIndexes": {"w": 3, "h": 2, "c": 1},
            "idVector": ids, "parameters": {}}
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in (("RecPass/info.json", json.dumps(info, indent=1)), ("RecPass/recpass.onnx", model_bytes)):
            entry = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            entry.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(entry, data)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--out", default="data/RecPass.dnn")
    ap.add_argument("--pages", default="tests/data/doctype/pages")
    ap.add_argument("--count", type=int, default=6000)
    ap.add_argument("--epochs", type=int, default=16)
    ap.add_argument("--seed", type=int, default=86)
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args(argv)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = np.random.default_rng(args.seed)

    kinds = classes()
    ids = [k[0] for k in kinds]
    pages = [gen_descriptions.page_of(layout, heading)[0] for _, layout, heading in kinds]
    x = np.zeros((args.count, 3, NET_H, NET_W), np.float32)
    y = np.zeros(args.count, np.int64)
    for i in range(args.count):
        c = i % len(kinds)
        x[i] = prepare(augment(pages[c], rng))
        y[i] = c
    net = Net(len(kinds))
    opt = torch.optim.Adam(net.parameters(), lr=2e-3)
    loss_fn = nn.CrossEntropyLoss()
    xs, ys = torch.from_numpy(x), torch.from_numpy(y)
    for epoch in range(args.epochs):
        net.train()
        order = torch.randperm(args.count)
        total = 0.0
        for b in range(0, args.count, 64):
            idx = order[b:b + 64]
            opt.zero_grad()
            loss = loss_fn(net.logits(xs[idx]), ys[idx])
            loss.backward()
            opt.step()
            total += float(loss) * len(idx)
        print(f"epoch {epoch + 1}: loss {total / args.count:.4f}", flush=True)
    net.eval()

    # Held-out variations of every class.
    held = np.random.default_rng(args.seed + 1000)
    correct = 0
    trials = 10 * len(kinds)
    with torch.no_grad():
        for i in range(trials):
            c = i % len(kinds)
            p = net(torch.from_numpy(prepare(augment(pages[c], held))[None]))
            correct += int(int(p.flatten().argmax()) == c)
    print(f"held-out variations: {correct} / {trials} right")

    tmp = args.out + ".onnx"
    torch.onnx.export(net, torch.zeros(1, 3, NET_H, NET_W), tmp, opset_version=12, input_names=["image"],
                      output_names=["prob"], do_constant_folding=True)
    with open(tmp, "rb") as f:
        model_bytes = f.read()
    os.remove(tmp)
    pack(args.out, model_bytes, ids)
    print(f"written {args.out} ({len(model_bytes)} bytes of network)")

    # The outputs on the acceptance pages, through OpenCV as the library runs it.
    net_cv = cv2.dnn.readNetFromONNX(model_bytes)
    reference = {}
    truth = json.load(open(os.path.join(args.pages, "truth.json")))
    for t in truth:
        grey = cv2.imread(os.path.join(args.pages, t["file"]), cv2.IMREAD_GRAYSCALE)
        net_cv.setInput(prepare(grey)[None])
        out = net_cv.forward().flatten()
        with torch.no_grad():
            ref = net(torch.from_numpy(prepare(grey)[None])).flatten().numpy()
        assert np.abs(out - ref).max() < 1e-4, "OpenCV and torch disagree"
        reference[t["file"]] = [float(v) for v in out]
        best = ids[int(out.argmax())]
        print(f"{t['file']}: best {best} ({out.max():.4f}), truth {t['id']}")
    with open(os.path.join(args.pages, "recpass_dnn_reference.json"), "w") as f:
        json.dump({"idVector": ids, "outputs": reference}, f, indent=1)


if __name__ == "__main__":
    main()
