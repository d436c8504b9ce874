#!/usr/bin/python3
"""Writes data/auth/photoProtection.dat: the six ornament templates of the
photo-protection check (keys 0-3 for the band over the photo, 4 and 5 for the
band outside it), synthetic guilloche strokes drawn here with a fixed seed.

The file is one zlib stream of records: the key as one digit, the length of
the PNG that follows as four characters (right-aligned), the PNG bytes.
Nothing here is a real document's ornament.
"""
import io
import math
import os
import random
import sys
import zlib

from PIL import Image, ImageDraw

WIDTH, HEIGHT = 40, 24


def template(key):
    rng = random.Random(100 + key)
    image = Image.new("L", (WIDTH, HEIGHT), 230)
    draw = ImageDraw.Draw(image)
    for i in range(5):
        f, phase, amp = rng.uniform(0.2, 0.5), rng.uniform(0.0, 6.0), rng.uniform(4.0, 10.0)
        points = [(x, int(12 + amp * math.sin(x * f + phase))) for x in range(WIDTH)]
        draw.line(points, fill=60 + 15 * i, width=2)
    return image


def record(key, image):
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=True)
    png = out.getvalue()
    if len(png) > 3000:
        raise SystemExit(f"template {key}: {len(png)} bytes, the records hold at most 3000")
    return f"{key}{len(png):4d}".encode("ascii") + png


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "data", "auth", "photoProtection.dat")
    data = b"".join(record(key, template(key)) for key in range(6))
    with open(target, "wb") as f:
        f.write(zlib.compress(data, 9))
    print(f"wrote {target}: 6 templates, {len(data)} bytes inflated")


if __name__ == "__main__":
    main()
