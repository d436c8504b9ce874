#!/usr/bin/python3
"""Renders the field images of the text-line stage tests into tests/data/imseg/.

  ruled_field.png / clean_field.png: "SPECIMEN 1234" in DejaVu Sans
      (fonts-dejavu-core) 28 px, black on a light grey 64 x 320 field; the
      ruled one has a dark rule of 2 rows under the text across the field.
  arabic_line.png: an Arabic line in Noto Naskh Arabic (fonts-noto-core),
      colour, 48 x 360.
  thai_line.png: a Thai line in Noto Sans Thai (fonts-noto-core), colour,
      48 x 300.
  marked_LCID.png: a made-up name in the letters of one Latin language of
      Europe beyond A-Z (Polish, Czech, Latvian), DejaVu Sans
      28 px, black on light grey, 64 x 400; its text and language in
      lines.json.

Each text line's rectangle is written to lines.json. Run:
/usr/bin/python3 scripts/gen_imseg_line_fixtures.py
"""
import json
import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "imseg")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
NASKH = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf"
THAI = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf"
# Names made up for the fixtures, none of them a training name.
MARKED = {1045: "ŻÓŁKIEWSKA", 1029: "DVOŘÁKOVÁ", 1062: "BĒRZIŅŠ"}
RULE_ROW = 50


def render(size, text, font_path, font_size, mode, background, ink):
    image = Image.new(mode, size, background)
    draw = ImageDraw.Draw(image)
    font = ImageFont.truetype(font_path, font_size)
    box = draw.textbbox((0, 0), text, font=font)
    x = 12 - box[0]
    y = (size[1] - (box[3] - box[1])) // 2 - box[1] - 4
    draw.text((x, y), text, font=font, fill=ink)
    bbox = draw.textbbox((x, y), text, font=font)
    return image, draw, [bbox[0], bbox[1], bbox[2] - bbox[0], bbox[3] - bbox[1]]


def main():
    os.makedirs(OUT, exist_ok=True)
    lines = {}
    clean, _, rect = render((320, 64), "SPECIMEN 1234", DEJAVU, 28, "L", 230, 0)
    clean.save(os.path.join(OUT, "clean_field.png"))
    ruled, draw, _ = render((320, 64), "SPECIMEN 1234", DEJAVU, 28, "L", 230, 0)
    draw.rectangle([0, RULE_ROW, 319, RULE_ROW + 1], fill=70)
    ruled.save(os.path.join(OUT, "ruled_field.png"))
    lines["field"] = {"rect": rect, "ruleRow": RULE_ROW}
    arabic, _, rect = render((360, 48), "\u0628\u0637\u0627\u0642\u0629 \u0627\u0644\u0647\u0648\u064a\u0629", NASKH, 24,
                             "RGB", (225, 230, 235), (20, 20, 60))
    arabic.save(os.path.join(OUT, "arabic_line.png"))
    lines["arabic"] = {"rect": rect}
    thai, _, rect = render((300, 48), "\u0e1a\u0e31\u0e15\u0e23\u0e1b\u0e23\u0e30\u0e0a\u0e32\u0e0a\u0e19", THAI, 24,
                           "RGB", (235, 230, 225), (40, 20, 20))
    thai.save(os.path.join(OUT, "thai_line.png"))
    lines["thai"] = {"rect": rect}
    for lcid, text in MARKED.items():
        image, _, rect = render((400, 64), text, DEJAVU, 28, "L", 228, 10)
        image.save(os.path.join(OUT, f"marked_{lcid}.png"))
        lines[f"marked_{lcid}"] = {"rect": rect, "text": text, "lcid": lcid}
    with open(os.path.join(OUT, "lines.json"), "w") as f:
        json.dump(lines, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
