"""The field-text configuration of the line recogniser trainer: texts,
faces, page-like rendering and the runtime normaliser's cut and padding.

A rendered sample is a grey "field image" (dark ink on light paper) with the
rectangle of its text line, exactly what the engine's facade receives; the
normaliser below turns it into the float line the network reads, the way the
engine's image normaliser does (margins of one line height left and right and
a quarter above and below, scaled to 32 rows, a quarter of the width added on
the right, padded to the minimum width, grey equalisation).
"""
import math
import os
import random
import zipfile

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

DEJAVU = "/usr/share/fonts/truetype/dejavu/"
LATIN = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
CYRILLIC = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"
PUNCT = ".,-/:'()№"
# The letters with diacritics and the extra letters of the Latin alphabets
# of Europe: the Latin-1 letters and those of Latin Extended-A (capital and
# small). They come after the first charset's symbols, so that a network of
# that charset keeps its classes when it learns these.
LATIN_MARKED = "".join(chr(c) for c in list(range(0xC0, 0xDF)) + list(range(0x100, 0x180))
                       if chr(c).isupper() and c != 0x132)
LATIN_MARKED_SMALL = "".join(c.lower() for c in LATIN_MARKED if len(c.lower()) == 1) + "ßı"
CHARSET = ("0123456789" + LATIN + LATIN.lower() + CYRILLIC + CYRILLIC.lower() + PUNCT + " " + LATIN_MARKED
           + LATIN_MARKED_SMALL)
# The letters beyond A-Z the training names are written in, per language
# whose fields the network reads besides English and Russian (capitals; the
# small letters follow). The engine's alphabets of those languages are the
# CLDR exemplars (scripts/gen_imseg_tables.py); these only choose what the
# training lines draw.
LANGUAGE_LETTERS = {
    1029: "ÁČĎÉĚÍŇÓŘŠŤÚŮÝŽ",      # Czech
    1030: "ÆØÅ",                  # Danish
    1031: "ÄÖÜ",                  # German (and the small ß)
    1035: "ÄÖÅŠŽ",                # Finnish
    1036: "ÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ",     # French
    1038: "ÁÉÍÓÖŐÚÜŰ",            # Hungarian
    1039: "ÁÐÉÍÓÚÝÞÆÖ",           # Icelandic
    1040: "ÀÈÉÌÍÎÒÓÙÚ",           # Italian
    1043: "ÁÉËÏÓÖÜ",              # Dutch
    1044: "ÆØÅ",                  # Norwegian
    1045: "ĄĆĘŁŃÓŚŹŻ",            # Polish
    1050: "ČĆĐŠŽ",                # Croatian
    1051: "ÁÄČĎÉÍĹĽŇÓÔŔŠŤÚÝŽ",    # Slovak
    1053: "ÅÄÖ",                  # Swedish
    1055: "ÇĞİÖŞÜ",               # Turkish
    1060: "ČŠŽ",                  # Slovenian
    1061: "ÄÕÖÜŠŽ",               # Estonian
    1062: "ĀČĒĢĪĶĻŅŠŪŽ",          # Latvian
    1063: "ĄČĘĖĮŠŲŪŽ",            # Lithuanian
    3082: "ÁÉÍÑÓÚÜ",              # Spanish
}
CLASSES = len(CHARSET) + 1  # the blank last
HEIGHT = 32
MIN_WIDTH = 64
LCIDS = [0, 1033, 1049] + sorted(LANGUAGE_LETTERS)

