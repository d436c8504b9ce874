#!/usr/bin/python3
"""The ICAO Doc 9303 specimen documents as host page images: the Part 4 TD3
passport data page, the Part 5 TD1 card and the Part 6 TD2 card, printed in
OCR-B by the project's renderer at 300 dots per inch, each saved as a grey
PNG and a grey JPEG (quality 92) carrying their resolution, with NAME.json
holding the MRZ lines and the fields the standard reads from them.

With --set whole: the sets of a whole-document request, each image as a
PNG at 300 dpi lying on a darker scan background, and SET.json the ground
truth of the set:
  td3        the TD3 data page (the description's render, its printed
             visual-zone fields, a synthetic portrait and an EU DCC QR code)
             under White, IR and UV light;
  td1        the TD1 card, front (MRZ, portrait) and back (a PDF417 of an
             AAMVA licence payload) as two pages, White and IR each;
  td3-turned the td3 set turned by 180 degrees.
The truth holds the document's corners in the image, the description ID,
the MRZ lines and fields, the printed fields, the barcodes' bytes (Base64)
and parsed fields, and the expected members of the overall status.

Usage: gen_specimen_pages.py OUT_DIR
       gen_specimen_pages.py --set whole OUT_DIR
"""
import base64
import json
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import gen_descriptions  # noqa: E402
import gen_mrz_pages  # noqa: E402
import ocrb_render  # noqa: E402

DPI = 300
PAGES = (("td3", "td3-passport", "ICAO Doc 9303 Part 4"),
         ("td1", "td1-card", "ICAO Doc 9303 Part 5"),
         ("td2", "td2-card", "ICAO Doc 9303 Part 6"))
SEED = 9303

# The whole-document sets.
MARGIN = 90            # background around the document, pixels
BACKGROUND = 70        # grey level of the scanner lid
DCC_SAMPLE = os.path.join(ROOT, "tests", "data", "barcodes2d", "eu-dcc", "SE", "1.json")
AAMVA_SAMPLE = os.path.join(ROOT, "tests", "data", "codeconvertor", "samples", "BMU_DL", "licence.bin")
# The fields the payload converter parses from the AAMVA sample, by field
# type: surname, given names, date of birth, document number, street.
AAMVA_FIELDS = {"8": "SMITH JONES", "9": "JOHN", "5": "12-MAR-1980", "2": "123456", "76": "12 FRONT ST"}
# The descriptions of gen_descriptions.py the pages are rendered from.
DESCRIPTION = {"td3": (1001, "UTOPIA PASSPORT"), "td1": (1004, "UTOPIA IDENTITY CARD")}
# The Part 4 and Part 5 specimens' printed fields beside the captions of the
# page and the document number below them, in the order of the
# descriptions' fields (gen_descriptions.PRINTED_FIELDS).
PRINTED = {"td3": [("surname", "ERIKSSON"), ("given_names", "ANNA MARIA"), ("nationality", "UTOPIAN"),
                   ("date_of_birth", "12 AUG 1974"), ("sex", "F"), ("date_of_expiry", "15 APR 2012"),
                   ("document_number", "L898902C3")],
           "td1": [("surname", "ERIKSSON"), ("given_names", "ANNA MARIA"), ("nationality", "UTO"),
                   ("date_of_birth", "12 AUG 1974"), ("sex", "F"), ("date_of_expiry", "15 APR 2012"),
                   ("document_number", "D23145890")]}


def write_specimens(out):
    lines = gen_mrz_pages.specimens()
    for layout, name, source in PAGES:
        mrz = lines[layout]
        gen_mrz_pages.verify(layout, mrz)
        page, polygon = gen_mrz_pages.render_document(layout, mrz, DPI, SEED)
        image = Image.fromarray(page).convert("L")
        image.save(os.path.join(out, name + ".png"), dpi=(DPI, DPI), optimize=True)
        image.save(os.path.join(out, name + ".jpg"), quality=92, dpi=(DPI, DPI))
        truth = {"layout": layout, "source": source, "dpi": DPI, "lines": mrz,
                 "fields": gen_mrz_pages.parse(layout, mrz),
                 "mrz_polygon": [[int(x), int(y)] for x, y in polygon]}
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(truth, f, indent=1, sort_keys=True)
            f.write("\n")


# ---------------------------------------------------------------------------
# Barcodes drawn from zint's module dump

