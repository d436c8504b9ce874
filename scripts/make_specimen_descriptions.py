#!/usr/bin/env python3
"""Document descriptions of the real specimen documents photographed in
tests/data/mrz-photos (public specimens, MIT licence, see its README), made
from those photographs, and their entries in the recognition database.

For each photograph of the table TYPES the installed host program reads it
with the full process (tavrin-host --scenario FullProcess): the library's
own location gives the document's corners and the size and resolution of
its crop, its MRZ reader the lines and where their characters lie. The
script cuts the document out of the photograph with those corners into an
image of that size, so that the templates lie where the library's crop of
the photograph puts them, and then:

- the templates (recognition rectangles and bind templates): the start of
  the MRZ's first line (document code and issuing state, the same on every
  document of the type) and the document's heading (in the upper part of
  the document, the tallest line's words of the document's designation,
  its issuing state's style or its captions, PRINTED_FOR_ALL; where the
  tool reads none of them, the type's print in SHARED_PRINT), both free of
  personal data (a type is recognised by two templates at least);
- the printed fields: the holder's surname, given names and document number
  where the OCR tool (tesseract) finds the values the MRZ gives on the
  document above its MRZ; each field's box is the value's words with room
  around them, its letter height theirs, read under white light as one
  line of Latin letters, the names in those of the document's language
  (TYPES; the printed values the tool can find are the Latin ones; a value
  printed in another script is not described);
- the portrait, where the library's graphics module cropped one.

Tesseract is a tool of this script only. The type numbers, captions,
document kinds and languages are the table's, the words a heading may hold
PRINTED_FOR_ALL's, the headings the tool cannot read SHARED_PRINT's; nothing
else is typed in by hand.

Usage: make_specimen_descriptions.py --host PREFIX/tavrin-host [--check-build BUILD]
           [--photos DIR] [--descriptions DIR] [--recpass DIR] [--only NAME...]
The host runs with the caller's TAVRIN_REGISTRY_DIR (an installation made by
scripts/install.sh) and must not know the types made here: a type recognised
while locating changes the crop, and the templates must lie where a library
that does not know the type crops the photograph (at run time the type is
recognised on that crop). Give it a RecPass.dat packed without them:
    manifest without the ids of TYPES -> tools' recpass-pack -> PREFIX/RecPass.dat
The descriptions go to data/descriptions (NUMBER.json),
the templates and the manifest entries to data/recpass (the manifest's
other entries are kept); then tools/recpass-pack rebuilds data/RecPass.dat
and data/archives.txt lists the descriptions. --check-build BUILD chooses
each printed field's room around its value by reading it with that build's
library (check_fields). Nothing is drawn at random: the same photographs,
library and tesseract (run on one thread) give the same descriptions.
"""
import argparse
import base64
import concurrent.futures
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

import cv2
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent

# photograph, type number, caption, dType (11 passport, 12 identity card,
# 30 visa), size in mm, the language of the holder's printed names (LCID:
# the document's language where the text-line network reads its letters,
# else English)
TYPES = [
    ("id-d.jpg", 2001, "Germany identity card (specimen)", 12, (85.6, 54.0), 1031),
    ("id-mac.jpg", 2002, "Macao identity card (specimen)", 12, (85.6, 54.0), 1033),
    ("id-si.jpg", 2003, "Slovenia identity card (specimen)", 12, (85.6, 54.0), 1060),
    ("pass-bdr.jpg", 2004, "Germany passport (specimen)", 11, (125.0, 88.0), 1031),
    ("pass-can.jpg", 2005, "Canada passport (specimen)", 11, (125.0, 88.0), 1033),
    ("pass-cze.jpg", 2006, "Czechia passport (specimen)", 11, (125.0, 88.0), 1029),
    ("pass-egy.jpg", 2007, "Egypt passport (specimen)", 11, (125.0, 88.0), 1033),
    ("pass-fin.png", 2008, "Finland passport (specimen)", 11, (125.0, 88.0), 1035),
    ("pass-fra.jpg", 2009, "France passport (specimen)", 11, (125.0, 88.0), 1036),
    ("pass-gbr.jpg", 2010, "United Kingdom passport (specimen)", 11, (125.0, 88.0), 1033),
    ("pass-isl.png", 2011, "Iceland passport (specimen)", 11, (125.0, 88.0), 1039),
    ("pass-lux.jpg", 2012, "Luxembourg passport (specimen)", 11, (125.0, 88.0), 1036),
    ("pass-lva.jpg", 2013, "Latvia passport (specimen)", 11, (125.0, 88.0), 1062),
    ("pass-nld.jpg", 2014, "Netherlands passport (specimen)", 11, (125.0, 88.0), 1043),
    ("pass-pol.png", 2015, "Poland passport (specimen)", 11, (125.0, 88.0), 1045),
    ("pass-uto.jpg", 2016, "ICAO 9303 specimen passport (printed specimen)", 11, (125.0, 88.0), 1033),
    ("visa-polx.jpg", 2017, "Poland visa (specimen)", 30, (120.0, 80.0), 1045),
]

