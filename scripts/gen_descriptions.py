#!/usr/bin/env python3
"""Document descriptions of the Utopia specimen layouts, for the description
archive "json.ra": one JSON file per document type in data/descriptions/.

The pages are the MRZ pages of gen_mrz_pages.py (the ICAO specimens) at
300 dpi. Each description carries its identity ("number", "isoCodes",
"dType", "dFormat"), its physical size and the bind templates ("bindRects")
cut from the render: grey PNG, Base64, "dpi" in pixels per metre,
rectangles in metres from the document's left and lower edges. The data
page and the card also describe their printed fields ("textRects", boxes in
nanometres from the same edges) where gen_specimen_pages.py prints the
values of a personalised page, and the holder's portrait ("graphicRects",
the photo box the same script fills with a face). The two
series of the TD3 data page differ only by their heading; the observations
page is named by the data page ("childDocuments") and names it back
("pairPage").

Usage: gen_descriptions.py [OUT_DIR]   (data/descriptions by default)
The same run gives the same bytes.
"""
import base64
import json
import os
import pathlib
import sys

import cv2
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gen_mrz_pages  # noqa: E402
import ocrb_render  # noqa: E402

DPI = 300
PPM = round(DPI / 0.0254)
SEED = 77
SIZE_MM = {"td1": (85.6, 54.0), "td2": (105.0, 74.0), "td3": (125.0, 88.0)}

# The authenticity checks a type's documents carry ("dAuthenticity"): the
# MRZ printed in infrared-absorbing ink, and the format of the codes the
# passport data page and the card's back print.
IR_B900 = 0x2
BARCODE_FORMAT = 0x10000
QR_CODE = 0x2000  # the barcode reader's code type of a QR code

# number, layout of the page, caption, dType, dFormat, heading, extra keys
TYPES = [
    (1001, "td3", "Passport (series A)", 11, 2, "UTOPIA PASSPORT",
     {"childDocuments": [1003], "dAuthenticity": IR_B900 | BARCODE_FORMAT}),
    (1002, "td3", "Passport (series B)", 11, 2, "UTOPIA PASSPORT  B",
     {"childDocuments": [1003], "dAuthenticity": IR_B900 | BARCODE_FORMAT}),
    (1003, None, "Passport observations page", 11, 2, "OBSERVATIONS", {"pairPage": [1001, 1002]}),
    (1004, "td1", "Identity Card", 12, 0, "UTOPIA IDENTITY CARD", {"dAuthenticity": IR_B900 | BARCODE_FORMAT}),
    (1005, "td2", "Identity Card (TD2)", 12, 1, "UTOPIA IDENTITY CARD", {"dAuthenticity": IR_B900}),
    (1006, "mrva", "Visa (MRV-A)", 30, 2, "UTOPIA VISA", {"dAuthenticity": IR_B900}),
    (1007, "mrvb", "Visa (MRV-B)", 29, 1, "UTOPIA VISA", {"dAuthenticity": IR_B900}),
]


HEADING_FONT = (cv2.FONT_HERSHEY_SIMPLEX, 1.6, 4)  # the heading as page_of draws it at (60, 90)


def heading_rect(w, h, heading, width):
    """(x, y, w, h) of the heading's template: the part of the heading no
    personalisation reaches. A personalised page fills the photo box (from
    5 % of the width and 8 % of the height to 33 % of the width, the box of
    ocrb_render.render_page) with its portrait and prints the values from
    56 % of the width (the card's from 64 %); the template is the heading's band above the box or,
    where the heading's letters mostly run beside it, the stretch between
    the box and the values, whichever holds more of the letters."""
    font, scale, thickness = HEADING_FONT
    (text_w, text_h), _ = cv2.getTextSize(heading, font, scale, thickness)
    right, letters_top = 60 + text_w, 90 - text_h
    box_top = int(0.08 * h)
    above = max(0, box_top - 2 - letters_top) * max(0, min(right, 50 + width) - 60)
    left_x, right_x = int(0.34 * w), min(int(0.555 * w), right + 10)
    beside = text_h * max(0, right_x - left_x)
    if above >= beside:
        return 50, 40, min(width, w - 60), box_top - 42
    return left_x, 40, right_x - left_x, 70


