#!/usr/bin/python3
"""OCR-B renderer of the project: characters, MRZ lines and whole MRZ blocks.

Draws with Debian's fonts-ocr-b faces at the ICAO 9303 pitch of 2.54 mm per
character (10 characters per inch) and returns the grey image (numpy uint8,
top row first, dark ink on light paper) together with the ground-truth box of
every symbol: (left, top, right, bottom) in pixels of the returned image,
right and bottom exclusive, measured on the ink after every geometric step.

Importable functions (keep their signatures stable, other scripts use them):

    render_char(ch, dpi=300, face="regular", style=None)   -> (image, box)
    render_line(text, dpi=300, face="regular", style=None) -> (image, boxes)
    render_mrz(lines, dpi=300, face="regular", style=None, above=())
                                                             -> (image, boxes)
    Style(...)             the look: slant, shear, noise, weight, blur, shifts,
                           jitter, contrast, margins and the random seed
    render_ir_page(lines, dpi=200, page_mm=(85.6, 54.0), paper=140, ink=101, style=None)
                           -> (image, boxes)   an infrared page: the MRZ at the
                           bottom in B900 ink, the rest of the print invisible
    render_hologram_pair(dpi=150, page_mm=(85.6, 54.0), patch_mm=(20, 14, 40, 30), seed=0)
                           -> (top, side)      white pages (BGR, top row first)
                           under the top and the side light, with a hologram patch
    render_uv_page(dpi=150, page_mm=(85.6, 54.0), glow=(), seed=0)
                           -> image            an ultraviolet page (BGR): dull paper
                           with bright-blue areas in the given mm rectangles
    render_light_set(variant="genuine", doc="td3", dpi=300, seed=0)
                           -> (images, truth)  one page under the white, infrared,
                           ultraviolet and coaxial lights with its ground truth
    write_light_set(folder, variant="genuine", doc="td3", dpi=300, seed=0)
                           the same as one BMP per light and "truth.json"
    render_security_set(variant="genuine", dpi=200, seed=0)
                           -> (images, truth)  the Utopia card's security prints
                           under seven lights (6, 24, 32, 64, 128, 134, 3072)
    write_security_sets(folder, count=22, dpi=200)
                           jittered genuine cards and one of each forgery
    icao_specimens()       the ICAO 9303 specimen MRZs (TD1, TD2, TD3)
    random_mrz(fmt, rng)   a random MRZ with valid check digits
    check_digit(text)      the ICAO 9303 check digit

Command line (writes PNG, PGM or BMP by the file extension, and the boxes as
JSON next to it with --boxes):

    ocrb_render.py char A -o a.png --dpi 300
    ocrb_render.py line 'P<UTOERIKSSON<<ANNA' -o line.png --slant 1.5
    ocrb_render.py mrz --specimen td3 -o mrz.png --boxes mrz.json --seed 7
    ocrb_render.py mrz 'LINE1' 'LINE2' -o mrz.png --noise 6 --blur 0.6
    ocrb_render.py lightset -o folder --variant uv_bright_paper --doc td1 --dpi 600
    ocrb_render.py securitysets -o folder --count 22 --dpi 200
"""

import argparse
import json
import math
import os
import sys
from dataclasses import dataclass, field, replace

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/opentype/ocr-b"

# Face name -> (font file, drawn as a negative inside its cell box).
FACES = {
    "regular": ("OCRB.otf", False),
    "sharp": ("OCRBS.otf", False),
    "oblique": ("OCRBL.otf", False),
    "outline": ("OCRBF.otf", False),
    "inverted": ("OCRBX.otf", True),
    "inverted_sharp": ("OCRBE.otf", True),
}

ICAO_PITCH_MM = 2.54          # character pitch, 10 characters per inch
ICAO_LINE_PITCH_MM = 4.23     # line pitch, 6 lines per inch
SUPERSAMPLE = 4               # drawing scale before the final reduction
MRZ_ALPHABET = "0123456789<ABCDEFGHIJKLMNOPQRSTUVWXYZ"


@dataclass(frozen=True)
class Style:
    """How a rendering looks. All lengths are in pixels of the output image."""

    slant: float = 0.0        # rotation of the whole line or block, degrees, counter-clockwise
    shear: float = 0.0        # italic shear of the glyphs, degrees (positive leans right)
    shift_x: float = 0.0      # sub-pixel shift of the whole drawing
    shift_y: float = 0.0
    jitter: float = 0.0       # random per-character offset, up to this many pixels each way
    weight: float = 0.0       # stroke offset: positive thickens, negative thins
    blur: float = 0.0         # Gaussian blur sigma
    noise: float = 0.0        # Gaussian noise sigma in grey levels
    paper: int = 235          # grey level of the paper
    ink: int = 25             # grey level of full ink
    size: float = 1.0         # glyph size relative to the natural 10-cpi size
    margin: float = 2.0       # blank margin around the drawing, in character pitches
    seed: int = 0             # seed of every random choice (noise, jitter)


def _font_path(face):
    if face not in FACES:
        raise ValueError("unknown face %r (known: %s)" % (face, ", ".join(FACES)))
    return os.path.join(FONT_DIR, FACES[face][0])


_FONT_CACHE = {}


def _font(face, px):
    key = (face, px)
    if key not in _FONT_CACHE:
        _FONT_CACHE[key] = ImageFont.truetype(_font_path(face), px)
    return _FONT_CACHE[key]


def _glyph(face, ch, px):
    """Ink coverage (float 0..1) of one glyph and its offset from the
    left/ascender origin."""
    font = _font(face, px)
    mask, offset = font.getmask2(ch, mode="L")
    w, h = mask.size
    cov = np.asarray(mask, dtype=np.uint8).reshape(h, w).astype(np.float32) / 255.0
    if FACES[face][1]:
        # Inverted faces draw a light glyph in a dark cell: turn it back into
        # ink and drop the anti-aliased rim of the cell.
        cov = 1.0 - cov
        rim = max(2, px // 30)
        cov[:rim, :] = 0
        cov[-rim:, :] = 0
        cov[:, :rim] = 0
        cov[:, -rim:] = 0
    return cov, offset


def _check_text(text):
    for ch in text:
        if ch != " " and (ord(ch) < 32 or ord(ch) > 126):
            raise ValueError("character %r cannot be drawn" % ch)


def _layout(lines, dpi, face, style, above):
    """Draws at the supersampled scale. Returns the ink canvas (float 0..1),
    the ink point sets of every symbol, and the origin of the block."""
    ss = SUPERSAMPLE
    ppm = dpi / 25.4 * ss
    pitch = ICAO_PITCH_MM * ppm
    line_pitch = ICAO_LINE_PITCH_MM * ppm * style.size
    px = max(4, int(round(pitch * style.size * 100.0 / 72.296875)))
    font = _font(face, px)
    ascent, descent = font.getmetrics()
    rng = np.random.default_rng(style.seed)

    ncols = max([len(t) for t in lines] + [1])
    margin = style.margin * pitch
    above_pitch = line_pitch * 1.3
    width = int(math.ceil(2 * margin + ncols * pitch))
    height = int(math.ceil(2 * margin + len(above) * above_pitch + len(lines) * line_pitch))
    width += (-width) % ss
    height += (-height) % ss
    canvas = np.zeros((height, width), dtype=np.float32)

    # Text lines above the block, in an ordinary sans-serif face.
    if above:
        img = Image.new("L", (width, height), 0)
        draw = ImageDraw.Draw(img)
        try:
            sans = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", int(px * 0.8))
        except OSError:
            sans = font
        for k, t in enumerate(above):
            draw.text((margin, margin + k * above_pitch), t, font=sans, fill=255)
        canvas = np.maximum(canvas, np.asarray(img, dtype=np.float32) / 255.0)

    top = margin + len(above) * above_pitch
    points = []
    for li, text in enumerate(lines):
        _check_text(text)
        row = []
        y0 = top + li * line_pitch + (line_pitch - ascent - descent) / 2.0
        for ci, ch in enumerate(text):
            if ch == " ":
                row.append(None)
                continue
            cov, (ox, oy) = _glyph(face, ch, px)
            jx = rng.uniform(-style.jitter, style.jitter) * ss if style.jitter else 0.0
            jy = rng.uniform(-style.jitter, style.jitter) * ss if style.jitter else 0.0
            x = int(round(margin + ci * pitch + ox + jx))
            y = int(round(y0 + oy + jy))
            h, w = cov.shape
            ys, xs = np.nonzero(cov > 0.5)
            if h == 0 or w == 0 or len(xs) == 0:
                row.append(None)
                continue
            x1, y1 = max(x, 0), max(y, 0)
            x2, y2 = min(x + w, width), min(y + h, height)
            canvas[y1:y2, x1:x2] = np.maximum(canvas[y1:y2, x1:x2], cov[y1 - y:y2 - y, x1 - x:x2 - x])
            row.append(np.stack([xs + x + 0.5, ys + y + 0.5], axis=1).astype(np.float64))
        points.append(row)
    return canvas, points, rng


def _affine(style, width, height):
    """Forward map (output <- drawing) at the supersampled scale: shear about
    the vertical centre, rotation about the centre, then the shift."""
    ss = SUPERSAMPLE
    cx, cy = width / 2.0, height / 2.0
    sh = math.tan(math.radians(style.shear))
    a = math.radians(style.slant)
    # Shear: x' = x - sh * (y - cy)
    m_shear = np.array([[1.0, -sh, sh * cy], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]])
    # Rotation counter-clockwise on screen (y grows downwards).
    c, s = math.cos(a), math.sin(a)
    m_rot = np.array([[c, s, cx - c * cx - s * cy], [-s, c, cy + s * cx - c * cy], [0.0, 0.0, 1.0]])
    m_shift = np.array([[1.0, 0.0, style.shift_x * ss], [0.0, 1.0, style.shift_y * ss], [0.0, 0.0, 1.0]])
    return m_shift @ m_rot @ m_shear