WHITE = 6
PORTRAIT = 201
SURNAME, GIVEN_NAMES, DOCUMENT_NUMBER = 8, 9, 2
TEXT_MASK = "{STRING}"
# The printed values the script finds are in Latin letters: the names are
# read with the letters of the document's language (TYPES), the document
# number with the English ones (a Latin value is then never read in
# look-alike Cyrillic letters).
LATIN = 1033
# Capitals, small letters (a name printed "Virtanen"), the names' signs.
NAME_ALPHABET = {"67": "67", "99": "99", "83": "-,'<"}
# A name printed in capitals: capitals, the hyphen and the apostrophe.
CAPITALS_ALPHABET = {"67": "67", "83": "-'"}
NUMBER_ALPHABET = {"67": "67", "68": "68"}
# The recognition rectangles' score to pass (percent) and the search margin
# (template pixels each side): the library's crop of a photograph of the
# same print lies within a few pixels of the one the templates come from.
THRESHOLD = 60
MARGIN = [10, 10]
# The MRZ's first characters cut as a template: the document code and the
# issuing state.
MRZ_START = 5
# Tesseract's language of the names' LCIDs of TYPES (its packages
# tesseract-ocr-LANGUAGE), read with English where English finds a value
# nowhere.
OCR_LANGUAGES = {1029: "ces", 1031: "deu", 1035: "fin", 1036: "fra", 1039: "isl", 1043: "nld", 1045: "pol",
                 1060: "slv", 1062: "lav"}
# Tesseract reads the document enlarged to at least this width.
OCR_WIDTH = 2000


# The image request's time budget (processParam "timeoutLiveness", 10 s from
# the request on unless the host says otherwise) leaves the text fields a
# slow or loaded machine has not read by then out of the result: the readings
# ask for none, so that the descriptions made from them do not depend on the
# machine's speed.
NO_TIME_BUDGET = json.dumps({"processParam": {"timeoutLiveness": 0}})


def run_host(host, photo):
    out = subprocess.run([str(host), "--scenario", "FullProcess", "--params", NO_TIME_BUDGET, str(photo)],
                         check=False, capture_output=True, text=True)
    if not out.stdout.strip():
        raise RuntimeError(f"{photo.name}: the host gave no report ({out.stderr.strip()[:200]})")
    return json.loads(out.stdout)


def position_of(report):
    positions = report.get("documentPosition") or []
    if not positions:
        return None
    return positions[0]["DocumentPosition"]


def mrz_field(report, field_type=51):
    """The MRZ's value of the field type (51: the lines) as the library
    reports it, or None."""
    for group in report.get("text") or []:
        for field in group["Text"]["fieldList"]:
            if field["fieldType"] == field_type:
                for value in field["valueList"]:
                    if value.get("source") == "MRZ":
                        return value
    return None


def mrz_text(report, field_type):
    """The text of a field of the library's MRZ result (its fillers kept)."""
    for group in report.get("mrz") or []:
        for field in group["DocVisualExtendedInfo"]["pArrayFields"]:
            if field["FieldType"] == field_type:
                return field["Buf_Text"]
    raise RuntimeError(f"the MRZ result has no field {field_type}")


def rectify(photo_bgr, position):
    """The document cut out of the photograph by the location's corners
    (y counted from the last row up, as the library reports them) into an
    image of the crop's size."""
    rows = photo_bgr.shape[0]
    corner = lambda name: (position[name]["x"], rows - 1 - position[name]["y"])  # noqa: E731
    src = np.float32([corner("LeftTop"), corner("RightTop"), corner("RightBottom"), corner("LeftBottom")])
    w, h = position["Width"], position["Height"]
    dst = np.float32([[0, 0], [w - 1, 0], [w - 1, h - 1], [0, h - 1]])
    m = cv2.getPerspectiveTransform(src, dst)
    return cv2.warpPerspective(photo_bgr, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_REPLICATE)


def mrz_values(lines):
    """(surname tokens, given-name tokens, document number) from the lines."""
    first = lines[0]
    if len(lines) == 3:  # TD1: number on line 1, names on line 3
        number = first[5:14]
        names = lines[2]
    else:
        number = lines[1][0:9]
        names = first[5:]
    surname, _, given = names.partition("<<")
    tokens = lambda text: [t for t in text.split("<") if t]  # noqa: E731
    return tokens(surname), tokens(given), number.replace("<", "")


# The MRZ's Latin spellings of the Latin letters beyond A-Z ("Æ" AE, "Þ" TH,
# "Ö" OE), from the project's transliteration table.
SPELLED = {chr(int(code)): latin
           for code, latin in json.loads((ROOT / "data" / "IcaoConvert.json").read_text(encoding="utf-8")).items()
           if 0x80 <= int(code) < 0x400}


def plain(text):
    """Upper-case Latin letters and digits, accents dropped, the letters
    without an accented A-Z form spelled as the MRZ spells them."""
    text = "".join(c if unicodedata.decomposition(c) else SPELLED.get(c, c) for c in text.upper())
    text = unicodedata.normalize("NFKD", text)
    return "".join(c for c in text if c.isascii() and c.isalnum())


