#!/usr/bin/python3
"""Rendered document pages for the MRZ read tests of the reader module.

Each page is a document at 300 dpi as a reader hands it over: an infrared
page (only the MRZ ink shows) and a white page (photo block, text, MRZ) of
the ICAO Doc 9303 specimens TD1, TD2 and TD3, some skewed by one degree
either way, one turned by 180 degrees, a card on its side either way, one infrared page of too little
contrast (the read has to take the white page), and an ID-2 visa (MRV-B)
placed on an ID-3 passport page, and an MRV-A visa of the passport size. The pages carry no noise, so they pack
small; the tests add none either.

Usage: gen_quorzel_read_pages.py OUT_DIR
Writes NAME.pgm.gz (gzip binary PGM, top row first) and pages.txt with one
line per page: NAME MRZ-LINES... (lines joined by spaces).
"""
import gzip
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402
from ocrb_render import Style  # noqa: E402

DPI = 300
PAGE_MM = {"td1": (85.6, 54.0), "td2": (105.0, 74.0), "td3": (125.0, 88.0)}
MRVA = ["V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
        "L8988901C4XXX4009078F96121096ZE184226B<<<<<<"]
MRVB = ["V<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<",
        "L8988901C4XXX4009078F9612109<<<<<<<<"]


def ir_page(lines, doc, paper=205, ink=35):
    page, _ = ocrb_render.render_ir_page(lines, DPI, PAGE_MM[doc], paper=paper, ink=ink,
                                         style=Style(blur=0.6))
    return page


def white_page(lines, doc):
    page, _ = ocrb_render.render_page(lines, DPI, doc=doc, style=Style(blur=0.6))
    # The photo block is drawn flat: a textured block costs fixture bytes
    # and nothing to the read.
    h, w = page.shape
    ph_w, ph_h = int(0.28 * w), int(0.45 * h)
    ph_x, ph_y = int(0.05 * w), int(0.08 * h)
    page[ph_y:ph_y + ph_h, ph_x:ph_x + ph_w] = 80
    return page


def skew(page, degrees, paper):
    h, w = page.shape
    m = cv2.getRotationMatrix2D((w / 2.0, h / 2.0), degrees, 1.0)
    return cv2.warpAffine(page, m, (w, h), flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT,
                          borderValue=int(paper))


def write(out_dir, name, page):
    h, w = page.shape
    data = b"P5\n%d %d\n255\n" % (w, h) + page.tobytes()
    with gzip.GzipFile(os.path.join(out_dir, name + ".pgm.gz"), "wb", compresslevel=9, mtime=0) as f:
        f.write(data)


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    specimens = ocrb_render.icao_specimens()
    index = []

    def add(name, page, lines):
        write(out, name, page)
        index.append(name + " " + " ".join(lines))

    for doc in ("td1", "td2", "td3"):
        add(doc + "_ir", ir_page(specimens[doc], doc), specimens[doc])
        add(doc + "_white", white_page(specimens[doc], doc), specimens[doc])
    add("td3_ir_skew_plus1", skew(ir_page(specimens["td3"], "td3"), 1.0, 205), specimens["td3"])
    add("td1_ir_skew_minus1", skew(ir_page(specimens["td1"], "td1"), -1.0, 205), specimens["td1"])
    add("td1_ir_turned", np.ascontiguousarray(np.rot90(ir_page(specimens["td1"], "td1"), 2)), specimens["td1"])
    # The card on its side: the MRZ edge to the right (turned a quarter
    # counter-clockwise) or to the left (clockwise).
    add("td1_ir_side_right", np.ascontiguousarray(np.rot90(ir_page(specimens["td1"], "td1"), 1)), specimens["td1"])
    add("td1_ir_side_left", np.ascontiguousarray(np.rot90(ir_page(specimens["td1"], "td1"), -1)), specimens["td1"])
    add("td3_ir_turned", np.ascontiguousarray(np.rot90(ir_page(specimens["td3"], "td3"), 2)), specimens["td3"])
    add("td3_ir_low_contrast", ir_page(specimens["td3"], "td3", paper=150, ink=125), specimens["td3"])
    add("visa_mrvb_on_id3_ir", ir_page(MRVB, "td3"), MRVB)
    add("visa_mrva_ir", ir_page(MRVA, "td3"), MRVA)
    with open(os.path.join(out, "pages.txt"), "w", encoding="ascii") as f:
        f.write("\n".join(index) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
