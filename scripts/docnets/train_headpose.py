#!/usr/bin/python3
"""Trains the head-pose network "headpose" of the archive auth/DNNRPH.dat
(group "photo") on rendered portraits of synthetic heads at known yaw, pitch
and roll (head_render.py).

The network is a single-stage face detector over a float BGR input
{1, 3, 120, 160} of raw levels 0-255 (the portrait scaled to fit, padded with
zeros at the bottom and on the right, as the head-pose check feeds it), with
prior boxes at steps 8, 16 and 32, two sizes per cell (4, 8 / 16, 32 /
64, 128 pixels): 800 priors. Four outputs, one row per prior in prior order:
"loc" {1, 4N} (box regressions, variances 0.1 / 0.2), "conf" {1, 2N}
(background and face scores after softmax), "landms" {1, 16N} (8 landmark
regressions) and "angles" {1, 3N} (yaw, pitch, roll in degrees, see
head_render.py).

Figures are measured the way the check decodes: candidates above 0.02, NMS
0.4, faces from 0.4, the angles of the best face; held-out renders come from
seeds the training never saw. OpenCV's outputs are compared with torch's on
every stored render. Seeded; the shipped network: 800 steps on two threads
(TRAIN_THREADS), about ten minutes on a quiet machine (RENDER_CACHE=folder keeps
the renders between runs; RENDERS_OUT=folder writes the stored renders elsewhere).
Nothing is claimed for real portraits.

Writes OUT/auth/DNNRPH.dat, replacing only the "headpose" row of the "photo"
group and its model and keeping every other group, row and file; its line in
OUT/auth/DNNRPH.txt; and held-out renders with torch's outputs to
tests/data/nn/portrait/headpose/.

Run: /usr/bin/python3 scripts/docnets/train_headpose.py data [STEPS]
"""
import copy
import io
import json
import math
import multiprocessing
import os
import sys
import time
import zipfile

import cv2
import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import head_render  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "face"))
import train_face_detector  # noqa: E402

SEED = 123
W, H = 160, 120
STEPS = [8, 16, 32]
MIN_SIZES = [[4, 8], [16, 32], [64, 128]]
TRAIN_COUNT = int(os.environ.get("TRAIN_COUNT", "8000"))
HELD_COUNT = int(os.environ.get("HELD_COUNT", "500"))
STORED_COUNT = 16
ANGLE_SCALE = 30.0
BATCH = 32


def priors():
    out = []
    for step, sizes in zip(STEPS, MIN_SIZES):
        rows = int(math.ceil(np.float32(H) / np.float32(step)))
        cols = int(math.ceil(np.float32(W) / np.float32(step)))
        for y in range(rows):
            for x in range(cols):
                for m in sizes:
                    out.append([step * (x + 0.5) / W, step * (y + 0.5) / H, m / W, m / H])
    return np.array(out, np.float32)


PRIORS = priors()
N = len(PRIORS)


def letterbox(portrait):
    """The portrait on the network input exactly as the check prepares it."""
    scale = min(W / portrait.shape[1], H / portrait.shape[0])
    resized = cv2.resize(portrait, None, fx=scale, fy=scale, interpolation=cv2.INTER_LINEAR)
    resized = resized[:H, :W]
    out = np.zeros((H, W, 3), np.uint8)
    out[:resized.shape[0], :resized.shape[1]] = resized
    return out, scale, resized.shape[1], resized.shape[0]


def make(index):
    rng = np.random.default_rng([SEED, index])
    img, box, marks, angles = head_render.sample(rng)
    x, scale, rw, rh = letterbox(img)
    box = [v * scale for v in box]
    marks = [v * scale for p in marks for v in p]
    return x, np.array(box, np.float32), np.array(marks, np.float32), np.array(angles, np.float32), rw, rh


def make_portrait(index):
    """Held-out portraits for the stored set: every other one inside the
    check's limits (yaw 10, pitch 20, roll 10), the others anywhere."""
    rng = np.random.default_rng([SEED, index])
    if index % 2 == 0:
        return head_render.sample(rng, 7, 15, 7)
    return head_render.sample(rng)


