"""The field-text configuration of train_mrz_lines.py (--config text)."""
import io
import json
import os
import random
import time
import zipfile

import cv2
import numpy as np
import torch
from torch import nn

import textlines as tl
from train_mrz_lines import ctc_greedy, ctc_step
from train_mrz_lines import evaluate as evaluate_lines


class TextNet(nn.Module):
    """Convolutions over the 32 rows, the height collapsed to one row,
    convolutions along the line and a 1x1 classifier: raw logits N x 1 x T x K,
    one frame per 4 columns, the blank last. The channels stay narrow where
    the image is large (a 32 x 400 line costs about 130 M multiply-adds)."""

    def __init__(self, batch_norm=True):
        super().__init__()

        # Without batch normalisation the network is the exported graph
        # itself (normalisation folded into the convolutions): the form in
        # which a shipped network is trained further.
        def block(i, o, pool=None, kernel=(3, 3), dilation=1):
            pad = (kernel[0] // 2, dilation * (kernel[1] // 2))
            norm = nn.BatchNorm2d(o) if batch_norm else nn.Identity()
            layers = [nn.Conv2d(i, o, kernel, padding=pad, dilation=(1, dilation)), norm, nn.ReLU()]
            return layers + ([nn.MaxPool2d(pool)] if pool else [])

        # Along the line, dilated convolutions see a few letters on either
        # side: enough to tell a Latin word from a Cyrillic one whose
        # capitals look the same.
        self.body = nn.Sequential(
            *block(1, 16, (2, 2)), *block(16, 32, (2, 2)),
            *block(32, 64, (2, 1)), *block(64, 96, (2, 1)),
            *block(96, 128), nn.MaxPool2d((2, 1)),
            *block(128, 192, kernel=(1, 5)), *block(192, 192, kernel=(1, 5), dilation=2),
            *block(192, 192, kernel=(1, 5), dilation=4),
            nn.Conv2d(192, tl.CLASSES, 1))

    def forward(self, x):
        y = self.body(x)              # N, K, 1, T
        return y.permute(0, 2, 3, 1)  # N, 1, T, K


def short_text(rng):
    """A single short field: one to three letters or digits (sex, codes,
    nationality, a class), the kind a page gives a box of its own."""
    alphabet = rng.choice([tl.LATIN, tl.LATIN, tl.CYRILLIC, "0123456789", "MFX", "MFX"])
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 3)))


def document_code(rng):
    """A document or personal number: capitals and digits mixed at random,
    as a page prints the number its MRZ carries. Nothing in the word tells
    a capital "O" from a zero or an "I" from a one: the shape alone does."""
    n = rng.randint(6, 10)
    digit_share = rng.uniform(0.3, 0.8)
    text = "".join(rng.choice("0123456789") if rng.random() < digit_share else rng.choice(tl.LATIN)
                   for _ in range(n))
    if rng.random() < 0.3:
        # The letters most read as digits and back, denser than chance.
        text = "".join(rng.choice("IO01") if rng.random() < 0.35 else c for c in text)
    return text


