#!/usr/bin/python3
"""Trains the three stamp networks of the document-location module on
rendered pages and packs them as "DNNBD.dat" (Debian's python3-torch, CPU,
seeded; training only, never in CI).

Pages: passport visa and observation pages (light tones, guilloche waves,
lines of DejaVu print, a visa sticker on some) with entry stamps (round,
oval, square and rectangular; blue, violet, red, green and black inks; a
frame, a place word, a date and a mark in DejaVu; rotated, laid over the
print by multiplying), and registration pages (portrait, a heading and rows
of print) with rectangular registration stamps (a frame and lines of
Cyrillic text with written-in dates).

Networks (as the library feeds them):
  EuropeanStamps/detector      uint8 image {1, 256, 256, 3} (BGR, the page
      letterboxed as the library does, border replicating the edge pixels);
      outputs "boxes" {1, 256, 4}, "scores" {1, 256}, "landmarks" {1, 256, 8}:
      one row per cell of a 16 x 16 grid; a score survives only at the
      maximum of its 5 x 5 neighbourhood (the peak selection is part of the
      graph, the library keeps every row from 0.8). Landmarks are the
      stamp's four corners in network-input pixels: left-top, left-bottom,
      right-bottom, right-top (the library reverses the last three).
  EuropeanStamps/segmentator   float image {1, 3, 192, 192} (RGB, 0..255), the
      stamp warped from its quadrangle onto about +-80 pixels around the
      centre; output "mask" {1, 3, 192, 192}: per-pixel probabilities of
      paper, stamp and page print (channel 1 the stamp area).
  RussianStamps/segmentator    float image {1, 3, 256, 256} (RGB, 0..255), the
      page letterboxed; output "mask" {1, 3, 256, 256} as above.

Outputs:
  data/DNNBD.dat                         the zip ("<section>/info.json",
                                         the ONNX models, "training.json")
  tests/data/nn/docloc/stamps/           held-out network inputs (PNG) with
                                         torch's outputs (reference.json),
                                         and two whole pages for the commands

Run: /usr/bin/python3 scripts/docnets/train_stamp_networks.py [--quick]
Seeded (every sample from its own seed, made in four processes; torch on four
threads): the same run on the same machine gives the same networks. About
ten minutes on an idle machine. The held-out figures (rendered pages and
crops of other seeds) go into the archive's "training.json" and
reference.json.
"""
import argparse
import io
import json
import math
import os
import sys
import time
import zipfile
from multiprocessing import Pool

import cv2
import numpy as np
import torch
from PIL import Image, ImageDraw, ImageFont
from torch import nn

SEED = 9612
FONT_DIR = "/usr/share/fonts/truetype/dejavu"
DET = 256
GRID = 16
STRIDE = DET // GRID
SEG = 192
REG = 256
LANDMARK_SCALE = 80
INKS = [(150, 60, 20), (140, 40, 90), (40, 40, 170), (60, 120, 40), (50, 50, 50)]  # BGR
REG_INKS = [(150, 60, 20), (140, 40, 90), (120, 70, 40)]
PLACES = ["PORT", "AIRPORT", "NORD", "KAVEL", "TARNO", "LUSEN", "ORVIK", "MIRAS", "DELTA", "SALEN"]
WORDS = ["Entry", "Exit", "Border", "Control", "Admitted", "Arrival", "Visa", "Station"]
CYR = ["Зарегистрирован", "по месту", "жительства", "улица", "дом", "кв.", "район", "отдел",
       "Место", "выдачи", "пункт", "область", "город", "посёлок"]

_fonts = {}


def font(size, bold=False):
    key = (int(size), bold)
    if key not in _fonts:
        name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSansCondensed.ttf"
        _fonts[key] = ImageFont.truetype(os.path.join(FONT_DIR, name), max(6, int(size)))
    return _fonts[key]


# ---------------------------------------------------------------- rendering

def background(rng, w, h):
    """A light tone with guilloche waves (drawn at half size, then enlarged)."""
    tone = rng.uniform(205, 245, size=3)
    tint = rng.uniform(-12, 12, size=3)
    hw, hh = (w + 1) // 2, (h + 1) // 2
    small = np.empty((hh, hw, 3), np.float32)
    small[:] = tone + tint
    y, x = np.mgrid[0:hh, 0:hw].astype(np.float32)
    for _ in range(int(rng.integers(2, 5))):
        f = rng.uniform(0.02, 0.1)
        ph = rng.uniform(0, 6.3)
        amp = rng.uniform(2, 7)
        wave = np.sin(x * f + ph + amp * 0.1 * np.sin(y * f * 1.7))
        line = np.exp(-((np.sin((y + amp * wave) * rng.uniform(0.1, 0.3))) ** 2) * 30)
        small -= line[..., None] * rng.uniform(5, 18, size=3).astype(np.float32)
    return cv2.resize(small, (w, h), interpolation=cv2.INTER_LINEAR)


def noise(rng, shape, sigma):
    return rng.standard_normal(size=shape, dtype=np.float32) * np.float32(sigma)


