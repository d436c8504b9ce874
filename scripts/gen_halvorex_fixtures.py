#!/usr/bin/python3
"""Renders the test pages of the authenticity checks into tests/data/halvorex/
with the project's OCR-B renderer:

- ir_page_td1.pgm.gz: an infrared ID-1 page at 200 dpi with the TD1 specimen
  MRZ in ink of level 101 on paper of level 140 (dark level 100), with
  ir_page_td1.txt: the three lines, then per line one "left top right bottom"
  box per character (right and bottom exclusive, top row first).
- holo_top.ppm.gz, holo_side.ppm.gz: the white pages of one ID-1 document at
  150 dpi under the top and the side light, with a hologram patch at
  20..40 mm x 14..30 mm (rows top first, samples blue, green, red).
- uv_dull.ppm.gz, uv_band.ppm.gz: ultraviolet pages at 150 dpi: dull paper,
  and the same with a glowing band along the bottom 20 mm.
- uv_card.ppm.gz, uv_card_wrong.ppm.gz, uv_card_flat.ppm.gz: ultraviolet
  card pages at 15800 pixels per metre for the card-family check: the
  luminescent profile with stripes of 27 periods per window (the expected
  pattern), of 40 periods, and stripes without the profile;
  uv_card_19750.ppm.gz: the expected pattern drawn at 19750 pixels per metre.
- colour_field.ppm.gz, colour_field_ink.pgm.gz, colour_field.txt: a text
  field at 200 dpi, OCR-B in dark blue ink over a pink guilloche on cream
  paper, with its ink mask (255 where ink covers the pixel) and the
  character boxes (left top right bottom, right and bottom exclusive).
- photo_page.ppm.gz, photo_page.txt: a white page at 300 dpi with a
  35 x 45 mm photo with corners rounded by 1.7 mm, and the photo's
  rectangle in pixels (left top right bottom, right and bottom exclusive).

The images are gzip-compressed binary PGM/PPM files.
"""

import gzip
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "halvorex")


def write_pnm(path, image):
    if image.ndim == 2:
        head = b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0])
        data = image.tobytes()
    else:
        head = b"P6\n%d %d\n255\n" % (image.shape[1], image.shape[0])
        data = image[:, :, ::-1].tobytes()  # PPM holds red, green, blue
    with gzip.GzipFile(path, "wb", mtime=0) as f:
        f.write(head + data)


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = ocrb_render.icao_specimens()["td1"]
    page, boxes = ocrb_render.render_ir_page(lines, dpi=200, paper=140, ink=101)
    write_pnm(os.path.join(OUT, "ir_page_td1.pgm.gz"), page)
    with open(os.path.join(OUT, "ir_page_td1.txt"), "w", encoding="ascii") as f:
        for text in lines:
            f.write(text + "\n")
        for row in boxes:
            f.write(" ".join("%d %d %d %d" % b for b in row if b is not None) + "\n")
    top, side = ocrb_render.render_hologram_pair(dpi=150)
    write_pnm(os.path.join(OUT, "holo_top.ppm.gz"), top)
    write_pnm(os.path.join(OUT, "holo_side.ppm.gz"), side)
    write_pnm(os.path.join(OUT, "uv_dull.ppm.gz"), ocrb_render.render_uv_page(dpi=150))
    write_pnm(os.path.join(OUT, "uv_band.ppm.gz"),
              ocrb_render.render_uv_page(dpi=150, glow=[(0.0, 34.0, 85.6, 54.0)]))
    field, ink, boxes = ocrb_render.render_colour_field()
    write_pnm(os.path.join(OUT, "colour_field.ppm.gz"), field)
    write_pnm(os.path.join(OUT, "colour_field_ink.pgm.gz"), ink)
    with open(os.path.join(OUT, "colour_field.txt"), "w") as f:
        f.write(" ".join("%d %d %d %d" % b for b in boxes if b is not None) + "\n")
    photo, rect = ocrb_render.render_photo_page()
    write_pnm(os.path.join(OUT, "photo_page.ppm.gz"), photo)
    with open(os.path.join(OUT, "photo_page.txt"), "w") as f:
        f.write("%d %d %d %d\n" % rect)
    write_pnm(os.path.join(OUT, "uv_card.ppm.gz"), ocrb_render.render_uv_card())
    write_pnm(os.path.join(OUT, "uv_card_wrong.ppm.gz"), ocrb_render.render_uv_card(stripes=40))
    write_pnm(os.path.join(OUT, "uv_card_flat.ppm.gz"), ocrb_render.render_uv_card(with_profile=False))
    write_pnm(os.path.join(OUT, "uv_card_19750.ppm.gz"), ocrb_render.render_uv_card(resolution=19750))
    return 0


if __name__ == "__main__":
    sys.exit(main())