def render_set(first, count):
    cache = os.environ.get("RENDER_CACHE")
    path = f"{cache}/renders_{first}_{count}.npz" if cache else None
    if path and os.path.exists(path):
        z = np.load(path)
        box, marks, angles, size = z["box"], z["marks"], z["angles"], z["size"]
        meta = [(box[i], marks[i], angles[i], int(size[i, 0]), int(size[i, 1])) for i in range(count)]
        return z["xs"], meta
    xs, meta = render_set_now(first, count)
    if path:
        np.savez(path, xs=xs, box=np.stack([m[0] for m in meta]), marks=np.stack([m[1] for m in meta]),
                 angles=np.stack([m[2] for m in meta]), size=np.array([[m[3], m[4]] for m in meta]))
    return xs, meta


def render_set_now(first, count):
    with multiprocessing.Pool(int(os.environ.get("RENDER_PROCS", "5"))) as pool:
        items = pool.map(make, range(first, first + count), chunksize=32)
    xs = np.stack([i[0] for i in items])
    return xs, [i[1:] for i in items]


block = train_face_detector.block


class HeadNet(nn.Module):
    def __init__(self):
        super().__init__()
        self.s8 = nn.Sequential(block(3, 16, 2), block(16, 24, 1), block(24, 32, 2), block(32, 32, 1),
                                block(32, 48, 2), block(48, 48, 1))
        self.s16 = nn.Sequential(block(48, 64, 2), block(64, 64, 1))
        self.s32 = nn.Sequential(block(64, 96, 2), block(96, 96, 1), block(96, 96, 1))
        self.heads = nn.ModuleList()
        for c, sizes in zip([48, 64, 96], MIN_SIZES):
            a = len(sizes)
            self.heads.append(nn.ModuleList([nn.Conv2d(c, a * 4, 3, 1, 1), nn.Conv2d(c, a * 2, 3, 1, 1),
                                             nn.Conv2d(c, a * 16, 3, 1, 1),
                                             nn.Sequential(nn.Conv2d(c, 48, 3, 1, 1), nn.ReLU(inplace=True),
                                                           nn.Conv2d(48, a * 3, 1))]))

    def levels(self, x):
        f8 = self.s8(x)
        f16 = self.s16(f8)
        f32 = self.s32(f16)
        return [f8, f16, f32]

    def forward(self, x):
        """Training form: input already scaled to 0-1; raw class scores and
        angles in units of ANGLE_SCALE."""
        out = [[], [], [], []]
        for f, heads in zip(self.levels(x), self.heads):
            for k, (h, width) in enumerate(zip(heads, (4, 2, 16, 3))):
                out[k].append(h(f).permute(0, 2, 3, 1).reshape(x.shape[0], -1, width))
        return [torch.cat(o, 1) for o in out]


class Export(nn.Module):
    """Raw levels 0-255 in, flat per-prior outputs, the two class scores of
    each prior as a softmax (the sigmoid of their difference, a fixed 1 x 1
    convolution), the angles in degrees. The input scale and the angle scale
    are folded into the first and last convolutions."""

    def __init__(self, model):
        super().__init__()
        self.model = copy.deepcopy(model).eval()
        with torch.no_grad():
            self.model.s8[0][0].weight.mul_(1 / 255.0)
            for heads in self.model.heads:
                last = heads[3][2]
                last.weight.mul_(ANGLE_SCALE)
                last.bias.mul_(ANGLE_SCALE)
        self.pairs = train_face_detector.pair_difference_convs(MIN_SIZES)

    def forward(self, x):
        out = [[], [], [], []]
        for f, heads, pair in zip(self.model.levels(x), self.model.heads, self.pairs):
            out[0].append(torch.flatten(heads[0](f).permute(0, 2, 3, 1), 1))
            out[1].append(torch.flatten(torch.sigmoid(pair(heads[1](f))).permute(0, 2, 3, 1), 1))
            out[2].append(torch.flatten(heads[2](f).permute(0, 2, 3, 1), 1))
            out[3].append(torch.flatten(heads[3](f).permute(0, 2, 3, 1), 1))
        return tuple(torch.cat(o, 1) for o in out)


