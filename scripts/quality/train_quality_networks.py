#!/usr/bin/python3
"""Trains the image-quality networks as small convolution-only networks on
rendered pages and packs them into their archives (quality_archives.py),
each model with its training record ("<model>.training.json").

Pages are the printed ID pages of scripts/train_doc_liveness.py (tinted
paper, guilloche, portrait block, text, a code line; camera light, noise,
blur and JPEG) and its screen recaptures. Every network reads its page as
the module hands it over (upright, the resizing, colour order, layout and
scaling of the module's preprocessing):

  focusMobile     six float planes {1, 6, 96, 96}: RGB normalised by the
                  channel means and deviations, grey, the two Scharr
                  gradients; classes (out of focus, in focus). Blurred pages
                  carry a Gaussian (sigma 2.5-6 px) or motion blur (9-20 px).
  focusDevice     one grey plane {1, 1, 96, 96}, min-max normalised.
  colorness       uint8 BGR {1, 96, 96, 3}; one sigmoid score, above 0.5 for
                  a grey or washed-out page (saturation kept below 15 %).
  glaresDetector  uint8 RGB {1, 300, 300, 3}; a 10 x 10 grid head: boxes
                  {1, 10, 10, 4} (each cell's own rectangle), scores
                  {1, 1, 10, 10} (a glare in the cell; even odds score 0.045,
                  the module's threshold) and the count 100.
                  Glares are elliptical highlights.
  docOcclusion    uint8 BGR {1, 96, 96, 3}; three softmax planes {1, 3, 96,
                  96}: document, occlusion (skin-toned fingers over the
                  page), background.
  Moire           float RGB 0..255, the bilinear and the area-resized page
                  {1, 6, 96, 96}; one logit, 1.1235 added so that the
                  module's x / (|x| + 1) > 0.529 means a screen.
  MoireClassifierDocument  uint8 BGR {1, 96, 96, 3}; (no moire, moire).
  ElectronicDevice uint8 BGR {1, 96, 96, 3}, fitted with the border colour;
                  (genuine, device): recaptured pages inside drawn device
                  bezels against printed pages.
  handwritten_classifier  float BGR 0..1 {1, 3, 96, 96}; one logit, above 0
                  when fields are filled in by hand (fonts-breip) rather
                  than printed (DejaVu).
  russian_stamps_classifier float RGB 0..255 {1, 3, 256, 256}, the page
                  turned into the square 51.2..204.8; (blank stamp, stamp
                  filled by hand): DejaVu Cyrillic registration stamps.

Seeded (numpy, torch); 4 threads. Held-out accuracy of each network is
printed and kept in its record.
Run: /usr/bin/python3 scripts/quality/train_quality_networks.py OUT_FOLDER [NAME ...]
     /usr/bin/python3 scripts/quality/train_quality_networks.py --samples FOLDER
"""
import io
import json
import os
import sys
import time

import cv2
import numpy as np
import onnx
import torch
import torch.nn as nn
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))
import train_doc_liveness as pages  # noqa: E402
from quality_archives import pack  # noqa: E402

SEED = 120
TRAIN, HELD_OUT = 1200, 300
# The networks whose scenes are slower to render learn from fewer.
SMALL = (600, 200)
S = 96
HAND_FONT = "/usr/share/fonts/truetype/breip/Breip.ttf"
PRINT_FONTS = ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
               "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"]
CYRILLIC = "АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ"


def page(rng, live=True):
    return pages.render(rng, live)


# --- preprocessing as the module does it --------------------------------------
def mobile_planes(image):
    img = cv2.resize(image, (S, S), interpolation=cv2.INTER_CUBIC)
    grey = cv2.cvtColor(img, cv2.COLOR_RGB2GRAY)
    rgb = cv2.cvtColor(img, cv2.COLOR_BGR2RGB).astype(np.float32) / 255.0
    rgb = (rgb - np.array([0.549, 0.567, 0.544], np.float32)) / np.array([0.256, 0.244, 0.261], np.float32)
    h = (cv2.Scharr(grey, cv2.CV_32F, 1, 0) - np.float32(0.26)) / np.float32(252.99)
    v = (cv2.Scharr(grey, cv2.CV_32F, 0, 1) + np.float32(1.39)) / np.float32(237.45)
    g = (grey.astype(np.float32) - np.float32(144.5)) / np.float32(61.45)
    return np.concatenate([rgb.transpose(2, 0, 1), g[None], h[None], v[None]]).astype(np.float32)