def ocr_words(colour, raised=False, languages="eng"):
    """Tesseract's words with their boxes (x, y, w, h in document pixels),
    read on the document's grey image and on each of its colour channels
    (a value printed over coloured lines stands out in one of them); with
    `raised`, on the grey image with its contrast raised locally and on
    its print alone; in tesseract's `languages` ("eng+isl": letters of the
    document's language it does not read in English, "Þ", "Ð")."""
    scale = max(1.0, OCR_WIDTH / colour.shape[1])
    big = cv2.resize(colour, None, fx=scale, fy=scale, interpolation=cv2.INTER_CUBIC)
    grey = cv2.cvtColor(big, cv2.COLOR_BGR2GRAY)
    if raised:
        # The grey with its contrast raised tile by tile: print under a
        # tinted laminate or in a shadow, faint in the whole image, stands
        # out (and so do guilloches and backgrounds: only where the other
        # images give a value nothing).
        variants = [("raised", cv2.createCLAHE(clipLimit=3.0, tileGridSize=(8, 8)).apply(grey), ("11", "6"))]
        # The print darker than its surroundings, on white: the grey's black
        # top-hat (what a closing wider than a stroke fills in), so that the
        # bands and tints of a printed ground go (dark letters on a light
        # striped band).
        side = max(9, int(round(OCR_WIDTH / 80)) | 1)
        kernel = cv2.getStructuringElement(cv2.MORPH_RECT, (side, side))
        variants.append(("print", 255 - cv2.morphologyEx(grey, cv2.MORPH_BLACKHAT, kernel), ("3", "11")))
    else:
        variants = [("grey", grey, ("11", "3"))]
        variants += [(channel, big[:, :, i], ("11",)) for i, channel in enumerate("bgr")]
        # The brightest channel: coloured lines and tints over the values
        # fade, the black print stays.
        brightest = big.max(axis=2)
        variants.append(("max", brightest, ("11", "6")))
        # The print alone, black on white against the local background (a
        # value on a guilloche or a tinted band).
        ink = cv2.adaptiveThreshold(brightest, 255, cv2.ADAPTIVE_THRESH_GAUSSIAN_C, cv2.THRESH_BINARY, 51, 25)
        variants.append(("ink", ink, ("11",)))
    words = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "doc.png")
        for variant, image, modes in variants:
            cv2.imwrite(path, image)
            for psm in modes:
                out = subprocess.run(["tesseract", path, "stdout", "--psm", psm, "-l", languages, "tsv"],
                                     check=True, capture_output=True, text=True,
                                     env={**os.environ, "OMP_THREAD_LIMIT": "1"}).stdout
                for row in out.splitlines()[1:]:
                    cols = row.split("\t")
                    if len(cols) < 12 or cols[0] != "5" or not cols[11].strip():
                        continue
                    x, y, w, h = (int(round(int(v) / scale)) for v in cols[6:10])
                    words.append({"text": cols[11].strip(), "plain": plain(cols[11]), "box": (x, y, w, h),
                                  "line": (variant, psm, cols[2], cols[3], cols[4])})
    return words


def ocr_languages(lcid):
    """The tesseract languages to read a document of the names' language
    with: English and that language; English alone (and a line saying so)
    where its package is not installed."""
    language = OCR_LANGUAGES[lcid]
    installed = subprocess.run(["tesseract", "--list-langs"], capture_output=True, text=True).stdout.split()
    if language in installed:
        return "eng+" + language
    print(f"tesseract has no language '{language}' (package tesseract-ocr-{language}): read in English alone",
          file=sys.stderr)
    return "eng"


def similar(a, b):
    """Equal, or for values of five letters or more one letter changed,
    added or dropped (the OCR tool misreading a letter)."""
    if a == b:
        return True
    if min(len(a), len(b)) < 5 or abs(len(a) - len(b)) > 1:
        return False
    if len(a) == len(b):
        return sum(x != y for x, y in zip(a, b)) <= 1
    short, long_ = sorted((a, b), key=len)
    return any(long_[:i] + long_[i + 1:] == short for i in range(len(long_)))


def one_off(a, b):
    """Two words of the same length but for one letter ("toes" for "LOES")."""
    return len(a) == len(b) >= 3 and sum(x != y for x, y in zip(a, b)) <= 1


def union(boxes):
    x1 = min(b[0] for b in boxes)
    y1 = min(b[1] for b in boxes)
    x2 = max(b[0] + b[2] for b in boxes)
    y2 = max(b[1] + b[3] for b in boxes)
    return x1, y1, x2 - x1, y2 - y1