def widen_right(img, rect, rng):
    """The field rectangle wider than its text: blank paper after the last
    letter, as a description's box for a short value gives it. The paper on
    the right of the text is repeated until the box and the normaliser's
    margin fit."""
    x, y, w, h = rect
    extra = int(rng.uniform(0.3, 6.0) * h)
    need = x + w + extra + h + 2 - img.shape[1]
    if need > 0:
        start = min(img.shape[1] - 1, x + w + max(2, h // 3))
        strip = img[:, start:]
        reps = need // strip.shape[1] + 1
        img = np.concatenate([img] + [strip] * reps, axis=1)
    return img, (x, y, w + extra, h)


def background_curves(img, rng):
    """Faint security-print curves across the field (the guilloche of a
    card's background), thinner and lighter than the ink: read as nothing."""
    img = img.copy()
    h, w = img.shape
    paper = float(np.median(img))
    for _ in range(rng.randint(1, 4)):
        centre = (rng.randint(-w // 2, w + w // 2), rng.randint(-h, 2 * h))
        axes = (rng.randint(h // 2 + 1, 2 * w + 2), rng.randint(h // 3 + 1, 3 * h + 2))
        shade = int(max(0, paper - rng.uniform(12, 70)))
        cv2.ellipse(img, centre, axes, rng.uniform(0, 180), 0, 360, shade, rng.randint(1, max(1, h // 12)),
                    cv2.LINE_AA)
    return img


# The share of training lines printed as a photographed document shows
# them (textlines.render_field's `document`), half of them in the faces of
# other designs.
DOCUMENT_SHARE = 0.4


def make_samples(rng, count, faces, extra=None, document_share=None):
    """`count` normalised training lines and their texts, drawn in `faces`
    and, a third of the time, in the `extra` faces; a fifth of them printed
    heavier or lighter than the face; with `extra`, a share of them
    (`document_share`, DOCUMENT_SHARE by default) printed as on a
    photographed document, half of those in the print faces."""
    if document_share is None:
        document_share = DOCUMENT_SHARE if extra else 0.0
    out = []
    for _ in range(count):
        # Random strings of training lines mostly keep to one script, so
        # that a letter Latin and Cyrillic share is read in its word's.
        kind = rng.random()
        if kind < 0.12:
            text = short_text(rng)
        elif extra and kind < 0.2:
            text = document_code(rng)
        else:
            text = tl.random_text(rng, bool(extra) and rng.random() < 0.75)
        pool = extra if extra and rng.random() < 0.35 else faces
        face = os.path.join(tl.DEJAVU, pool[rng.choice(sorted(pool))])
        document = rng.random() < document_share
        if document and rng.random() < 0.5:
            printed = tl.PRINT_FACES[rng.choice(sorted(tl.PRINT_FACES))]
            if tl.covers(printed, text):
                face = printed
        weight = rng.choice([2, 2, 3]) if extra and rng.random() < 0.2 else 0
        img, rect = tl.render_field(text, face, rng, weight=weight, document=document)
        if document and rng.random() < 0.35:
            img, rect = tl.ink_line(img, rect, rng)
        if rng.random() < 0.35:
            # Field images cut close to the text: less than a line height
            # left of the first letter, as descriptions often give them.
            x, y, w, h = rect
            cut = max(0, int(x - rng.uniform(0.0, 1.0) * h))
            img, rect = img[:, cut:], (x - cut, y, w, h)
        elif document and rng.random() < 0.4:
            # A box whose left side runs at the first letter's.
            x, y, w, h = rect
            cut = max(0, int(x - rng.uniform(0.0, 0.2) * h))
            img, rect = img[:, cut:], (x - cut, y, w, h)
        if rng.random() < (0.5 if len(text) <= 3 else 0.2):
            img, rect = widen_right(img, rect, rng)
        if rng.random() < 0.3:
            img = background_curves(img, rng)
        out.append((tl.normalise(img, rect), text))
    return out


def batch(samples):
    width = max(s[0].shape[1] for s in samples)
    images = np.zeros((len(samples), 1, tl.HEIGHT, width), dtype=np.float32)
    for k, (img, _) in enumerate(samples):
        images[k, 0, :, :img.shape[1]] = img
        images[k, 0, :, img.shape[1]:] = img[:, -1:]
    targets = [torch.tensor([tl.CHARSET.index(c) for c in t], dtype=torch.long) for _, t in samples]
    return torch.from_numpy(images), targets


def greedy(logits):
    return ctc_greedy(logits, tl.CHARSET)


def evaluate(net, samples):
    return evaluate_lines(net, samples, greedy)


RECORDED_TEXTS = ["ERIKSSON", "ANNA MARIA", "Санкт-Петербург 12.03.1985"]


def onnx_forward(model, x):
    """Runs the exported graph (fused convolutions, ReLU, max pooling, the
    final transpose) in torch: the record's logits of a shipped package."""
    from onnx import numpy_helper
    import torch.nn.functional as F
    inits = {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in model.graph.initializer}
    y = x
    for node in model.graph.node:
        attrs = {a.name: list(a.ints) for a in node.attribute}
        if node.op_type == "Conv":
            pads = attrs.get("pads", [0, 0, 0, 0])
            y = F.conv2d(y, inits[node.input[1]], inits[node.input[2]] if len(node.input) > 2 else None,
                         stride=attrs.get("strides", [1, 1]), padding=(pads[0], pads[1]),
                         dilation=attrs.get("dilations", [1, 1]))
        elif node.op_type == "Relu":
            y = F.relu(y)
        elif node.op_type == "MaxPool":
            y = F.max_pool2d(y, attrs["kernel_shape"], attrs.get("strides", attrs["kernel_shape"]))
        elif node.op_type == "Transpose":
            y = y.permute(*attrs["perm"])
        else:
            raise ValueError(node.op_type)
    return y


def rerecord(path):
    """Rewrites the recorded logits of a package from its own graph."""
    import onnx
    with zipfile.ZipFile(path) as z:
        entries = {n: z.read(n) for n in z.namelist()}
    model = onnx.load_from_string(entries["textLine.onnx"])
    record = json.loads(entries["training.json"])
    with torch.no_grad():
        for entry in record["recordedLines"]:
            line = np.array(entry["input1024"], dtype=np.float32) / 1024.0
            entry["logits"] = []
            for w in entry["widths"]:
                padded = np.concatenate([line, np.repeat(line[:, -1:], w - line.shape[1], axis=1)], axis=1)
                out = onnx_forward(model, torch.from_numpy(padded[None, None]))[0, 0].numpy()
                entry["logits"].append([[float(f"{v:.6g}") for v in row] for row in out])
            entry["read"] = greedy(torch.from_numpy(np.array(entry["logits"][0])))
    entries["training.json"] = json.dumps(record).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            z.writestr(name, data)


def base_letter(c):
    """The letter a marked letter is drawn from: "E" for "É", "O" for "Ø"."""
    import unicodedata
    special = {"Æ": "A", "æ": "a", "Ø": "O", "ø": "o", "Þ": "P", "þ": "p", "Ð": "D", "ð": "d", "Đ": "D",
               "đ": "d", "Ł": "L", "ł": "l", "Œ": "O", "œ": "o", "ß": "B", "ı": "i", "Ħ": "H", "ħ": "h",
               "Ŧ": "T", "ŧ": "t", "Ŀ": "L", "ŀ": "l", "Ŋ": "N", "ŋ": "n"}
    if c in special:
        return special[c]
    return unicodedata.normalize("NFD", c)[0]


def grown_classifier(weight, bias, charset):
    """The classifier of a network trained on `charset` grown to the classes
    of tl.CHARSET, which begins with that charset: the known symbols and the
    blank keep their rows; each new letter starts from the row of the letter
    it is drawn from, a little less likely, so that the first steps read as
    the network did and training tells the marks apart."""
    if list(tl.CHARSET[:len(charset)]) != charset or weight.shape[0] != len(charset) + 1:
        raise ValueError("the package's charset is not the start of the training charset")
    grown_w = torch.zeros((tl.CLASSES,) + tuple(weight.shape[1:]), dtype=weight.dtype)
    grown_b = torch.zeros(tl.CLASSES, dtype=bias.dtype)
    grown_w[:len(charset)], grown_b[:len(charset)] = weight[:-1], bias[:-1]
    grown_w[-1], grown_b[-1] = weight[-1], bias[-1]
    for k in range(len(charset), tl.CLASSES - 1):
        base = base_letter(tl.CHARSET[k])
        source = charset.index(base) if base in charset else len(charset)
        grown_w[k], grown_b[k] = weight[source], bias[source] - 1.0
    return grown_w, grown_b


def load_package_network(package):
    """The text-line network of a package as a trainable TextNet (without
    batch normalisation: the graph's convolutions carry it) and the
    package's training record."""
    import hashlib
    import onnx
    from onnx import numpy_helper
    with zipfile.ZipFile(package) as z:
        graph = z.read("textLine.onnx")
        record = json.loads(z.read("training.json"))
    model = onnx.load_from_string(graph)
    inits = {i.name: numpy_helper.to_array(i) for i in model.graph.initializer}
    convs = [n for n in model.graph.node if n.op_type == "Conv"]
    net = TextNet(batch_norm=False)
    layers = [m for m in net.modules() if isinstance(m, nn.Conv2d)]
    if len(convs) != len(layers):
        raise ValueError(f"{package}: {len(convs)} convolutions, the network has {len(layers)}")
    with zipfile.ZipFile(package) as z:
        charset = [chr(int(v)) for v in z.read("textLine.charset").decode().split()]
    with torch.no_grad():
        for node, layer in zip(convs, layers):
            weight = torch.from_numpy(inits[node.input[1]].copy())
            bias = torch.from_numpy(inits[node.input[2]].copy())
            if layer is layers[-1] and weight.shape[1:] == layer.weight.shape[1:] and charset != list(tl.CHARSET):
                weight, bias = grown_classifier(weight, bias, charset)
            if weight.shape != layer.weight.shape:
                raise ValueError(f"{package}: convolution {node.name} is {tuple(weight.shape)}")
            layer.weight.copy_(weight)
            layer.bias.copy_(bias)
    start = {k: record[k] for k in ("seed", "steps", "batch", "heldOutCharAccuracy", "unseenFaceCharAccuracy")
             if k in record}
    start["graphSha256"] = hashlib.sha256(graph).hexdigest()
    if "startedFrom" in record:
        start["startedFrom"] = record["startedFrom"]
    return net, start


def run(args):
    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    rng = random.Random(args.seed)
    started = None
    if args.start:
        # Training a shipped network further: a short warm-up to a lower
        # peak, so that the first steps keep what it reads already.
        net, started = load_package_network(args.start)
        print(f"starting from {args.start} (seed {started.get('seed')}, {started.get('steps')} steps)", flush=True)
        peak, warm = 5e-4, 0.1
    else:
        net, peak, warm = TextNet(), 2e-3, 0.15
    weights = sum(p.numel() for p in net.parameters())
    print(f"{weights} weights", flush=True)
    optimiser = torch.optim.Adam(net.parameters(), lr=peak / 2)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimiser, max_lr=peak, total_steps=args.steps,
                                                   pct_start=warm)
    ctc = nn.CTCLoss(blank=tl.CLASSES - 1, zero_infinity=True)
    start = time.time()
    for step in range(args.steps):
        images, targets = batch(make_samples(rng, args.batch, tl.TRAIN_FACES, tl.EXTRA_FACES))
        loss = ctc_step(net, ctc, optimiser, images, targets)
        schedule.step()
        if step % 50 == 0 or step == args.steps - 1:
            print(f"step {step} loss {loss.item():.4f} {time.time() - start:.0f} s", flush=True)
        if args.checkpoint and step % 200 == 199:
            torch.save(net.state_dict(), args.checkpoint)
    minutes = (time.time() - start) / 60
    net.eval()
    held_rng = random.Random(args.held_out_seed if args.held_out_seed is not None else args.seed + 1)
    seen = make_samples(held_rng, 300, tl.TRAIN_FACES)
    unseen = make_samples(held_rng, 300, tl.HELD_OUT_FACES)
    seen_chars, seen_exact = evaluate(net, seen)
    unseen_chars, unseen_exact = evaluate(net, unseen)
    printed = make_samples(held_rng, 300, tl.TRAIN_FACES, tl.EXTRA_FACES, document_share=1.0)
    printed_chars, printed_exact = evaluate(net, printed)

    net.eval()  # evaluate() hands the network back in training mode
    recorded = []
    with torch.no_grad():
        for text in RECORDED_TEXTS:
            img, rect = tl.render_field(text, tl.DEJAVU + tl.TRAIN_FACES["sans"], None, clean=True)
            line = tl.normalise(img, rect)
            # Inputs kept on a 1/1024 grid so that the record holds them exactly.
            line = np.round(line * 1024.0).astype(np.float32) / 1024.0
            widths = [line.shape[1], line.shape[1] + 64]
            entry = {"text": text, "rows": tl.HEIGHT, "input1024": (line * 1024).astype(int).tolist(),
                     "widths": widths, "logits": []}
            for w in widths:
                padded = np.concatenate([line, np.repeat(line[:, -1:], w - line.shape[1], axis=1)], axis=1)
                out = net(torch.from_numpy(padded[None, None]))[0, 0].numpy()
                entry["logits"].append([[float(f"{v:.6g}") for v in row] for row in out])
            entry["read"] = greedy(torch.from_numpy(np.array(entry["logits"][0])))
            recorded.append(entry)

    record = {"seed": args.seed, "steps": args.steps, "batch": args.batch, "threads": args.threads,
              "minutes": round(minutes, 1), "weights": weights, "faces": sorted(tl.TRAIN_FACES),
              "extraFaces": sorted(tl.EXTRA_FACES),
              "heldOutFaces": sorted(tl.HELD_OUT_FACES), "torch": torch.__version__,
              "heldOutLines": len(seen), "heldOutCharAccuracy": round(seen_chars, 4),
              "heldOutExact": round(seen_exact, 4), "unseenFaceCharAccuracy": round(unseen_chars, 4),
              "unseenFaceExact": round(unseen_exact, 4), "printFaces": sorted(tl.PRINT_FACES),
              "documentPrintCharAccuracy": round(printed_chars, 4), "documentPrintExact": round(printed_exact, 4)}
    if started:
        record["startedFrom"] = started
    if args.held_out_seed is not None:
        record["heldOutSeed"] = args.held_out_seed
    print(json.dumps(record), flush=True)

    example = torch.from_numpy(np.zeros((1, 1, tl.HEIGHT, 128), dtype=np.float32))
    buffer = io.BytesIO()
    torch.onnx.export(net, example, buffer, opset_version=12, input_names=["input"], output_names=["logits"],
                      do_constant_folding=True)
    name = "textLine"
    charset = "\n".join(str(ord(c)) for c in tl.CHARSET) + "\n"
    entry = {"netName": name, "netPath": f"{name}.onnx", "charsetPath": f"{name}.charset", "lcids": tl.LCIDS,
             "inputNames": ["input"], "inputDims": [1, 1, tl.HEIGHT, tl.MIN_WIDTH],
             "outputNames": ["logits"], "outputDims": [1, 128 // 4, tl.CLASSES]}
    check_opencv(buffer.getvalue(), recorded)
    full = dict(record, recordedLines=recorded)
    os.makedirs(args.out, exist_ok=True)
    write_package(os.path.join(args.out, "DNNOCR.dat"), entry, {
        f"{name}.onnx": buffer.getvalue(), f"{name}.charset": charset.encode(),
        "training.json": json.dumps(full).encode()})
    with open(os.path.join(args.out, "DNNOCR.training.json"), "w") as f:
        json.dump(record, f, indent=1)


def check_opencv(model, recorded):
    """The exported graph read back by OpenCV's DNN at the recorded widths:
    its logits against the record's (the engine runs the graph there)."""
    import cv2
    net = cv2.dnn.readNetFromONNX(np.frombuffer(model, np.uint8))
    worst = 0.0
    for entry in recorded:
        line = np.array(entry["input1024"], dtype=np.float32) / 1024.0
        for w, want in zip(entry["widths"], entry["logits"]):
            padded = np.concatenate([line, np.repeat(line[:, -1:], w - line.shape[1], axis=1)], axis=1)
            net.setInput(padded[None, None])
            got = net.forward().reshape(-1, tl.CLASSES)
            worst = max(worst, float(np.abs(got - np.array(want, np.float32)).max()))
    print(f"OpenCV against torch on the recorded lines: {worst:.2e} at most", flush=True)
    if worst > 1e-3:
        raise RuntimeError("the exported graph reads differently in OpenCV")


def write_package(path, entry, members):
    """Writes the text-line network into the package: its recogniser entry
    replaced where it stood (or added), its members replaced, the package's
    other networks kept; a new package holds the text-line network alone."""
    if os.path.exists(path):
        with zipfile.ZipFile(path) as z:
            old = [(i, z.read(i.filename)) for i in z.infolist()]
        info = json.loads(dict((i.filename, d) for i, d in old)["info.json"])
    else:
        old, info = [], {"version": 6}
    recognizers = info.get("TextRecognizer", [])
    names = [e.get("netName") for e in recognizers]
    if entry["netName"] in names:
        recognizers[names.index(entry["netName"])] = entry
    else:
        recognizers.insert(0, entry)
    info["TextRecognizer"] = recognizers
    added = dict(members, **{"info.json": json.dumps(info, indent=1).encode()})
    if old:
        tl.rewrite_package(path, old, added)
        return
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("info.json", added.pop("info.json"))
        for member, data in added.items():
            z.writestr(member, data)