def iou(a, b):
    lt = np.maximum(a[:, None, :2], b[None, :, :2])
    rb = np.minimum(a[:, None, 2:], b[None, :, 2:])
    wh = np.clip(rb - lt, 0, None)
    inter = wh[..., 0] * wh[..., 1]
    area_a = (a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1])
    area_b = (b[:, 2] - b[:, 0]) * (b[:, 3] - b[:, 1])
    return inter / (area_a[:, None] + area_b[None, :] - inter)


PRIOR_BOXES = np.concatenate([PRIORS[:, :2] - PRIORS[:, 2:] / 2, PRIORS[:, :2] + PRIORS[:, 2:] / 2], 1)


def targets(box, marks, angles):
    """Per prior: label, box regressions, landmark regressions, angles."""
    gt = (box / np.array([W, H, W, H], np.float32))[None]
    ov = iou(gt, PRIOR_BOXES)[0]
    pos = ov >= 0.35
    pos[int(ov.argmax())] = True
    c = (gt[0, :2] + gt[0, 2:]) / 2
    s = np.maximum(gt[0, 2:] - gt[0, :2], 1e-6)
    loc = np.concatenate([(c - PRIORS[:, :2]) / (0.1 * PRIORS[:, 2:]), np.log(s / PRIORS[:, 2:]) / 0.2], 1)
    m = (marks.reshape(8, 2) / np.array([W, H], np.float32))[None]
    lm = ((m - PRIORS[:, None, :2]) / (0.1 * PRIORS[:, None, 2:])).reshape(N, 16)
    return pos, loc.astype(np.float32), lm.astype(np.float32), np.tile(angles / ANGLE_SCALE, (N, 1))


def flip(x, box, marks, angles, rw):
    """The mirrored portrait: content flipped inside its own width."""
    x = x.copy()
    x[:, :rw] = x[:, :rw][:, ::-1]
    box = np.array([rw - box[2], box[1], rw - box[0], box[3]], np.float32)
    m = marks.reshape(8, 2).copy()
    m[:, 0] = rw - m[:, 0]
    m = m[[1, 0, 2, 4, 3, 5, 7, 6]]
    return x, box, m.reshape(-1), np.array([-angles[0], angles[1], -angles[2]], np.float32)


def batch(xs, meta, idx, rng):
    images, labels, locs, lms, angs = [], [], [], [], []
    for i in idx:
        x = xs[i]
        box, marks, angles, rw, rh = meta[i]
        if rng.random() < 0.5:
            x, box, marks, angles = flip(x, box, marks, angles, rw)
        p, lo, lm, an = targets(box, marks, angles)
        images.append(x.transpose(2, 0, 1).astype(np.float32) / 255.0)
        labels.append(p)
        locs.append(lo)
        lms.append(lm)
        angs.append(an)
    t = lambda v, dt=torch.float32: torch.from_numpy(np.stack(v)).to(dt)
    return t(images), t(labels, torch.bool), t(locs), t(lms), t(angs)


def loss_of(out, pos, locs, lms, angs):
    loc, conf, lm, ang = out
    npos = max(int(pos.sum()), 1)
    l_loc = F.smooth_l1_loss(loc[pos], locs[pos], reduction="sum") / npos
    l_lm = F.smooth_l1_loss(lm[pos], lms[pos], reduction="sum") / npos
    l_ang = F.smooth_l1_loss(ang[pos], angs[pos], beta=0.05, reduction="sum") / npos
    labels = pos.long()
    ce = F.cross_entropy(conf.reshape(-1, 2), labels.reshape(-1), reduction="none").reshape(labels.shape)
    neg_ce = ce.clone().detach()
    neg_ce[pos] = 0
    _, order = neg_ce.sort(1, descending=True)
    _, rank = order.sort(1)
    neg = rank < (pos.sum(1, keepdim=True) * 3).clamp(min=8)
    l_conf = ce[pos | neg].sum() / npos
    return l_loc * 2 + l_conf + l_lm * 0.5 + l_ang * 8


