#!/usr/bin/python3
"""Trains the face detector of "DNNFD.dat" on synthetic faces (face_drawing.py)
and writes the archive: a single-shot network with prior boxes at strides 8,
16 and 32 ("minSizes" [[16, 32], [64, 128], [256, 512]]), three outputs per
prior (4 box regressions, 2 class scores after softmax, 10 landmark
regressions) in prior order, exported to ONNX at 640 ("faceDetection") and
320 ("faceDetectionMobile"). OpenCV's outputs are checked against torch's;
the archive carries "info.json" and "training.json" (seed, steps, held-out
figures). CPU only, seeded.

Three stages. "base" trains from scratch on 224-pixel images with faces of
up to 55 % of them (1500 steps, about 16 minutes on 4 threads). "page" goes
on from a base archive (--from) at the scale of the pages: the detector fits
a page into a 640 square (top-left, zeros below and right), so the crops of
256 to 384 pixels carry faces of the sizes they have there, some with such a
zero margin, and the landmarks weigh four times as much (1200 steps, about
8 minutes on 4 threads); the batch norms keep the statistics of the base
stage (they are folded into the convolutions of the archive it starts from).
"landmarks" (--stage landmarks, on a page archive) sharpens the five points:
their loss is a smooth L1 with a small transition (0.05), nearly L1, so that
errors of a few pixels still pull, and it is learnt only on the priors that
overlap their face by 0.5 or more, the ones that win at detection (2400
steps, about 16 minutes on 4 threads). On the held-out faces at 640 it
brings all five points within a tenth of the face width from 60 % to 91 %
(recall 98.9 %), but it finds more false faces on document pages, enough to
mislead the type recognition of the host road, so it is not shipped.
"documents" (--stage documents, on a page archive) learns the landmarks as
the landmark stage does, with generated document pages (gen_mrz_pages.py
--faces, 240 pages of a seed of its own, each fitted into the 640 square as
the detector fits it) as a share of its crops: their faces at the scale they
have there, and around them text, MRZ lines, guilloche, sheet edges and
backgrounds as negatives. A crop never cuts a face. Its record adds the
figures on 60 held-out pages (the seed of eval_face_pages.py). After 1400
steps (about 34 minutes with its figures, on 4 threads of a busy machine) the false faces on
those pages fall from 0.92 to 0.02 a page, every face from 40 px is found
(94 % before) and all five points are within a tenth of the face width for
84 % of them (50 % before; 75 % on the drawn faces at 640, recall 99.2 %).
"refine" (--stage refine, on a documents archive) goes on the same way for
2000 more steps at a lower peak rate (6e-4), with 240 document pages of
another seed (9292), so that the points sharpen without the false faces the
document pages taught away coming back. After its 2000 steps (about 55
minutes on 4 threads of a busy machine) on the shipped archive, all five
points are within a tenth of the face width for 98 % of the faces of the 60
held-out pages (84 % before), with every face found and no false face
there; on the drawn faces at 640 for 86 % (75 % before), with 0.077 false
faces an image (0.093). It misses one of the 262 drawn faces at 640 that
the documents stage finds (98.9 % found, 99.2 % before).
The wide network, the teacher of the shipped one (below), is this stage on
the documents stage on the page stage, each stage with its defaults:

  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/base.dat
  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/page.dat --from /tmp/base.dat
  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/landmarks.dat --from /tmp/page.dat --stage landmarks
  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/documents.dat --from /tmp/page.dat --stage documents
  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/wide.dat --from /tmp/documents.dat --stage refine

--net chooses the backbone of a stage from scratch (NETS): "wide", the
default, is the teacher of the shipped network; "slim" has about half its channels and
moves the wide network's stride-1 block at 160 x 160 to 80 x 80 (about 350
M multiply-adds at 640 instead of 780 M) and runs in about half the time in
OpenCV DNN (21 ms at 640 on one core, against 40 ms). A stage from an
archive (--from) keeps the archive's backbone, which its training record
names. Trained as "slim" through base, page, documents and refine with
their defaults (about 26 minutes of steps on 4 threads of a busy machine),
it finds 49 of the 51 faces of the 60 held-out pages (the wide network all
of them), with all five points within a tenth of the face width for 90 %
(98 %) and no false face; on the drawn faces at 640 98.1 % (98.9 %), 81 %
(86 %) and 0.077 false faces an image (0.077). With 6000 refine steps
instead of 2000: 50 of 51, 92 %, none; at 640 98.9 %, 89 % and 0.097. So
it is not shipped.

"mobile" is built of depthwise-separable blocks: a plain 3 x 3 stem of 16
channels at stride 2, then per block a depthwise 3 x 3 convolution and a
1 x 1 one (32, 32, 48, 64, 64 channels to stride 8; 96 and 128 at strides
16 and 32), with 1 x 1 heads, since the last block of each level already
looks at its 3 x 3 neighbourhood: about 217 M multiply-adds at 640, 17 ms
at 640 on one core in OpenCV DNN against 44 ms for the wide network (side
by side, busy machine). It is trained with a teacher (--teacher ARCHIVE,
any backbone): the teacher's outputs on each batch are learnt beside the
truth (distillation_loss), and the "distil" stage trains from scratch at
the scale of the pages with the document pages of the documents stage
(9000 steps at a peak rate of 3e-3, about 36 minutes on 6 threads of a
busy machine):

  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/distil.dat --net mobile --stage distil \
      --teacher /tmp/wide.dat

With the wide archive as teacher it finds 50 of the 51 faces of the
60 held-out pages, with all five points within a tenth of the face width
for 98 % and no false face; on the drawn faces at 640 99.2 %, 83 % and
0.053 false faces an image; on 200 further pages (seed 5151) 98.3 % (the
wide network 98.8 %), 93 % (91 %) and 0.005 false faces a page (0.035).
The refine stage on it (--from, --stage refine, the same teacher; 2000
steps, about 7 minutes) does not help: 50 of 51, 96 %, none; at 640 98.9 %,
83 % and 0.090. The distil stage once more on the distil archive, for 6000
steps (about 22 minutes on 6 threads), is the shipped data/DNNFD.dat:

  /usr/bin/python3 scripts/face/train_face_detector.py /tmp/mobile.dat 6000 --from /tmp/distil.dat \
      --stage distil --teacher /tmp/wide.dat

It finds all 51 faces of the 60 held-out pages, with all five points within
a tenth of the face width for 96 % (the wide network 98 %: one face), a
median point error of 0.0503 of the face width (0.0507) and no false face;
on the drawn faces at 640 99.2 % (98.9 %), 85.4 % (86.5 %), a median error
of 0.056 (0.062) and 0.070 false faces an image (0.077); on the 200 further
pages 98.8 % (98.8 %), 95.3 % (90.6 %) and no false face (0.035 a page).
Installed in place of the wide archive, it leaves every per-page result of
bench_mrz_road on the 190 pages of gen_mrz_pages.py --count 150 --photo 40
--seed 7 unchanged, and the median a page falls by about 25 ms on one core.

With CHECK_EVERY=N a short held-out check at 640 (CHECK_COUNT images) is
printed every N steps; it draws from a stream of its own, so the run is the
same with it or without it.

Run: /usr/bin/python3 scripts/face/train_face_detector.py OUTPUT.dat [STEPS] [--net NAME]
                                                             [--from ARCHIVE [--stage NAME]]
                                                             [--teacher ARCHIVE]
"""
import io
import json
import math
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
import face_drawing  # noqa: E402