def find_value(words, tokens, above):
    """The box of the words that spell the value's tokens in order on one
    line above `above` (document pixels), or None, and whether they are
    printed in capitals. Of several readings a complete one wins; of
    readings in part, the one whose line spells the value best from its
    first word on (the surname "UNITED-KINGDOM-TWENTY-SIX" read
    "UNITED -KINGOOM-THEMTY -Six", not the heading "UNITED KINGDOM OF GREAT
    BRITAIN"); then the one with the most tokens, then the one printed in
    capitals as the MRZ has it (not a signature), then the tightest."""
    if not tokens:
        return None
    best = None
    for i, word in enumerate(words):
        if word["box"][1] + word["box"][3] > above:
            continue
        # A short first word one letter off is taken where the value's next
        # word follows it on its line.
        if not similar(word["plain"], tokens[0]) and not (
                len(tokens) > 1 and one_off(word["plain"], tokens[0]) and i + 1 < len(words)
                and words[i + 1]["line"] == word["line"] and similar(words[i + 1]["plain"], tokens[1])):
            continue
        chosen = [word]
        k = 1
        for other in words[i + 1:]:
            if k == len(tokens):
                break
            if other["line"] == word["line"] and similar(other["plain"], tokens[k]):
                chosen.append(other)
                k += 1
        # A value of several words printed as one ("KOWALSKA-KWIATKOWSKA").
        joined = word["plain"]
        while k < len(tokens) and joined.startswith("".join(tokens[:k + 1])):
            k += 1
        spelled = 1.0
        if k < len(tokens):
            # How well the line's letters from the first word on spell the
            # value (words the tool misread still count).
            value = "".join(tokens)
            line = "".join(w["plain"] for w in words[i:] if w["line"] == word["line"])
            spelled = round(1.0 - distance(line[:len(value)], value) / len(value), 3)
        box = union([w["box"] for w in chosen])
        capitals = sum(plain(w["text"]) == w["text"] for w in chosen)
        exact = sum(w["plain"] == t for w, t in zip(chosen, tokens))
        key = (k == len(tokens), spelled, k, capitals, exact, -box[3], -box[1], box[0])
        if best is None or key > best[0]:
            best = (key, box, capitals == len(chosen))
    return (best[1], best[2]) if best else (None, False)


def ink_box(grey, box, capitals=True, whole=False):
    """The box shrunk to the rows and columns its dark print covers (the OCR
    tool's boxes of accented capitals or of words over lines run high). The
    print is what is darker than halfway between the box's darkest and
    lightest grey, or than the split of its greys where that is darker: a
    tinted background around a value printed in a white box (the tool's box
    over both) is not print. The rows it covers are those of the dense
    print: a value in capitals has its capitals' height; one in small
    letters (not `capitals`, "Vzor") has its capitals and ascenders, whose
    rows above the small letters' hold little ink, carried up over the
    inked rows next to them (a field cut at the small letters' height cuts
    off the top of its capitals). The dense rows are their longest run (a
    caption printed just above the value, within the tool's box, is not
    part of it), or with `whole` all of them, from the first to the last
    (letters that a ruled line or a tint splits)."""
    x, y, w, h = box
    cut = grey[y:y + h, x:x + w]
    if cut.size == 0:
        return box
    split, _ = cv2.threshold(cut, 0, 1, cv2.THRESH_BINARY_INV + cv2.THRESH_OTSU)
    halfway = (float(np.percentile(cut, 1)) + float(np.percentile(cut, 99))) / 2
    ink = (cut <= min(split, halfway)).astype(np.uint8)
    rows = ink.sum(axis=1)
    dense = np.nonzero(rows >= 0.25 * rows.max())[0] if rows.max() > 0 else []
    if len(dense) == 0:
        return box
    runs = [dense] if whole else np.split(dense, np.nonzero(np.diff(dense) > 1)[0] + 1)
    run = max(runs, key=len)
    top, bottom = run[0], run[-1] + 1
    if not capitals:
        # Capitals rise some 45 % of the small letters' height above them.
        reach = max(0, top - int(round(0.6 * (bottom - top))))
        while top > reach and rows[top - 1] > 0:
            top -= 1
    inked = np.nonzero(ink[top:bottom].sum(axis=0) > 0)[0]
    if len(inked) == 0:
        return box
    return x + int(inked[0]), y + int(top), int(inked[-1] - inked[0] + 1), int(bottom - top)


