#!/usr/bin/python3
"""Renders the field images of the line-analysis tests into tests/data/imseg/.

  analysis_one_line.png: "SPECIMEN 1234 ABCDEF 5678" in DejaVu Sans
      (fonts-dejavu-core) 33 px, black on a light grey 80 x 640 field.
  analysis_two_lines.png: "ANNA MARIA 1234" over "HOFFMANN 98765", same face
      and size, 140 x 480.

Only capitals and digits are drawn, so each line's ink runs from the base
line to the cap height. The ink box of every line (top-down rows, measured on
the rendering) goes to analysis_lines.json. Run:
/usr/bin/python3 scripts/gen_imseg_analysis_fixtures.py
"""
import json
import os

from PIL import Image, ImageDraw, ImageFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
OUT = os.path.join(ROOT, "tests", "data", "imseg")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
BACKGROUND = 235
SIZE = 33


def ink_box(size, text, origin, font):
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).text(origin, text, font=font, fill=255)
    left, top, right, bottom = mask.getbbox()
    return {"left": left, "top": top, "right": right - 1, "bottom": bottom - 1}


def render(name, size, lines):
    font = ImageFont.truetype(DEJAVU, SIZE)
    image = Image.new("L", size, BACKGROUND)
    draw = ImageDraw.Draw(image)
    boxes = []
    for text, origin in lines:
        draw.text(origin, text, font=font, fill=20)
        boxes.append(ink_box(size, text, origin, font))
    image.save(os.path.join(OUT, name))
    return boxes


def main():
    os.makedirs(OUT, exist_ok=True)
    boxes = {
        "analysis_one_line.png": render("analysis_one_line.png", (640, 80), [("SPECIMEN 1234 ABCDEF 5678", (16, 22))]),
        "analysis_two_lines.png": render(
            "analysis_two_lines.png", (480, 140), [("ANNA MARIA 1234", (16, 14)), ("HOFFMANN 98765", (16, 78))]
        ),
    }
    with open(os.path.join(OUT, "analysis_lines.json"), "w") as out:
        json.dump(boxes, out, indent=1, sort_keys=True)
        out.write("\n")


if __name__ == "__main__":
    main()