SEED = 20261228
MIN_SIZES = [[16, 32], [64, 128], [256, 512]]
STRIDES = [8, 16, 32]
MEANS = np.array([104, 123, 117], np.float32)
BATCH = int(os.environ.get("TRAIN_BATCH", "12"))
PAGE_SIZE = 640
STAGES = {
    "base": {"seed": SEED, "steps": 1500, "sizes": [224], "page_faces": False, "margin_share": 0.0,
             "landmark_weight": 1.0, "max_lr": 3e-3},
    "page": {"seed": SEED + 100, "steps": 1200, "sizes": [256, 320, 384], "page_faces": True,
             "margin_share": 0.3, "landmark_weight": 4.0, "max_lr": 1e-3},
    "landmarks": {"seed": SEED + 200, "steps": 2400, "sizes": [256, 320, 384], "page_faces": True,
                  "margin_share": 0.3, "landmark_weight": 4.0, "max_lr": 1e-3, "landmark_beta": 0.05,
                  "landmark_iou": 0.5},
    "documents": {"seed": SEED + 300, "steps": 1400, "sizes": [256, 320, 384], "page_faces": True,
                  "margin_share": 0.3, "landmark_weight": 4.0, "max_lr": 1e-3, "landmark_beta": 0.05,
                  "landmark_iou": 0.5, "document_share": 0.45, "document_pages": 240,
                  "document_seed": 9191},
    "refine": {"seed": SEED + 400, "steps": 2000, "sizes": [256, 320, 384], "page_faces": True,
               "margin_share": 0.3, "landmark_weight": 4.0, "max_lr": 6e-4, "landmark_beta": 0.05,
               "landmark_iou": 0.5, "document_share": 0.45, "document_pages": 240,
               "document_seed": 9292},
    "distil": {"seed": SEED + 500, "steps": 9000, "sizes": [256, 320, 384], "page_faces": True,
               "margin_share": 0.3, "landmark_weight": 4.0, "max_lr": 3e-3, "landmark_beta": 0.05,
               "landmark_iou": 0.5, "document_share": 0.45, "document_pages": 240, "document_seed": 9191},
}
# The seed of the held-out document pages (eval_face_pages.py and the
# training record's page figures); no stage trains on pages of this seed.
HELD_OUT_PAGE_SEED = 4242
GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen_mrz_pages.py")