def print_text(rng, canvas, mask, w, h, lines, cyrillic=False):
    """Dark print on the page: the canvas (PIL) and its mask (print pixels)."""
    draw = ImageDraw.Draw(canvas)
    mdraw = ImageDraw.Draw(mask)
    for _ in range(lines):
        size = rng.uniform(0.025, 0.045) * h
        x = rng.uniform(0.03, 0.5) * w
        y = rng.uniform(0.02, 0.95) * h
        words = CYR if cyrillic else WORDS + PLACES
        text = " ".join(words[int(i)] for i in rng.integers(0, len(words), size=int(rng.integers(1, 5))))
        if rng.random() < 0.3:
            text += f" {int(rng.integers(1, 29)):02d}.{int(rng.integers(1, 13)):02d}.{int(rng.integers(1990, 2031))}"
        grey = int(rng.integers(20, 90))
        draw.text((x, y), text, fill=(grey, grey, grey + int(rng.integers(0, 30))), font=font(size))
        mdraw.text((x, y), text, fill=255, font=font(size))


def stamp_layer(rng, kind, sw, sh, ink):
    """A stamp on its own: alpha (0..1) and the filled area, sw x sh pixels."""
    scale = 4
    W, H = sw * scale, sh * scale
    a = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(a)
    lw = max(scale, int(min(W, H) * rng.uniform(0.025, 0.05)))
    m = lw
    if kind in ("round", "oval"):
        d.ellipse([m, m, W - m, H - m], outline=255, width=lw)
        if rng.random() < 0.7:
            k = int(min(W, H) * 0.12)
            d.ellipse([k, k, W - k, H - k], outline=255, width=max(scale, lw // 2))
    else:
        r = int(min(W, H) * rng.uniform(0.0, 0.15))
        d.rounded_rectangle([m, m, W - m, H - m], radius=r, outline=255, width=lw)
    cy = H * 0.5
    place = PLACES[int(rng.integers(0, len(PLACES)))]
    date = f"{int(rng.integers(1, 29)):02d} {['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'][int(rng.integers(0, 12))]} {int(rng.integers(2015, 2031))}"
    fs = min(W, H) * rng.uniform(0.11, 0.15)
    for text, dy, bold in ((place, -0.22, True), (date, 0.0, False), (f"{int(rng.integers(1, 99)):02d}", 0.2, False)):
        f = font(fs, bold)
        box = d.textbbox((0, 0), text, font=f)
        tw = box[2] - box[0]
        d.text(((W - tw) / 2, cy + dy * H - fs / 2), text, fill=255, font=f)
    if rng.random() < 0.6:  # a travel mark: a triangle on one side
        s = min(W, H) * 0.08
        x0 = W * 0.2
        d.polygon([(x0, cy - s), (x0 + s * 1.6, cy), (x0, cy + s)], fill=255)
    alpha = np.asarray(a.resize((sw, sh), Image.BILINEAR), np.float32) / 255.0
    filled = Image.new("L", (sw, sh), 0)
    fd = ImageDraw.Draw(filled)
    if kind in ("round", "oval"):
        fd.ellipse([0, 0, sw - 1, sh - 1], fill=255)
    else:
        fd.rectangle([0, 0, sw - 1, sh - 1], fill=255)
    # Faded, uneven inking.
    alpha *= rng.uniform(0.55, 1.0) * np.clip(1.0 + noise(rng, alpha.shape, 0.25), 0.2, 1.3)
    return np.clip(alpha, 0, 1), np.asarray(filled, np.float32) / 255.0


def registration_layer(rng, sw, sh):
    scale = 3
    W, H = sw * scale, sh * scale
    a = Image.new("L", (W, H), 0)
    d = ImageDraw.Draw(a)
    lw = max(scale, int(H * rng.uniform(0.015, 0.03)))
    d.rectangle([lw, lw, W - lw, H - lw], outline=255, width=lw)
    rows = int(rng.integers(4, 7))
    fs = H / (rows + 1.5) * 0.6
    for r in range(rows):
        y = H * 0.08 + r * (H * 0.86 / rows)
        words = " ".join(CYR[int(i)] for i in rng.integers(0, len(CYR), size=int(rng.integers(1, 4))))
        d.text((W * 0.05, y), words, fill=255, font=font(fs))
        if rng.random() < 0.4:
            d.line([(W * 0.55, y + fs), (W * 0.95, y + fs)], fill=255, width=max(1, lw // 2))
    alpha = np.asarray(a.resize((sw, sh), Image.BILINEAR), np.float32) / 255.0
    alpha *= rng.uniform(0.55, 1.0) * np.clip(1.0 + noise(rng, alpha.shape, 0.2), 0.2, 1.3)
    return np.clip(alpha, 0, 1)


def rotated_corners(cx, cy, w, h, angle):
    """Left-top, left-bottom, right-bottom, right-top of a w x h box turned by angle (radians)."""
    c, s = math.cos(angle), math.sin(angle)
    out = []
    for dx, dy in ((-w / 2, -h / 2), (-w / 2, h / 2), (w / 2, h / 2), (w / 2, -h / 2)):
        out.append((cx + dx * c - dy * s, cy + dx * s + dy * c))
    return np.array(out, np.float32)


def lay(img, region, alpha, area, corners, ink, sw, sh):
    """Warps the stamp (alpha, area) onto the page at its corners, multiplying the ink in."""
    h, w = img.shape[:2]
    src = np.array([[0, 0], [0, sh], [sw, sh], [sw, 0]], np.float32)
    M = cv2.getPerspectiveTransform(src, corners)
    a = cv2.warpPerspective(alpha, M, (w, h), flags=cv2.INTER_LINEAR, borderValue=0)
    f = cv2.warpPerspective(area, M, (w, h), flags=cv2.INTER_LINEAR, borderValue=0)
    inkf = np.array(ink, np.float32) / 255.0
    img *= 1 - a[..., None] * (1 - inkf)
    np.maximum(region, f, out=region)


def free_place(rng, taken, w, h, sw, sh):
    for _ in range(30):
        cx = rng.uniform(sw * 0.55, w - sw * 0.55)
        cy = rng.uniform(sh * 0.55, h - sh * 0.55)
        ok = all(abs(cx - x) > (sw + ow) * 0.5 * 0.95 or abs(cy - y) > (sh + oh) * 0.5 * 0.95
                 for x, y, ow, oh in taken)
        if ok:
            return cx, cy
    return None


def entry_page(rng, count):
    """A visa or observation page (BGR uint8), its stamp quadrangles, areas and print."""
    landscape = rng.random() < 0.6
    mm_w, mm_h = (125.0, 88.0) if landscape else (88.0, 125.0)
    ppmm = rng.uniform(2.1, 3.6)
    w, h = int(mm_w * ppmm), int(mm_h * ppmm)
    img = background(rng, w, h)
    canvas = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    printed = Image.new("L", (w, h), 0)
    if rng.random() < 0.4:  # a visa sticker
        d = ImageDraw.Draw(canvas)
        x0, y0 = int(w * rng.uniform(0.02, 0.1)), int(h * rng.uniform(0.02, 0.3))
        x1, y1 = int(x0 + w * rng.uniform(0.6, 0.9)), int(y0 + h * rng.uniform(0.4, 0.6))
        d.rectangle([x0, y0, min(w - 1, x1), min(h - 1, y1)],
                    fill=tuple(int(v) for v in rng.uniform(190, 240, size=3)))
    print_text(rng, canvas, printed, w, h, int(rng.integers(2, 12)))
    if rng.random() < 0.5:  # a page number
        ImageDraw.Draw(canvas).text((w * 0.9, h * 0.9), str(int(rng.integers(2, 40))), fill=(60, 60, 60),
                                    font=font(h * 0.05, True))
    img = np.asarray(canvas, np.float32).copy()
    region = np.zeros((h, w), np.float32)
    quads, taken = [], []
    for _ in range(count):
        kind = ["round", "round", "oval", "square", "rect"][int(rng.integers(0, 5))]
        size = rng.uniform(20, 36) * ppmm
        if kind == "round" or kind == "square":
            sw = sh = size
        elif kind == "oval":
            sw, sh = size * rng.uniform(1.3, 1.6), size
        else:
            sw, sh = size * rng.uniform(1.35, 1.8), size * rng.uniform(0.75, 0.95)
        angle = 0.0 if kind == "round" else rng.uniform(-0.5, 0.5)
        spanw = abs(sw * math.cos(angle)) + abs(sh * math.sin(angle))
        spanh = abs(sw * math.sin(angle)) + abs(sh * math.cos(angle))
        spot = free_place(rng, taken, w, h, spanw, spanh)
        if spot is None:
            continue
        taken.append((spot[0], spot[1], spanw, spanh))
        ink = tuple(np.clip(np.array(INKS[int(rng.integers(0, len(INKS)))]) + rng.normal(0, 15, 3), 0, 255))
        alpha, area = stamp_layer(rng, kind, int(sw), int(sh), ink)
        corners = rotated_corners(spot[0], spot[1], sw, sh, angle)
        if kind == "round":
            text_turn = rng.uniform(-0.6, 0.6)
            M = cv2.getRotationMatrix2D((sw / 2, sh / 2), math.degrees(text_turn), 1.0)
            alpha = cv2.warpAffine(alpha, M, (int(sw), int(sh)))
        lay(img, region, alpha, area, corners, ink, int(sw), int(sh))
        quads.append(corners)
    img += noise(rng, img.shape, rng.uniform(1, 5))
    if rng.random() < 0.3:
        img = cv2.GaussianBlur(img, (3, 3), rng.uniform(0.4, 1.0))
    return np.clip(img, 0, 255).astype(np.uint8), quads, region, np.asarray(printed, np.float32) / 255.0


def registration_page(rng):
    mm_w, mm_h = 88.0, 125.0
    ppmm = rng.uniform(2.1, 3.4)
    w, h = int(mm_w * ppmm), int(mm_h * ppmm)
    img = background(rng, w, h)
    canvas = Image.fromarray(np.clip(img, 0, 255).astype(np.uint8))
    printed = Image.new("L", (w, h), 0)
    d, md = ImageDraw.Draw(canvas), ImageDraw.Draw(printed)
    head = "МЕСТО ЖИТЕЛЬСТВА" if rng.random() < 0.7 else "РЕГИСТРАЦИЯ"
    d.text((w * 0.2, h * 0.02), head, fill=(70, 40, 40), font=font(h * 0.035, True))
    md.text((w * 0.2, h * 0.02), head, fill=255, font=font(h * 0.035, True))
    print_text(rng, canvas, printed, w, h, int(rng.integers(0, 6)), cyrillic=True)
    img = np.asarray(canvas, np.float32).copy()
    region = np.zeros((h, w), np.float32)
    quads, taken = [], []
    for _ in range(int(rng.integers(0, 4))):
        sw, sh = rng.uniform(50, 70) * ppmm, rng.uniform(25, 38) * ppmm
        angle = rng.uniform(-0.2, 0.2)
        spanw = abs(sw * math.cos(angle)) + abs(sh * math.sin(angle))
        spanh = abs(sw * math.sin(angle)) + abs(sh * math.cos(angle))
        if spanw >= w:
            continue
        spot = free_place(rng, taken, w, h, spanw, spanh)
        if spot is None:
            continue
        taken.append((spot[0], spot[1], spanw, spanh))
        ink = tuple(np.clip(np.array(REG_INKS[int(rng.integers(0, len(REG_INKS)))]) + rng.normal(0, 12, 3), 0, 255))
        alpha = registration_layer(rng, int(sw), int(sh))
        corners = rotated_corners(spot[0], spot[1], sw, sh, angle)
        lay(img, region, alpha, np.ones_like(alpha), corners, ink, int(sw), int(sh))
        quads.append(corners)
    if rng.random() < 0.4:  # a round seal beside, not a registration stamp
        r = rng.uniform(12, 18) * ppmm
        seal, _ = stamp_layer(rng, "round", int(r), int(r), INKS[0])
        cx, cy = rng.uniform(r / 2, w - r / 2), rng.uniform(r / 2, h - r / 2)
        lay(img, np.zeros_like(region), seal, np.ones_like(seal), rotated_corners(cx, cy, r, r, 0.0), INKS[0],
            int(r), int(r))
    img += noise(rng, img.shape, rng.uniform(1, 4))
    return np.clip(img, 0, 255).astype(np.uint8), quads, region, np.asarray(printed, np.float32) / 255.0


def letterbox(shape, size):
    """The library's letterbox transform (aspect kept, centred)."""
    h, w = shape[:2]
    s = min(size / h, size / w)
    left, top = (size - w * s) / 2, (size - h * s) / 2
    return np.array([[s, 0, left], [0, s, top], [0, 0, 1]], np.float64)


def warp(img, M, size, replicate=True, linear=True):
    return cv2.warpPerspective(img, M, (size, size), flags=cv2.INTER_LINEAR if linear else cv2.INTER_NEAREST,
                               borderMode=cv2.BORDER_REPLICATE if replicate else cv2.BORDER_CONSTANT, borderValue=0)


def apply(M, pts):
    p = cv2.perspectiveTransform(np.asarray(pts, np.float32).reshape(-1, 1, 2), M)
    return p.reshape(-1, 2)


def normalize_landmarks(points, scale, size):
    pts = np.asarray(points, np.float64)
    m, s = pts.mean(axis=0), pts.std(axis=0)
    return ((pts - m) * scale / s + size * 0.5).astype(np.float32)


def masks_target(region, printed):
    paper = np.clip(1 - np.maximum(region, printed), 0, 1)
    return np.stack([paper, region, np.clip(printed - region, 0, 1)])


# ---------------------------------------------------------------- networks

def conv(i, o, s=1, d=1):
    return nn.Sequential(nn.Conv2d(i, o, 3, stride=s, padding=d, dilation=d), nn.BatchNorm2d(o), nn.ReLU())


class Detector(nn.Module):
    def __init__(self):
        super().__init__()
        self.body = nn.Sequential(conv(3, 16, 2), conv(16, 32, 2), conv(32, 48, 2), conv(48, 48),
                                  conv(48, 64, 2), conv(64, 64, d=2), conv(64, 64, d=4))
        self.head = nn.Conv2d(64, 1 + 4 + 8, 1)
        ys, xs = torch.meshgrid(torch.arange(GRID, dtype=torch.float32), torch.arange(GRID, dtype=torch.float32),
                                indexing="ij")
        centre = torch.stack([(xs + 0.5) * STRIDE, (ys + 0.5) * STRIDE])  # 2 x G x G
        self.register_buffer("centre4", centre.repeat(2, 1, 1).unsqueeze(0))
        self.register_buffer("centre8", centre.repeat(4, 1, 1).unsqueeze(0))

    def raw(self, x):
        x = x.permute(0, 3, 1, 2).float() * (1.0 / 255.0)
        out = self.head(self.body(x))
        return out[:, :1], out[:, 1:5], out[:, 5:]

    def forward(self, x):
        heat, box, marks = self.raw(x)
        s = torch.sigmoid(heat)
        peak = nn.functional.max_pool2d(s, 5, stride=1, padding=2)
        keep = torch.relu(1.0 - 1000.0 * (peak - s))
        scores = (s * keep).reshape(1, GRID * GRID)
        sign = torch.tensor([-1.0, -1.0, 1.0, 1.0]).reshape(1, 4, 1, 1)
        boxes = self.centre4 + sign * torch.relu(box) * STRIDE
        landmarks = self.centre8 + marks * STRIDE
        return (boxes.permute(0, 2, 3, 1).reshape(1, GRID * GRID, 4), scores,
                landmarks.permute(0, 2, 3, 1).reshape(1, GRID * GRID, 8))


class Segmentator(nn.Module):
    """An encoder (four halvings) and a decoder by nearest upsampling with skips to a quarter of the
    input size; the map is enlarged to the input size at the end."""

    def __init__(self, deep):
        super().__init__()
        self.e1 = conv(3, 16, 2)
        self.e2 = conv(16, 24, 2)
        self.e3 = nn.Sequential(conv(24, 32, 2), conv(32, 32))
        self.e4 = nn.Sequential(conv(32, 48, 2), conv(48, 48, d=2), conv(48, 48, d=4 if deep else 2))
        self.d3 = conv(48 + 32, 32)
        self.d2 = conv(32 + 24, 24)
        self.out = nn.Conv2d(24, 3, 3, padding=1)

    def forward(self, x):
        x = x * (1.0 / 255.0)
        a = self.e1(x)
        b = self.e2(a)
        c = self.e3(b)
        d = self.e4(c)
        up = nn.functional.interpolate
        y = self.d3(torch.cat([up(d, scale_factor=2.0, mode="nearest"), c], 1))
        y = self.d2(torch.cat([up(y, scale_factor=2.0, mode="nearest"), b], 1))
        return torch.sigmoid(up(self.out(y), scale_factor=4.0, mode="nearest"))


# ---------------------------------------------------------------- data sets

def detector_sample(rng):
    page, quads, _, _ = entry_page(rng, int(rng.integers(0, 5)))
    if rng.random() < 0.2:  # a frame around the page (a scan a little larger than the page)
        pad = [int(v) for v in rng.integers(0, page.shape[0] // 6, size=4)]
        page = cv2.copyMakeBorder(page, pad[0], pad[1], pad[2], pad[3], cv2.BORDER_CONSTANT,
                                  value=[int(v) for v in rng.integers(0, 255, size=3)])
        quads = [q + np.array([pad[2], pad[0]], np.float32) for q in quads]
    M = letterbox(page.shape, DET)
    return warp(page, M, DET), [apply(M, q) for q in quads]


def detector_targets(quads):
    heat = np.zeros((GRID, GRID), np.float32)
    box = np.zeros((4, GRID, GRID), np.float32)
    marks = np.zeros((8, GRID, GRID), np.float32)
    weight = np.zeros((GRID, GRID), np.float32)
    ys, xs = np.mgrid[0:GRID, 0:GRID].astype(np.float32)
    cxs, cys = (xs + 0.5) * STRIDE, (ys + 0.5) * STRIDE
    for q in quads:
        cx, cy = q[:, 0].mean(), q[:, 1].mean()
        size = max(np.ptp(q[:, 0]), np.ptp(q[:, 1]))
        sigma = max(0.6, size / STRIDE / 6.0)
        gx, gy = cx / STRIDE - 0.5, cy / STRIDE - 0.5
        g = np.exp(-((xs - gx) ** 2 + (ys - gy) ** 2) / (2 * sigma ** 2))
        ci, cj = int(np.clip(round(gy), 0, GRID - 1)), int(np.clip(round(gx), 0, GRID - 1))
        g[ci, cj] = 1.0
        heat = np.maximum(heat, g)
        near = (np.abs(xs - gx) <= 1.0) & (np.abs(ys - gy) <= 1.0)
        x1, y1, x2, y2 = q[:, 0].min(), q[:, 1].min(), q[:, 0].max(), q[:, 1].max()
        for i, j in zip(*np.nonzero(near)):
            box[:, i, j] = [(cxs[i, j] - x1) / STRIDE, (cys[i, j] - y1) / STRIDE, (x2 - cxs[i, j]) / STRIDE,
                            (y2 - cys[i, j]) / STRIDE]
            marks[:, i, j] = ((q - np.array([cxs[i, j], cys[i, j]])) / STRIDE).reshape(-1)
            weight[i, j] = 1.0
    return heat, box, marks, weight


def segmentator_sample(rng):
    count = int(rng.integers(1, 4))
    page, quads, region, printed = entry_page(rng, count)
    if not quads:
        page, quads, region, printed = entry_page(rng, 1)
        if not quads:
            return None
    q = quads[int(rng.integers(0, len(quads)))]
    jitter = rng.normal(0, 0.05, size=q.shape) * np.ptp(q, axis=0)
    noisy = (q + jitter).astype(np.float32)
    target = normalize_landmarks(noisy, LANDMARK_SCALE, SEG)
    M = cv2.getPerspectiveTransform(noisy, target)
    x = warp(page, M, SEG, replicate=False)
    own = np.zeros_like(region)
    cv2.fillConvexPoly(own, np.round(q).astype(np.int32), 1.0)
    own = np.minimum(own, region)
    y = masks_target(warp(own, M, SEG, False), warp(printed, M, SEG, False))
    return x, y


def registration_sample(rng):
    page, quads, region, printed = registration_page(rng)
    M = letterbox(page.shape, REG)
    return warp(page, M, REG), masks_target(warp(region, M, REG), warp(printed, M, REG)), [apply(M, q) for q in quads]


def rgb_planar(bgr):
    return np.ascontiguousarray(bgr[..., ::-1].transpose(2, 0, 1)).astype(np.float32)


# ---------------------------------------------------------------- data made in four processes

MAKERS = {"detector": detector_sample, "segmentator": segmentator_sample, "registration": registration_sample}


def make_one(job):
    kind, stage, i = job
    return MAKERS[kind](np.random.default_rng([SEED, stage, i]))


def make(kind, stage, count):
    """count samples, sample i from its own seed (SEED, stage, i): the same set whatever the process count."""
    with Pool(4) as pool:
        out = pool.map(make_one, [(kind, stage, i) for i in range(count)], chunksize=16)
    return [o for o in out if o is not None]


# ---------------------------------------------------------------- training

def focal(pred_logit, target):
    p = torch.sigmoid(pred_logit).clamp(1e-4, 1 - 1e-4)
    pos = (target >= 0.999).float()
    neg = 1 - pos
    lp = -((1 - p) ** 2) * torch.log(p) * pos
    ln = -((1 - target) ** 4) * (p ** 2) * torch.log(1 - p) * neg
    return (lp.sum() + ln.sum()) / pos.sum().clamp(min=1)


def train_detector(data, epochs, log):
    count = len(data)
    xs, heats, boxes, marks, weights = [], [], [], [], []
    for x, quads in data:
        h, b, m, w = detector_targets(quads)
        xs.append(x)
        heats.append(h)
        boxes.append(b)
        marks.append(m)
        weights.append(w)
    X = torch.from_numpy(np.stack(xs))
    Hm = torch.from_numpy(np.stack(heats)).unsqueeze(1)
    B = torch.from_numpy(np.stack(boxes))
    L = torch.from_numpy(np.stack(marks))
    Wt = torch.from_numpy(np.stack(weights)).unsqueeze(1)
    net = Detector()
    opt = torch.optim.Adam(net.parameters(), lr=2e-3)
    steps = epochs * ((count + 31) // 32)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps)
    net.train()
    for epoch in range(epochs):
        perm = torch.randperm(count)
        total = 0.0
        for k in range(0, count, 32):
            idx = perm[k:k + 32]
            heat, box, mk = net.raw(X[idx])
            w = Wt[idx]
            n = w.sum().clamp(min=1)
            loss = focal(heat, Hm[idx]) + (torch.abs(torch.relu(box) - B[idx]) * w).sum() / n * 0.5 + \
                (torch.abs(mk - L[idx]) * w).sum() / n * 0.5
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss) * len(idx)
        log(f"detector epoch {epoch + 1}/{epochs} loss {total / count:.4f}")
    net.eval()
    return net


def train_segmentator(net, samples, epochs, log, name, batch=16):
    X = torch.from_numpy(np.stack([rgb_planar(s[0]) for s in samples]))
    Y = torch.from_numpy(np.stack([s[1] for s in samples]).astype(np.float32))
    count = len(samples)
    opt = torch.optim.Adam(net.parameters(), lr=2e-3)
    steps = epochs * ((count + batch - 1) // batch)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=3e-3, total_steps=steps)
    cw = torch.tensor([1.0, 2.0, 0.5]).reshape(1, 3, 1, 1)
    net.train()
    for epoch in range(epochs):
        perm = torch.randperm(count)
        total = 0.0
        for k in range(0, count, batch):
            idx = perm[k:k + batch]
            p = net(X[idx]).clamp(1e-5, 1 - 1e-5)
            y = Y[idx]
            loss = (-(y * torch.log(p) + (1 - y) * torch.log(1 - p)) * cw).mean()
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += float(loss) * len(idx)
        log(f"{name} epoch {epoch + 1}/{epochs} loss {total / count:.4f}")
    net.eval()
    return net


# ---------------------------------------------------------------- decoding and scoring (as the library does)

def detect(net, x):
    with torch.no_grad():
        b, s, l = net(torch.from_numpy(x[None]))
    s, l = s.numpy()[0], l.numpy()[0]
    out = []
    for i in range(len(s)):
        if s[i] >= 0.8:
            p = l[i].reshape(4, 2)
            out.append(np.array([p[0], p[3], p[2], p[1]], np.float32))  # left-top, right-top, right-bottom, left-bottom
    return out, (b.numpy()[0], s, l)


def iou(qa, qb):
    a = cv2.contourArea(qa.astype(np.float32))
    b = cv2.contourArea(qb.astype(np.float32))
    inter, _ = cv2.intersectConvexConvex(qa.astype(np.float32), qb.astype(np.float32))
    return inter / (a + b - inter) if a + b - inter > 0 else 0.0


def score_detector(net, data):
    tp = fp = fn = 0
    corner_err = []
    count = len(data)
    for x, quads in data:
        found, _ = detect(net, x)
        used = set()
        for q in quads:
            truth = q[[0, 3, 2, 1]]
            best, bi = 0.0, -1
            for i, f in enumerate(found):
                v = iou(f, truth)
                if v > best and i not in used:
                    best, bi = v, i
            if best >= 0.5:
                tp += 1
                used.add(bi)
                size = max(np.ptp(truth[:, 0]), np.ptp(truth[:, 1]))
                corner_err.append(float(np.abs(found[bi] - truth).max() / size))
            else:
                fn += 1
        fp += len(found) - len(used)
    return {"pages": count, "stamps": tp + fn, "recall": tp / max(1, tp + fn), "precision": tp / max(1, tp + fp),
            "medianCornerErrorOfSize": float(np.median(corner_err)) if corner_err else None}


def mask_iou(pred, truth):
    a, b = pred > 150 / 255.0, truth > 0.5
    u = np.logical_or(a, b).sum()
    return float(np.logical_and(a, b).sum() / u) if u else 1.0


def score_segmentator(net, samples):
    X = torch.from_numpy(np.stack([rgb_planar(s[0]) for s in samples]))
    with torch.no_grad():
        P = net(X).numpy()
    return float(np.mean([mask_iou(P[i, 1], samples[i][1][1]) for i in range(len(samples))]))


# ---------------------------------------------------------------- export

def export(net, example, inputs, outputs, opset=11):
    buf = io.BytesIO()
    torch.onnx.export(net, example, buf, input_names=inputs, output_names=outputs, opset_version=opset)
    return buf.getvalue()


def check_opencv(model, blob, expected):
    n = cv2.dnn.readNetFromONNX(model) if isinstance(model, str) else cv2.dnn.readNetFromONNX(np.frombuffer(model, np.uint8))
    n.setInput(blob)
    onnx_outputs = [o.name for o in __import__("onnx").load_from_string(model).graph.output]
    got = n.forward(onnx_outputs)
    worst = 0.0
    for g, e in zip(got, expected):
        worst = max(worst, float(np.abs(g.reshape(-1) - e.reshape(-1)).max()))
    return worst


def summary(map3):
    """A compact record of a probability map: per-channel means and 16 sampled values of channel 1."""
    c, h, w = map3.shape
    pts = [(int(h * (i + 0.5) / 4), int(w * (j + 0.5) / 4)) for i in range(4) for j in range(4)]
    return {"means": [round(float(map3[k].mean()), 6) for k in range(c)],
            "stampPixels": int((map3[1] > 150 / 255.0).sum()),
            "samples": [[y, x, round(float(map3[1, y, x]), 6)] for y, x in pts]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default="data/DNNBD.dat")
    ap.add_argument("--fixtures", default="tests/data/nn/docloc/stamps")
    ap.add_argument("--quick", action="store_true", help="a short run to try the script")
    args = ap.parse_args()
    torch.manual_seed(SEED)
    torch.set_num_threads(4)
    start = time.time()
    lines = []

    def log(text):
        line = f"[{time.time() - start:7.1f}s] {text}"
        lines.append(line)
        print(line, flush=True)

    q = args.quick
    det_count, det_epochs = (200, 1) if q else (2400, 24)
    seg_count, seg_epochs = (100, 1) if q else (1500, 4)
    reg_count, reg_epochs = (100, 1) if q else (900, 4)

    det = train_detector(make("detector", 1, det_count), det_epochs, log)
    det_scores = score_detector(det, make("detector", 2, 40 if q else 150))
    log(f"detector held-out: {det_scores}")

    samples = make("segmentator", 3, seg_count)
    seg_made = len(samples)
    log(f"segmentator samples {seg_made}")
    seg = train_segmentator(Segmentator(False), samples, seg_epochs, log, "segmentator")
    del samples
    held_seg = make("segmentator", 4, 30 if q else 100)
    seg_iou = score_segmentator(seg, held_seg)
    log(f"segmentator held-out stamp IoU {seg_iou:.3f}")

    regs = [r[:2] for r in make("registration", 5, reg_count)]
    reg = train_segmentator(Segmentator(True), regs, reg_epochs, log, "registration", batch=12)
    del regs
    held_reg_full = make("registration", 6, 30 if q else 80)
    reg_iou = score_segmentator(reg, [s[:2] for s in held_reg_full])
    log(f"registration held-out stamp IoU {reg_iou:.3f}")

    det_model = export(det, (torch.zeros((1, DET, DET, 3), dtype=torch.uint8),), ["image"],
                       ["boxes", "scores", "landmarks"])
    seg_model = export(seg, (torch.zeros((1, 3, SEG, SEG)),), ["image"], ["mask"])
    reg_model = export(reg, (torch.zeros((1, 3, REG, REG)),), ["image"], ["mask"])

    # Held-out network inputs and torch's outputs for the library's runner test.
    os.makedirs(args.fixtures, exist_ok=True)
    reference = {"detector": [], "segmentator": [], "registration": []}
    worst = 0.0
    shown = [d for d in make("detector", 7, 12) if d[1]][:4]
    for i, (x, quads) in enumerate(shown):
        found, (b, s, l) = detect(det, x)
        name = f"det_{i}.png"
        cv2.imwrite(os.path.join(args.fixtures, name), x)
        worst = max(worst, check_opencv(det_model, x[None].astype(np.float32), [b, s, l]))
        reference["detector"].append({
            "file": name, "truth": [q[[0, 3, 2, 1]].round(2).tolist() for q in quads],
            "quadrangles": [f.round(3).tolist() for f in found],
            "topScores": sorted([round(float(v), 6) for v in s], reverse=True)[:4],
            "scoreSum": round(float(s.sum()), 5),
            "landmarkSum": round(float(l.sum()), 2)})
    for i, (x, y) in enumerate(held_seg[:3]):
        name = f"seg_{i}.png"
        cv2.imwrite(os.path.join(args.fixtures, name), x)
        with torch.no_grad():
            p = seg(torch.from_numpy(rgb_planar(x)[None])).numpy()
        worst = max(worst, check_opencv(seg_model, rgb_planar(x)[None], [p]))
        reference["segmentator"].append({"file": name, **summary(p[0])})
    for i, s in enumerate(held_reg_full[:3]):
        name = f"reg_{i}.png"
        cv2.imwrite(os.path.join(args.fixtures, name), s[0])
        with torch.no_grad():
            p = reg(torch.from_numpy(rgb_planar(s[0])[None])).numpy()
        worst = max(worst, check_opencv(reg_model, rgb_planar(s[0])[None], [p]))
        reference["registration"].append({"file": name, **summary(p[0]),
                                          "truth": [q.round(2).tolist() for q in s[2]]})
    log(f"OpenCV against torch: largest difference {worst:.2e}")

    # Whole pages for the commands: an observation page with two entry stamps,
    # a registration page with two stamps.
    prng = np.random.default_rng(SEED + 5)
    while True:
        page, quads, _, _ = entry_page(prng, 2)
        if len(quads) == 2:
            break
    cv2.imwrite(os.path.join(args.fixtures, "entry_page.png"), page)
    while True:
        rpage, rquads, _, _ = registration_page(prng)
        if len(rquads) == 2:
            break
    cv2.imwrite(os.path.join(args.fixtures, "registration_page.png"), rpage)
    reference["entryPage"] = {"file": "entry_page.png", "truth": [q[[0, 3, 2, 1]].round(2).tolist() for q in quads]}
    reference["registrationPage"] = {"file": "registration_page.png", "truth": [q.round(2).tolist() for q in rquads]}
    training = {"seed": SEED, "detector": {"pages": det_count, "epochs": det_epochs, "heldOut": det_scores},
                "segmentator": {"crops": seg_made, "epochs": seg_epochs, "heldOutStampIoU": round(seg_iou, 4)},
                "registration": {"pages": reg_count, "epochs": reg_epochs, "heldOutStampIoU": round(reg_iou, 4)},
                "opencvLargestDifference": worst, "seconds": round(time.time() - start)}
    reference["training"] = training
    with open(os.path.join(args.fixtures, "reference.json"), "w") as f:
        json.dump(reference, f, indent=1)

    sections = {
        "EuropeanStamps": {"detector": (det_model, [1, DET, DET, 3], ["boxes", "scores", "landmarks"]),
                           "segmentator": (seg_model, [1, 3, SEG, SEG], ["mask"])},
        "RussianStamps": {"segmentator": (reg_model, [1, 3, REG, REG], ["mask"])},
    }
    os.makedirs(os.path.dirname(args.out) or ".", exist_ok=True)
    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, networks in sections.items():
            info = {}
            for name, (model, dims, outputs) in networks.items():
                info[name] = {"name": name, "model": f"{folder}/{name}.onnx", "inputs": ["image"],
                              "outputs": outputs, "inputDims": [dims]}
                z.writestr(zipfile.ZipInfo(f"{folder}/{name}.onnx", date_time=(2026, 1, 1, 0, 0, 0)), model,
                           zipfile.ZIP_DEFLATED)
            z.writestr(zipfile.ZipInfo(f"{folder}/info.json", date_time=(2026, 1, 1, 0, 0, 0)),
                       json.dumps(info, indent=1), zipfile.ZIP_DEFLATED)
        z.writestr(zipfile.ZipInfo("training.json", date_time=(2026, 1, 1, 0, 0, 0)),
                   json.dumps({**training, "log": lines}, indent=1), zipfile.ZIP_DEFLATED)
    log(f"written {args.out}")


if __name__ == "__main__":
    main()