TRAIN_FACES = {
    "sans": "DejaVuSans.ttf", "sans-bold": "DejaVuSans-Bold.ttf", "sans-oblique": "DejaVuSans-Oblique.ttf",
    "sans-boldoblique": "DejaVuSans-BoldOblique.ttf", "sans-condensed": "DejaVuSansCondensed.ttf",
    "sans-condensed-bold": "DejaVuSansCondensed-Bold.ttf", "serif": "DejaVuSerif.ttf",
    "serif-bold": "DejaVuSerif-Bold.ttf", "serif-italic": "DejaVuSerif-Italic.ttf",
    "serif-condensed-bold": "DejaVuSerifCondensed-Bold.ttf", "mono": "DejaVuSansMono.ttf",
    "mono-bold": "DejaVuSansMono-Bold.ttf",
}
NOTO = "/usr/share/fonts/truetype/noto/"
# More faces for variety (another design's shapes of "I", "1", "l" and ")",
# other spacing): the remaining DejaVu styles and the Noto Sans and Serif
# families of fonts-noto-core. Drawn less often than the faces above, which
# the generated data pages print with.
EXTRA_FACES = {
    "sans-extralight": DEJAVU + "DejaVuSans-ExtraLight.ttf",
    "sans-condensed-boldoblique": DEJAVU + "DejaVuSansCondensed-BoldOblique.ttf",
    "mono-oblique": DEJAVU + "DejaVuSansMono-Oblique.ttf",
    "mono-boldoblique": DEJAVU + "DejaVuSansMono-BoldOblique.ttf",
    "serif-bolditalic": DEJAVU + "DejaVuSerif-BoldItalic.ttf",
    "serif-condensed-italic": DEJAVU + "DejaVuSerifCondensed-Italic.ttf",
    "serif-condensed-bolditalic": DEJAVU + "DejaVuSerifCondensed-BoldItalic.ttf",
    "noto-sans": NOTO + "NotoSans-Regular.ttf", "noto-sans-bold": NOTO + "NotoSans-Bold.ttf",
    "noto-sans-italic": NOTO + "NotoSans-Italic.ttf", "noto-sans-bolditalic": NOTO + "NotoSans-BoldItalic.ttf",
    "noto-serif": NOTO + "NotoSerif-Regular.ttf", "noto-serif-bold": NOTO + "NotoSerif-Bold.ttf",
    "noto-serif-italic": NOTO + "NotoSerif-Italic.ttf",
    "noto-serif-bolditalic": NOTO + "NotoSerif-BoldItalic.ttf",
}
# Faces of other designs, nearer the print of real documents (grotesques of
# the Helvetica and Arial kind, narrow and geometric sans, typewriter and
# OCR-B capitals): fonts-liberation2, fonts-freefont-ttf, fonts-urw-base35
# and fonts-ocr-b. A face that lacks a letter of a text is not drawn with it
# (OCR-B has no Cyrillic).
LIBERATION = "/usr/share/fonts/truetype/liberation2/"
FREEFONT = "/usr/share/fonts/truetype/freefont/"
URW = "/usr/share/fonts/opentype/urw-base35/"
OCRB = "/usr/share/fonts/opentype/ocr-b/"
PRINT_FACES = {
    "liberation-sans": LIBERATION + "LiberationSans-Regular.ttf",
    "liberation-sans-bold": LIBERATION + "LiberationSans-Bold.ttf",
    "liberation-serif": LIBERATION + "LiberationSerif-Regular.ttf",
    "liberation-serif-bold": LIBERATION + "LiberationSerif-Bold.ttf",
    "liberation-mono": LIBERATION + "LiberationMono-Regular.ttf",
    "free-sans": FREEFONT + "FreeSans.ttf", "free-sans-bold": FREEFONT + "FreeSansBold.ttf",
    "free-mono": FREEFONT + "FreeMono.ttf", "free-mono-bold": FREEFONT + "FreeMonoBold.ttf",
    "free-serif": FREEFONT + "FreeSerif.ttf",
    "nimbus-sans": URW + "NimbusSans-Regular.otf", "nimbus-sans-bold": URW + "NimbusSans-Bold.otf",
    "nimbus-sans-narrow": URW + "NimbusSansNarrow-Regular.otf",
    "nimbus-sans-narrow-bold": URW + "NimbusSansNarrow-Bold.otf",
    "nimbus-mono": URW + "NimbusMonoPS-Regular.otf", "nimbus-mono-bold": URW + "NimbusMonoPS-Bold.otf",
    "nimbus-roman": URW + "NimbusRoman-Regular.otf",
    "urw-gothic": URW + "URWGothic-Book.otf", "urw-gothic-demi": URW + "URWGothic-Demi.otf",
    "ocr-b": OCRB + "OCRB.otf", "ocr-b-light": OCRB + "OCRBL.otf",
}
_cmaps = {}