def decode_best(loc, conf, lm, ang):
    """The faces the check keeps, best first: (box, score, landmarks, angles)
    in network-input pixels."""
    scores = conf.reshape(N, 2)[:, 1]
    loc = loc.reshape(N, 4)
    cand = np.nonzero(scores > 0.02)[0]
    if len(cand) == 0:
        return []
    p = PRIORS[cand]
    c = p[:, :2] + loc[cand, :2] * 0.1 * p[:, 2:]
    s = p[:, 2:] * np.exp(loc[cand, 2:] * 0.2)
    x1y1 = c - s / 2
    rects = [[float(v[0] * W), float(v[1] * H), float(w * W), float(h * H)] for v, (w, h) in zip(x1y1, s)]
    keep = cv2.dnn.NMSBoxes(rects, scores[cand].tolist(), 0.0, 0.4)
    keep = [int(i) for i in np.array(keep).flatten()]
    faces = []
    for i in keep:
        if scores[cand[i]] < 0.4:
            continue
        k = cand[i]
        marks = (PRIORS[k, None, :2] + lm.reshape(N, 8, 2)[k] * 0.1 * PRIORS[k, None, 2:]) * np.array([W, H])
        faces.append((rects[i], float(scores[k]), marks, ang.reshape(N, 3)[k].copy(), int(k)))
    return faces


def evaluate(export, xs, meta):
    errors, found = [], 0
    with torch.no_grad():
        for i in range(0, len(xs), 64):
            x = torch.from_numpy(xs[i:i + 64].transpose(0, 3, 1, 2).astype(np.float32))
            outs = [o.numpy() for o in export(x)]
            for j in range(x.shape[0]):
                faces = decode_best(*(o[j] for o in outs))
                if not faces:
                    continue
                found += 1
                errors.append(np.abs(faces[0][3] - meta[i + j][2]))
    e = np.array(errors)
    names = ("yaw", "pitch", "roll")
    return {"renders": len(xs), "faces_found": found,
            "mean_abs_error_deg": {n: round(float(e[:, k].mean()), 3) for k, n in enumerate(names)},
            "p90_abs_error_deg": {n: round(float(np.percentile(e[:, k], 90)), 3) for k, n in enumerate(names)},
            "within_5_deg_all_three": round(float(np.mean(np.all(e <= 5, axis=1))), 4)}


def export_onnx(export):
    buf = io.BytesIO()
    torch.onnx.export(export, torch.zeros(1, 3, H, W), buf, input_names=["input"],
                      output_names=["loc", "conf", "landms", "angles"], opset_version=11, do_constant_folding=True)
    import onnx
    from onnx import numpy_helper
    g = onnx.load_from_string(buf.getvalue())
    # OpenCV's importer does not take Identity nodes over weights.
    weights = {i.name: i for i in g.graph.initializer}
    keep = []
    for n in g.graph.node:
        if n.op_type == "Identity" and n.input[0] in weights:
            g.graph.initializer.append(numpy_helper.from_array(numpy_helper.to_array(weights[n.input[0]]), n.output[0]))
        else:
            keep.append(n)
    del g.graph.node[:]
    g.graph.node.extend(keep)
    onnx.checker.check_model(g)
    return g.SerializeToString()


def entry():
    return {"netName": "headpose", "netPath": "photo/headpose.onnx", "inputNames": ["input"],
            "inputDims": [[1, 3, H, W]], "outputNames": ["loc", "conf", "landms", "angles"],
            "outputDims": [[1, 4 * N], [1, 2 * N], [1, 16 * N], [1, 3 * N]]}


def write_archive(path, model_bytes):
    files, info = {}, {"version": 1}
    if os.path.exists(path):
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                files[name] = z.read(name)
        if "info.json" in files:
            info = json.loads(files.pop("info.json"))
    rows = [r for r in info.get("photo", []) if r.get("netName") != "headpose"]
    rows.append(entry())
    info["photo"] = rows
    files["photo/headpose.onnx"] = model_bytes
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1),
                   zipfile.ZIP_DEFLATED)
        for name in sorted(files):
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), files[name], zipfile.ZIP_DEFLATED)