def guilloche_rect(w, h):
    """(x, y, w, h) of the guilloche template: between the photo box (to 33 %
    of the width) and the printed values (from 56 %), above the MRZ."""
    return w // 2 - 120, h // 3, 120, 60


def code_field_rect(w, h):
    """(x, y, w, h) of the data page's code field (right of the printed
    values, between them and the MRZ), where a personalised TD3 page prints
    its QR code (gen_specimen_pages.py places it there)."""
    return int(0.75 * w), int(0.35 * h), w - 10 - int(0.75 * w), int(0.40 * h)


# The printed (visual-zone) values of a personalised page, one a line beside
# the captions ocrb_render.render_page draws, and the document number on the
# line below them: (name, field type). gen_specimen_pages.py prints them.
PRINTED_FIELDS = (("surname", 8), ("given_names", 9), ("nationality", 26), ("date_of_birth", 5), ("sex", 12),
                  ("date_of_expiry", 3), ("document_number", 2))
# The printed dates: day, the month's English abbreviation, year ("12 AUG 1974").
DATE_TYPES = (3, 5)
DATE_MASK = "{DAY} {MONTH_MMM} {YEAR}"
# Every other value: one line of letters, digits and signs.
TEXT_MASK = "{STRING}"
# The data page prints the nationality as a word ("UTOPIAN"), not as the
# MRZ's code: read in English letters and not compared with the code. The
# card prints the code and compares it.
NATIONALITY = 26
NATIONALITY_AS_WORD = ("td3",)
# The layouts whose pages gen_specimen_pages.py personalises.
PERSONALISED = ("td3", "td1")
PRINTED_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
PX_PER_MM = DPI / 25.4
# The field's box around the printed line: above the letters' top, below the
# baseline, left of the first letter (pixels at 300 dpi); the box ends where
# the value column ends, the line pitch keeps the boxes apart.
FIELD_ABOVE, FIELD_BELOW, FIELD_LEFT = 6, 40, 12


def printed_font_size():
    """The pixel size of the printed values' font (DejaVu Sans, 2.4 mm)."""
    return max(8, int(round(2.4 * PX_PER_MM)))


# Where the printed values' column starts, in parts of the page's width: the
# data page's from 56 %; the card's heading runs to 61 % of its width along
# the first line, and its values start right of it.
VALUE_COLUMN = {"td3": 0.56, "td1": 0.64}


def printed_value_origin(layout, w, h, k):
    """Where the k-th printed value is drawn (the font's origin, pixels of the
    upright page): from the layout's value column, the captions' lines of
    ocrb_render.render_page (8 % of the height, 4.2 mm apart)."""
    return int(VALUE_COLUMN[layout] * w), int(0.08 * h) + k * int(4.2 * PX_PER_MM)


def printed_field_rect(layout, w, h, k):
    """(x, y, w, h) of the k-th printed field's box on the upright page: the
    value's line from just left of its origin to the end of the value
    column (the data page's code field or the card's right margin)."""
    x, y = printed_value_origin(layout, w, h, k)
    right = code_field_rect(w, h)[0] - 10 if layout == "td3" else w - 20
    return x - FIELD_LEFT, y - FIELD_ABOVE, right - (x - FIELD_LEFT), FIELD_ABOVE + FIELD_BELOW


def rel_rect(rows, x, y, w, h):
    """The rectangle in metres from the document's left and lower edges."""
    return {"left": round(x / PPM, 6), "right": round((x + w) / PPM, 6),
            "top": round((rows - y) / PPM, 6), "bottom": round((rows - y - h) / PPM, 6)}


def rel_rect_text(rows, x, y, w, h):
    """The rectangle as a text field's "relRect": "left,top,right,bottom" in
    nanometres from the document's left and lower edges."""
    nm = lambda pixels: int(round(pixels / PPM * 1e9))  # noqa: E731
    return f"{nm(x)},{nm(rows - y)},{nm(x + w)},{nm(rows - y - h)}"