def covers(face_path, text):
    """Whether the face has a glyph of every letter of the text."""
    if face_path not in _cmaps:
        from fontTools.ttLib import TTFont
        _cmaps[face_path] = set(TTFont(face_path, lazy=True).getBestCmap())
    return all(ord(c) in _cmaps[face_path] for c in text if c != " ")


# Never used in training: the held-out figures of the benchmark.
HELD_OUT_FACES = {"serif-condensed": "DejaVuSerifCondensed.ttf",
                  "sans-condensed-oblique": "DejaVuSansCondensed-Oblique.ttf"}

SURNAMES = ["ERIKSSON", "MUSTERMANN", "DUPONT", "ROSSI", "GARCIA", "NOWAK", "SILVA", "HANSEN", "OKAFOR",
            "NGUYEN", "SCHMIDT", "O'BRIEN", "MÜLLER", "KOWALSKI", "PETROV", "SMITH", "JOHANSSON", "VAN DER BERG"]
CYR_SURNAMES = ["ИВАНОВ", "ПЕТРОВА", "СМИРНОВ", "КУЗНЕЦОВА", "ПОПОВ", "СОКОЛОВ", "ЛЕБЕДЕВА", "ЁЛКИН",
                "ЩЕРБАКОВ", "ЖУКОВА", "ФЁДОРОВ", "ХАБИБУЛЛИН", "ЭЙДЕЛЬМАН", "ЮСУПОВА", "ЯКОВЛЕВ"]
GIVEN = ["ANNA", "MARIA", "JOHN", "PETER", "ELENA", "MARC", "SOFIA", "LUCAS", "EMMA", "OLIVER", "IVAN"]
CYR_GIVEN = ["АННА", "МАРИЯ", "ИВАН", "ПЁТР", "ЕЛЕНА", "ОЛЬГА", "СЕРГЕЙ", "ДМИТРИЙ", "НАТАЛЬЯ", "ЮРИЙ"]
PLACES = ["LONDON", "STOCKHOLM", "ZENITH", "PARIS", "MOSKVA", "BERLIN", "ROMA", "ATHINAI", "SANKT-PETERBURG"]
CYR_PLACES = ["МОСКВА", "САНКТ-ПЕТЕРБУРГ", "НОВОСИБИРСК", "КАЗАНЬ", "ЕКАТЕРИНБУРГ", "ОМСК"]
MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]
CYR_MONTHS = ["ЯНВ", "ФЕВ", "МАР", "АПР", "МАЙ", "ИЮН", "ИЮЛ", "АВГ", "СЕН", "ОКТ", "НОЯ", "ДЕК"]
LAT_SYL = ["an", "na", "er", "ik", "ss", "on", "ma", "ri", "el", "la", "to", "va", "sch", "ov", "ch", "be",
           "gu", "di", "ke", "lo", "mu", "pe", "qu", "ra", "st", "tz", "wy", "xa", "yo", "zi", "fo", "ja", "ha"]
CYR_SYL = ["ан", "на", "ер", "ик", "ов", "ма", "ри", "ел", "ла", "то", "ва", "ев", "ич", "ко", "щи", "жу",
           "цы", "эй", "юр", "ят", "ёж", "фи", "хо", "шу", "ъе", "ль", "ги", "бы", "дз", "пу", "се", "зо"]


def _word(rng, syllables, low, high):
    return "".join(rng.choice(syllables) for _ in range(rng.randint(low, high)))


def _case(rng, word):
    k = rng.random()
    return word.upper() if k < 0.6 else word.capitalize() if k < 0.9 else word.lower()


def _mark(rng, word):
    """The word in the letters of one language of LANGUAGE_LETTERS: some of
    its letters replaced by that language's marked ones, the case kept."""
    letters = LANGUAGE_LETTERS[rng.choice(sorted(LANGUAGE_LETTERS))]
    rate = rng.uniform(0.15, 0.4)
    out = []
    for c in word:
        if c.isalpha() and rng.random() < rate:
            m = rng.choice(letters)
            c = m if c.isupper() or len(m.lower()) != 1 else m.lower()
        out.append(c)
    return "".join(out)


