#!/usr/bin/python3
"""Renders the torch test pages into tests/data/procmgr/torch/ with the
project's OCR-B renderer, one ID-1 page at 200 dpi (674 x 425 pixels):

- white.png: the page under white light: pale paper with the printed
  "SPECIMEN<<CARD" line at the top left and the TD1 specimen MRZ near the
  bottom edge in dark ink (samples blue, green, red).
- ir.png: the same page under infrared light, grey: only the MRZ shows, ink
  of level 101 on paper of level 140.
- uv.png: the page's own ultraviolet glow: dull dark paper with faint green
  fibres and a bright-blue band over the top 8 mm.

Run with /usr/bin/python3 scripts/gen_torch_pages.py; the output does not
depend on anything but the renderer (seed 0).
"""
import os
import sys

import cv2

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "procmgr", "torch")
DPI = 200
PAGE_MM = (85.6, 54.0)


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ocrb_render.icao_specimens()["td1"]
    ir, _ = ocrb_render.render_ir_page(lines, dpi=DPI, page_mm=PAGE_MM, paper=140, ink=101)
    white = ocrb_render._white_page(DPI, PAGE_MM, 0)
    white[ir < 120] = (40, 40, 40)
    uv = ocrb_render.render_uv_page(dpi=DPI, page_mm=PAGE_MM, glow=[(0.0, 0.0, PAGE_MM[0], 8.0)], seed=0)
    for name, image in (("white.png", white), ("ir.png", ir), ("uv.png", uv)):
        cv2.imwrite(os.path.join(OUT, name), image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