def text_rects(layout, w, h):
    """The printed fields of a personalised page as the text recognition
    reads them: under white light, the values' letters, digits and the
    date and name signs, the font's height."""
    if layout not in PERSONALISED:
        return []
    rects = []
    for k, (name, field_type) in enumerate(PRINTED_FIELDS):
        word = field_type == NATIONALITY and layout in NATIONALITY_AS_WORD
        rects.append({
            "number": k + 1, "fieldType": field_type, "caption": name, "lcid": 1033 if word else 0, "lightType": 6,
            "inComparison": 0 if word else 1,
            "negative": 0, "mask": DATE_MASK if field_type in DATE_TYPES else TEXT_MASK, "alphabet": {"67": "67", "68": "68", "83": "-,./<"},
            "relRect": rel_rect_text(h, *printed_field_rect(layout, w, h, k)),
            "h": int(round(0.75 * printed_font_size() / PPM * 1e9)), "alignGroup": 1,
        })
    return rects


# The holder's portrait: the graphic field type the graphics module crops it
# as, under white light.
PORTRAIT = 201


def photo_box_rect(w, h):
    """(x, y, w, h) of the photo box on the upright page: 28 % x 45 % of the
    page at 5 %, 8 % (the box gen_mrz_pages.draw_photo_face fills with the
    portrait of a personalised page)."""
    return int(0.05 * w), int(0.08 * h), int(0.28 * w), int(0.45 * h)


def graphic_rects(layout, w, h):
    """The portrait of a personalised page as the graphics module crops it:
    the photo box, as a "relRect" text in nanometres like the text fields."""
    if layout not in PERSONALISED:
        return []
    return [{"fieldType": PORTRAIT, "lightType": 6, "relRect": rel_rect_text(h, *photo_box_rect(w, h))}]


def page_of(layout, heading):
    lines = gen_mrz_pages.specimens()
    if layout is None:  # a page without MRZ: paper, guilloche and the heading
        size = SIZE_MM["td3"]
        page = np.full((round(size[1] / 25.4 * DPI), round(size[0] / 25.4 * DPI)), 236, np.uint8)
        gen_mrz_pages._guilloche(page, page.shape[0], np.random.default_rng(SEED))
        mrz = False
    else:
        page, _ = gen_mrz_pages.render_document(layout, lines[layout], DPI, SEED)
        mrz = True
    cv2.putText(page, heading, (60, 90), HEADING_FONT[0], HEADING_FONT[1], 30, HEADING_FONT[2], cv2.LINE_AA)
    return page, mrz


def bind_rect(page, x, y, w, h, layer):
    ok, png = cv2.imencode(".png", page[y:y + h, x:x + w])
    assert ok
    rows = page.shape[0]
    return {
        "layer": layer,
        "lightType": 6,
        "image": {"data": base64.b64encode(png.tobytes()).decode(), "dpi": PPM},
        "relRect": rel_rect(rows, x, y, w, h),
    }


def description(number, layout, caption, dtype, dformat, heading, extra):
    page, mrz = page_of(layout, heading)
    size = SIZE_MM[gen_mrz_pages.DOC_SIZE[layout]] if layout else SIZE_MM["td3"]
    h, w = page.shape
    doc = {
        "number": number, "caption": caption, "country": "UTO", "isoCodes": ["UTO"],
        "dType": dtype, "dFormat": dformat, "dMRZ": mrz, "dYear": "2024",
        "docSizeMM": {"width": size[0], "height": size[1]},
        "dNecessaryLights": 6, "dOCRSTX": 20, "dOCRSTY": 20,
        "textRects": text_rects(layout, w, h),
        "graphicRects": graphic_rects(layout, w, h),
        "bindRects": [
            bind_rect(page, *heading_rect(w, h, heading, 420), 0),  # the heading
            bind_rect(page, *guilloche_rect(w, h), 0),              # guilloche
            bind_rect(page, *heading_rect(w, h, heading, 420), 3),  # heading, alone
        ],
    }
    if layout == "td3" and extra.get("dAuthenticity", 0) & BARCODE_FORMAT:
        # The QR code of the data page (the barcode reader looks for the
        # codes a description lists where it lists them).
        doc["barcodeRects"] = [{"number": 1, "codeType": QR_CODE, "relRect": rel_rect(h, *code_field_rect(w, h))}]
    doc.update(extra)
    return {"document": doc}


# The light-checked data page of ocrb_render.render_light_set: the same
# Utopia passport printed with security inks (a ghost photo in infrared-
# transparent ink, a fluorescent emblem, the MRZ in B900 ink) and described
# with the light checks its inks carry. Its templates are cut from the
# genuine set's White image at 300 dpi: the emblem's corner of the page and
# the ghost photo's halftone, both free of personal data.
LIGHT_SET_TYPE = (1008, "Passport (light-checked series)", 11, 2)
LIGHT_SET_SEED = 5
LIGHT_EMBLEM_MM = (90, 1, 121, 15)
LIGHT_GHOST_MM = (92, 16, 118, 40)