def _name(rng, cyr):
    if rng.random() < 0.4:
        pool = (CYR_SURNAMES + CYR_GIVEN) if cyr else (SURNAMES + GIVEN)
        word = rng.choice(pool)
        word = word if rng.random() < 0.6 else word.capitalize()
    else:
        word = _case(rng, _word(rng, CYR_SYL if cyr else LAT_SYL, 2, 5))
    if not cyr and rng.random() < MARKED_SHARE:
        word = _mark(rng, word)
    return word


# The share of Latin names written in a language's marked letters.
MARKED_SHARE = 0.5


def random_text(rng, one_script=False):
    """A field-like text of the charset: names, dates, numbers, places; with
    `one_script` a random string keeps to Latin or to Cyrillic letters (with
    digits and punctuation) and mostly to one case, as a real field does."""
    cyr = rng.random() < 0.45
    kind = rng.random()
    if kind < 0.30:
        words = [_name(rng, cyr) for _ in range(rng.randint(1, 3))]
        sep = rng.choice([" ", " ", " ", "-", ", "])
        text = sep.join(words)
        if rng.random() < 0.1:
            text = f"({text})"
    elif kind < 0.50:
        d, m, y = rng.randint(1, 31), rng.randint(1, 12), rng.randint(1920, 2039)
        form = rng.randint(0, 5)
        if form == 0:
            text = f"{d:02d}.{m:02d}.{y}"
        elif form == 1:
            text = f"{d:02d}/{m:02d}/{y}"
        elif form == 2:
            text = f"{d:02d} {(CYR_MONTHS if cyr else MONTHS)[m - 1]} {y}"
        elif form == 3:
            text = f"{d:02d} {CYR_MONTHS[m - 1]}/{MONTHS[m - 1]} {y % 100:02d}"
        elif form == 4:
            text = f"{d:02d}-{m:02d}-{y}"
        else:
            text = f"{d:02d} {MONTHS[m - 1].capitalize() if not cyr else CYR_MONTHS[m - 1].lower()} {y}"
    elif kind < 0.72:
        form = rng.randint(0, 5)
        digits = lambda n: "".join(rng.choice("0123456789") for _ in range(n))  # noqa: E731
        letters = lambda n, a=LATIN: "".join(rng.choice(a) for _ in range(n))  # noqa: E731
        if form == 0:
            text = letters(rng.randint(1, 2)) + digits(rng.randint(6, 8)) + (letters(1) + digits(1)) * rng.randint(0, 1)
        elif form == 1:
            text = f"№ {digits(rng.randint(5, 9))}"
        elif form == 2:
            text = f"{digits(2)} {digits(2)} {digits(6)}"
        elif form == 3:
            text = f"{digits(3)}-{digits(3)}"
        elif form == 4:
            text = letters(2, CYRILLIC) + " " + digits(7)
        else:
            text = digits(rng.randint(1, 12))
    elif kind < 0.85:
        place = rng.choice(CYR_PLACES if cyr else PLACES)
        if rng.random() < 0.4:
            place = place.capitalize()
        prefix = rng.choice(["", "", "г. " if cyr else "", ("ОВД " if cyr else "UFMS ")])
        text = prefix + place
        if rng.random() < 0.3:
            text += rng.choice([", ", " / ", " "]) + rng.choice(CYR_PLACES if cyr else PLACES)
    else:
        n = rng.randint(2, 30)
        alphabet = CHARSET
        if one_script:
            # Mostly of one case too: a capital "I" among capitals and
            # digits, a small "l" among small letters.
            capitals, small = (CYRILLIC, CYRILLIC.lower()) if cyr else (LATIN, LATIN.lower())
            if not cyr and rng.random() < 0.2:
                capitals, small = capitals + LATIN_MARKED, small + LATIN_MARKED_SMALL
            case = rng.random()
            letters = capitals if case < 0.45 else small if case < 0.7 else capitals + small
            alphabet = "0123456789" + letters + PUNCT + " "
        text = "".join(rng.choice(alphabet) for _ in range(n))
    text = " ".join(text.split())
    return text or "A"


_fonts = {}