def priors(size):
    out = []
    for stride, sizes in zip(STRIDES, MIN_SIZES):
        cells = math.ceil(size / stride)
        for r in range(cells):
            for c in range(cells):
                for m in sizes:
                    out.append([(c + 0.5) * stride / size, (r + 0.5) * stride / size, m / size, m / size])
    return torch.tensor(out, dtype=torch.float32)


def block(cin, cout, stride, groups=1, kernel=3):
    return nn.Sequential(nn.Conv2d(cin, cout, kernel, stride, kernel // 2, groups=groups, bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


def level_blocks(cin, layout):
    """The blocks of one level: (channels, stride) is a 3 x 3 convolution,
    ("dw", channels, stride) a depthwise 3 x 3 convolution followed by a
    1 x 1 one to the channels, each with its batch norm and ReLU."""
    blocks = []
    for item in layout:
        if item[0] == "dw":
            _, cout, stride = item
            blocks += [block(cin, cin, stride, groups=cin), block(cin, cout, 1, kernel=1)]
        else:
            cout, stride = item
            blocks.append(block(cin, cout, stride))
        cin = cout
    return blocks, cin


# The backbones: per stride, its blocks (level_blocks), and the kernel of
# the heads. "wide" is the first shipped network (about 780 M multiply-adds
# at 640); "slim" has about half the channels and its stride-1 block at
# 80 x 80 instead of 160 x 160 (about 350 M multiply-adds at 640).
NETS = {
    "wide": {"s8": [(16, 2), (24, 2), (32, 1), (48, 2), (48, 1)], "s16": [(64, 2), (64, 1)],
             "s32": [(96, 2), (96, 1)], "head": 3},
    "slim": {"s8": [(8, 2), (16, 2), (24, 2), (32, 1), (32, 1)], "s16": [(48, 2), (48, 1)], "s32": [(64, 2), (64, 1)],
             "head": 3},
    "mobile": {"s8": [(16, 2), ("dw", 32, 2), ("dw", 32, 1), ("dw", 48, 2), ("dw", 64, 1), ("dw", 64, 1)],
               "s16": [("dw", 96, 2), ("dw", 96, 1)], "s32": [("dw", 128, 2), ("dw", 128, 1)], "head": 1},
}
DEFAULT_NET = "wide"


class FaceNet(nn.Module):
    def __init__(self, net=DEFAULT_NET):
        super().__init__()
        self.net = net
        cin, levels = 3, []
        for level in ("s8", "s16", "s32"):
            blocks, cin = level_blocks(cin, NETS[net][level])
            levels.append(cin)
            setattr(self, level, nn.Sequential(*blocks))
        k = NETS[net]["head"]
        self.heads = nn.ModuleList()
        for c, sizes in zip(levels, MIN_SIZES):
            a = len(sizes)
            self.heads.append(nn.ModuleList([nn.Conv2d(c, a * 4, k, 1, k // 2), nn.Conv2d(c, a * 2, k, 1, k // 2),
                                             nn.Conv2d(c, a * 10, k, 1, k // 2)]))

    def forward(self, x, softmax=True):
        f8 = self.s8(x)
        f16 = self.s16(f8)
        f32 = self.s32(f16)
        locs, confs, lms = [], [], []
        for f, (hl, hc, hm) in zip([f8, f16, f32], self.heads):
            locs.append(hl(f).permute(0, 2, 3, 1).reshape(x.shape[0], -1, 4))
            confs.append(hc(f).permute(0, 2, 3, 1).reshape(x.shape[0], -1, 2))
            lms.append(hm(f).permute(0, 2, 3, 1).reshape(x.shape[0], -1, 10))
        loc, conf, lm = torch.cat(locs, 1), torch.cat(confs, 1), torch.cat(lms, 1)
        if softmax:
            conf = F.softmax(conf, dim=-1)
        return loc, conf, lm


def iou(a, b):
    lt = torch.max(a[:, None, :2], b[None, :, :2])
    rb = torch.min(a[:, None, 2:], b[None, :, 2:])
    wh = (rb - lt).clamp(min=0)
    inter = wh[..., 0] * wh[..., 1]
    area_a = (a[:, 2] - a[:, 0]) * (a[:, 3] - a[:, 1])
    area_b = (b[:, 2] - b[:, 0]) * (b[:, 3] - b[:, 1])
    return inter / (area_a[:, None] + area_b[None, :] - inter)


def encode_targets(pri, boxes, marks, landmark_iou=0.35):
    """Per prior: label (0/1), box regressions, landmark regressions and
    whether its landmarks are learnt (overlap of at least `landmark_iou`,
    or the best prior of a face)."""
    n = pri.shape[0]
    labels = torch.zeros(n, dtype=torch.long)
    loc = torch.zeros(n, 4)
    lm = torch.zeros(n, 10)
    if len(boxes) == 0:
        return labels, loc, lm, torch.zeros(n, dtype=torch.bool)
    gt = torch.tensor(boxes, dtype=torch.float32)
    gl = torch.tensor(marks, dtype=torch.float32).reshape(-1, 10)
    pb = torch.cat([pri[:, :2] - pri[:, 2:] / 2, pri[:, :2] + pri[:, 2:] / 2], 1)
    overlaps = iou(gt, pb)
    best_prior = overlaps.argmax(1)
    best_gt_overlap, best_gt = overlaps.max(0)
    best_gt_overlap[best_prior] = 2.0
    for g, p in enumerate(best_prior):
        best_gt[p] = g
    pos = best_gt_overlap >= 0.35
    labels[pos] = 1
    m = gt[best_gt]
    c = (m[:, :2] + m[:, 2:]) / 2
    s = (m[:, 2:] - m[:, :2]).clamp(min=1e-6)
    loc = torch.cat([(c - pri[:, :2]) / (0.1 * pri[:, 2:]), torch.log(s / pri[:, 2:]) / 0.2], 1)
    l = gl[best_gt].reshape(-1, 5, 2)
    lm = ((l - pri[:, None, :2]) / (0.1 * pri[:, None, 2:])).reshape(-1, 10)
    return labels, loc, lm, pos & (best_gt_overlap >= landmark_iou)


def with_margin(rng, img, boxes):
    """Zeros below or right of a random line that leaves every face whole,
    as where a page's shorter side is fitted into the square."""
    size = img.shape[0]
    axis = int(rng.integers(2))
    cut = int(size * rng.uniform(0.45, 0.95))
    if any(b[3 if axis == 0 else 2] > cut for b in boxes):
        return img
    img = img.copy()
    if axis == 0:
        img[cut:, :] = 0
    else:
        img[:, cut:] = 0
    return img


def training_sample(rng, size, stage):
    """One training image of the stage: with page faces, faces of the sizes
    they have on a page fitted to 640 (up to 90 % of the crop)."""
    if not stage["page_faces"]:
        return face_drawing.sample(rng, size)
    max_face = min(int(PAGE_SIZE * 0.55), int(size * 0.9))
    img, boxes, marks = face_drawing.sample(rng, size, max_face=max_face)
    if rng.random() < stage["margin_share"]:
        img = with_margin(rng, img, boxes)
    return img, boxes, marks


def fitted_pages(folder, size=PAGE_SIZE):
    """(image, boxes, landmarks) of each generated page of `folder` that
    carries a face truth, fitted into a `size` square the way the detector
    fits a page (longer side to `size`, top-left, zeros below and right)."""
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".json")):
        with open(os.path.join(folder, name)) as f:
            truth = json.load(f)
        if "faces" not in truth:
            continue
        page = cv2.imread(os.path.join(folder, name[:-5] + ".bmp"), cv2.IMREAD_COLOR)
        if page is None:
            continue
        scale = min(1.0, size / max(page.shape[:2]))
        small = cv2.resize(page, None, fx=scale, fy=scale, interpolation=cv2.INTER_LINEAR) if scale < 1 else page
        square = np.zeros((size, size, 3), np.uint8)
        square[:small.shape[0], :small.shape[1]] = small[:size, :size]
        boxes = [[v * scale for v in face["box"]] for face in truth["faces"]]
        marks = [[(p[0] * scale, p[1] * scale) for p in face["landmarks"]] for face in truth["faces"]]
        yield square, boxes, marks


def generated_pages(count, seed):
    """Document pages of the page generator with a face in every photo box
    (all layouts, cropped pages and sheets at any turn, its degradations),
    fitted to the 640 square."""
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, GENERATOR, folder, "--count", str(count), "--seed", str(seed), "--faces"],
                       check=True, stdout=subprocess.DEVNULL)
        return list(fitted_pages(folder))


def page_crop(rng, page, size, tries=12):
    """A `size` crop of a fitted page that cuts no face: each face is
    wholly inside or wholly outside (half of the tries aim at a face). With
    none found, the whole square scaled down to `size`."""
    img, boxes, marks = page
    full = img.shape[0]
    for _ in range(tries):
        if boxes and rng.random() < 0.5:
            b = boxes[int(rng.integers(len(boxes)))]
            lo_x, hi_x = max(0.0, b[2] - size), min(b[0], full - size)
            lo_y, hi_y = max(0.0, b[3] - size), min(b[1], full - size)
            if lo_x > hi_x or lo_y > hi_y:
                continue
            x0, y0 = int(math.ceil(rng.uniform(lo_x, hi_x))), int(math.ceil(rng.uniform(lo_y, hi_y)))
            x0, y0 = min(x0, full - size), min(y0, full - size)
        else:
            x0, y0 = int(rng.integers(full - size + 1)), int(rng.integers(full - size + 1))
        inside, cut = [], False
        for k, b in enumerate(boxes):
            ix = min(b[2], x0 + size) - max(b[0], x0)
            iy = min(b[3], y0 + size) - max(b[1], y0)
            if ix <= 0 or iy <= 0:
                continue
            if b[0] >= x0 and b[1] >= y0 and b[2] <= x0 + size and b[3] <= y0 + size:
                inside.append(k)
            else:
                cut = True
                break
        if cut:
            continue
        crop = img[y0:y0 + size, x0:x0 + size]
        return (crop, [[boxes[k][0] - x0, boxes[k][1] - y0, boxes[k][2] - x0, boxes[k][3] - y0] for k in inside],
                [[(x - x0, y - y0) for x, y in marks[k]] for k in inside])
    f = size / full
    return (cv2.resize(img, (size, size), interpolation=cv2.INTER_AREA), [[v * f for v in b] for b in boxes],
            [[(x * f, y * f) for x, y in m] for m in marks])


def batch(rng, count, pri, size, stage, pages=None):
    images, labels, locs, lms, lm_masks = [], [], [], [], []
    for _ in range(count):
        if pages and rng.random() < stage["document_share"]:
            img, boxes, marks = page_crop(rng, pages[int(rng.integers(len(pages)))], size)
        else:
            img, boxes, marks = training_sample(rng, size, stage)
        nb = [[b[0] / size, b[1] / size, b[2] / size, b[3] / size] for b in boxes]
        nm = [[v / size for p in m for v in p] for m in marks]
        la, lo, lmk, lmm = encode_targets(pri, nb, nm, stage.get("landmark_iou", 0.35))
        images.append(torch.from_numpy(((img.astype(np.float32) - MEANS).transpose(2, 0, 1)).copy()))
        labels.append(la)
        locs.append(lo)
        lms.append(lmk)
        lm_masks.append(lmm)
    return (torch.stack(images), torch.stack(labels), torch.stack(locs), torch.stack(lms),
            torch.stack(lm_masks))


def loss_of(out, labels, locs, lms, lm_mask, landmark_weight=1.0, landmark_beta=1.0):
    """Box, class and landmark loss. A small `landmark_beta` keeps the
    landmark loss close to L1 down to small errors, so the last pixels of a
    point still pull (with 1.0 the pull fades under a tenth of the prior)."""
    loc, conf, lm = out
    pos = labels > 0
    npos = max(int(pos.sum()), 1)
    l_loc = F.smooth_l1_loss(loc[pos], locs[pos], reduction="sum") / npos
    nlm = max(int(lm_mask.sum()), 1)
    l_lm = F.smooth_l1_loss(lm[lm_mask], lms[lm_mask], reduction="sum", beta=landmark_beta) / nlm
    ce = F.cross_entropy(conf.reshape(-1, 2), labels.reshape(-1), reduction="none").reshape(labels.shape)
    neg_ce = ce.clone().detach()
    neg_ce[pos] = 0
    _, order = neg_ce.sort(1, descending=True)
    _, rank = order.sort(1)
    nneg = (pos.sum(1, keepdim=True) * 3).clamp(min=8)
    neg = rank < nneg
    l_conf = ce[pos | neg].sum() / npos
    return l_loc * 2 + l_conf + l_lm * landmark_weight


def distillation_loss(out, teacher, landmark_weight=1.0, landmark_beta=1.0, score=0.5):
    """The pull towards a teacher's outputs on the same images: its class
    probabilities on every prior (cross-entropy with the soft targets, less
    their own entropy, so that a perfect match costs nothing), and its box
    and landmark regressions on the priors it scores as a face from
    `score`."""
    loc, conf, lm = out
    t_loc, t_conf, t_lm = teacher
    log_p = F.log_softmax(conf, dim=-1)
    kl = (t_conf * (torch.log(t_conf.clamp(min=1e-8)) - log_p)).sum(-1)
    face = t_conf[..., 1] >= score
    n = max(int(face.sum()), 1)
    l_conf = kl.sum() / n
    l_loc = F.smooth_l1_loss(loc[face], t_loc[face], reduction="sum") / n
    l_lm = F.smooth_l1_loss(lm[face], t_lm[face], reduction="sum", beta=landmark_beta) / n
    return l_loc * 2 + l_conf + l_lm * landmark_weight


def decode(pri, loc, conf, lm, size):
    c = pri[:, :2] + loc[:, :2] * 0.1 * pri[:, 2:]
    s = pri[:, 2:] * torch.exp(loc[:, 2:] * 0.2)
    boxes = torch.cat([c - s / 2, c + s / 2], 1) * size
    marks = (pri[:, None, :2] + lm.reshape(-1, 5, 2) * 0.1 * pri[:, None, 2:]) * size
    return boxes, conf[:, 1], marks


def train_mode(model, frozen_norms):
    model.train()
    if frozen_norms:
        for m in model.modules():
            if isinstance(m, nn.BatchNorm2d):
                m.eval()


def archive_net(path):
    """The backbone of an archive: its training record's "net" (an archive
    without one is "wide", the only backbone there was)."""
    with zipfile.ZipFile(path) as z:
        return json.loads(z.read("training.json")).get("net", "wide")


def load_archive(model, path):
    """The weights of an archive's 640 network into the model: the
    exporter folded each batch norm into its convolution, so the norm
    becomes the identity plus the folded bias. Returns the archive's
    training record."""
    import onnx
    from onnx import numpy_helper
    with zipfile.ZipFile(path) as z:
        g = onnx.load_from_string(z.read("FaceDetection/faceDetection.onnx"))
        record = json.loads(z.read("training.json"))
    if record.get("net", "wide") != model.net:
        raise ValueError(f"{path}: a \"{record.get('net', 'wide')}\" network, not \"{model.net}\"")
    weights = {i.name: torch.from_numpy(numpy_helper.to_array(i).copy()) for i in g.graph.initializer}
    folded = [n for n in g.graph.node if n.op_type == "Conv" and not n.input[1].startswith(("model.", "pairs."))]
    blocks = [b for seq in (model.s8, model.s16, model.s32) for b in seq]
    if len(folded) != len(blocks):
        raise ValueError(f"{path}: {len(folded)} folded convolutions for {len(blocks)} blocks")
    with torch.no_grad():
        for node, b in zip(folded, blocks):
            conv, norm = b[0], b[1]
            conv.weight.copy_(weights[node.input[1]])
            norm.weight.fill_(1.0)
            norm.bias.copy_(weights[node.input[2]])
            norm.running_mean.zero_()
            norm.running_var.fill_(1.0 - norm.eps)
        for name, p in model.heads.named_parameters():
            p.copy_(weights["model.heads." + name])
    return record


def evaluate(model, rng, count, size, draw=None, frozen_norms=False):
    """Held-out figures: recall of faces from 40 px (IoU 0.5, score 0.68),
    landmark error over face width, false detections per image."""
    pri = priors(size)
    found = total = false = 0
    errors = []
    draw = draw or (lambda r: face_drawing.sample(r, size))
    model.eval()
    with torch.no_grad():
        for _ in range(count):
            img, boxes, marks = draw(rng)
            x = torch.from_numpy(((img.astype(np.float32) - MEANS).transpose(2, 0, 1)).copy())[None]
            loc, conf, lm = model(x)
            b, s, m = decode(pri, loc[0], conf[0], lm[0], size)
            keep = s > 0.02
            b, s, m = b[keep], s[keep], m[keep]
            rects = [[float(v[0]), float(v[1]), float(v[2] - v[0]), float(v[3] - v[1])] for v in b]
            idx = cv2.dnn.NMSBoxes(rects, s.tolist(), 0.0, 0.4) if rects else []
            idx = [int(i) for i in np.array(idx).flatten()]
            kept = [i for i in idx if s[i] >= 0.68]
            matched = set()
            for g, (gb, gm) in enumerate(zip(boxes, marks)):
                gw = gb[2] - gb[0]
                if gw < 40:
                    continue
                total += 1
                if not kept:
                    continue
                ov = iou(torch.tensor([gb]), b[kept]).flatten()
                j = int(ov.argmax())
                if float(ov[j]) >= 0.5:
                    found += 1
                    matched.add(kept[j])
                    pm = m[kept[j]].numpy()
                    errors.append(float(np.max(np.linalg.norm(pm - np.array(gm), axis=1)) / gw))
            small = [i for i in kept if i not in matched]
            for i in small:
                if boxes and float(iou(b[i:i + 1], torch.tensor(boxes)).max()) >= 0.3:
                    continue
                false += 1
    train_mode(model, frozen_norms)
    return {"faces_from_40px": total, "recall": found / max(total, 1),
            "landmarks_within_10pct": float(np.mean(np.array(errors) <= 0.10)) if errors else 0.0,
            "median_landmark_error": float(np.median(errors)) if errors else 0.0,
            "false_detections_per_image": false / count}


def pair_difference_convs(min_sizes):
    """Per level, a fixed 1 x 1 convolution turning each prior's two class
    scores (a, b) into (a - b, b - a): their sigmoids are the two-class
    softmax."""
    pairs = nn.ModuleList()
    for sizes in min_sizes:
        a = len(sizes)
        conv = nn.Conv2d(a * 2, a * 2, 1, bias=False)
        w = torch.zeros(a * 2, a * 2, 1, 1)
        for k in range(a):
            w[2 * k, 2 * k], w[2 * k, 2 * k + 1] = 1, -1
            w[2 * k + 1, 2 * k], w[2 * k + 1, 2 * k + 1] = -1, 1
        conv.weight.data.copy_(w)
        pairs.append(conv)
    return pairs


class Export(nn.Module):
    """The network with its outputs as flat per-prior lists, built from
    convolutions, a sigmoid, permutes, flattens and concatenations only: the
    two-class softmax of each prior is the sigmoid of the difference of its
    two scores (a fixed 1 x 1 convolution)."""

    def __init__(self, model):
        super().__init__()
        self.model = model
        self.pairs = pair_difference_convs(MIN_SIZES)

    def forward(self, x):
        m = self.model
        f8 = m.s8(x)
        f16 = m.s16(f8)
        f32 = m.s32(f16)
        locs, confs, lms = [], [], []
        for f, (hl, hc, hm), pair in zip([f8, f16, f32], m.heads, self.pairs):
            locs.append(torch.flatten(hl(f).permute(0, 2, 3, 1), 1))
            confs.append(torch.flatten(torch.sigmoid(pair(hc(f))).permute(0, 2, 3, 1), 1))
            lms.append(torch.flatten(hm(f).permute(0, 2, 3, 1), 1))
        return torch.cat(locs, 1), torch.cat(confs, 1), torch.cat(lms, 1)


def without_identities(data):
    """The exporter shares equal weights through Identity nodes, which
    OpenCV's importer does not take: each becomes a copy of its weight."""
    import onnx
    from onnx import numpy_helper
    g = onnx.load_from_string(data)
    weights = {i.name: i for i in g.graph.initializer}
    keep = []
    for n in g.graph.node:
        if n.op_type == "Identity" and n.input[0] in weights:
            copy = numpy_helper.from_array(numpy_helper.to_array(weights[n.input[0]]), n.output[0])
            g.graph.initializer.append(copy)
            weights[n.output[0]] = copy
        else:
            keep.append(n)
    del g.graph.node[:]
    g.graph.node.extend(keep)
    onnx.checker.check_model(g)
    return g.SerializeToString()


def export(model, size):
    model.eval()
    buf = io.BytesIO()
    x = torch.zeros(1, 3, size, size)
    wrapper = Export(model).eval()
    torch.onnx.export(wrapper, x, buf, input_names=["input"], output_names=["loc", "conf", "landms"],
                      opset_version=11, do_constant_folding=True)
    wrapper.eval()
    data = without_identities(buf.getvalue())
    # OpenCV's outputs against torch's on a drawn image.
    rng = np.random.default_rng(SEED + size)
    img, _, _ = face_drawing.sample(rng, size)
    xin = ((img.astype(np.float32) - MEANS).transpose(2, 0, 1))[None].copy()
    net = cv2.dnn.readNetFromONNX(np.frombuffer(data, np.uint8))
    net.setInput(xin)
    cv_out = net.forward(["loc", "conf", "landms"])
    with torch.no_grad():
        t_out = wrapper(torch.from_numpy(xin))
    diff = max(float(np.abs(a.reshape(-1) - b.numpy().reshape(-1)).max()) for a, b in zip(cv_out, t_out))
    return data, diff


def main():
    args = [a for a in sys.argv[1:]]
    base = None
    net = None
    if "--net" in args:
        i = args.index("--net")
        net = args[i + 1]
        del args[i:i + 2]
        if net not in NETS:
            raise SystemExit(f"--net: one of {', '.join(NETS)}")
    if "--from" in args:
        i = args.index("--from")
        base = args[i + 1]
        del args[i:i + 2]
    teacher_path = None
    if "--teacher" in args:
        i = args.index("--teacher")
        teacher_path = args[i + 1]
        del args[i:i + 2]
    stage_name = "page" if base else "base"
    if "--stage" in args:
        i = args.index("--stage")
        stage_name = args[i + 1]
        del args[i:i + 2]
    stage = STAGES[stage_name]
    out = args[0] if args else "data/DNNFD.dat"
    steps = int(args[1]) if len(args) > 1 else stage["steps"]
    torch.manual_seed(stage["seed"])
    torch.set_num_threads(min(6, int(os.environ.get("TRAIN_THREADS", "4"))))
    rng = np.random.default_rng(stage["seed"])
    if base:
        if net is not None and net != archive_net(base):
            raise SystemExit(f"--net {net}: {base} is a \"{archive_net(base)}\" network")
        net = archive_net(base)
    net = net or DEFAULT_NET
    model = FaceNet(net)
    base_record = load_archive(model, base) if base else None
    frozen = base is not None
    train_mode(model, frozen)
    # A teacher archive (--teacher): its outputs on each batch are learnt
    # beside the truth.
    teacher = None
    if teacher_path:
        teacher = FaceNet(archive_net(teacher_path))
        teacher_record = load_archive(teacher, teacher_path)
        teacher.eval()
        for p in teacher.parameters():
            p.requires_grad_(False)
    sizes = stage["sizes"]
    pri = {size: priors(size) for size in sizes}
    # Generated document pages: their faces at the scale of a fitted page
    # and, around them, text, MRZ, guilloche and sheet edges, which must
    # not give faces.
    pages = generated_pages(stage["document_pages"], stage["document_seed"]) if "document_share" in stage else None
    if pages is not None:
        print(f"{len(pages)} document pages", flush=True)
    opt = torch.optim.Adam(model.parameters(), lr=2e-3)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=stage["max_lr"], total_steps=steps, pct_start=0.1)
    start = time.time()
    # With CHECK_EVERY set, a short held-out check at 640 now and then (its
    # own random stream: the training run is the same with or without it).
    check_every = int(os.environ.get("CHECK_EVERY", "0"))
    for step in range(steps):
        if check_every and step % check_every == 0:
            quick = evaluate(model, np.random.default_rng(SEED + 3), int(os.environ.get("CHECK_COUNT", "60")), 640,
                             None, frozen)
            print(f"check step {step}", quick, flush=True)
        size = sizes[int(rng.integers(len(sizes)))] if len(sizes) > 1 else sizes[0]
        x, la, lo, lm, lmm = batch(rng, BATCH, pri[size], size, stage, pages)
        outputs = model(x, softmax=False)
        loss = loss_of(outputs, la, lo, lm, lmm, stage["landmark_weight"], stage.get("landmark_beta", 1.0))
        if teacher is not None:
            with torch.no_grad():
                taught = teacher(x)
            loss = loss + distillation_loss(outputs, taught, stage["landmark_weight"], stage.get("landmark_beta", 1.0))
        opt.zero_grad()
        loss.backward()
        opt.step()
        sched.step()
        if step % 25 == 0:
            print(f"step {step} loss {float(loss):.3f} {time.time() - start:.0f}s", flush=True)
    crop = sizes[-1]
    held = evaluate(model, np.random.default_rng(SEED + 1), int(os.environ.get("EVAL_COUNT", "300")), crop,
                    lambda r: training_sample(r, crop, stage), frozen)
    print("held-out", held, flush=True)
    nets = {}
    checks = {}
    for name, size in (("faceDetection", 640), ("faceDetectionMobile", 320)):
        nets[name], checks[name] = export(model, size)
        print(name, "OpenCV vs torch max difference", checks[name], flush=True)
    held640 = evaluate(model, np.random.default_rng(SEED + 2), int(os.environ.get("EVAL_COUNT_640", "300")), 640,
                       None, frozen)
    print("held-out at 640", held640, flush=True)
    held_pages = None
    if pages is not None:
        # Pages of a seed of their own (that of the page figures' script).
        shown = generated_pages(int(os.environ.get("EVAL_PAGES", "60")), HELD_OUT_PAGE_SEED)
        it = iter(shown)
        held_pages = evaluate(model, None, len(shown), 640, lambda _: next(it), frozen)
        held_pages["pages"] = len(shown)
        print("held-out document pages", held_pages, flush=True)
    info = {"version": 1, "FaceDetection": []}
    for name, size in (("faceDetection", 640), ("faceDetectionMobile", 320)):
        n = len(priors(size))
        info["FaceDetection"].append({
            "netName": name, "netPath": f"FaceDetection/{name}.onnx", "minSizes": MIN_SIZES,
            "inputNames": ["input"], "inputDims": [[1, 3, size, size]],
            "outputNames": ["loc", "conf", "landms"],
            "outputDims": [[1, 4 * n], [1, 2 * n], [1, 10 * n]]})
    record = {"net": net, "stage": stage_name, "seed": stage["seed"], "steps": steps, "batch": BATCH,
              "train_sizes": sizes,
              "margin_share": stage["margin_share"], "landmark_weight": stage["landmark_weight"],
              "max_lr": stage["max_lr"], "landmark_beta": stage.get("landmark_beta", 1.0),
              "landmark_iou": stage.get("landmark_iou", 0.35), "seconds": round(time.time() - start),
              "held_out_training_images": held, "held_out_640": held640,
              "opencv_vs_torch": checks,
              "note": "figures on generated faces only; nothing is claimed for real photographs"}
    if pages is not None:
        record.update({"document_share": stage["document_share"], "document_pages": len(pages),
                       "document_seed": stage["document_seed"], "held_out_document_pages": held_pages})
    if base_record is not None:
        record["continues"] = base_record
    if teacher is not None:
        record["teacher"] = {"archive": os.path.basename(teacher_path), "net": teacher.net,
                             "stage": teacher_record.get("stage"), "seed": teacher_record.get("seed")}
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1),
                   zipfile.ZIP_DEFLATED)
        for name, data in nets.items():
            z.writestr(zipfile.ZipInfo(f"FaceDetection/{name}.onnx", (2026, 1, 1, 0, 0, 0)), data,
                       zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("training.json", (2026, 1, 1, 0, 0, 0)), json.dumps(record, indent=1),
                   zipfile.ZIP_DEFLATED)
    print(json.dumps(record, indent=1))


if __name__ == "__main__":
    main()