# The same page printed on security paper with ultraviolet fibres (red,
# green and blue, 12 of each: ocrb_render.render_fibre_page), described with
# the fibres check alone.
FIBRE_SET_TYPE = (1009, "Passport (fibre paper series)", 11, 2)
FIBRE_SET_COUNTS = {"red": 12, "green": 12, "blue": 12}
FIBRES = 0x10

# The light-checked page on fibre paper: every light check of the light-
# checked series and the fibres check, with fibres of the four kinds (12 of
# each), for the whole page's checks in one request.
LIGHT_FIBRE_SET_TYPE = (1010, "Passport (light-checked series, fibre paper)", 11, 2)
LIGHT_FIBRE_SET_COUNTS = {"red": 12, "green": 12, "blue": 12, "mixed": 12}


def light_set_description(kind=LIGHT_SET_TYPE):
    number, caption, dtype, dformat = kind
    images, truth = ocrb_render.render_light_set("genuine", "td3", DPI, LIGHT_SET_SEED)
    page = cv2.cvtColor(images["white"], cv2.COLOR_BGR2GRAY)
    h, w = page.shape
    mm = lambda box: tuple(int(round(v * PX_PER_MM)) for v in box)  # noqa: E731
    el, et, er, eb = mm(LIGHT_EMBLEM_MM)
    gl, gt, gr, gb = mm(LIGHT_GHOST_MM)
    pl, pt, pr, pb = truth["portrait"]
    found = truth["description"]["document"]
    doc = {
        "number": number, "caption": caption, "country": "UTO", "isoCodes": ["UTO"],
        "dType": dtype, "dFormat": dformat, "dMRZ": True, "dYear": "2024",
        "docSizeMM": {"width": SIZE_MM["td3"][0], "height": SIZE_MM["td3"][1]},
        "dNecessaryLights": 6, "dOCRSTX": 20, "dOCRSTY": 20,
        "graphicRects": [{"fieldType": PORTRAIT, "lightType": 6, "relRect": rel_rect_text(h, pl, pt, pr - pl, pb - pt)}],
        "bindRects": [
            bind_rect(page, el, et, er - el, eb - et, 0),
            bind_rect(page, gl, gt, gr - gl, gb - gt, 0),
            bind_rect(page, el, et, er - el, eb - et, 3),
        ],
    }
    if kind == FIBRE_SET_TYPE:
        doc.update({"dAuthenticity": FIBRES,
                    "authenticity": {"fibers": ocrb_render.fibre_description(FIBRE_SET_COUNTS)}})
    else:
        doc.update({"dAuthenticity": found["dAuthenticity"], "securityRects": found["securityRects"],
                    "authenticity": found["authenticity"]})
    if kind == LIGHT_FIBRE_SET_TYPE:
        doc["dAuthenticity"] |= FIBRES
        doc["authenticity"] = {**found["authenticity"],
                               "fibers": ocrb_render.fibre_description(LIGHT_FIBRE_SET_COUNTS)}
    return {"document": doc}


# The ornament-protected photo page of ocrb_render.render_ornament_page: a
# passport page of TD3 size whose photo carries an ornament across its top
# and left edges, described with the photo area check alone under one of the
# document numbers that check knows. Its portrait is a printed photo (the
# photo position is measured on the page), and its templates are cut from
# the genuine page at 300 dpi: the left edge's ornament and the photo's top
# left corner, which no variant changes.
PHOTO_SET_TYPE = (1171200983, "Passport (ornament-protected photo)", 11, 2)
PHOTO_AREA = 0x2000
PRINTED_PHOTO = 2  # "photoEmbedType" of a photo printed on the page