def write_summary(path, line):
    lines = []
    if os.path.exists(path):
        lines = [l for l in open(path).read().splitlines() if l and not l.startswith("headpose:")]
    lines.append(line)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def store_renders(export, model_bytes, folder, first):
    """Held-out portraits with torch's decoded outputs, and OpenCV's
    difference from torch on each."""
    os.makedirs(folder, exist_ok=True)
    net = cv2.dnn.readNetFromONNX(np.frombuffer(model_bytes, np.uint8))
    records, worst = [], 0.0
    for k in range(STORED_COUNT):
        img, box, marks, angles = make_portrait(first + k)
        x, scale, _, _ = letterbox(img)
        blob = x.transpose(2, 0, 1)[None].astype(np.float32)
        with torch.no_grad():
            outs = [o.numpy()[0] for o in export(torch.from_numpy(blob))]
        net.setInput(blob)
        cv_outs = net.forward(["loc", "conf", "landms", "angles"])
        worst = max(worst, max(float(np.abs(a.reshape(-1) - b.reshape(-1)).max()) for a, b in zip(cv_outs, outs)))
        faces = decode_best(*outs)
        name = f"head_{k:02d}.png"
        cv2.imwrite(os.path.join(folder, name), img)
        rec = {"file": name, "angles": [round(float(v), 4) for v in angles]}
        if faces:
            r, score, _, ang, prior = faces[0]
            rec.update({"prior": prior, "score": score, "torchAngles": [float(v) for v in ang],
                        "torchFace": [v / scale for v in r]})
        records.append(rec)
    return records, worst


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "data"
    steps = int(sys.argv[2]) if len(sys.argv) > 2 else 800
    torch.manual_seed(SEED)
    torch.set_num_threads(int(os.environ.get("TRAIN_THREADS", "2")))
    start = time.time()
    train_x, train_meta = render_set(0, TRAIN_COUNT)
    held_x, held_meta = render_set(10_000_000, HELD_COUNT)
    print(f"renders made {time.time() - start:.0f}s", flush=True)
    model = HeadNet()
    opt = torch.optim.Adam(model.parameters(), lr=2e-3, weight_decay=1e-5)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps, pct_start=0.1)
    rng = np.random.default_rng(SEED)
    for step in range(steps):
        idx = rng.integers(0, TRAIN_COUNT, BATCH)
        x, pos, lo, lm, an = batch(train_x, train_meta, idx, rng)
        loss = loss_of(model(x), pos, lo, lm, an)
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        if step % 100 == 0:
            print(f"step {step} loss {float(loss):.4f} {time.time() - start:.0f}s", flush=True)
        if step % 1000 == 999 or step == steps - 1:
            model.eval()
            print("held-out", evaluate(Export(model), held_x[:300], held_meta[:300]), flush=True)
            model.train()
    model.eval()
    if os.environ.get("SAVE_STATE"):
        torch.save(model.state_dict(), os.environ["SAVE_STATE"])
    export = Export(model).eval()
    held = evaluate(export, held_x, held_meta)
    print("held-out", held, flush=True)
    model_bytes = export_onnx(export)
    folder = os.environ.get("RENDERS_OUT") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                                           "tests", "data", "nn", "portrait", "headpose")
    records, worst = store_renders(export, model_bytes, folder, 20_000_000)
    record = {"seed": SEED, "steps": steps, "batch": BATCH, "train_renders": TRAIN_COUNT,
              "seconds": round(time.time() - start), "held_out": held, "opencv_vs_torch_max_difference": worst,
              "note": "figures on rendered heads only; nothing is claimed for real portraits"}
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"input": [W, H], "renders": records, "training": record}, f, indent=1)
    write_archive(os.path.join(out, "auth", "DNNRPH.dat"), model_bytes)
    e = held["mean_abs_error_deg"]
    write_summary(os.path.join(out, "auth", "DNNRPH.txt"),
                  f"headpose: seed {SEED}; {TRAIN_COUNT} training and {HELD_COUNT} held-out renders; faces found "
                  f"{held['faces_found']}; held-out mean absolute error yaw {e['yaw']}, pitch {e['pitch']}, roll "
                  f"{e['roll']} degrees; all three within 5 degrees on {held['within_5_deg_all_three']:.4f}")
    print(json.dumps(record, indent=1))


if __name__ == "__main__":
    main()