def _font(path, size):
    key = (path, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(path, size)
    return _fonts[key]


def line_box(font, text, x, y):
    """The text rectangle of a line drawn at (x, y): the ink's left and right,
    the face's capital-and-descender rows."""
    left, _, right, _ = font.getbbox(text)
    _, top, _, bottom = font.getbbox("ÁQgjyЙ")
    return x + left, y + top, x + right, y + bottom


def caption_text(rng):
    """A field's printed caption: a word or two, often in two languages
    parted by a slash ("Surname/Nom", "Given names/Prénoms")."""
    words = [_case(rng, _word(rng, LAT_SYL, 1, 4)) for _ in range(rng.randint(1, 3))]
    return rng.choice([" ", "/", " / ", ". "]).join(words)


def print_texture(shape, rng):
    """A document's printed ground as a factor on the grey: fine lines of
    a few periods across one another and a slow tint, 0.6 to 1."""
    h, w = shape
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    pattern = np.zeros(shape, np.float32)
    for _ in range(rng.randint(1, 3)):
        period = rng.uniform(3, 24)
        angle = rng.uniform(0, math.pi)
        wave = np.sin((xx * math.cos(angle) + yy * math.sin(angle)) * 2 * math.pi / period + rng.uniform(0, 6.3))
        if rng.random() < 0.5:
            wave += 0.5 * np.sin(xx * 2 * math.pi / rng.uniform(40, 400) + rng.uniform(0, 6.3)) * 2
        pattern += 0.5 + 0.5 * np.clip(wave, -1, 1)
    pattern /= pattern.max() + 1e-6
    tint = rng.uniform(-1, 1) * xx / max(1, w) + rng.uniform(-1, 1) * yy / max(1, h)
    shade = rng.uniform(0.05, 0.3) * pattern + rng.uniform(0.0, 0.12) * (tint - tint.min())
    return np.clip(1.0 - shade, 0.6, 1.0)


def render_field(text, face_path, rng, clean=False, weight=0, document=False):
    """(grey field image, line rectangle (x, y, w, h)) of one text line;
    `weight` > 0 spreads or thins the ink with a square of that size.
    `document` prints it as a photographed document shows it: the
    neighbouring fields' captions just above and below the line, now and
    then a ruled line, a printed ground of fine lines and tints, less
    contrast, print often narrower than the face, and a page photographed
    at a low resolution and enlarged again."""
    size = 40 if clean else rng.randint(28, 56)
    font = _font(face_path, size)
    ink, paper = (20, 236) if clean else (rng.randint(0, 90), rng.randint(165, 255))
    if document:
        ink, paper = rng.randint(0, 120), rng.randint(150, 250)
        paper = max(paper, ink + 70)
    left, top, right, bottom = line_box(font, text, 0, 0)
    h = bottom - top
    margin = 2 * h
    w = right - left + 2 * margin
    canvas = Image.new("L", (w, h + 2 * margin), paper)
    ox, oy = margin - left, margin - top
    draw = ImageDraw.Draw(canvas)
    draw.text((ox, oy), text, font=font, fill=ink)
    x0, y0, x1, y1 = line_box(font, text, ox, oy)
    if document:
        for below in (False, True):
            if rng.random() < 0.65:
                small = _font(face_path if rng.random() < 0.5 else DEJAVU + "DejaVuSans.ttf",
                              max(8, int(size * rng.uniform(0.3, 0.7))))
                words = caption_text(rng)
                sl, st, sr, sb = small.getbbox(words)
                gap = rng.uniform(0.0, 0.45) * h
                cy = (y1 + gap - st) if below else (y0 - gap - sb)
                cx = x0 + rng.uniform(-0.5, 1.5) * h - sl
                draw.text((cx, cy), words, font=small, fill=min(paper - 30, ink + rng.randint(0, 90)))
        if rng.random() < 0.2:
            # A ruled line or the edge of a printed band or box just above
            # or below the value, as dark as the ink or lighter.
            gap = rng.uniform(0.1, 0.5) * h
            ry = y0 - gap if rng.random() < 0.6 else y1 + gap
            shade = min(paper - 40, ink + rng.randint(0, 80))
            draw.line([(rng.uniform(0, x0), ry), (rng.uniform(x1, w), ry)], fill=shade,
                      width=max(1, int(round(h * rng.uniform(0.03, 0.15)))))
    img = np.asarray(canvas, dtype=np.uint8).copy()
    if document and rng.random() < 0.8:
        img = (img.astype(np.float32) * print_texture(img.shape, rng)).astype(np.uint8)
    if weight and not clean:
        # Heavier or lighter print than the face: the ink spread or thinned
        # by a pixel or two at the rendering size.
        kernel = np.ones((weight, weight), np.uint8)
        img = cv2.erode(img, kernel) if rng.random() < 0.5 else cv2.dilate(img, kernel)
    if not clean:
        # The rectangle a detector or a description gives: a few pixels off.
        jit = lambda: rng.uniform(-0.08, 0.08) * h  # noqa: E731
        x0, x1, y0, y1 = x0 + jit(), x1 + jit(), y0 + jit(), y1 + jit()
        if rng.random() < 0.5:
            angle = rng.uniform(-1.5, 1.5)
            m = cv2.getRotationMatrix2D(((x0 + x1) / 2, (y0 + y1) / 2), angle, 1.0)
            img = cv2.warpAffine(img, m, (img.shape[1], img.shape[0]), flags=cv2.INTER_LINEAR,
                                 borderMode=cv2.BORDER_REPLICATE)
        # Page resolution: text lines of 14 to 44 rows (from 10 on a
        # photographed document).
        scale = rng.uniform(10 if document else 14, 44) / h
        # A document's print is often narrower than the face drawn: its
        # condensed cuts, or the width squeezed to fit a field.
        narrow = rng.uniform(0.6, 1.1) if document and rng.random() < 0.5 else rng.uniform(0.9, 1.1)
        img = cv2.resize(img, None, fx=scale * narrow, fy=scale, interpolation=cv2.INTER_AREA)
        sx = img.shape[1] / canvas.size[0]
        sy = img.shape[0] / canvas.size[1]
        x0, x1, y0, y1 = x0 * sx, x1 * sx, y0 * sy, y1 * sy
        enlarged = document and rng.random() < 0.6
        if enlarged:
            # A photograph of a few pixels a letter (capitals of 4 to 10
            # pixels), enlarged to the crop's resolution: soft, blocky edges.
            factor = min(1.0, rng.uniform(7.0, 16.0) / max(1.0, y1 - y0))
            low = cv2.resize(img, None, fx=factor, fy=factor, interpolation=cv2.INTER_AREA)
            if rng.random() < 0.6:
                low = cv2.imdecode(cv2.imencode(".jpg", low, [cv2.IMWRITE_JPEG_QUALITY, rng.randint(20, 70)])[1],
                                   cv2.IMREAD_GRAYSCALE)
            img = cv2.resize(low, (img.shape[1], img.shape[0]),
                             interpolation=rng.choice([cv2.INTER_LINEAR, cv2.INTER_CUBIC]))
        if rng.random() < (0.15 if enlarged else 0.4):
            img = cv2.GaussianBlur(img, (0, 0), rng.uniform(0.3, 1.1))
        if rng.random() < 0.5:
            noise = np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, rng.uniform(2, 14), img.shape)
            img = np.clip(img.astype(np.float32) + noise, 0, 255).astype(np.uint8)
        if rng.random() < 0.2:
            q = rng.randint(30, 80)
            img = cv2.imdecode(cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, q])[1], cv2.IMREAD_GRAYSCALE)
    rect = (int(round(x0)), int(round(y0)), max(1, int(round(x1 - x0))), max(1, int(round(y1 - y0))))
    return img, rect