def _finish(canvas, points, rng, style):
    ss = SUPERSAMPLE
    height, width = canvas.shape
    fwd = _affine(style, width, height)

    img = Image.fromarray(np.clip(canvas * 255.0 + 0.5, 0, 255).astype(np.uint8), "L")
    if not np.allclose(fwd, np.eye(3)):
        inv = np.linalg.inv(fwd)
        img = img.transform((width, height), Image.AFFINE, tuple(inv[:2].reshape(-1)), resample=Image.BILINEAR)

    grow = style.weight * ss
    if abs(grow) >= 0.5:
        size = 2 * int(round(abs(grow))) + 1
        img = img.filter(ImageFilter.MaxFilter(size) if grow > 0 else ImageFilter.MinFilter(size))

    cov = np.asarray(img, dtype=np.float32) / 255.0
    cov = cov.reshape(height // ss, ss, width // ss, ss).mean(axis=(1, 3))
    if style.blur > 0:
        blurred = Image.fromarray(np.clip(cov * 255.0 + 0.5, 0, 255).astype(np.uint8), "L")
        blurred = blurred.filter(ImageFilter.GaussianBlur(radius=style.blur))
        cov = np.asarray(blurred, dtype=np.float32) / 255.0

    grey = style.paper - (style.paper - style.ink) * cov
    if style.noise > 0:
        grey = grey + rng.normal(0.0, style.noise, grey.shape)
    image = np.clip(np.rint(grey), 0, 255).astype(np.uint8)

    # Boxes: the ink points through the same transform, at the output scale.
    off = int(round(grow)) if abs(grow) >= 0.5 else 0
    boxes = []
    for row in points:
        out = []
        for pts in row:
            if pts is None:
                out.append(None)
                continue
            p = pts @ fwd[:2, :2].T + fwd[:2, 2]
            l = (p[:, 0].min() - 0.5 - off) / ss
            t = (p[:, 1].min() - 0.5 - off) / ss
            r = (p[:, 0].max() + 0.5 + off) / ss
            b = (p[:, 1].max() + 0.5 + off) / ss
            out.append((int(math.floor(l)), int(math.floor(t)), int(math.ceil(r)), int(math.ceil(b))))
        boxes.append(out)
    return image, boxes


def render_mrz(lines, dpi=300, face="regular", style=None, above=()):
    """Renders MRZ lines, one under the other, with optional ordinary text
    lines above them. Returns (image, boxes) where boxes[i][j] is the box of
    character j of line i (None for a space)."""
    style = style or Style()
    lines = [str(t) for t in lines]
    canvas, points, rng = _layout(lines, dpi, face, style, list(above))
    return _finish(canvas, points, rng, style)


def render_line(text, dpi=300, face="regular", style=None):
    """Renders one MRZ line. Returns (image, boxes), one box per character."""
    image, boxes = render_mrz([text], dpi, face, style)
    return image, boxes[0]


def render_char(ch, dpi=300, face="regular", style=None):
    """Renders one character in a blank cell of one pitch margin around it.
    Returns (image, box)."""
    style = style or Style(margin=1.0)
    image, boxes = render_mrz([ch], dpi, face, style)
    return image, boxes[0][0]


# ---------------------------------------------------------------------------
# MRZ texts

def check_digit(text):
    """ICAO 9303 check digit: weights 7, 3, 1; digits by value, A-Z 10-35, '<' 0."""
    total = 0
    for i, ch in enumerate(text):
        if ch.isdigit():
            v = ord(ch) - 48
        elif "A" <= ch <= "Z":
            v = ord(ch) - 55
        elif ch == "<":
            v = 0
        else:
            raise ValueError("character %r has no check-digit value" % ch)
        total += v * (7, 3, 1)[i % 3]
    return str(total % 10)


def icao_specimens():
    """The specimen MRZs printed in ICAO Doc 9303 (fictitious state Utopia)."""
    return {
        "td1": ["I<UTOD231458907<<<<<<<<<<<<<<<",
                "7408122F1204159UTO<<<<<<<<<<<6",
                "ERIKSSON<<ANNA<MARIA<<<<<<<<<<"],
        "td2": ["I<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
                "D231458907UTO7408122F1204159<<<<<<<6"],
        "td3": ["P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
                "L898902C36UTO7408122F1204159ZE184226B<<<<<10"],
    }


def _pad(text, n):
    return (text + "<" * n)[:n]


def random_mrz(fmt, rng):
    """A random MRZ of format "td1", "td2" or "td3" with valid check digits.
    rng is a numpy Generator (or an integer seed)."""
    if not isinstance(rng, np.random.Generator):
        rng = np.random.default_rng(rng)
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"

    def word(lo, hi):
        return "".join(letters[i] for i in rng.integers(0, 26, int(rng.integers(lo, hi + 1))))

    def alnum(n):
        return "".join(MRZ_ALPHABET[i] for i in rng.integers(0, 10, 2).tolist() + rng.integers(11, 37, n - 2).tolist())

    def date():
        return "%02d%02d%02d" % (rng.integers(0, 100), rng.integers(1, 13), rng.integers(1, 29))

    state = word(3, 3)
    nat = word(3, 3)
    number = "".join(MRZ_ALPHABET[i] for i in rng.integers(0, 37, 9)).replace("<", "0")
    birth, expiry = date(), date()
    sex = "MF<"[int(rng.integers(0, 3))]
    name = word(2, 10) + "<<" + word(2, 8)
    if rng.random() < 0.5:
        name += "<" + word(2, 6)

    if fmt == "td3":
        personal = _pad(alnum(int(rng.integers(2, 14))) if rng.random() < 0.5 else "", 14)
        l1 = _pad("P<" + state + name, 44)
        body = number + check_digit(number) + nat + birth + check_digit(birth) + sex + expiry + check_digit(expiry)
        pd = personal + (check_digit(personal) if personal.strip("<") else "<")
        composite = number + check_digit(number) + birth + check_digit(birth) + expiry + check_digit(expiry) + pd
        l2 = body + pd + check_digit(composite)
        return [l1, l2]
    if fmt == "td2":
        l1 = _pad("I<" + state + name, 36)
        optional = _pad("", 7)
        body = number + check_digit(number) + nat + birth + check_digit(birth) + sex + expiry + check_digit(expiry) + optional
        composite = number + check_digit(number) + birth + check_digit(birth) + expiry + check_digit(expiry) + optional
        return [l1, body + check_digit(composite)]
    if fmt == "td1":
        opt1 = _pad("", 15)
        l1 = "I<" + state + number + check_digit(number) + opt1
        opt2 = _pad("", 11)
        l2 = birth + check_digit(birth) + sex + expiry + check_digit(expiry) + nat + opt2
        composite = l1[5:30] + l2[0:7] + l2[8:15] + l2[18:29]
        l2 += check_digit(composite)
        l3 = _pad(name, 30)
        return [l1, l2, l3]
    raise ValueError("unknown MRZ format %r" % fmt)


# ---------------------------------------------------------------------------
# Document pages

# Document sizes in millimetres (ISO/IEC 7810 ID-1, ID-2 and ID-3).
DOCUMENT_SIZES_MM = {"td1": (85.6, 53.98), "td2": (105.0, 74.0), "td3": (125.0, 88.0)}


def render_page(lines, dpi=300, face="regular", style=None, doc="td3", above=()):
    """Renders a whole document page of size `doc` ("td1", "td2", "td3") with
    the MRZ block at the bottom edge (ICAO position: 1 mm margins inside the
    clear zone), a dark photo area at the top left and ordinary text lines
    beside it. Returns (image, boxes) with the symbol boxes in page pixels."""
    style = style or Style()
    block, boxes = render_mrz(lines, dpi, face, replace(style, margin=0.5), above)
    ppm = dpi / 25.4
    w_mm, h_mm = DOCUMENT_SIZES_MM[doc]
    width, height = int(round(w_mm * ppm)), int(round(h_mm * ppm))
    page = np.full((height, width), style.paper, dtype=np.uint8)
    # Photo: a dark textured block, kept clear of the MRZ.
    rng = np.random.default_rng(style.seed + 1)
    ph_w, ph_h = int(0.28 * width), int(0.45 * height)
    ph_x, ph_y = int(0.05 * width), int(0.08 * height)
    photo = np.clip(rng.normal(70, 25, (ph_h, ph_w)), 0, 255).astype(np.uint8)
    page[ph_y:ph_y + ph_h, ph_x:ph_x + ph_w] = photo
    # Text beside the photo in a sans-serif face.
    img = Image.fromarray(page, "L")
    draw = ImageDraw.Draw(img)
    try:
        sans = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", max(6, int(2.2 * ppm)))
    except OSError:
        sans = ImageFont.load_default()
    words = ["Surname", "Given names", "Nationality", "Date of birth", "Sex", "Date of expiry"]
    for k, t in enumerate(words):
        draw.text((int(0.38 * width), int(0.08 * height) + k * int(4.2 * ppm)), t, font=sans, fill=int(style.ink) + 30)
    page = np.asarray(img, dtype=np.uint8).copy()
    # The MRZ block at the bottom, left-aligned at about 2 mm from the edge.
    bh, bw = block.shape
    x0 = max(0, int(round(3.0 * ppm)) - int(round(0.5 * ICAO_PITCH_MM * ppm)))
    y0 = max(0, height - bh - int(round(1.0 * ppm)))
    bw_c, bh_c = min(bw, width - x0), min(bh, height - y0)
    page[y0:y0 + bh_c, x0:x0 + bw_c] = np.minimum(page[y0:y0 + bh_c, x0:x0 + bw_c], block[:bh_c, :bw_c])
    shifted = [[None if b is None else (b[0] + x0, b[1] + y0, b[2] + x0, b[3] + y0) for b in row] for row in boxes]
    return page, shifted


# ---------------------------------------------------------------------------
# Pages under other lights (authenticity checks)

def _page_px(dpi, page_mm):
    return int(round(page_mm[0] * dpi / 25.4)), int(round(page_mm[1] * dpi / 25.4))


def render_ir_page(lines, dpi=200, page_mm=(85.6, 54.0), paper=140, ink=101, style=None):
    """An infrared page: only the MRZ (B900 ink) shows, at the ICAO place near
    the bottom edge, on paper of level `paper` with ink of level `ink`.
    Returns (image, boxes) with boxes in page pixels (right, bottom
    exclusive)."""
    style = replace(style or Style(), paper=paper, ink=ink, margin=0.5)
    block, boxes = render_mrz(lines, dpi, "regular", style)
    width, height = _page_px(dpi, page_mm)
    page = np.full((height, width), paper, dtype=np.uint8)
    bh, bw = block.shape
    left = max(0, int(round(6.0 * dpi / 25.4)) - int(round(style.margin * ICAO_PITCH_MM * dpi / 25.4)))
    top = max(0, height - bh - int(round(1.0 * dpi / 25.4)))
    bw = min(bw, width - left)
    page[top:top + bh, left:left + bw] = block[:, :bw]
    moved = [[None if b is None else (b[0] + left, b[1] + top, b[2] + left, b[3] + top) for b in row]
             for row in boxes]
    return page, moved


def _white_page(dpi, page_mm, seed):
    """A light document background (BGR) with a printed OCR-B text line."""
    width, height = _page_px(dpi, page_mm)
    page = np.empty((height, width, 3), dtype=np.uint8)
    page[:, :] = (214, 226, 236)  # pale beige, blue-green-red
    img, _ = render_line("SPECIMEN<<CARD", dpi, "regular", Style(paper=255, ink=40, margin=0.5, seed=seed))
    h, w = img.shape
    y, x = int(round(4 * dpi / 25.4)), int(round(4 * dpi / 25.4))
    h, w = min(h, height - y), min(w, width - x)
    dark = img[:h, :w] < 128
    page[y:y + h, x:x + w][dark] = (40, 40, 40)
    return page


def render_hologram_pair(dpi=150, page_mm=(85.6, 54.0), patch_mm=(20, 14, 40, 30), seed=0):
    """Two white pages of one document, under the top and the side light. The
    hologram patch (left, top, right, bottom in mm) is a pale silver under the
    top light and a bright rainbow under the side light; the rest is the
    same in both."""
    top = _white_page(dpi, page_mm, seed)
    side = top.copy()
    l, t, r, b = [int(round(v * dpi / 25.4)) for v in patch_mm]
    top[t:b, l:r] = (232, 232, 232)
    xs = np.arange(r - l, dtype=np.float64)
    hue = (xs / max(1, r - l - 1) * 300.0 + 20.0 * seed) % 360.0
    rgb = np.stack([_hue_channel(hue, 0), _hue_channel(hue, 120), _hue_channel(hue, 240)], axis=1)
    bgr = rgb[:, ::-1]
    side[t:b, l:r] = np.clip(np.rint(bgr), 0, 255).astype(np.uint8)[None, :, :]
    return top, side


def _hue_channel(hue, offset):
    """A bright, saturated colour channel of the hue (degrees): 255 near the
    hue of the channel, 40 away from it."""
    d = np.abs(((hue - offset) + 180.0) % 360.0 - 180.0)
    return np.where(d < 60, 255.0, np.where(d < 120, 255.0 - (d - 60) / 60.0 * 215.0, 40.0))


def render_uv_page(dpi=150, page_mm=(85.6, 54.0), glow=(), seed=0):
    """An ultraviolet page (BGR): dull, dark paper with faint fibres, and
    bright-blue glowing areas in the given (left, top, right, bottom) mm
    rectangles."""
    width, height = _page_px(dpi, page_mm)
    rng = np.random.default_rng(seed)
    page = np.empty((height, width, 3), dtype=np.uint8)
    page[:, :] = (70, 40, 30)
    for _ in range(40):
        x, y = int(rng.integers(0, width - 8)), int(rng.integers(0, height - 2))
        page[y:y + 2, x:x + 8] = (120, 200, 90)  # green fibres, not blue
    for l, t, r, b in glow:
        l, t, r, b = [int(round(v * dpi / 25.4)) for v in (l, t, r, b)]
        page[t:b, l:r] = (235, 170, 70)
    return page


# The luminescent brightness profile the ultraviolet card check looks for
# down its window, and the window at the reference resolution (pixels per
# metre; left column, first stored row counted from the image bottom, size).
UV_CARD_PROFILE = (
    10, 20, 31, 41, 51, 61, 71, 82, 82, 92, 92, 92, 82, 82, 71, 51, 41, 20, 10, 0,
    10, 31, 41, 51, 71, 82, 92, 102, 102, 102, 92, 92, 82, 71, 61, 51, 61, 71, 102, 133,
    163, 184, 204, 214, 235, 245, 245, 255, 255, 255, 245, 235, 214, 204, 194, 184, 173, 173, 173, 173,
    184, 194, 204, 224, 235, 245, 245, 235, 224, 204, 184, 143, 122, 92, 71, 51, 51, 41, 41, 51,
    51, 61, 71, 82, 92, 102, 102, 92, 82, 71, 61, 41, 31, 20, 10, 0, 0, 0, 10, 20,
    31, 51, 61, 71, 82, 92, 82, 71, 61, 51, 41, 20)
UV_CARD_REFERENCE = 15800
UV_CARD_WINDOW = (350, 90, 512)


def render_uv_card(resolution=15800, size=(880, 620), profile_at=150, stripes=27, amplitude=30,
                   with_profile=True):
    """An ultraviolet card page (BGR, top row first) for the card-family
    check: inside its window the rows (counted from the image bottom) carry
    the luminescent profile from window row `profile_at` on, under
    horizontal sine stripes of `stripes` periods per window height (0: none).
    `resolution` scales the page: `size` is at the reference resolution."""
    scale = resolution / UV_CARD_REFERENCE
    width, height = int(round(size[0] * scale)), int(round(size[1] * scale))
    left, row0, n = UV_CARD_WINDOW
    # Window row of each stored row (bottom first), in reference pixels.
    ref = np.arange(height) / scale - row0
    level = np.full(height, 20.0)
    if with_profile:
        idx = np.floor(ref).astype(int) - profile_at
        inside = (idx >= 0) & (idx < len(UV_CARD_PROFILE))
        level[inside] = np.asarray(UV_CARD_PROFILE, dtype=float)[idx[inside]]
    if stripes:
        level += amplitude * np.cos(2 * np.pi * np.floor(ref) * stripes / n)
    level = np.clip(np.round(level), 0, 255).astype(np.uint8)
    page = np.zeros((height, width, 3), dtype=np.uint8)
    page[:, :, :] = level[::-1, None, None]  # stored bottom-up, drawn top-down
    x0 = int(round(left * scale))
    page[:, :max(0, x0 - 20)] = 20
    return page


def render_colour_field(text="PASSPORT 1234", dpi=200, ink=(30, 50, 150), guilloche=(235, 190, 200),
                        paper=(245, 240, 225), seed=0):
    """A two-colour text field (BGR, top row first): OCR-B text in the ink
    colour (RGB) over paper with a fine guilloche of wavy lines in a second
    colour (RGB). Returns (image, ink mask: 255 where ink covers the pixel),
    and the character boxes."""
    grey, boxes = render_line(text, dpi=dpi, style=Style(margin=0.6, seed=seed))
    h, w = grey.shape
    cover = np.clip((235.0 - grey.astype(float)) / (235.0 - 25.0), 0.0, 1.0)
    yy, xx = np.mgrid[0:h, 0:w].astype(float)
    lines = np.zeros((h, w))
    for k in range(6):
        centre = h * (k + 0.5) / 6 + 3.0 * np.sin(2 * np.pi * xx / 47.0 + k)
        lines = np.maximum(lines, np.clip(1.5 - np.abs(yy - centre), 0.0, 1.0))
    image = np.empty((h, w, 3))
    for c in range(3):
        back = paper[c] * (1 - lines) + guilloche[c] * lines
        image[:, :, 2 - c] = back * (1 - cover) + ink[c] * cover
    mask = np.where(cover > 0.5, 255, 0).astype(np.uint8)
    return np.clip(np.round(image), 0, 255).astype(np.uint8), mask, boxes


def render_photo_page(dpi=300, page_mm=(60.0, 70.0), photo_mm=(12.0, 10.0, 35.0, 45.0), radius_mm=1.7,
                      paper=(225, 230, 235), photo=(70, 80, 95), seed=0):
    """A white page (BGR, top row first) with the holder's photo: a dark
    rectangle (left, top, width, height in mm) with rounded corners of the
    given radius on light paper. Returns (image, (left, top, right, bottom))
    of the photo in pixels, right and bottom exclusive."""
    width, height = _page_px(dpi, page_mm)
    px = dpi / 25.4
    l, t = int(round(photo_mm[0] * px)), int(round(photo_mm[1] * px))
    r, b = l + int(round(photo_mm[2] * px)), t + int(round(photo_mm[3] * px))
    rad = radius_mm * px
    yy, xx = np.mgrid[0:height, 0:width].astype(float) + 0.5
    inside = (xx >= l) & (xx < r) & (yy >= t) & (yy < b)
    for cx, cy, sx, sy in ((l + rad, t + rad, -1, -1), (r - rad, t + rad, 1, -1),
                           (r - rad, b - rad, 1, 1), (l + rad, b - rad, -1, 1)):
        beyond = ((xx - cx) * sx > 0) & ((yy - cy) * sy > 0) & (np.hypot(xx - cx, yy - cy) > rad)
        inside &= ~beyond
    page = np.empty((height, width, 3), dtype=np.uint8)
    page[:, :] = paper[::-1]
    # A soft vertical shading across the photo.
    shade = np.round(10.0 * np.sin(yy / 37.0 + seed))[..., None]
    page[inside] = np.clip(np.asarray(photo[::-1]) + shade[inside], 0, 255).astype(np.uint8)
    return page, (l, t, r, b)


# The printed line bands around the holder's photo, at the reference
# resolution of the photo checks (15800 pixels per metre): a band below the
# photo and one above it, each in two variants, repeating every 157 pixels.
# The six masks the checks search for are pieces of these bands.
PHOTO_BAND_PERIOD = 157
# The line pieces along which the frame's line thickness is measured,
# relative to the centre of a lower ("downer") and an upper mask match.
PHOTO_DOWN_SEGMENTS = ((14, 0, 16, -9), (19, -12, 23, -13), (16, 4, 21, 3), (4, -30, 9, -35), (9, -36, 18, -40),
                       (48, -10, 51, 0), (43, 3, 47, 4), (41, -14, 45, -12), (62, -11, 64, 1), (64, -25, 64, -20),
                       (47, -40, 57, -35), (58, -34, 65, -25))
PHOTO_UP_SEGMENTS = ((-3, 4, 3, 4), (3, 4, 10, 9), (29, 0, 20, 7), (36, 0, 45, 7), (63, 0, 56, 6), (70, 1, 74, 4))
PHOTO_MASKS = (  # name, kind, width, height, band, variant, left, top within the band
    ("1down", 0, 45, 31, "down", 1, 56, 0),
    ("2down", 1, 45, 31, "down", 2, 56, 0),
    ("1downer", 2, 85, 15, "down", 1, 36, 26),
    ("2downer", 3, 85, 15, "down", 2, 36, 26),
    ("1upper", 4, 109, 15, "up", 1, 24, 0),
    ("2upper", 5, 109, 15, "up", 2, 24, 0),
)


def photo_band(band, variant, width, height=41, x0=0, thickness=2.6):
    """Ink coverage (0..1) of a guilloche band piece: wavy lines that repeat
    every PHOTO_BAND_PERIOD pixels; `x0` is the band column of the first
    pixel. The lower band is 41 rows high, the upper one 15."""
    p = PHOTO_BAND_PERIOD
    yy, xx = np.mgrid[0:height, 0:width].astype(float)
    xx += x0
    cover = np.zeros((height, width))
    # Dense wavy lines: every row of the band is crossed by a line within
    # any window of half a period.
    if band == "down":
        waves = tuple((2 + 4 * i, 2.0 + (i * 7 % 4), 1 + (i % 3 == 2), 0.9 * i) for i in range(10))
    else:
        waves = tuple((2 + 4 * i, 2.0 + (i % 2), 1 + (i == 1), 1.3 * i) for i in range(4))
    for y0, amp, harmonic, phase in waves:
        if variant == 2:
            phase += np.pi / 2
            amp *= 1.6
        centre = y0 + amp * np.sin(2 * np.pi * harmonic * xx / p + phase)
        cover = np.maximum(cover, np.clip(thickness / 2 + 0.5 - np.abs(yy - centre), 0.0, 1.0))
    # Short ticks between the waves mark the period.
    tick = (np.abs(((xx % p) - p / 2)) < 2.0) & (yy > 2) & (yy < height - 2)
    cover = np.maximum(cover, tick.astype(float))
    return cover


def photo_masks():
    """The six grey masks (name -> uint8 array, lines dark on white)."""
    out = {}
    for name, _kind, w, h, band, variant, left, top in PHOTO_MASKS:
        full = photo_band(band, variant, w, 41 if band == "down" else 15, x0=left)
        out[name] = np.round(255.0 * (1.0 - full[top:top + h])).astype(np.uint8)
    return out


def render_photo_edge_strip(width=640, height=130, down_variant=1, up_variant=1, up_top=20, down_top=62,
                            up_shift=0, gap=None, ink=(230, 60, 90), up_ink=None, paper=(250, 248, 244),
                            up_thickness=2.6, scale=1.0, stroke=2.0, up_stroke=None, gap_rows=None):
    """A photo edge strip at the reference resolution (BGR, top row first):
    the upper band (15 rows from `up_top`, shifted right by `up_shift`) and
    the lower band (41 rows from `down_top`) printed in the ink colour (RGB)
    on paper, with the frame lines running on between them; `gap` = (left,
    right) blanks the lines between the rows and the lower band there, a
    break in the pattern."""
    page = np.empty((height, width, 3))
    page[:, :] = paper[::-1]
    def put(cover, top, colour):
        h = cover.shape[0]
        region = page[top:top + h]
        for c in range(3):
            region[:, :, 2 - c] = region[:, :, 2 - c] * (1 - cover) + colour[c] * cover
    up = photo_band("up", up_variant, width, 15, x0=-up_shift, thickness=up_thickness)
    down = photo_band("down", down_variant, width, 41)
    # The frame lines run on between the two rows, along the photo's edge.
    middle_rows = down_top - (up_top + 15)
    middle = None
    if middle_rows > 0:
        yy, xx = np.mgrid[0:middle_rows, 0:width].astype(float)
        middle = np.zeros((middle_rows, width))
        for y0 in np.arange(0.5, middle_rows, 3.0):
            centre = y0 + np.sin(2 * np.pi * xx / PHOTO_BAND_PERIOD + y0)
            middle = np.maximum(middle, np.clip(1.6 - np.abs(yy - centre), 0.0, 1.0))
    if gap and gap_rows:
        # Only a few of the frame lines between the rows are interrupted.
        middle[gap_rows[0]:gap_rows[1], gap[0]:gap[1]] = 0
    elif gap:
        down[:, gap[0]:gap[1]] = 0
        if middle is not None:
            middle[:, gap[0]:gap[1]] = 0
    put(up, up_top, up_ink or ink)
    if middle is not None:
        put(middle, up_top + 15, ink)
    put(down, down_top, ink)
    # Line pieces of the frame around every match of the lower and the
    # upper mask piece, both mirrored, drawn `stroke` pixels thick.
    yy, xx = np.mgrid[0:height, 0:width].astype(float)
    def pieces(table, cy, thick, colour):
        cover = np.zeros((height, width))
        for cx in range(78, width, PHOTO_BAND_PERIOD):
            for x1, y1, x2, y2 in table:
                for sx in (1, -1):
                    ax, ay, bx, by = cx + sx * x1, cy + y1, cx + sx * x2, cy + y2
                    dx, dy = bx - ax, by - ay
                    t = np.clip(((xx - ax) * dx + (yy - ay) * dy) / max(dx * dx + dy * dy, 1e-9), 0.0, 1.0)
                    d = np.hypot(xx - (ax + t * dx), yy - (ay + t * dy))
                    cover = np.maximum(cover, np.clip(thick / 2 + 0.5 - d, 0.0, 1.0))
        for c in range(3):
            page[:, :, 2 - c] = page[:, :, 2 - c] * (1 - cover) + colour[c] * cover
    pieces(PHOTO_DOWN_SEGMENTS, down_top + 33, stroke, ink)
    pieces(PHOTO_UP_SEGMENTS, up_top + 7, up_stroke or stroke, up_ink or ink)
    page = np.clip(np.round(page), 0, 255).astype(np.uint8)
    if scale != 1.0:
        size = (int(round(width * scale)), int(round(height * scale)))
        page = np.asarray(Image.fromarray(page[:, :, ::-1]).resize(size, Image.BILINEAR))[:, :, ::-1].copy()
    return page


def render_photo_frame_page(photo=(180, 160, 553, 711), size=(900, 1000), top=None, left=None, scale=1.0):
    """A white page (BGR, top row first) at the reference resolution of the
    photo-frame checks with the photo (left, top, width, height in pixels)
    framed along its top and its left edge by the printed bands: the upper
    row outside the photo, the frame lines on the edge and the lower row
    inside it. `top` and `left` are keyword arguments of
    render_photo_edge_strip for the two edges (a break, a hue, a thickness);
    `scale` resizes the finished page (a page at a higher resolution)."""
    x0, y0, w, h = photo
    page = np.empty((size[1], size[0], 3), dtype=np.uint8)
    page[:, :] = (244, 248, 250)
    edge = 48  # the strip row that lies on the photo's edge
    strip = render_photo_edge_strip(width=w, **(top or {}))
    page[y0 - edge:y0 - edge + strip.shape[0], x0:x0 + w] = strip
    strip = render_photo_edge_strip(width=h, **(left or {}))
    turned = np.rot90(strip, 1)  # the upper row to the left
    page[y0:y0 + h, x0 - edge:x0 - edge + turned.shape[1]] = turned
    if scale != 1.0:
        target = (int(round(size[0] * scale)), int(round(size[1] * scale)))
        page = np.asarray(Image.fromarray(page[:, :, ::-1]).resize(target, Image.BILINEAR))[:, :, ::-1].copy()
    return page


# ---------------------------------------------------------------------------
# Command line

# ---------------------------------------------------------------------------
# Print-quality glyph templates

OCRB_SIZE_I_STROKE_TOLERANCE_MM = 0.15   # stroke-width tolerance of OCR-B size I


def _disk_offsets(radius):
    r = int(radius)
    return [(dy, dx) for dy in range(-r, r + 1) for dx in range(-r, r + 1) if dx * dx + dy * dy <= radius * radius]


def _dilate(mask, radius):
    """Binary dilation of a boolean mask by a disk; the mask must carry a
    border of at least the radius."""
    out = np.zeros_like(mask)
    h, w = mask.shape
    for dy, dx in _disk_offsets(radius):
        out[max(dy, 0):h + min(dy, 0), max(dx, 0):w + min(dx, 0)] |= \
            mask[max(-dy, 0):h + min(-dy, 0), max(-dx, 0):w + min(-dx, 0)]
    return out


def _erode(mask, radius):
    return ~_dilate(~mask, radius)


def glyph_mask(ch, units_per_mm=20, face="regular"):
    """The ink of one character drawn at units_per_mm pixels per millimetre,
    as a boolean mask (top row first) with the ink touching its edges."""
    image, box = render_char(ch, dpi=units_per_mm * 25.4, face=face, style=Style(margin=1.0, paper=255, ink=0))
    ink = image < 128
    ys, xs = np.nonzero(ink)
    return ink[ys.min():ys.max() + 1, xs.min():xs.max() + 1]


def quality_templates(units_per_mm=20, tolerance_mm=OCRB_SIZE_I_STROKE_TOLERANCE_MM, face="regular"):
    """The maximal and minimal glyph of every MRZ character: the rendered
    glyph dilated and eroded by the stroke tolerance. Returns a list of
    (character, maximal mask, minimal mask), masks top row first and cut to
    their ink."""
    radius = tolerance_mm * units_per_mm
    border = int(math.ceil(radius)) + 1
    out = []
    for ch in "<0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ":
        ink = np.pad(glyph_mask(ch, units_per_mm, face), border)
        result = []
        for mask in (_dilate(ink, radius), _erode(ink, radius)):
            if not mask.any():  # a stroke thinner than the tolerance keeps its spine
                mask = _erode(ink, max(radius - 1.0, 0.0)) if radius > 1.0 else ink
            ys, xs = np.nonzero(mask)
            result.append(mask[ys.min():ys.max() + 1, xs.min():xs.max() + 1])
        out.append((ch, result[0], result[1]))
    return out


def write_quality_templates(path, units_per_mm=20, tolerance_mm=OCRB_SIZE_I_STROKE_TOLERANCE_MM):
    """Writes the templates in the reader's template file layout: "OCR-B",
    the scale, the count, then per character its code, the maximal and the
    minimal glyph (height, width, rows bottom first padded to 4 bytes; 0 ink,
    255 background). All integers 32-bit little-endian."""
    import struct
    templates = quality_templates(units_per_mm, tolerance_mm)
    with open(path, "wb") as f:
        f.write(b"OCR-B")
        f.write(struct.pack("<ii", units_per_mm, len(templates)))
        for ch, big, small in templates:
            f.write(ch.encode("ascii"))
            for mask in (big, small):
                h, w = mask.shape
                stride = (w + 3) // 4 * 4
                rows = np.full((h, stride), 255, dtype=np.uint8)
                rows[:, :w][mask] = 0
                f.write(struct.pack("<ii", h, w))
                f.write(rows[::-1].tobytes())
    return templates


# ---------------------------------------------------------------------------
# Light sets: one page drawn once as inks, each ink with its look per light

# Looks per light: white (blue, green, red), infrared (grey), ultraviolet
# (blue, green, red), coaxial (grey).
PAPER_LOOK = {"white": (236, 240, 244), "ir": 190, "uv": (70, 40, 30), "axial": 230}
PAPER_BRIGHTENED_UV = (235, 170, 70)   # optical brightener: glowing blue
LIGHT_INKS = {
    # carbon and B900 inks absorb infrared: dark in white and infrared light
    "b900": {"white": (30, 30, 30), "ir": 40, "uv": (20, 15, 10)},
    "carbon": {"white": (150, 150, 150), "ir": 70, "uv": (45, 28, 22)},
    # colour inks and the ghost photo's ink let infrared through: paper level
    "ir_transparent": {"white": (150, 150, 150), "ir": None, "uv": (45, 28, 22)},
    # a forged MRZ: the look of B900 ink in white light, transparent in infrared
    "mrz_ir_transparent": {"white": (30, 30, 30), "ir": None, "uv": (20, 15, 10)},
    "colour": {"white": (150, 70, 40), "ir": None, "uv": (50, 30, 22)},
    # the portrait print: dark under white and infrared, dull under UV
    "photo": {"white": (80, 95, 120), "ir": 95, "uv": (40, 25, 20)},
    # fluorescent ink: dull in white light, glowing in its colour in UV
    "fluorescent": {"white": (225, 232, 236), "ir": None, "uv": (80, 210, 120)},
}
LIGHT_SET_VARIANTS = ("genuine", "uv_bright_paper", "uv_mrz_band", "uv_symbols", "ir_mrz_transparent",
                      "ir_ghost_carbon", "axial_blot")
LIGHT_CODES = {"white": 6, "ir": 24, "uv": 128, "axial": 3072}


def _mm_box(box_mm, ppm):
    return tuple(int(round(v * ppm)) for v in box_mm)


def _rel_rect(box, height, ppm_m):
    """"left,top,right,bottom" of a top-down pixel box in 1e-9 m from the
    bottom edge: columns half a pixel in, heights half a pixel short, so that
    truncating conversions land on the pixel."""
    l, t, r, b = box
    col = lambda px: int(((2 * px + 1) * 10**9) // (2 * ppm_m))
    row = lambda px: int(((2 * px - 1) * 10**9) // (2 * ppm_m))
    return "%d,%d,%d,%d" % (col(l), row(height - t), col(r), row(height - b))


def render_light_set(variant="genuine", doc="td3", dpi=300, seed=0):
    """One page (TD3 page or TD1 card) under four lights. Returns the images
    (white, ultraviolet, coaxial: BGR; infrared: grey; all top row first) and
    the ground truth: MRZ lines and symbol boxes, the portrait, the face and
    its eyes, glares (none), the security rectangles with their relRect and
    the document description the checks read."""
    if variant not in LIGHT_SET_VARIANTS:
        raise ValueError("unknown light-set variant: %s" % variant)
    rng = np.random.default_rng(seed)
    ppm = dpi / 25.4
    ppm_m = int(round(dpi / 0.0254))
    w_mm, h_mm = DOCUMENT_SIZES_MM[doc]
    width, height = int(round(w_mm * ppm)), int(round(h_mm * ppm))
    card = doc == "td1"
    lines = icao_specimens()[doc]

    # Ink coverage masks (float 0..1), drawn once.
    inks = {}
    def cover(name, mask):
        inks[name] = np.maximum(inks.get(name, np.zeros((height, width), np.float32)), mask)

    block, boxes = render_mrz(lines, dpi, "regular", Style(paper=255, ink=0, margin=0.5, seed=seed))
    bh, bw = block.shape
    x0 = max(0, int(round(3.0 * ppm)) - int(round(0.5 * ICAO_PITCH_MM * ppm)))
    y0 = max(0, height - bh - int(round(1.0 * ppm)))
    bw_c, bh_c = min(bw, width - x0), min(bh, height - y0)
    mrz = np.zeros((height, width), np.float32)
    mrz[y0:y0 + bh_c, x0:x0 + bw_c] = (255.0 - block[:bh_c, :bw_c]) / 255.0
    mrz_ink = "mrz_ir_transparent" if variant == "ir_mrz_transparent" else "b900"
    cover(mrz_ink, mrz)
    boxes = [[None if b is None else [b[0] + x0, b[1] + y0, b[2] + x0, b[3] + y0] for b in row] for row in boxes]
    flat = [b for row in boxes for b in row if b is not None]
    mrz_rect = [min(b[0] for b in flat), min(b[1] for b in flat), max(b[2] for b in flat), max(b[3] for b in flat)]

    # Portrait: an oval face with darker hair and eyes, in photo ink.
    pl, pt, pr, pb = _mm_box((4, 10, 24, 36) if card else (6, 16, 41, 61), ppm)
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    cx, cy = (pl + pr) / 2.0, (pt + pb) / 2.0
    rx, ry = (pr - pl) * 0.36, (pb - pt) * 0.38
    face = ((xx - cx) / rx) ** 2 + ((yy - cy) / ry) ** 2 <= 1.0
    photo = np.zeros((height, width), np.float32)
    photo[pt:pb, pl:pr] = 0.25
    photo[face] = 0.55
    hair = face & (yy < cy - ry * 0.45)
    photo[hair] = 1.0
    eye_y = int(cy - ry * 0.15)
    eyes = [[int(cx - rx * 0.4), eye_y], [int(cx + rx * 0.4), eye_y]]
    er = max(2, int(0.8 * ppm))
    for ex, ey in eyes:
        photo[ey - er:ey + er, ex - er:ex + er] = 1.0
    photo += rng.normal(0, 0.03, photo.shape).astype(np.float32) * (photo > 0)
    cover("photo", np.clip(photo, 0, 1))

    # Ghost photo: a small halftone portrait of dots in IR-transparent ink
    # (carbon ink on the forged set).
    gl, gt, gr, gb = _mm_box((60, 12, 80, 36) if card else (92, 16, 118, 50), ppm)
    ghost = np.zeros((height, width), np.float32)
    step = max(4, int(round(0.9 * ppm)))
    dot = max(2, step // 2)
    for y in range(gt + step // 2, gb - dot, step):
        for x in range(gl + step // 2, gr - dot, step):
            ghost[y:y + dot, x:x + dot] = 1.0
    cover("carbon" if variant == "ir_ghost_carbon" else "ir_transparent", ghost)

    # Personal data in colour ink beside the portrait.
    img = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(img)
    try:
        sans = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", max(6, int(2.2 * ppm)))
    except OSError:
        sans = ImageFont.load_default()
    tx = int((28 if card else 46) * ppm)
    for k, t in enumerate(["UTOPIA", "ERIKSSON", "ANNA MARIA", "12 AUG 1974", "15 APR 2012"]):
        draw.text((tx, int((10 if card else 16) * ppm) + k * int(4.2 * ppm)), t, font=sans, fill=255)
    cover("colour", np.asarray(img, np.float32) / 255.0)

    # A fluorescent emblem: glows under UV, listed as a security rectangle.
    fl, ft, fr, fb = _mm_box((64, 2, 80, 9) if card else (100, 4, 118, 13), ppm)
    emblem = np.zeros((height, width), np.float32)
    emblem[ft:fb, fl:fr] = 1.0
    cover("fluorescent", emblem)

    def compose(light, paper, noise):
        channels = 1 if isinstance(paper, int) else 3
        out = np.empty((height, width, channels), np.float32)
        out[:, :] = np.asarray(paper, np.float32).reshape(1, 1, channels)
        for name in ("fluorescent", "colour", "ir_transparent", "carbon", "photo", "b900", "mrz_ir_transparent"):
            if name not in inks:
                continue
            look = LIGHT_INKS[name].get(light)
            if look is None:
                continue
            a = inks[name][:, :, None]
            out = out * (1.0 - a) + np.asarray(look, np.float32).reshape(1, 1, channels) * a
        out += rng.normal(0, noise, out.shape).astype(np.float32)
        out = np.clip(np.rint(out), 0, 255).astype(np.uint8)
        return out[:, :, 0] if channels == 1 else out

    images = {
        "white": compose("white", PAPER_LOOK["white"], 1.5),
        "ir": compose("ir", PAPER_LOOK["ir"], 1.5),
        "uv": compose("uv", PAPER_BRIGHTENED_UV if variant == "uv_bright_paper" else PAPER_LOOK["uv"], 1.0),
    }
    axial = np.clip(np.rint(PAPER_LOOK["axial"] + rng.normal(0, 1.0, (height, width))), 0, 255).astype(np.uint8)
    if variant == "axial_blot":
        # A matte blot of 1 % of the page.
        side_h = int(round((0.01 * width * height / 1.5) ** 0.5))
        side_w = int(round(1.5 * side_h))
        bx, by = int(0.45 * width), int(0.25 * height)
        axial[by:by + side_h, bx:bx + side_w] = 60
    images["axial"] = np.repeat(axial[:, :, None], 3, axis=2)
    uv = images["uv"]
    if variant == "uv_mrz_band":
        band_top = height - int(round(23 * ppm))
        uv[band_top:height - int(round(2 * ppm)), :] = PAPER_BRIGHTENED_UV
    if variant == "uv_symbols":
        first = [b for b in boxes[0] if b is not None]
        for k in (0, 1, 8, 9, 16, 17):
            l, t, r, b = first[k]
            uv[t:b, l:r] = PAPER_BRIGHTENED_UV

    security = [
        {"elementClass": 0, "elementType": 21, "visibilityFlag": 0, "isCritical": True, "thresholdPercent": 0,
         "number": 1, "relRect": _rel_rect((gl, gt, gr, gb), height, ppm_m)},
        {"elementClass": 2, "elementType": 2, "relRect": _rel_rect((fl, ft, fr, fb), height, ppm_m)},
    ]
    truth = {
        "variant": variant, "doc": doc, "dpi": dpi, "resolution": ppm_m, "width": width, "height": height,
        "lights": {name: LIGHT_CODES[name] for name in images},
        "mrz": {"lines": lines, "boxes": boxes, "rect": mrz_rect},
        "portrait": [pl, pt, pr, pb],
        "faces": [{"face": [int(cx - rx), int(cy - ry), int(cx + rx), int(cy + ry)], "eyes": eyes}],
        "glares": [],
        "securityRects": security,
        "genuine": variant == "genuine",
        "description": {"document": {
            "number": 1008, "dAuthenticity": 0x2B, "securityRects": security,
            "authenticity": {"uvDullPaper": {"checkBlank": 1, "blankLuminPercent": 25, "checkMrz": 1,
                                             "mrzLuminPercent": 25, "checkPhoto": 1, "photoLuminPercent": 25}}}},
    }
    return images, truth


# Ultraviolet fibres of security paper: (name, BGR colour, second colour of a
# mixed fibre or None, length mm, width mm, description type, hue tolerance).
FIBRE_KINDS = {
    "red": ((60, 50, 235), None, 3.0, 0.3, 0, 20),
    "green": ((110, 230, 60), None, 4.0, 0.3, 0, 20),
    "blue": ((240, 140, 40), None, 3.5, 0.35, 0, 20),
    "mixed": ((60, 50, 235), (110, 230, 60), 5.0, 0.35, 2, 20),
}
FIBRE_PAPER = (100, 40, 35)


def render_fibre_page(counts, dpi=300, seed=0, size_mm=(125.0, 88.0)):
    """An ultraviolet page (BGR, top row first) of dark blue-violet paper
    with grain and fibres: short curved glowing strokes of each kind's
    length, width and colour (a mixed fibre half one colour, half the
    other), apart from each other and from the border strips. `counts`:
    {kind name: number}. Returns the image and the fibres' pixel boxes per
    kind."""
    import cv2
    ppmm = round(dpi / 0.0254) / 1000.0
    w, h = int(size_mm[0] * ppmm), int(size_mm[1] * ppmm)
    rng = np.random.default_rng(seed)
    base = np.empty((h, w, 3), np.float32)
    base[:] = FIBRE_PAPER
    base += rng.normal(0, 3.0, base.shape).astype(np.float32)
    glow = np.zeros_like(base)
    left, right = 0.06 * w + 2 * ppmm, 0.94 * w - 2 * ppmm
    top, bottom = 0.12 * w + 2 * ppmm, h - 0.04 * w - 2 * ppmm
    centres, boxes = [], {}
    for name, count in counts.items():
        colour, second, length_mm, width_mm, _, _ = FIBRE_KINDS[name]
        length = length_mm * ppmm
        thick = max(1, int(round(width_mm * ppmm)))
        boxes[name] = []
        for _ in range(count):
            for _attempt in range(2000):
                c = np.array([rng.uniform(left, right), rng.uniform(top, bottom)])
                if all(np.hypot(*(c - p)) > (length + r) / 2 + 6 * ppmm for p, r in centres):
                    break
            else:
                continue
            centres.append((c, length))
            a, bend = rng.uniform(0, math.pi), rng.uniform(-0.15, 0.15) * length
            d, nrm = np.array([math.cos(a), math.sin(a)]), np.array([-math.sin(a), math.cos(a)])
            p0, p2, p1 = c - d * length / 2, c + d * length / 2, c + nrm * 2 * bend
            pts = [(1 - t) ** 2 * p0 + 2 * (1 - t) * t * p1 + t * t * p2 for t in np.linspace(0, 1, 25)]
            halves = [pts[:13], pts[12:]] if second else [pts]
            allp = np.array(pts)
            x0, y0 = int(allp[:, 0].min()) - thick - 2, int(allp[:, 1].min()) - thick - 2
            x1, y1 = int(allp[:, 0].max()) + thick + 3, int(allp[:, 1].max()) + thick + 3
            x0, y0, x1, y1 = max(0, x0), max(0, y0), min(w, x1), min(h, y1)
            roi = np.zeros((y1 - y0, x1 - x0, 3), np.float32)
            for half, look in zip(halves, (colour, second)):
                line = np.rint((np.array(half) - (x0, y0)) * 16).astype(np.int32)
                cv2.polylines(roi, [line], False, tuple(float(v) - p for v, p in zip(look, FIBRE_PAPER)), thick,
                              cv2.LINE_AA, 4)
            roi = cv2.GaussianBlur(roi, (0, 0), max(0.6, 0.25 * thick))
            glow[y0:y1, x0:x1] = np.maximum(glow[y0:y1, x0:x1], roi)
            boxes[name].append([x0, y0, x1, y1])
    image = np.clip(base + glow, 0, 255).astype(np.uint8)
    return image, boxes


def fibre_description(counts):
    """The fibres block of a description ("fibers" of "authenticity"): per
    kind its expected count, length and width in micrometres, colour
    (0xRRGGBB), hue tolerance and the measures' tolerances."""
    elements = []
    for name, count in counts.items():
        colour, _, length_mm, width_mm, kind_type, hue = FIBRE_KINDS[name]
        b, g, r = colour
        elements.append({"count": count, "length": int(length_mm * 1000), "width": int(width_mm * 1000),
                         "hue": hue, "lightC": 950, "lengthC": 300, "widthC": 500, "type": kind_type,
                         "color": (r << 16) | (g << 8) | b})
    return {"elements": elements}


def write_light_set(folder, variant="genuine", doc="td3", dpi=300, seed=0):
    """Writes one BMP per light (its resolution in the header) and
    "truth.json" into the folder."""
    images, truth = render_light_set(variant, doc, dpi, seed)
    os.makedirs(folder, exist_ok=True)
    files = {}
    for name, image in images.items():
        path = os.path.join(folder, name + ".bmp")
        mode = "L" if image.ndim == 2 else "RGB"
        data = image if image.ndim == 2 else image[:, :, ::-1]
        Image.fromarray(np.ascontiguousarray(data), mode).save(path, dpi=(dpi, dpi))
        files[name] = name + ".bmp"
    truth["files"] = files
    with open(os.path.join(folder, "truth.json"), "w", encoding="ascii") as f:
        json.dump(truth, f, indent=1)
    return truth


# ---------------------------------------------------------------------------
# The ornament-protected photo page: a passport data page of TD3 size whose
# holder's photo (35 x 45 mm) carries the shipped ornament templates
# (data/auth/photoProtection.dat) printed across its top and left edges, in
# the band over the photo and the band outside it, under white, infrared and
# ultraviolet light. Drawn at the templates' own resolution (15800 pixels
# per metre) and scaled to the asked resolution.

ORNAMENT_PPM = 15800
ORNAMENT_PHOTO = (158, 190, 711, 901)   # left, top, right, bottom at ORNAMENT_PPM
ORNAMENT_INK = (40, 40, 200)            # BGR
ORNAMENT_VARIANTS = {
    # variant: (columns each print of the top edge's outer ornament moves,
    # its ink, the ornament's ink absorbing infrared)
    "genuine": ((0, 0, 0), ORNAMENT_INK, False),
    # the outer prints moved apart: the ornament's parts no longer line up
    "shifted": ((20, 45, 10), ORNAMENT_INK, False),
    # the outer ornament reprinted in green
    "green": ((0, 0, 0), (40, 200, 40), False),
    # the ornament printed in an ink that stays dark in infrared
    "ir_visible": ((0, 0, 0), ORNAMENT_INK, True),
}


def ornament_templates(path=None):
    """{key: grey template} of the template file: a zlib stream of records
    (key digit, length in four characters, PNG bytes)."""
    import io
    import zlib
    if path is None:
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "auth", "photoProtection.dat")
    with open(path, "rb") as f:
        data = zlib.decompress(f.read())
    out, pos = {}, 0
    while pos < len(data):
        key, length = int(data[pos:pos + 1]), int(data[pos + 1:pos + 5])
        png = data[pos + 5:pos + 5 + length]
        out[key] = np.asarray(Image.open(io.BytesIO(png)).convert("L"))
        pos += 5 + length
    return out


def render_ornament_page(variant="genuine", dpi=600, seed=9, size_mm=(125.0, 88.0)):
    """The ornament page of the variant under white, infrared and
    ultraviolet light (BGR, top row first) at `dpi`, and the ground truth:
    the photo rectangle and the portrait field a description gives it (a few
    pixels off the printed photo), both in pixels of the scaled page, and the
    resolution in pixels per metre."""
    import cv2
    shifts, upper_ink, ir_visible = ORNAMENT_VARIANTS[variant]
    templates = ornament_templates()
    rng = np.random.default_rng(seed)
    w, h = int(round(size_mm[0] * ORNAMENT_PPM / 1000)), int(round(size_mm[1] * ORNAMENT_PPM / 1000))
    white = np.empty((h, w, 3), np.int16)
    white[:] = (228, 232, 235)
    white -= rng.integers(0, 6, white.shape, dtype=np.int16)
    l, t, r, b = ORNAMENT_PHOTO
    white[t:b, l:r] = (170, 180, 190)
    infrared = np.full((h, w, 3), 210, np.int16)
    infrared[t:b, l:r] = 150
    # Under ultraviolet light the dull security paper stays dark and the
    # photographic paper glows; the printed ornament does not fluoresce.
    ultraviolet = np.empty((h, w, 3), np.int16)
    ultraviolet[:] = (60, 30, 35)
    ultraviolet[t:b, l:r] = (190, 150, 160)
    ultraviolet -= rng.integers(0, 6, ultraviolet.shape, dtype=np.int16)

    def put(template, cx, cy, ink, in_infrared):
        rows, cols = template.shape
        ys, xs = np.nonzero(template < 128)
        ys, xs = ys + cy - rows // 2, xs + cx - cols // 2
        white[ys, xs] = ink
        if in_infrared:
            infrared[ys, xs] = 30

    # Top edge: the band over the photo 25 pixels below the edge, the outer
    # band 61 pixels above it.
    for i, column in enumerate((249, 406, 563)):
        put(templates[0], column, t + 25, ORNAMENT_INK, ir_visible)
        put(templates[4], column + 2 + shifts[i], t - 36, upper_ink, False)
    # Left edge: the same prints a quarter turn back.
    lower, upper = np.rot90(templates[0]), np.rot90(templates[4])
    for c in (100, 257, 414):
        put(lower, l + 25, 741 - c, ORNAMENT_INK, False)
        put(upper, l - 36, 741 - (c - 2), ORNAMENT_INK, False)

    f = round(dpi / 0.0254) / ORNAMENT_PPM
    scale = lambda image: cv2.resize(np.clip(image, 0, 255).astype(np.uint8), None, fx=f, fy=f,  # noqa: E731
                                     interpolation=cv2.INTER_CUBIC)
    px = lambda v: int(round(v * f))  # noqa: E731
    images = {"white": scale(white), "ir": scale(infrared), "uv": scale(ultraviolet)}
    truth = {"variant": variant, "dpi": dpi, "resolution": round(dpi / 0.0254),
             "width": images["white"].shape[1], "height": images["white"].shape[0],
             "photo": [px(v) for v in ORNAMENT_PHOTO],
             "portrait": [px(162), px(185), px(716), px(905)]}
    return images, truth


# ---------------------------------------------------------------------------
# Security prints of the Utopia card under every light the pattern checks
# use: one genuine layout, jittered per seed, and forged variants.

SECURITY_LIGHTS = {"white": 6, "ir": 24, "transmitted": 32, "transmitted_ir": 64, "uv": 128,
                   "white_uv": 134, "axial": 3072}
SECURITY_VARIANTS = ("genuine", "erased_pattern", "sticker", "bright_paper", "specks", "printed_watermark")
# Print boxes of the card in millimetres (left, top, right, bottom), top-down.
SECURITY_PRINTS_MM = {
    "portrait": (4, 10, 24, 36),
    "uv_logo": (30, 4, 46, 18),
    "ink_patch": (50, 4, 60, 12),
    "watermark": (64, 4, 80, 22),
    "ir_invisible": (28, 20, 58, 26),
    "lined": (28, 28, 58, 40),
    "ghost_photo": (62, 26, 80, 48),
    "colour_strip": (28, 44, 58, 50),
    "uv_band": (28, 40, 82, 52),
}


def render_security_set(variant="genuine", dpi=200, seed=0):
    """The Utopia card (TD1) under the seven lights of SECURITY_LIGHTS with
    its security prints: a logo that only glows under UV, UV fibres, a
    colour strip, a ghost photo, an ink patch whose hue differs under the
    white and the axial light, a print invisible under infrared, a lined
    area, a watermark seen in transmitted light (white and infrared). A
    seed moves the whole layout by up to 0.6 mm and changes the noise.
    Returns the images (BGR, top row first; infrared grey) and the ground
    truth with every print's box in millimetres and pixels."""
    if variant not in SECURITY_VARIANTS:
        raise ValueError("unknown security-set variant: %s" % variant)
    rng = np.random.default_rng(seed)
    ppm = dpi / 25.4
    ppm_m = int(round(dpi / 0.0254))
    w_mm, h_mm = DOCUMENT_SIZES_MM["td1"]
    width, height = int(round(w_mm * ppm)), int(round(h_mm * ppm))
    jitter = rng.uniform(-0.6, 0.6, 2) if seed else np.zeros(2)
    boxes_mm = {k: (l + jitter[0], t + jitter[1], r + jitter[0], b + jitter[1])
                for k, (l, t, r, b) in SECURITY_PRINTS_MM.items()}
    boxes = {k: _mm_box(v, ppm) for k, v in boxes_mm.items()}
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)

    white = np.empty((height, width, 3), np.float32)
    white[:] = (232, 238, 242)
    ir = np.full((height, width), 196.0, np.float32)
    uv = np.empty((height, width, 3), np.float32)
    uv[:] = (70, 40, 30)
    axial = np.full((height, width, 3), 226.0, np.float32)
    trans = np.full((height, width, 3), 150.0, np.float32)
    trans_ir = np.full((height, width), 160.0, np.float32)

    def paint(img, mask, colour):
        a = mask[:, :, None] if img.ndim == 3 else mask
        img[...] = img * (1.0 - a) + np.asarray(colour, np.float32) * a

    def box_mask(key):
        m = np.zeros((height, width), np.float32)
        l, t, r, b = boxes[key]
        m[max(0, t):max(0, b), max(0, l):max(0, r)] = 1.0
        return m

    # Portrait: dark in white and infrared light, dull under UV.
    l, t, r, b = boxes["portrait"]
    face = (((xx - (l + r) / 2) / ((r - l) * 0.36)) ** 2 + ((yy - (t + b) / 2) / ((b - t) * 0.38)) ** 2) <= 1
    portrait = box_mask("portrait") * 0.3 + face * 0.5
    paint(white, portrait, (80, 95, 120))
    paint(ir, portrait, 95)
    paint(uv, portrait, (40, 25, 20))
    paint(axial, portrait, (90, 90, 90))
    paint(trans, portrait, (60, 60, 60))
    paint(trans_ir, portrait, 70)

    # UV-only logo: a ring, invisible under the other lights.
    l, t, r, b = boxes["uv_logo"]
    rad = np.hypot(xx - (l + r) / 2, yy - (t + b) / 2)
    ring = ((rad < 0.5 * (r - l)) & (rad > 0.3 * (r - l))).astype(np.float32)
    if variant != "erased_pattern":
        paint(uv, ring, (90, 220, 240))
    # A band of wavy lines printed in invisible ink that glows under UV.
    l, t, r, b = boxes["uv_band"]
    wave = np.zeros((height, width), np.float32)
    inside = (xx >= l) & (xx < r) & (yy >= t) & (yy < b)
    phase = (yy - t) / ppm + 0.8 * np.sin((xx - l) / (2.5 * ppm))
    wave[inside & (np.mod(phase, 1.0) < 0.6)] = 1.0
    paint(uv, wave, (200, 230, 120))

    # Fibres: short glowing strokes scattered over the card (UV only).
    fibres = np.zeros((height, width), np.uint8)
    frng = np.random.default_rng(1000 + seed)
    fibre_list = []
    for _ in range(30):
        x0, y0 = frng.uniform(0.05, 0.95) * width, frng.uniform(0.05, 0.95) * height
        ang = frng.uniform(0, np.pi)
        ln = frng.uniform(1.5, 3.0) * ppm
        x1, y1 = x0 + ln * np.cos(ang), y0 + ln * np.sin(ang)
        cv_line(fibres, (x0, y0), (x1, y1))
        fibre_list.append([int(x0), int(y0), int(x1), int(y1)])
    paint(uv, fibres.astype(np.float32), (60, 80, 230))

    # Colour strip: a hue ramp under white light.
    l, t, r, b = boxes["colour_strip"]
    for x in range(max(0, l), max(0, r)):
        hue = (x - l) / max(1, r - l)
        col = (255 * (1 - hue), 120 + 100 * np.sin(np.pi * hue), 255 * hue)
        white[max(0, t):max(0, b), x] = col

    # Ink patch: green under white light, magenta under the axial light.
    patch = box_mask("ink_patch")
    paint(white, patch, (60, 170, 40))
    paint(axial, patch, (170, 50, 180))
    paint(ir, patch, 150)

    # Print invisible under infrared: dark text under white light only.
    img = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(img)
    try:
        sans = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", max(6, int(4.0 * ppm)))
    except OSError:
        sans = ImageFont.load_default()
    l, t, r, b = boxes["ir_invisible"]
    draw.text((l, t), "UTOPIA", font=sans, fill=255)
    text = np.asarray(img, np.float32) / 255.0
    paint(white, text, (120, 60, 30))
    paint(axial, text, (110, 110, 110))

    # Lined area: fine lines every 0.5 mm under white and infrared light.
    l, t, r, b = boxes["lined"]
    pitch = max(2, int(round(0.5 * ppm)))
    lines = np.zeros((height, width), np.float32)
    for y in range(max(0, t), max(0, b), pitch):
        lines[y, max(0, l):max(0, r)] = 1.0
    paint(white, lines, (90, 90, 90))
    paint(ir, lines, 110)

    # Ghost photo: halftone dots, IR-transparent, glowing faintly in UV.
    l, t, r, b = boxes["ghost_photo"]
    step = max(4, int(round(0.9 * ppm)))
    dot = max(2, step // 2)
    ghost = np.zeros((height, width), np.float32)
    for y in range(t + step // 2, b - dot, step):
        for x in range(l + step // 2, r - dot, step):
            ghost[y:y + dot, x:x + dot] = 1.0
    paint(white, ghost, (150, 150, 150))
    paint(uv, ghost, (150, 120, 90))

    # Watermark: thicker paper in an ellipse, seen in transmitted light.
    l, t, r, b = boxes["watermark"]
    ellipse = np.sqrt(((xx - (l + r) / 2) / ((r - l) / 2)) ** 2 + ((yy - (t + b) / 2) / ((b - t) / 2)) ** 2)
    mark = ellipse <= 1
    if variant == "printed_watermark":
        # Its imitation: the ellipse printed in a pale ink that hardly shows
        # under white light, is not seen under infrared and absorbs UV, its
        # rim softened over 0.8 mm as a screened print's is. The paper has
        # no watermark of its own.
        rim = 0.4 * ppm / (0.5 * min(r - l, b - t))
        ink = np.clip((1.0 + rim - ellipse) / (2 * rim), 0.0, 1.0).astype(np.float32)
        paint(white, ink * 0.35, (200, 204, 208))
        paint(uv, ink * 0.9, (8, 5, 4))
        paint(trans, ink * 0.5, (120, 120, 120))
    else:
        paint(trans, mark.astype(np.float32), (95, 95, 95))
        paint(trans_ir, mark.astype(np.float32), 105)

    forged = []
    if variant == "sticker":
        # A paper label over the lower part of the portrait: its
        # brightener glows under UV.
        l, t, r, b = boxes["portrait"]
        t = (t + b) // 2 + (b - t) // 5
        uv[max(0, t):b, max(0, l):r] = (250, 225, 160)
        white[max(0, t):b, max(0, l):r] = (245, 246, 248)
        forged.append([l, t, r, b])
    elif variant == "bright_paper":
        # Paper with an optical brightener: the whole card glows blue.
        glow = uv.copy()
        glow[:] = PAPER_BRIGHTENED_UV
        uv = np.maximum(uv, glow)
        forged.append([0, 0, width, height])
    elif variant == "specks":
        # Glowing specks strewn over the card, about a third of it covered.
        srng = np.random.default_rng(2000 + seed)
        rr = max(2, int(round(0.25 * ppm)))
        count = int(0.4 * width * height / (2 * rr) ** 2)
        for _ in range(count):
            x, y = int(srng.uniform(0, 1) * width), int(srng.uniform(0, 1) * height)
            uv[max(0, y - rr):y + rr, max(0, x - rr):x + rr] = (250, 250, 250)
        forged.append([0, 0, width, height])
    elif variant == "printed_watermark":
        forged.append(list(boxes["watermark"]))
    elif variant == "erased_pattern":
        forged.append(list(boxes["uv_logo"]))

    def finish(img, noise):
        img = img + rng.normal(0, noise, img.shape).astype(np.float32)
        return np.clip(np.rint(img), 0, 255).astype(np.uint8)

    gain = rng.uniform(0.95, 1.05) if seed else 1.0
    images = {
        "white": finish(white, 1.5), "ir": finish(ir, 1.5), "uv": finish(uv * gain, 1.0),
        "transmitted": finish(trans, 1.5), "transmitted_ir": finish(trans_ir, 1.5),
        "white_uv": finish((white + uv) / 2, 1.5), "axial": finish(axial, 1.0),
    }
    truth = {
        "variant": variant, "genuine": variant == "genuine", "doc": "td1", "dpi": dpi, "seed": seed,
        "resolution": ppm_m, "width": width, "height": height, "jitter_mm": [round(float(v), 3) for v in jitter],
        "lights": {name: SECURITY_LIGHTS[name] for name in images},
        "prints_mm": {k: [round(float(v), 3) for v in box] for k, box in boxes_mm.items()},
        "prints": {k: [int(v) for v in box] for k, box in boxes.items()},
        "portrait": [int(v) for v in boxes["portrait"]],
        "fibres": fibre_list,
        "forged": forged,
        "ink_hue": {"6": [60, 170, 40], "3072": [170, 50, 180]},
    }
    return images, truth


def cv_line(mask, p0, p1):
    """A one-pixel line into a uint8 mask (value 1), drawn by sampling."""
    n = int(max(abs(p1[0] - p0[0]), abs(p1[1] - p0[1]))) + 1
    for k in range(n + 1):
        x = int(round(p0[0] + (p1[0] - p0[0]) * k / n))
        y = int(round(p0[1] + (p1[1] - p0[1]) * k / n))
        if 0 <= y < mask.shape[0] and 0 <= x < mask.shape[1]:
            mask[y, x] = 1


def write_security_set(folder, variant="genuine", dpi=200, seed=0):
    """One BMP per light and "truth.json", as write_light_set."""
    images, truth = render_security_set(variant, dpi, seed)
    os.makedirs(folder, exist_ok=True)
    files = {}
    for name, image in images.items():
        mode = "L" if image.ndim == 2 else "RGB"
        data = image if image.ndim == 2 else image[:, :, ::-1]
        Image.fromarray(np.ascontiguousarray(data), mode).save(os.path.join(folder, name + ".bmp"), dpi=(dpi, dpi))
        files[name] = name + ".bmp"
    truth["files"] = files
    with open(os.path.join(folder, "truth.json"), "w", encoding="ascii") as f:
        json.dump(truth, f, indent=1)
    return truth


def write_security_sets(folder, count=22, dpi=200):
    """`count` jittered genuine cards (seeds 1..count) and one card of each
    forged variant (seed 100) under folder/<variant>-<seed>/, with
    "index.json" naming them."""
    names = []
    for seed in range(1, count + 1):
        names.append("genuine-%d" % seed)
        write_security_set(os.path.join(folder, names[-1]), "genuine", dpi, seed)
    for variant in SECURITY_VARIANTS[1:]:
        names.append("%s-100" % variant)
        write_security_set(os.path.join(folder, names[-1]), variant, dpi, 100)
    with open(os.path.join(folder, "index.json"), "w", encoding="ascii") as f:
        json.dump({"sets": names, "dpi": dpi}, f, indent=1)
    return names


def save_image(image, path):
    Image.fromarray(image, "L").save(path)


def _style_from_args(args):
    return Style(slant=args.slant, shear=args.shear, shift_x=args.shift_x, shift_y=args.shift_y,
                 jitter=args.jitter, weight=args.weight, blur=args.blur, noise=args.noise,
                 paper=args.paper, ink=args.ink, size=args.size,
                 margin=args.margin if args.margin is not None else (1.0 if args.what == "char" else 2.0),
                 seed=args.seed)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Render OCR-B characters, MRZ lines and MRZ blocks.")
    ap.add_argument("what", choices=["char", "line", "mrz", "lightset", "securitysets"])
    ap.add_argument("text", nargs="*", help="the character, the line, or the lines of the block")
    ap.add_argument("-o", "--output", required=True, help="image file (.png, .pgm, .bmp)")
    ap.add_argument("--boxes", help="write the symbol boxes as JSON to this file")
    ap.add_argument("--specimen", choices=["td1", "td2", "td3"], help="draw an ICAO specimen MRZ")
    ap.add_argument("--random", choices=["td1", "td2", "td3"], help="draw a random valid MRZ")
    ap.add_argument("--above", action="append", default=[], help="a text line above the block (repeatable)")
    ap.add_argument("--dpi", type=float, default=300.0)
    ap.add_argument("--face", default="regular", choices=sorted(FACES))
    for name in ("slant", "shear", "shift-x", "shift-y", "jitter", "weight", "blur", "noise"):
        ap.add_argument("--" + name, type=float, default=0.0)
    ap.add_argument("--paper", type=int, default=235)
    ap.add_argument("--ink", type=int, default=25)
    ap.add_argument("--size", type=float, default=1.0)
    ap.add_argument("--margin", type=float)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--variant", default="genuine", choices=LIGHT_SET_VARIANTS)
    ap.add_argument("--doc", default="td3", choices=sorted(DOCUMENT_SIZES_MM))
    ap.add_argument("--count", type=int, default=22, help="genuine cards of securitysets")
    args = ap.parse_args(argv)
    if args.what == "lightset":
        write_light_set(args.output, args.variant, args.doc, int(args.dpi), args.seed)
        return 0
    if args.what == "securitysets":
        write_security_sets(args.output, args.count, int(args.dpi))
        return 0
    style = _style_from_args(args)

    if args.what == "char":
        if len(args.text) != 1 or len(args.text[0]) != 1:
            ap.error("char takes exactly one character")
        image, box = render_char(args.text[0], args.dpi, args.face, style)
        boxes = {"text": args.text[0], "box": box}
    elif args.what == "line":
        if len(args.text) != 1:
            ap.error("line takes exactly one text")
        image, bx = render_line(args.text[0], args.dpi, args.face, style)
        boxes = {"text": args.text[0], "boxes": bx}
    else:
        lines = list(args.text)
        if args.specimen:
            lines = icao_specimens()[args.specimen]
        elif args.random:
            lines = random_mrz(args.random, args.seed)
        if not lines:
            ap.error("mrz needs lines, --specimen or --random")
        image, bx = render_mrz(lines, args.dpi, args.face, style, args.above)
        boxes = {"lines": lines, "boxes": bx}
    save_image(image, args.output)
    if args.boxes:
        with open(args.boxes, "w", encoding="ascii") as f:
            json.dump(boxes, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
