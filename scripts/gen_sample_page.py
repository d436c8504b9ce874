#!/usr/bin/python3
"""Draws the sample page used by scripts/run-sample.sh: a passport data page
(ID-3 size, 125 x 88 mm) of the fictitious state Utopia at 300 dots per inch,
with the specimen machine-readable zone of ICAO Doc 9303 Part 4 printed in
OCR-B. Writes a 24-bit Windows bitmap.

Usage: gen_sample_page.py [OUTPUT.bmp]   (default samples/page.bmp)
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

DPI = 300
WIDTH_MM, HEIGHT_MM = 125.0, 88.0
OCRB = "/usr/share/fonts/opentype/ocr-b/OCRB.otf"
SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

# The specimen MRZ of ICAO Doc 9303 Part 4 (TD3).
MRZ = ["P<UTOERIKSSON<<ANNA<MARIA<<<<<<<<<<<<<<<<<<<",
       "L898902C36UTO7408122F1204159ZE184226B<<<<<10"]


def mm(value):
    return int(round(value * DPI / 25.4))


def font(path, size_mm):
    return ImageFont.truetype(path, mm(size_mm))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "samples", "page.bmp")
    page = Image.new("RGB", (mm(WIDTH_MM), mm(HEIGHT_MM)), (244, 241, 232))
    draw = ImageDraw.Draw(page)
    title = font(SANS_BOLD, 3.0)
    label = font(SANS, 1.8)
    value = font(SANS_BOLD, 2.6)
    draw.text((mm(6), mm(4)), "PASSPORT  UTOPIA", font=title, fill=(40, 40, 90))
    # Photo area.
    draw.rectangle([mm(6), mm(12), mm(38), mm(52)], fill=(205, 205, 210), outline=(90, 90, 90), width=3)
    fields = [("Type / Code / Passport No.", "P  UTO  L898902C3"), ("Surname", "ERIKSSON"),
              ("Given names", "ANNA MARIA"), ("Nationality", "UTOPIAN"),
              ("Date of birth", "12 AUG 1974"), ("Sex", "F"), ("Date of expiry", "15 APR 2012")]
    y = 12.0
    for caption, text in fields:
        draw.text((mm(44), mm(y)), caption, font=label, fill=(70, 70, 70))
        draw.text((mm(44), mm(y + 2.2)), text, font=value, fill=(10, 10, 10))
        y += 5.6
    # The machine-readable zone: OCR-B at 10 characters per inch, lines 4.2 mm apart.
    ocrb = font(OCRB, 3.6)
    for i, line in enumerate(MRZ):
        draw.text((mm(6), mm(HEIGHT_MM - 15.5 + i * 4.2)), line, font=ocrb, fill=(0, 0, 0))
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    page.save(out, format="BMP", dpi=(DPI, DPI))


if __name__ == "__main__":
    main()