def device_plane(image):
    grey = cv2.cvtColor(image, cv2.COLOR_RGB2GRAY)
    norm = cv2.normalize(grey, None, 0.0, 1.0, cv2.NORM_MINMAX, cv2.CV_32F)
    return cv2.resize(norm, (S, S), interpolation=cv2.INTER_LINEAR)[None]


def resized(image, size=S):
    return cv2.resize(image, (size, size), interpolation=cv2.INTER_LINEAR)


def crop_cover(image, size, interpolation):
    h, w = image.shape[:2]
    aspect = w / h
    if 1.0 > aspect:
        nw, nh = size, int(size / aspect)
    else:
        nw, nh = int(size * aspect), size
    r = cv2.resize(image, (nw, nh), interpolation=interpolation)
    left, top = (nw - size) // 2, (nh - size) // 2
    return r[top:top + size, left:left + size]


def moire_planes(image):
    rgb = cv2.cvtColor(image, cv2.COLOR_BGR2RGB)
    a = crop_cover(rgb, S, cv2.INTER_LINEAR).astype(np.float32)
    b = crop_cover(rgb, S, cv2.INTER_AREA).astype(np.float32)
    return np.concatenate([a.transpose(2, 0, 1), b.transpose(2, 0, 1)])


def fitted(image, size=S, border=(64, 177, 0)):
    h, w = image.shape[:2]
    scale = min(size / h, size / w)
    left, top = (size - w * scale) / 2, (size - h * scale) / 2
    m = np.float32([[scale, 0, left], [0, scale, top]])
    return cv2.warpAffine(image, m, (size, size), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                          borderValue=border)


def stamp_square(image):
    rgb = cv2.cvtColor(image, cv2.COLOR_BGR2RGB)
    h, w = rgb.shape[:2]
    src = np.float32([[0, h], [0, 0], [w, 0], [w, h]])
    dst = np.float32([[51.2, 51.2], [204.8, 51.2], [204.8, 204.8], [51.2, 204.8]])
    m = cv2.getPerspectiveTransform(src, dst)
    out = cv2.warpPerspective(rgb, m, (256, 256), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)
    return out.astype(np.float32).transpose(2, 0, 1)


# --- scenes ----------------------------------------------------------------
def blurred(rng, image):
    if rng.random() < 0.5:
        return cv2.GaussianBlur(image, (0, 0), rng.uniform(2.5, 6))
    length = int(rng.integers(9, 21))
    kernel = np.zeros((length, length), np.float32)
    kernel[length // 2, :] = 1.0 / length
    m = cv2.getRotationMatrix2D((length / 2 - 0.5, length / 2 - 0.5), rng.uniform(0, 180), 1.0)
    kernel = cv2.warpAffine(kernel, m, (length, length))
    kernel /= max(kernel.sum(), 1e-6)
    return cv2.filter2D(image, -1, kernel)


def washed(rng, image):
    grey = cv2.cvtColor(cv2.cvtColor(image, cv2.COLOR_BGR2GRAY), cv2.COLOR_GRAY2BGR).astype(np.float32)
    keep = rng.uniform(0.0, 0.15)
    out = grey + (image.astype(np.float32) - grey) * keep
    if rng.random() < 0.5:
        out = out * rng.uniform(0.5, 0.8) + rng.uniform(60, 110)
    return np.clip(out, 0, 255).astype(np.uint8)


def glares(rng, image, size=300):
    img = cv2.cvtColor(cv2.resize(image, (size, size), interpolation=cv2.INTER_CUBIC), cv2.COLOR_BGR2RGB)
    img = img.astype(np.float32)
    target = np.zeros((10, 10), np.float32)
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float32)
    for _ in range(int(rng.integers(0, 4))):
        cx, cy = rng.uniform(20, size - 20, 2)
        ax, ay = rng.uniform(10, 45, 2)
        angle = rng.uniform(0, np.pi)
        u = (xx - cx) * np.cos(angle) + (yy - cy) * np.sin(angle)
        v = -(xx - cx) * np.sin(angle) + (yy - cy) * np.cos(angle)
        d = (u / ax) ** 2 + (v / ay) ** 2
        alpha = np.clip(1.3 - d, 0, 1)[..., None] * rng.uniform(0.85, 1.0)
        img = img * (1 - alpha) + 255 * alpha
        core = d < 0.8
        for r in range(10):
            for c in range(10):
                if core[r * 30:(r + 1) * 30, c * 30:(c + 1) * 30].mean() > 0.08:
                    target[r, c] = 1
    return np.clip(img, 0, 255).astype(np.uint8), target