def ink_run(grey, box, others=()):
    """The box carried right over the print that follows it on its line
    (the rest of a value the OCR tool read only in part): ink columns with
    gaps of less than a letter height, up to a ruled line or the box of
    another value (`others`) on the line."""
    x, y, w, h = box
    band = grey[y:y + h, :]
    if band.size == 0:
        return box
    split, ink = cv2.threshold(band, 0, 1, cv2.THRESH_BINARY_INV + cv2.THRESH_OTSU)
    counts = ink.sum(axis=0)
    # A ruled line runs on above and below the value's rows; a letter's
    # stem, as high as they are, does not.
    reach = max(1, h // 2)
    above = (grey[max(0, y - reach):y, :] <= split).sum(axis=0)
    below = (grey[y + h:y + h + reach, :] <= split).sum(axis=0)
    end = band.shape[1]
    for ox, oy, ow, oh in others:
        if ox >= x + w and oy < y + h and y < oy + oh:
            end = min(end, ox)
    right, gap = x + w, 0
    for col in range(x + w, end):
        if counts[col] >= 0.9 * h and above[col] >= 0.9 * reach and below[col] >= 0.9 * reach:
            break  # a ruled line across the band
        if counts[col] > 0:
            right, gap = col + 1, 0
        else:
            gap += 1
            if gap >= h:
                break
    return x, y, right - x, h


# The field's room around a value's ink, in letter heights: before, above,
# below its ink, after it (up to the next word on the line). The first is
# the one taken without checking; --check-build picks, per field, the first
# the library reads the MRZ's value in.
FIELD_ROOMS = ((0.5, 0.5, 1.0, 4.0), (0.34, 0.25, 0.25, 2.0), (0.5, 0.34, 1.5, 4.0), (1.0, 0.75, 0.75, 6.0))


def field_box(box, words, size, room=FIELD_ROOMS[0]):
    """The field around a value's ink: room before, above, below and after
    it (longer values of other holders), the room after ending at the next
    word on the line; within the document."""
    x, y, w, h = box
    before, above, below, after = (int(round(r * h)) for r in room)
    left, top = max(0, x - before), max(0, y - above)
    right, bottom = min(size[0], x + w + after), min(size[1], y + h + below)
    for other in words:
        ox, oy, ow, oh = other["box"]
        if ox > x + w + 2 and ox < right and oy < y + h and y < oy + oh:
            right = max(x + w + 2, ox - 2)
    return left, top, right - left, bottom - top


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


# The words a document prints for every holder alike: its designation, the
# issuing state's style and the fields' captions (ICAO 9303's English and
# French captions and their usual translations on the photographed types),
# in the letters `plain` leaves. A heading is cut from these only: the
# rest of the page above the MRZ is mostly the holder's data (an eye
# colour, a height, a month of birth, an address), which another document
# of the type does not share.
PRINTED_FOR_ALL = frozenset("""
    PASSPORT PASSEPORT PASAPORTE PASSAPORTO PASZPORT REISEPASS PASSI VEGABREF CESTOVNI PASPOORT PASPORTS
    POTNI IDENTITY IDENTITE IDENTIDADE BILHETE PERSONALAUSWEIS OSEBNA IZKAZNICA VISUM VISAS
    DOCUMENT DOKUMENTS TRAVEL DIPLOMATIQUE
    REPUBLIC REPUBLIQUE REPUBLIK REPUBLIKA RZECZPOSPOLITA KINGDOM KONINKRIJK ROYAUME UNITED UNION
    EUROPEAN EUROPEENNE EUROPESE EUROPAISCHE BUNDESREPUBLIK DEUTSCHLAND
    SURNAME GIVEN NAMES PRENOMS NOMBRES APELLIDOS NATIONALITY NATIONALITE NACIONALIDAD BIRTH
    NAISSANCE NACIMIENTO PLACE ISSUE DELIVRANCE EXPIRY EXPIRATION AUTHORITY AUTORITE SIGNATURE
    HOLDER TITULAIRE HEIGHT TAILLE COLOUR COULEUR ADDRESS ADRESSE ANSCHRIFT AUGENFARBE NUMBER
    NUMERO PERSONAL
""".split())


# Where the tool reads none of those words on a photograph (its captions
# a few pixels high), a print the type shares, measured by hand on the
# document cut out of it: x, y, width, height in millimetres from the
# document's top left corner. German card back: the caption "Augenfarbe/
# Colour of eyes/Couleur des yeux"; Slovenian card back: the emblem;
# British passport: the title "UNITED KINGDOM OF GREAT BRITAIN AND
# NORTHERN IRELAND".
SHARED_PRINT = {2001: (2.9, 1.8, 29.2, 2.0), 2003: (35.3, 20.1, 14.0, 11.4), 2010: (5.7, 0.6, 115.6, 3.8)}


def printed_for_all(text):
    """Whether a word the tool read is, or holds between its slashes and
    stops ("Augenfarbe/Colour"), one of PRINTED_FOR_ALL."""
    return any(similar(plain(part), word) for part in re.split(r"[^\w]+", text) if part
               for word in PRINTED_FOR_ALL)


def heading_box(words, values, above, size, printed=()):
    """The heading: in the upper half of the document, the tallest run of
    words side by side on a line that the document prints for every holder
    (PRINTED_FOR_ALL, a letter misread allowed), none of the holder's values
    and on none of the boxes of their print (`printed`: the rest of a value
    the tool misread, "-KINGOOM-THEMTY", is no heading either); None where
    the tool reads no such word."""
    lines = {}
    for word in words:
        x, y, w, h = word["box"]
        if y + h > min(above, size[1] // 2):
            continue
        if any(word["box"] == other["box"] for line in lines.values() for other in line):
            continue
        lines.setdefault(word["line"], []).append(word)
    # Runs of such words, side by side on a line: a longer word between
    # them (a value, a date) parts them, a short one ("DE", "OF", a slash)
    # does not.
    runs = []
    for line in lines.values():
        run, between = [], []
        for word in sorted(line, key=lambda w: w["box"][0]) + [None]:
            shared = word is not None and printed_for_all(word["text"]) and not any(
                similar(word["plain"], v) for v in values) and not any(overlaps(word["box"], p) for p in printed)
            if shared:
                run += between + [word]
                between = []
            elif run and word is not None and len(word["plain"]) <= 3 and not any(
                    overlaps(word["box"], p) for p in printed):
                between.append(word)
            elif run:
                runs.append(run)
                run, between = [], []
    best = None
    for run in runs:
        box = union([w["box"] for w in run])
        if any(overlaps(box, p) for p in printed):
            # The run's words lie either side of a value's print: the
            # tallest of them alone.
            run = [max(run, key=lambda w: w["box"][3])]
            box = run[0]["box"]
        height = sorted(w["box"][3] for w in run)[len(run) // 2]
        if best is None or (height, box[2]) > best[0]:
            best = ((height, box[2]), box)
    if best is None:
        return None
    x, y, w, h = best[1]
    pad = max(2, h // 4)
    x, y = max(0, x - pad), max(0, y - pad)
    return x, y, min(size[0] - x, w + 2 * pad), min(size[1] - y, h + 2 * pad)


def letter_height(pixels, ppm):
    """The field's letter height "h" (nanometres) of letters `pixels` high
    at `ppm` pixels per metre. The reader takes it in whole pixels,
    truncated: the height written is that of the middle of the last pixel,
    which gives back `pixels` (the pixels' own height, rounded, can come
    back one pixel lower, and a field described with letters lower than
    its print can be read as holding no line)."""
    return int(round((pixels + 0.5) / ppm * 1e9))


def rel_rect(rows, ppm, x, y, w, h):
    return {"left": round(x / ppm, 6), "right": round((x + w) / ppm, 6),
            "top": round((rows - y) / ppm, 6), "bottom": round((rows - y - h) / ppm, 6)}


def rel_rect_text(rows, ppm, x, y, w, h):
    nm = lambda pixels: int(round(pixels / ppm * 1e9))  # noqa: E731
    return f"{nm(x)},{nm(rows - y)},{nm(x + w)},{nm(rows - y - h)}"


def png_of(grey, x, y, w, h):
    ok, png = cv2.imencode(".png", grey[y:y + h, x:x + w])
    assert ok
    return png.tobytes()


def make_type(host, photos, name, number, caption, dtype, size_mm, language, recpass_dir):
    photo = photos / name
    report = run_host(host, photo)
    chosen = [g["OneCandidate"]["ID"] for g in report.get("documentType") or [] if "OneCandidate" in g]
    if any(number == t[1] for t in TYPES for number in chosen):
        # A type recognised while locating moves the crop: the templates
        # are cut where a library without them crops the photograph.
        raise RuntimeError(f"{name}: the installation already recognises type {chosen}; use one whose "
                           "recognition database holds only the other types")
    position = position_of(report)
    mrz = mrz_field(report)
    if position is None or mrz is None:
        raise RuntimeError(f"{name}: the library gives no location or no MRZ")
    lines = mrz["value"].split("\n")
    colour = rectify(cv2.imread(str(photo)), position)
    grey = cv2.cvtColor(colour, cv2.COLOR_BGR2GRAY)
    rows, cols = grey.shape
    ppm = position["Dpi"]
    # The characters' boxes the reader gives (a filler it did not place has none).
    boxes = [(s["rect"]["left"], s["rect"]["top"], s["rect"]["right"] - s["rect"]["left"],
              s["rect"]["bottom"] - s["rect"]["top"]) if "rect" in s else None for s in mrz["originalSymbols"]]
    mrz_top = min([b[1] for b in boxes if b] + [mrz["fieldRect"]["top"]])
    if not any(boxes[:MRZ_START]):
        raise RuntimeError(f"{name}: the MRZ reader placed none of the first characters")
    start = union([b for b in boxes[:MRZ_START] if b])
    pad = max(2, start[3] // 3)
    start = (max(0, start[0] - pad), max(0, start[1] - pad), start[2] + 2 * pad, start[3] + 2 * pad)

    surname, given, doc_number = mrz_values(lines)
    # A printed value's letters are never twice as high as the MRZ's: a
    # taller box is the OCR tool's box of several lines.
    mrz_height = sorted(b[3] for b in boxes if b)[len([b for b in boxes if b]) // 2]
    words = [w for w in ocr_words(colour) if w["box"][3] <= 2 * mrz_height]
    above = mrz_top - 2

    text_rects = []
    found = {}
    values = []
    printed = []
    raised_words = language_words = None
    for field_type, caption_of, tokens, alphabet, lcid in (
            (SURNAME, "surname", surname, NAME_ALPHABET, language),
            (GIVEN_NAMES, "given_names", given, NAME_ALPHABET, language),
            (DOCUMENT_NUMBER, "document_number", [doc_number] if doc_number else [], NUMBER_ALPHABET, LATIN)):
        box, in_capitals = find_value(words, tokens, above)
        line_words = words
        if box is None and tokens:
            if raised_words is None:
                raised_words = [w for w in ocr_words(colour, raised=True) if w["box"][3] <= 2 * mrz_height]
            box, in_capitals = find_value(raised_words, tokens, above)
            line_words = raised_words
        if box is None and tokens and lcid in OCR_LANGUAGES:
            if language_words is None:
                language_words = [w for w in ocr_words(colour, languages=ocr_languages(lcid))
                                  if w["box"][3] <= 2 * mrz_height]
            box, in_capitals = find_value(language_words, tokens, above)
            line_words = language_words
        found[caption_of] = box
        if alphabet is NAME_ALPHABET and in_capitals:
            alphabet = CAPITALS_ALPHABET
        if box is not None:
            values.append((field_type, caption_of, box, in_capitals, alphabet, lcid, line_words))
    for field_type, caption_of, box, in_capitals, alphabet, lcid, line_words in values:
        # A value read only in part carries on over its line's print, up to
        # the next value on it (a holder's full name on one line).
        others = [v[2] for v in values if v[1] != caption_of]
        # The value's print: its longest run of dense rows, then (checked
        # after it) all its dense rows where they differ.
        prints = [ink_run(grey, ink_box(grey, box, in_capitals, whole), others) for whole in (False, True)]
        candidates = []
        for ink in prints[:1] if prints[1] == prints[0] else prints:
            for room in FIELD_ROOMS:
                x, y, w, h = field_box(ink, line_words, (cols, rows), room)
                candidates.append({
                    "number": len(text_rects) + 1, "fieldType": field_type, "caption": caption_of, "lcid": lcid,
                    "lightType": WHITE, "inComparison": 1, "negative": 0, "mask": TEXT_MASK, "alphabet": alphabet,
                    "relRect": rel_rect_text(rows, ppm, x, y, w, h),
                    "h": letter_height(ink[3], ppm), "alignGroup": 1,
                })
        text_rects.append(candidates)
        printed += prints

    heading = heading_box(words, surname + given + [doc_number], above, (cols, rows), printed)
    if heading is None and number in SHARED_PRINT:
        heading = tuple(int(round(v * ppm / 1000)) for v in SHARED_PRINT[number])
    if heading is None:
        print(f"{name}: no print the type shares read above the MRZ (add one to SHARED_PRINT): "
              f"type {number} has the MRZ's start alone and will not be recognised", file=sys.stderr)

    templates = [("mrz", start)] + ([("heading", heading)] if heading else [])
    rects, binds = [], []
    for kind, (x, y, w, h) in templates:
        file = f"{number}-{kind}.png"
        (recpass_dir / file).write_bytes(png_of(grey, x, y, w, h))
        y_stored = rows - y - h
        rects.append({"x1": x, "y1": y_stored, "x2": x + w, "y2": y_stored + h, "light": WHITE, "imageKind": 1,
                      "template": file, "templateResolution": ppm, "role": 2, "required": 1,
                      "threshold": THRESHOLD})
        binds.append({"layer": 0, "lightType": WHITE,
                      "image": {"data": base64.b64encode(png_of(grey, x, y, w, h)).decode(), "dpi": ppm},
                      "relRect": rel_rect(rows, ppm, x, y, w, h)})
    # The bind layer of the heading alone (the MRZ start where none).
    binds.append(dict(binds[-1], layer=3))

    graphic_rects = []
    for group in report.get("graphics") or []:
        for field in group["DocGraphicsInfo"]["pArrayFields"]:
            if field["FieldType"] == PORTRAIT:
                r = field["FieldRect"]
                graphic_rects.append({"fieldType": PORTRAIT, "lightType": WHITE, "relRect": rel_rect_text(
                    rows, ppm, r["left"], r["top"], r["right"] - r["left"], r["bottom"] - r["top"])})
    # The document code and issuing state the recognition selects the
    # type's candidates by, as the MRZ result holds them (fillers kept).
    code, country = mrz_text(report, 0), mrz_text(report, 1)
    dformat = position["docFormat"]
    doc = {
        "number": number, "caption": caption, "country": country.strip("<"), "isoCodes": [country.strip("<")],
        "dType": dtype, "dFormat": dformat, "dMRZ": True, "dYear": "specimen",
        "docSizeMM": {"width": size_mm[0], "height": size_mm[1]},
        "dNecessaryLights": WHITE, "dOCRSTX": 20, "dOCRSTY": 20,
        "textRects": [candidates[0] for candidates in text_rects], "graphicRects": graphic_rects,
        "bindRects": binds,
    }
    entry = {"id": number, "main": True, "countries": [country], "countryOriginal": [country],
             "codes": [code], "format": dformat, "mrzMask": f"MRZ:0:{lines[0][0:2]}",
             "rects": {"resolution": ppm, "shift": [0, 0], "margin": MARGIN, "sizeMM": list(size_mm),
                       "rectangles": rects}}
    print(f"{name}: type {number}, {cols}x{rows} px at {ppm} ppm, templates {[k for k, _ in templates]}, "
          f"fields {[k for k, v in found.items() if v]}", file=sys.stderr)
    expected = {SURNAME: " ".join(surname), GIVEN_NAMES: " ".join(given), DOCUMENT_NUMBER: doc_number}
    checks = [(candidates, expected[candidates[0]["fieldType"]]) for candidates in text_rects]
    return {"document": doc}, entry, checks


def distance(a, b):
    """The edit distance of two texts."""
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        previous, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            previous, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, previous + (ca != cb))
    return row[-1]


def visual_values(report):
    """{field type: value} of the fields the full process read in the
    visual zone."""
    return {field["fieldType"]: value["value"]
            for group in report.get("text") or [] for field in group["Text"]["fieldList"]
            for value in field["valueList"] if value.get("source") == "VISUAL"}


def scratch_installation(work, build, edit):
    """An installation in work/installation made from a copy of the
    project's scripts and data that `edit(data folder)` changed, with its
    own settings hive in work/registry; the host program and its
    environment."""
    source = work / "source"
    if source.exists():
        shutil.rmtree(source)
    shutil.copytree(ROOT / "scripts", source / "scripts", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copytree(ROOT / "data", source / "data")
    data = source / "data"
    edit(data)
    subprocess.run([str(build / "bin" / "recpass-pack"), str(data / "recpass" / "manifest.json"),
                    str(data / "RecPass.dat")], check=True, capture_output=True)
    env = {**os.environ, "TAVRIN_REGISTRY_DIR": str(work / "registry")}
    (work / "registry").mkdir(parents=True, exist_ok=True)
    prefix = work / "installation"
    subprocess.run(["bash", str(source / "scripts" / "install.sh"), "--build", str(build), str(prefix)],
                   check=True, capture_output=True, env=env)
    # The build's install rules copy the data of the build's own source
    # tree: the copy's data files (the database packed from it, the text
    # networks and the engine's settings) replace them.
    for file in sorted(data.iterdir()):
        if file.is_file() and (prefix / file.name).is_file():
            shutil.copyfile(file, prefix / file.name)
    return prefix / "tavrin-host", env


def check_fields(made, build, photos, work, recpass_dir):
    """Per printed field the first of its candidates (the rooms of
    FIELD_ROOMS around its print, then around its other print where
    make_type gives two) in which the library's full process reads the
    MRZ's value (capitals, accents aside) on the type's photograph, else the
    candidate whose reading is nearest to it: the k-th candidates of every
    type are tried at once, in an installation holding the types with them."""
    count = max(len(candidates) for _, _, checks, _ in made.values() for candidates, _ in checks)
    readings = []
    for k in range(count):
        def edit(data, k=k):
            for number, (description, entry, checks, name) in made.items():
                description["document"]["textRects"] = [candidates[min(k, len(candidates) - 1)]
                                                        for candidates, _ in checks]
                (data / "descriptions" / f"{number}.json").write_text(json.dumps(description, indent=1,
                                                                               sort_keys=True) + "\n")
            manifest_path = data / "recpass" / "manifest.json"
            manifest = json.loads(manifest_path.read_text())
            manifest["documents"] = [d for d in manifest["documents"] if d["id"] not in made]
            manifest["documents"] += [made[n][1] for n in sorted(made)]
            manifest_path.write_text(json.dumps(manifest))
            for number in made:
                for file in recpass_dir.glob(f"{number}-*.png"):
                    shutil.copyfile(file, data / "recpass" / file.name)
        # The types that have a k-th candidate (all of them for the rooms).
        numbers = [n for n, (_, _, checks, _) in made.items() if any(len(c) > k for c, _ in checks)]
        host, env = scratch_installation(work, build, edit)

        def read(number, host=host, env=env):
            out = subprocess.run([str(host), "--scenario", "FullProcess", "--params", NO_TIME_BUDGET,
                                  str(photos / made[number][3])],
                                 capture_output=True, text=True, env=env, check=False).stdout
            return number, visual_values(json.loads(out))
        with concurrent.futures.ThreadPoolExecutor(max(1, (os.cpu_count() or 2) // 2)) as pool:
            readings.append(dict(pool.map(read, numbers)))
    for number, (description, _, checks, name) in made.items():
        rects = []
        for candidates, expected in checks:
            field_type = candidates[0]["fieldType"]
            read = [readings[k][number].get(field_type) for k in range(len(candidates))]
            misses = [distance(plain(r or ""), plain(expected)) for r in read]
            best = misses.index(min(misses))
            rects.append(candidates[best])
            print(f"{name}: field {field_type} read {read}, candidate {best}", file=sys.stderr)
        description["document"]["textRects"] = rects


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--photos", default=str(ROOT / "tests" / "data" / "mrz-photos"))
    parser.add_argument("--descriptions", default=str(ROOT / "data" / "descriptions"))
    parser.add_argument("--recpass", default=str(ROOT / "data" / "recpass"))
    parser.add_argument("--only", nargs="*", default=None)
    parser.add_argument("--check-build", default=None,
                        help="a build folder: choose each printed field's room by reading it (see check_fields)")
    args = parser.parse_args(argv[1:])
    photos, out, recpass_dir = pathlib.Path(args.photos), pathlib.Path(args.descriptions), pathlib.Path(args.recpass)
    out.mkdir(parents=True, exist_ok=True)
    recpass_dir.mkdir(parents=True, exist_ok=True)
    manifest_path = recpass_dir / "manifest.json"
    manifest = json.loads(manifest_path.read_text()) if manifest_path.exists() else {"documents": []}
    made = {}
    for name, number, caption, dtype, size_mm, language in TYPES:
        if args.only and name not in args.only:
            continue
        description, entry, checks = make_type(args.host, photos, name, number, caption, dtype, size_mm,
                                               language, recpass_dir)
        made[number] = (description, entry, checks, name)
    if args.check_build:
        with tempfile.TemporaryDirectory() as work:
            check_fields(made, pathlib.Path(args.check_build).resolve(), photos, pathlib.Path(work), recpass_dir)
    for number, (description, _, _, _) in made.items():
        (out / f"{number}.json").write_text(json.dumps(description, indent=1, sort_keys=True) + "\n")
    documents = [d for d in manifest["documents"] if d["id"] not in made] + [made[n][1] for n in made]
    documents.sort(key=lambda d: d["id"])
    manifest_path.write_text(json.dumps({"documents": documents}, indent=1, sort_keys=True) + "\n")


if __name__ == "__main__":
    main(sys.argv)