def ink_line(img, rect, rng):
    """The line as the engine's line finder gives it on a field image cut
    close to its print: the rows the ink covers with a fifth of their
    height above and below, and the image cut a little beyond or inside
    them (the normaliser then repeats the edge rows for the rest of its
    margin); the rectangle unchanged where it holds no ink."""
    x, y, w, h = rect
    band = img[max(0, y):y + h, max(0, x):x + w]
    if band.size == 0:
        return img, rect
    lo, hi = float(np.percentile(band, 2)), float(np.percentile(band, 98))
    rows = np.nonzero(((band < (lo + hi) / 2).sum(axis=1)) > 0.02 * band.shape[1])[0]
    if hi - lo < 30 or len(rows) < 3:
        return img, rect
    top, bottom = max(0, y) + int(rows[0]), max(0, y) + int(rows[-1]) + 1
    margin = int(round(0.2 * (bottom - top)))
    top, bottom = max(0, top - margin), min(img.shape[0], bottom + margin)
    extra = lambda: int(rng.uniform(-0.1, 0.12) * (bottom - top))  # noqa: E731
    cut_top, cut_bottom = max(0, top - extra()), min(img.shape[0], bottom + extra())
    return img[cut_top:cut_bottom], (x, top - cut_top, w, bottom - top)