def fingers(rng, image, size=S):
    """The page on a background, with skin-toned fingers over it; labels 0
    document, 1 occlusion, 2 background."""
    bg = np.full((size, size, 3), rng.uniform(20, 200, 3), np.float32)
    bg += rng.normal(0, 8, bg.shape)
    labels = np.full((size, size), 2, np.int64)
    margin = rng.uniform(0.02, 0.15, 4) * size
    x0, y0, x1, y1 = int(margin[0]), int(margin[1]), int(size - margin[2]), int(size - margin[3])
    doc = cv2.resize(image, (x1 - x0, y1 - y0), interpolation=cv2.INTER_AREA).astype(np.float32)
    bg[y0:y1, x0:x1] = doc
    labels[y0:y1, x0:x1] = 0
    canvas = np.ascontiguousarray(bg)
    mask = np.zeros((size, size), np.uint8)
    for _ in range(int(rng.integers(0, 3))):
        skin = (rng.uniform(60, 170), rng.uniform(100, 190), rng.uniform(150, 240))
        side = int(rng.integers(4))
        width = int(rng.uniform(0.07, 0.14) * size)
        along = rng.uniform(0.15, 0.85) * size
        depth = rng.uniform(0.15, 0.45) * size
        if side == 0:
            p0, p1 = (int(along), -5), (int(along + rng.uniform(-10, 10)), int(depth))
        elif side == 1:
            p0, p1 = (int(along), size + 5), (int(along + rng.uniform(-10, 10)), int(size - depth))
        elif side == 2:
            p0, p1 = (-5, int(along)), (int(depth), int(along + rng.uniform(-10, 10)))
        else:
            p0, p1 = (size + 5, int(along)), (int(size - depth), int(along + rng.uniform(-10, 10)))
        cv2.line(mask, p0, p1, 255, width)
        cv2.circle(mask, p1, width // 2, 255, -1)
        finger = np.zeros_like(canvas)
        finger[:] = skin
        m = (mask > 0)[..., None]
        shade = 1 + rng.normal(0, 0.04, (size, size, 1))
        canvas = np.where(m, finger * shade, canvas)
    labels[mask > 0] = 1
    return np.clip(canvas, 0, 255).astype(np.uint8), labels


def device(rng, live):
    """A printed page on a table, or a recaptured page inside a device bezel."""
    image = page(rng, live)
    h, w = image.shape[:2]
    scale = rng.uniform(0.55, 0.85)
    ow, oh = int(w / scale), int(h / scale)
    out = np.full((oh, ow, 3), rng.uniform(60, 220, 3), np.float32) + rng.normal(0, 6, (oh, ow, 3))
    x, y = int(rng.uniform(0, ow - w)), int(rng.uniform(0, oh - h))
    if not live:
        bezel = int(rng.uniform(0.04, 0.12) * w)
        colour = rng.uniform(5, 60)
        bx0, by0 = max(0, x - bezel), max(0, y - bezel)
        bx1, by1 = min(ow, x + w + bezel), min(oh, y + h + bezel)
        cv2.rectangle(out, (bx0, by0), (bx1, by1), (colour, colour, colour), -1)
        if rng.random() < 0.5:
            cv2.circle(out, (bx1 - bezel // 2, (by0 + by1) // 2), max(2, bezel // 4), (colour + 30,) * 3, -1)
    out[y:y + h, x:x + w] = image
    return np.clip(out, 0, 255).astype(np.uint8)


def words(rng, n):
    return ["".join(chr(int(c)) for c in rng.integers(65, 91, int(rng.integers(3, 9)))) for _ in range(n)]


def fields_page(rng, hand):
    """A form page whose fields are filled in by hand or printed."""
    image = Image.fromarray(cv2.cvtColor(page(rng, True), cv2.COLOR_BGR2RGB))
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(HAND_FONT if hand else PRINT_FONTS[int(rng.integers(len(PRINT_FONTS)))],
                              int(rng.integers(18, 28)))
    ink = tuple(int(v) for v in rng.uniform(0, 90, 3)) if not hand else (int(rng.uniform(0, 60)),
                                                                         int(rng.uniform(0, 60)),
                                                                         int(rng.uniform(90, 180)))
    for k in range(int(rng.integers(3, 6))):
        draw.text((int(rng.uniform(100, 160)), 40 + k * 34), " ".join(words(rng, 2)), fill=ink, font=font)
    return cv2.cvtColor(np.array(image), cv2.COLOR_RGB2BGR)


def stamp(rng, filled):
    w, h = int(rng.integers(300, 380)), int(rng.integers(200, 260))
    paper = tuple(int(v) for v in rng.uniform(200, 250, 3))
    image = Image.new("RGB", (w, h), paper)
    draw = ImageDraw.Draw(image)
    ink = (int(rng.uniform(20, 80)), int(rng.uniform(20, 80)), int(rng.uniform(120, 200)))
    draw.rectangle((6, 6, w - 6, h - 6), outline=ink, width=3)
    font = ImageFont.truetype(PRINT_FONTS[0], 18)
    lines = ["".join(rng.choice(list(CYRILLIC), int(rng.integers(6, 14)))) for _ in range(4)]
    for k, line in enumerate(lines):
        draw.text((16, 14 + k * 46), line, fill=ink, font=font)
        draw.line((16, 40 + k * 46, w - 16, 40 + k * 46), fill=ink, width=1)
    if filled:
        hand = ImageFont.truetype(HAND_FONT, int(rng.integers(20, 30)))
        pen = (int(rng.uniform(0, 50)), int(rng.uniform(0, 50)), int(rng.uniform(60, 160)))
        for k in range(int(rng.integers(2, 5))):
            draw.text((int(rng.uniform(30, 120)), 18 + k * 46), " ".join(words(rng, 2)), fill=pen, font=hand)
    image = np.array(image)[:, :, ::-1].copy()
    image = cv2.GaussianBlur(image, (0, 0), rng.uniform(0.3, 1.0))
    image = np.clip(image + rng.normal(0, 4, image.shape), 0, 255).astype(np.uint8)
    return image


# --- networks -------------------------------------------------------------
def body(channels, widths, first_stride=1):
    layers = []
    for i, out in enumerate(widths):
        stride = first_stride if i == 0 else 1
        layers += [nn.Conv2d(channels, out, 3, stride=stride, padding=1), nn.BatchNorm2d(out), nn.ReLU(),
                   nn.MaxPool2d(2)]
        channels = out
    return nn.Sequential(*layers), channels


class Classifier(nn.Module):
    """prepare: the input as the module hands it -> float NCHW; outputs
    `classes` scores {1, classes, 1, 1}; `final`: None (logits), "softmax",
    "sigmoid" or an offset added to a single logit."""

    def __init__(self, prepare, channels, classes, widths=(16, 24, 32, 32), final=None, first_stride=1):
        super().__init__()
        self.prepare = prepare
        self.body, last = body(channels, widths, first_stride)
        self.pool = nn.AdaptiveAvgPool2d(1)
        self.head = nn.Conv2d(last, classes, 1)
        self.final = final

    def logits(self, x):
        return self.head(self.pool(self.body(self.prepare(x)))).flatten(1)

    def forward(self, x):
        z = self.head(self.pool(self.body(self.prepare(x))))
        if self.final == "softmax":
            return torch.softmax(z, dim=1)
        if self.final == "sigmoid":
            return torch.sigmoid(z)
        if isinstance(self.final, float):
            return z + self.final
        return z


def nhwc_u8(scale=255.0):
    return lambda x: x.float().permute(0, 3, 1, 2) / scale


def identity(x):
    return x


def scaled(factor):
    return lambda x: x / factor


class GlareNet(nn.Module):
    def __init__(self):
        super().__init__()
        # 300 -> 150 (stride 2) -> a 10 x 10 grid by a 15-pixel average.
        self.body = nn.Sequential(
            nn.Conv2d(3, 12, 3, stride=2, padding=1), nn.BatchNorm2d(12), nn.ReLU(),
            nn.Conv2d(12, 16, 3, padding=1), nn.BatchNorm2d(16), nn.ReLU(),
            nn.AvgPool2d(15),
            nn.Conv2d(16, 24, 3, padding=1), nn.BatchNorm2d(24), nn.ReLU(),
            nn.Conv2d(24, 1, 1))
        # Each cell's rectangle from its row and column index: convolutions
        # of fixed weights count the cells above and to the left of a cell
        # on a map of ones (constant tensors do not survive OpenCV's import).
        self.rows = nn.Conv2d(1, 1, (19, 1), padding=(9, 0), bias=False)
        self.cols = nn.Conv2d(1, 1, (1, 19), padding=(0, 9), bias=False)
        self.box = nn.Conv2d(2, 4, 1)
        with torch.no_grad():
            self.rows.weight.zero_()
            self.rows.weight[0, 0, :9, 0] = 1.0
            self.cols.weight.zero_()
            self.cols.weight[0, 0, 0, :9] = 1.0
            self.box.weight.zero_()
            self.box.weight[0, 0] = self.box.weight[2, 0] = 0.1  # ymin, ymax from the row
            self.box.weight[1, 1] = self.box.weight[3, 1] = 0.1  # xmin, xmax from the column
            self.box.bias.copy_(torch.tensor([0.0, 0.0, 0.1, 0.1]))
        for p in list(self.rows.parameters()) + list(self.cols.parameters()) + list(self.box.parameters()):
            p.requires_grad_(False)

    def logits(self, x):
        return self.body(x.float().permute(0, 3, 1, 2) / 255.0)[:, 0]

    def forward(self, x):
        z = self.body(x.float().permute(0, 3, 1, 2) / 255.0)
        # A cell the network gives even odds scores the module's threshold.
        scores = torch.sigmoid(z + GLARE_SHIFT)
        ones = z * 0.0 + 1.0
        boxes = self.box(torch.cat([self.rows(ones), self.cols(ones)], dim=1)).permute(0, 2, 3, 1)
        count = nn.functional.adaptive_avg_pool2d(scores, 1) * 0.0 + 100.0
        return boxes, scores, count


class Segmenter(nn.Module):
    def __init__(self):
        super().__init__()
        self.net = nn.Sequential(
            nn.Conv2d(3, 16, 3, padding=1), nn.BatchNorm2d(16), nn.ReLU(),
            nn.Conv2d(16, 24, 3, padding=2, dilation=2), nn.BatchNorm2d(24), nn.ReLU(),
            nn.Conv2d(24, 24, 3, padding=4, dilation=4), nn.BatchNorm2d(24), nn.ReLU(),
            nn.Conv2d(24, 24, 3, padding=8, dilation=8), nn.BatchNorm2d(24), nn.ReLU(),
            nn.Conv2d(24, 3, 1))

    def logits(self, x):
        return self.net(x.float().permute(0, 3, 1, 2) / 255.0)

    def forward(self, x):
        return torch.softmax(self.logits(x), dim=1)


# --- training -------------------------------------------------------------
def fit(net, x, y, loss_fn, epochs, batch=32, lr=3e-3):
    opt = torch.optim.Adam([p for p in net.parameters() if p.requires_grad], lr=lr)
    sched = torch.optim.lr_scheduler.CosineAnnealingLR(opt, epochs)
    for _ in range(epochs):
        net.train()
        perm = torch.randperm(len(x))
        for i in range(0, len(perm), batch):
            b = perm[i:i + batch]
            opt.zero_grad()
            loss = loss_fn(net.logits(x[b]), y[b])
            loss.backward()
            opt.step()
        sched.step()
    net.eval()


def export(net, example, inputs, outputs):
    buffer = io.BytesIO()
    torch.onnx.export(net, example, buffer, input_names=inputs, output_names=outputs, opset_version=11)
    model = onnx.load_from_string(buffer.getvalue())
    onnx.checker.check_model(model)
    data = model.SerializeToString()
    cv2.dnn.readNetFromONNX(data)  # OpenCV must import it
    return data


def build(rng, count, make):
    xs, ys = [], []
    for i in range(count):
        x, y = make(rng, i)
        xs.append(x)
        ys.append(y)
    return torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(ys))


def two_class(make, network_input):
    def sample(rng, i):
        label = i % 2
        return network_input(make(rng, label)), np.int64(label)
    return sample


def ce(z, y):
    return nn.functional.cross_entropy(z, y)


def bce(offset=0.0):
    return lambda z, y: nn.functional.binary_cross_entropy_with_logits(z[:, 0] - offset, y.float())


def class_accuracy(net, x, y):
    with torch.no_grad():
        return float((net.logits(x).argmax(1) == y).float().mean())


def logit_accuracy(offset=0.0):
    def acc(net, x, y):
        with torch.no_grad():
            return float((((net.logits(x)[:, 0] - offset) > 0).long() == y).float().mean())
    return acc


def focus_page(rng, label):  # 1 in focus
    image = page(rng, True)
    return image if label == 1 else blurred(rng, image)


MOIRE_OFFSET = 1.1235
# log(0.045 / 0.955): the glare scores' shift that puts even odds at the
# module's default threshold 0.045.
GLARE_SHIFT = -3.0549


def specs():
    f32 = lambda shape: torch.zeros(*shape)  # noqa: E731
    u8 = lambda shape: torch.zeros(*shape, dtype=torch.uint8)  # noqa: E731
    return {
        "focusMobile": dict(
            sample=two_class(focus_page, mobile_planes), net=lambda: Classifier(identity, 6, 2), loss=ce,
            acc=class_accuracy, epochs=10, example=f32((1, 6, S, S)), dims=[[1, 6, S, S]],
            indexes={"w": 2, "h": 3, "c": 1}, task="sharp pages (class 1) against Gaussian and motion blur"),
        "focusDevice": dict(
            sample=two_class(focus_page, device_plane), net=lambda: Classifier(identity, 1, 2), loss=ce,
            acc=class_accuracy, epochs=10, example=f32((1, 1, S, S)), dims=[[1, 1, S, S]],
            indexes={"w": 3, "h": 2, "c": 1}, task="sharp pages (class 1) against Gaussian and motion blur"),
        "colorness": dict(
            sample=two_class(lambda rng, grey: washed(rng, page(rng)) if grey else page(rng), resized),
            net=lambda: Classifier(nhwc_u8(), 3, 1, final="sigmoid"), loss=bce(), acc=logit_accuracy(),
            epochs=8, example=u8((1, S, S, 3)), dims=[[1, S, S, 3]], indexes={"w": 2, "h": 1, "c": 3},
            task="colour pages (score below 0.5) against grey or washed-out ones"),
        "handwritten_classifier": dict( count=SMALL,
            sample=two_class(fields_page, lambda im: resized(im).astype(np.float32).transpose(2, 0, 1) / 255.0),
            net=lambda: Classifier(identity, 3, 1), loss=bce(), acc=logit_accuracy(), epochs=10,
            example=f32((1, 3, S, S)), dims=[[1, 3, S, S]], indexes={"w": 3, "h": 2, "c": 1},
            task="fields filled in by hand (fonts-breip, logit above 0) against printed ones (DejaVu)"),
        "russian_stamps_classifier": dict( count=SMALL,
            sample=two_class(stamp, stamp_square), net=lambda: Classifier(scaled(255.0), 3, 2, first_stride=2),
            loss=ce, acc=class_accuracy, epochs=8, example=f32((1, 3, 256, 256)), dims=[[1, 3, 256, 256]],
            indexes={"w": 3, "h": 2, "c": 1}, final="softmax",
            task="blank DejaVu Cyrillic stamps (class 0) against stamps filled by hand (class 1)"),
        "Moire": dict( count=SMALL,
            sample=two_class(lambda rng, screen: page(rng, not screen), moire_planes),
            net=lambda: Classifier(scaled(255.0), 6, 1, final=MOIRE_OFFSET), loss=bce(), acc=logit_accuracy(),
            epochs=10, example=f32((1, 6, S, S)), dims=[[1, 6, S, S]], indexes={"w": 3, "h": 2, "c": 1},
            netPath="DocLiveness/Moire.onnx", task="screen recaptures (logit above 1.1235) against printed pages"),
        "MoireClassifierDocument": dict( count=SMALL,
            sample=two_class(lambda rng, screen: page(rng, not screen), resized),
            net=lambda: Classifier(nhwc_u8(), 3, 2), loss=ce, acc=class_accuracy, epochs=10,
            example=u8((1, S, S, 3)), dims=[[1, S, S, 3]], indexes={"w": 2, "h": 1, "c": 3}, final="softmax",
            task="printed pages (class 0) against screen recaptures (class 1)"),
        "ElectronicDevice": dict( count=SMALL,
            sample=two_class(lambda rng, screen: device(rng, not screen), fitted),
            net=lambda: Classifier(nhwc_u8(), 3, 2), loss=ce, acc=class_accuracy, epochs=10,
            example=u8((1, S, S, 3)), dims=[[1, S, S, 3]], indexes={"w": 2, "h": 1, "c": 3}, final="softmax",
            task="printed pages (class 0) against recaptures inside device bezels (class 1)"),
    }


def train_classifier(name, recipe, rng):
    start = time.time()
    count, held = recipe.get("count", (TRAIN, HELD_OUT))
    x, y = build(rng, count, recipe["sample"])
    hx, hy = build(rng, held, recipe["sample"])
    net = recipe["net"]()
    if "final" in recipe:
        net.final = recipe["final"]
    net.eval()
    export(net, (recipe["example"],), ["input"], ["out"])  # importable before any training time is spent
    fit(net, x, y, recipe["loss"], recipe["epochs"])
    acc = recipe["acc"](net, hx, hy)
    model = export(net, (recipe["example"],), ["input"], ["out"])
    record = {"seed": SEED, "task": recipe["task"], "training": count, "heldOut": held,
              "heldOutAccuracy": round(acc, 4), "epochs": recipe["epochs"], "seconds": round(time.time() - start)}
    entry = {"model": model, "inputs": ["input"], "outputs": ["out"], "inputDims": recipe["dims"],
             "outputDims": [[1, 2 if recipe["loss"] is ce else 1, 1, 1]], "sizeIndexes": recipe["indexes"]}
    if "netPath" in recipe:
        entry["netPath"] = recipe["netPath"]
    return entry, record


def train_glare(rng):
    start = time.time()

    def sample(rng, i):
        return glares(rng, page(rng, True))

    net = GlareNet().eval()
    example = (torch.zeros(1, 300, 300, 3, dtype=torch.uint8),)
    export(net, example, ["input"], ["boxes", "scores", "count"])
    x, y = build(rng, SMALL[0], sample)
    hx, hy = build(rng, SMALL[1], sample)
    fit(net, x, y, lambda z, t: nn.functional.binary_cross_entropy_with_logits(z, t, pos_weight=torch.tensor(3.0)),
        10)
    with torch.no_grad():
        p = torch.sigmoid(net.logits(hx) + GLARE_SHIFT)
    cells = float(((p >= 0.045).float() == hy).float().mean())
    # The page decision the module makes at its threshold 0.045: a glare
    # reported when any cell scores at or above it.
    page_truth = hy.flatten(1).max(1).values > 0
    page_guess = p.flatten(1).max(1).values >= 0.045
    pages_acc = float((page_truth == page_guess).float().mean())
    model = export(net, (torch.zeros(1, 300, 300, 3, dtype=torch.uint8),), ["input"], ["boxes", "scores", "count"])
    record = {"seed": SEED, "task": "elliptical highlights; a 10 x 10 grid of cells", "training": SMALL[0],
              "heldOut": SMALL[1], "heldOutCellAccuracy": round(cells, 4),
              "heldOutPageAccuracyAtThreshold0.045": round(pages_acc, 4), "seconds": round(time.time() - start)}
    entry = {"model": model, "inputs": ["input"], "outputs": ["boxes", "scores", "count"],
             "inputDims": [[1, 300, 300, 3]], "outputDims": [[1, 10, 10, 4], [1, 1, 10, 10], [1, 1, 1, 1]],
             "sizeIndexes": {"w": 2, "h": 1, "c": 3}}
    return entry, record


def train_occlusion(rng):
    start = time.time()

    def sample(rng, i):
        return fingers(rng, page(rng, True))

    net = Segmenter().eval()
    export(net, (torch.zeros(1, S, S, 3, dtype=torch.uint8),), ["input"], ["planes"])
    x, y = build(rng, SMALL[0], sample)
    hx, hy = build(rng, SMALL[1], sample)
    fit(net, x, y, lambda z, t: nn.functional.cross_entropy(z, t, weight=torch.tensor([1.0, 3.0, 1.0])), 10)
    with torch.no_grad():
        guess = net.logits(hx).argmax(1)
    pixels = float((guess == hy).float().mean())
    inter = float(((guess == 1) & (hy == 1)).sum())
    union = float(((guess == 1) | (hy == 1)).sum())
    model = export(net, (torch.zeros(1, S, S, 3, dtype=torch.uint8),), ["input"], ["planes"])
    record = {"seed": SEED, "task": "skin-toned fingers over pages; planes document, occlusion, background",
              "training": SMALL[0], "heldOut": SMALL[1], "heldOutPixelAccuracy": round(pixels, 4),
              "heldOutOcclusionIoU": round(inter / max(union, 1.0), 4), "seconds": round(time.time() - start)}
    entry = {"model": model, "inputs": ["input"], "outputs": ["planes"], "inputDims": [[1, S, S, 3]],
             "outputDims": [[1, 3, S, S]], "sizeIndexes": {"w": 2, "h": 1, "c": 3}}
    return entry, record


def write_samples(folder):
    """Held-out scenes of each kind as JPEG files (quality 92), for the tests and the
    benchmark (a seed of their own, so they are never trained on)."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng([SEED, 9999])
    imwrite = cv2.imwrite
    cv2_write = lambda path, image: imwrite(path, image, [cv2.IMWRITE_JPEG_QUALITY, 92])  # noqa: E731
    base = page(rng, True)
    cv2_write(os.path.join(folder, "sharp.jpg"), base)
    for sigma in (1, 2, 3, 4, 6):
        cv2_write(os.path.join(folder, f"blur_{sigma}.jpg"), cv2.GaussianBlur(base, (0, 0), sigma))
    cv2_write(os.path.join(folder, "grey.jpg"), washed(rng, base))
    glare, _ = glares(rng, base)
    while _.sum() == 0:
        glare, _ = glares(rng, base)
    cv2_write(os.path.join(folder, "glare.jpg"), cv2.cvtColor(glare, cv2.COLOR_RGB2BGR))
    cv2_write(os.path.join(folder, "screen.jpg"), page(rng, False))
    cv2_write(os.path.join(folder, "device.jpg"), device(rng, False))
    cv2_write(os.path.join(folder, "handwritten.jpg"), fields_page(rng, True))
    cv2_write(os.path.join(folder, "printed.jpg"), fields_page(rng, False))
    cv2_write(os.path.join(folder, "stamp_filled.jpg"), stamp(rng, True))
    cv2_write(os.path.join(folder, "stamp_blank.jpg"), stamp(rng, False))


def main():
    if sys.argv[1:2] == ["--samples"]:
        write_samples(sys.argv[2])
        return
    out = sys.argv[1] if len(sys.argv) > 1 else "data"
    wanted = sys.argv[2:]
    torch.set_num_threads(4)
    all_specs = specs()
    names = wanted or list(all_specs) + ["glaresDetector", "docOcclusion"]
    for name in names:
        # Each network from its own seed, so that one can be trained again alone.
        rng = np.random.default_rng([SEED, sum(map(ord, name))])
        torch.manual_seed(SEED + sum(map(ord, name)))
        if name == "glaresDetector":
            entry, record = train_glare(rng)
        elif name == "docOcclusion":
            entry, record = train_occlusion(rng)
        else:
            entry, record = train_classifier(name, all_specs[name], rng)
        print(name, json.dumps(record), flush=True)
        pack(out, {name: entry}, {name: record})


if __name__ == "__main__":
    main()