def zint_modules(symbology, data, *options):
    """The module rows (lists of 0/1) zint makes of the bytes."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as payload:
        payload.write(data)
        payload.flush()
        dump = subprocess.run(["zint", "-b", str(symbology), "--dump", "--binary", *options, "-i", payload.name],
                              check=True, capture_output=True, text=True).stdout
    rows = []
    for line in dump.splitlines():
        bits = "".join(format(int(c, 16), "04b") for c in line if c in "0123456789ABCDEFabcdef")
        if bits:
            rows.append(bits)
    if symbology == 58:  # QR: square
        width = len(rows)
    else:  # PDF417: the stop pattern ends with a bar
        width = max(r.rfind("1") + 1 for r in rows)
    return [[int(b) for b in r[:width]] for r in rows]


def draw_modules(rows, module, row_height, quiet):
    """A grey symbol image: black modules of `module` x `row_height` pixels on
    white with `quiet` modules of quiet zone."""
    h, w = len(rows), len(rows[0])
    grid = np.array(rows, dtype=np.uint8)
    img = np.where(grid == 1, 20, 250).astype(np.uint8)
    img = np.repeat(np.repeat(img, row_height, axis=0), module, axis=1)
    pad = quiet * module
    return cv2.copyMakeBorder(img, pad, pad, pad, pad, cv2.BORDER_CONSTANT, value=250)


def place(page, symbol, x, y):
    h, w = symbol.shape
    page[y:y + h, x:x + w] = symbol
    return [[x, y], [x + w, y], [x + w, y + h], [x, y + h]]


# ---------------------------------------------------------------------------
# Pages

def draw_printed(page, layout, fields):
    """The printed values where the description's text fields lie
    (gen_descriptions.printed_value_origin)."""
    h, w = page.shape
    img = Image.fromarray(page, "L")
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(gen_descriptions.PRINTED_FONT, gen_descriptions.printed_font_size())
    names = [name for name, _ in gen_descriptions.PRINTED_FIELDS]
    out = []
    for name, text in fields:
        x, y = gen_descriptions.printed_value_origin(layout, w, h, names.index(name))
        draw.text((x, y), text, font=font, fill=22)
        left, top, right, bottom = font.getbbox(text)
        out.append({"name": name, "text": text, "rect": [x + left, y + top, right - left, bottom - top]})
    page[:] = np.asarray(img, dtype=np.uint8)
    return out


def heading_box(heading):
    """(x, y, w, h) of the heading's letters as gen_descriptions.page_of
    draws them (origin (60, 90), the baseline's descent below)."""
    font, scale, thickness = gen_descriptions.HEADING_FONT
    (w, h), baseline = cv2.getTextSize(heading, font, scale, thickness)
    return 60, 90 - h, w, h + baseline


def mark_overprinted(printed, heading):
    """Marks the printed values the heading's letters cross ("overprinted"):
    the card's heading runs over its first line, and no reader can be asked
    to read through it."""
    hx, hy, hw, hh = heading_box(heading)
    for field in printed:
        x, y, w, h = field["rect"]
        field["overprinted"] = x < hx + hw and hx < x + w and y < hy + hh and hy < y + h
    return printed


def white_page(layout, seed):
    """The description's render with the printed fields and a portrait."""
    number, heading = DESCRIPTION[layout]
    page, _ = gen_descriptions.page_of(layout, heading)
    page = page.copy()
    printed = mark_overprinted(draw_printed(page, layout, PRINTED[layout]), heading)
    corners, marks = gen_mrz_pages.draw_photo_face(page, seed)
    return page, printed, corners


def on_background(page, channels=1):
    """The document on the scanner background; (image, corners)."""
    h, w = page.shape[:2]
    if channels == 3 and page.ndim == 2:
        page = cv2.cvtColor(page, cv2.COLOR_GRAY2BGR)
    value = BACKGROUND if page.ndim == 2 else (BACKGROUND,) * 3
    image = cv2.copyMakeBorder(page, MARGIN, MARGIN, MARGIN, MARGIN, cv2.BORDER_CONSTANT, value=value)
    corners = [[MARGIN, MARGIN], [MARGIN + w, MARGIN], [MARGIN + w, MARGIN + h], [MARGIN, MARGIN + h]]
    return image, corners


def turn(image, corners):
    """The image turned by 180 degrees, and the corners with it: the
    document's own top-left corner stays the first, now at the image's
    bottom right."""
    h, w = image.shape[:2]
    turned = cv2.rotate(image, cv2.ROTATE_180)
    return turned, [[w - x, h - y] for x, y in corners]


def ir_page(layout, lines, size):
    page, _ = ocrb_render.render_ir_page(lines, dpi=DPI, page_mm=gen_descriptions.SIZE_MM[layout], paper=150, ink=30)
    return cv2.resize(page, (size[1], size[0]), interpolation=cv2.INTER_AREA) if page.shape != size else page


def uv_page(layout, size, seed):
    page = ocrb_render.render_uv_page(dpi=DPI, page_mm=gen_descriptions.SIZE_MM[layout], seed=seed)
    return cv2.resize(page, (size[1], size[0]), interpolation=cv2.INTER_AREA) if page.shape[:2] != size else page


def save(out, name, image):
    path = os.path.join(out, name + ".png")
    Image.fromarray(image if image.ndim == 2 else cv2.cvtColor(image, cv2.COLOR_BGR2RGB)).save(path, dpi=(DPI, DPI))
    return os.path.basename(path)


def status_truth(with_chip=False):
    """The members of the overall status the set should give: MRZ and type
    found, no chip read. The text is judged invalid: the specimen's document
    number is on the shipped extended stop list, so the lexical analysis
    gives the document status "SPECIMEN", an invalid value (a request that
    switches that list off gets 1 when the printed fields agree with the
    MRZ)."""
    return {"mrz": 1, "text": 0, "docType": 1, "rfid": 1 if with_chip else 2}


def td3_set(out, turned=False):
    lines = gen_mrz_pages.specimens()["td3"]
    page, printed, portrait = white_page("td3", SEED)
    sample = json.load(open(DCC_SAMPLE))
    dcc = sample["PREFIX"].encode("ascii")
    # What the payload converter reads out of the certificate.
    dcc_fields = {"8": sample["JSON"]["nam"]["fn"], "9": sample["JSON"]["nam"]["gn"], "5": sample["JSON"]["dob"]}
    h, w = page.shape
    qr = draw_modules(zint_modules(58, dcc, "--secure=1"), 4, 4, 2)
    # In the code field the type's description lists.
    fx, fy, fw, fh = gen_descriptions.code_field_rect(w, h)
    qx, qy = w - qr.shape[1] - 30, int(0.40 * h)
    if qx < fx or qy < fy or qx + qr.shape[1] > fx + fw or qy + qr.shape[0] > fy + fh:
        raise SystemExit("the QR code does not fit in the code field of the description")
    qr_box = place(page, qr, qx, qy)
    images = {"White": on_background(page)[0], "IR": on_background(ir_page("td3", lines, page.shape))[0],
              "UV": on_background(uv_page("td3", page.shape, SEED), 3)[0]}
    _, corners = on_background(page)
    name = "td3-turned" if turned else "td3"
    files = {}
    for light, image in images.items():
        if turned:
            image, turned_corners = turn(image, corners)
        files[light] = save(out, f"{name}-{light.lower()}", image)
    if turned:
        corners = turned_corners
    truth = {"set": name, "layout": "td3", "dpi": DPI, "turned180": turned,
             "pages": [{"images": files, "corners": corners}],
             "descriptionId": DESCRIPTION["td3"][0], "mrz": {"lines": lines, "fields": gen_mrz_pages.parse("td3", lines)},
             "printed": printed, "portrait": portrait,
             "barcodes": [{"symbology": "QR", "page": 0, "data": base64.b64encode(dcc).decode(), "box": qr_box,
                           "fields": dcc_fields}],
             "status": status_truth()}
    write_truth(out, name, truth)


def td1_set(out):
    lines = gen_mrz_pages.specimens()["td1"]
    front, printed, portrait = white_page("td1", SEED + 1)
    h, w = front.shape
    back = np.full((h, w), 236, np.uint8)
    gen_mrz_pages._guilloche(back, h // 3, np.random.default_rng(SEED + 2))
    payload = open(AAMVA_SAMPLE, "rb").read()
    symbol = draw_modules(zint_modules(55, payload, "--cols=8", "--secure=3"), 2, 6, 2)
    if symbol.shape[1] > w - 40:
        raise SystemExit("the PDF417 symbol does not fit on the card")
    box = place(back, symbol, (w - symbol.shape[1]) // 2, h - symbol.shape[0] - 30)
    pages = []
    for index, (white, ir) in enumerate(((front, ir_page("td1", lines, front.shape)), (back, back))):
        image, corners = on_background(white)
        files = {"White": save(out, f"td1-page{index}-white", image),
                 "IR": save(out, f"td1-page{index}-ir", on_background(ir)[0])}
        pages.append({"images": files, "corners": corners})
    truth = {"set": "td1", "layout": "td1", "dpi": DPI, "turned180": False, "pages": pages,
             "descriptionId": DESCRIPTION["td1"][0], "mrz": {"lines": lines, "fields": gen_mrz_pages.parse("td1", lines)},
             "printed": printed, "portrait": portrait,
             "barcodes": [{"symbology": "PDF417", "page": 1, "data": base64.b64encode(payload).decode(), "box": box,
                           "fields": AAMVA_FIELDS}],
             "status": status_truth()}
    write_truth(out, "td1", truth)


def write_truth(out, name, truth):
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(truth, f, indent=1, sort_keys=True)
        f.write("\n")


def main(argv):
    if len(argv) == 2:
        os.makedirs(argv[1], exist_ok=True)
        write_specimens(argv[1])
    elif len(argv) == 4 and argv[1] == "--set" and argv[2] == "whole":
        out = argv[3]
        os.makedirs(out, exist_ok=True)
        td3_set(out)
        td3_set(out, turned=True)
        td1_set(out)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