def photo_set_description(kind=PHOTO_SET_TYPE):
    number, caption, dtype, dformat = kind
    images, truth = ocrb_render.render_ornament_page("genuine", 600)
    page = cv2.cvtColor(ocrb_render.render_ornament_page("genuine", DPI)[0]["white"], cv2.COLOR_BGR2GRAY)
    h, w = page.shape
    f = PPM / ocrb_render.ORNAMENT_PPM
    box = lambda l, t, r, b: (int(round(l * f)), int(round(t * f)), int(round((r - l) * f)), int(round((b - t) * f)))  # noqa: E731
    left_band = box(100, 300, 240, 700)
    corner = box(110, 120, 330, 330)
    doc = {
        "number": number, "caption": caption, "country": "UTO", "isoCodes": ["UTO"],
        "dType": dtype, "dFormat": dformat, "dMRZ": False, "dYear": "2024",
        "docSizeMM": {"width": SIZE_MM["td3"][0], "height": SIZE_MM["td3"][1]},
        "dNecessaryLights": 6, "dOCRSTX": 20, "dOCRSTY": 20,
        "graphicRects": [{"fieldType": PORTRAIT, "lightType": 6,
                          "relRect": ocrb_render._rel_rect(truth["portrait"], truth["height"], truth["resolution"])}],
        "bindRects": [bind_rect(page, *left_band, 0), bind_rect(page, *corner, 0), bind_rect(page, *left_band, 3)],
        "dAuthenticity": PHOTO_AREA,
        "authenticity": {"photoEmbedType": PRINTED_PHOTO},
    }
    return {"document": doc}


# The national identity document of the fast national-ID road (ID-3,
# 125 x 88 mm, gen_mrz_pages.render_id3_page): its page without the MRZ is
# the template source. Its templates are the heading's two words on the
# plain band above the photo box (the same on every document of the type);
# the document number, read vertically near the right edge, is its one
# text field.
ID3_TYPE = (1369317533, "National identity document (ID-3)", 12, 2)
ID3_SEED = 77
ID3_WORDS_PX = ((50, 26, 195, 52), (252, 26, 320, 52))  # (x, y, w, h) of "UTOPIA" and "NATIONAL ID"
ID3_NUMBER_FIELD_MM = (117.0, 18.0, 125.0, 60.0)  # left, top, right, bottom, mm from the left and upper edges


def id3_description(kind=ID3_TYPE):
    number, caption, dtype, dformat = kind
    page, _ = gen_mrz_pages.render_id3_page(ID3_SEED, mrz=False, dpi=DPI)
    h, w = page.shape
    left, top, right, bottom = (int(round(v * PX_PER_MM)) for v in ID3_NUMBER_FIELD_MM)
    doc = {
        "number": number, "caption": caption, "country": "UTO", "isoCodes": ["UTO"],
        "dType": dtype, "dFormat": dformat, "dMRZ": False, "dYear": "2024",
        "docSizeMM": {"width": SIZE_MM["td3"][0], "height": SIZE_MM["td3"][1]},
        "dNecessaryLights": 6, "dOCRSTX": 20, "dOCRSTY": 20,
        "textRects": [{
            "number": 1, "fieldType": 2, "caption": "document_number", "lcid": 0, "lightType": 6,
            "inComparison": 1, "negative": 0, "mask": TEXT_MASK, "alphabet": {"68": "68", "83": " "},
            "relRect": rel_rect_text(h, left, top, right - left, bottom - top),
            "h": int(round(2.9e6)), "alignGroup": 1,
        }],
        "bindRects": [bind_rect(page, *ID3_WORDS_PX[0], 0), bind_rect(page, *ID3_WORDS_PX[1], 0)],
    }
    return {"document": doc}


def main(argv):
    out = pathlib.Path(argv[1]) if len(argv) > 1 else HERE.parent / "data" / "descriptions"
    out.mkdir(parents=True, exist_ok=True)
    for t in TYPES:
        text = json.dumps(description(*t), indent=1, sort_keys=True) + "\n"
        (out / f"{t[0]}.json").write_text(text)
    for kind in (LIGHT_SET_TYPE, FIBRE_SET_TYPE, LIGHT_FIBRE_SET_TYPE):
        text = json.dumps(light_set_description(kind), indent=1, sort_keys=True) + "\n"
        (out / f"{kind[0]}.json").write_text(text)
    text = json.dumps(photo_set_description(), indent=1, sort_keys=True) + "\n"
    (out / f"{PHOTO_SET_TYPE[0]}.json").write_text(text)
    text = json.dumps(id3_description(), indent=1, sort_keys=True) + "\n"
    (out / f"{ID3_TYPE[0]}.json").write_text(text)


if __name__ == "__main__":
    main(sys.argv)