def equalise_grey(grey):
    clahe = cv2.createCLAHE(1.0, (max(1, grey.shape[1] // 48), max(1, grey.shape[0] // 48)))
    g = clahe.apply(grey)
    out = (g.astype(np.float32) - float(g.mean())) * 0.0078125
    out = cv2.normalize(out, None, 0.0, 255.0, cv2.NORM_MINMAX)
    out = (out - float(out.mean())) * 0.0078125
    return out.astype(np.float32)


def normalise(img, rect, min_width=MIN_WIDTH):
    """The float line the network reads, cut as the engine's normaliser cuts."""
    x, y, w, h = rect
    v = h // 4
    left = max(0, int(math.trunc(x - h)))
    right, top, bottom = x + w + h, y - v, y + h + v
    bottom_clipped = min(bottom, img.shape[0])
    cx, cy = left, max(top, 0)
    cw = abs(min(img.shape[1], right) - left)
    ch = bottom_clipped + top if top < 0 else bottom_clipped - top
    crop = img[cy:cy + ch, cx:cx + cw]
    crop = cv2.copyMakeBorder(crop, max(1, bottom - bottom_clipped + 1), max(0, -top), 0, 0, cv2.BORDER_REPLICATE)
    width = int(crop.shape[1] / (crop.shape[0] / HEIGHT))
    line = cv2.resize(crop, (max(1, width), HEIGHT), interpolation=cv2.INTER_LINEAR)
    line = cv2.copyMakeBorder(line, 0, 0, 0, line.shape[1] // 4, cv2.BORDER_REPLICATE)
    if line.shape[1] < min_width:
        line = cv2.copyMakeBorder(line, 0, 0, 0, min_width - line.shape[1], cv2.BORDER_REPLICATE)
    return equalise_grey(line)


def write_bench_lines(out, count, seed):
    """Held-out field images for the benchmark: `count` lines from a seed and
    the two faces never used in training; OUT/line_NNNNN.png and
    OUT/lines.json ({name: {"text", "rect": [x, y, w, h], "face"}}).

    The lines are field-like: a random string keeps to one script, as a
    real field does. A string that mixes Latin and Cyrillic letters at
    random cannot be read by shape alone, for the faces draw "A" and "А",
    "P" and "Р" and a dozen more pairs alike; such strings would cost a
    reader some two points of characters whatever it learnt."""
    import json
    import os
    os.makedirs(out, exist_ok=True)
    rng = random.Random(seed)
    truth = {}
    faces = sorted(HELD_OUT_FACES)
    for i in range(count):
        face = faces[i % len(faces)]
        text = random_text(rng, one_script=True)
        img, rect = render_field(text, DEJAVU + HELD_OUT_FACES[face], rng)
        name = "line_%05d.png" % i
        cv2.imwrite(os.path.join(out, name), img)
        truth[name] = {"text": text, "rect": list(rect), "face": face}
    with open(os.path.join(out, "lines.json"), "w") as f:
        json.dump(truth, f, ensure_ascii=False, indent=0)


if __name__ == "__main__":
    import argparse
    parser = argparse.ArgumentParser(description="held-out benchmark lines")
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=20261)
    a = parser.parse_args()
    write_bench_lines(a.out, a.count, a.seed)


def rewrite_package(package, members, added):
    """Writes the network package again: its members (zip info, bytes) in
    their order, those named in `added` replaced by the new bytes (info.json
    where it stood), the other new ones after them; the package is swapped
    in whole."""
    added = dict(added)
    tmp = package + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for i, data in members:
            if i.filename in added and i.filename != "info.json":
                continue
            z.writestr(i, added.pop("info.json") if i.filename == "info.json" else data)
        for name, data in added.items():
            z.writestr(name, data)
    os.replace(tmp, package)
