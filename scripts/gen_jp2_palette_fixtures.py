#!/usr/bin/env python3
"""Writes the indexed-colour JPEG 2000 fixtures of the imaging codec tests.

Each file is a lossless codestream made by opj_compress (OpenJPEG's command-line
encoder) over a small index picture, wrapped by hand in the JP2 boxes that give
it a palette. Index of pixel (x, y), rows counted from the top:
(x + 2 * y) % 4, the same in every component. Run from the project root; the
output is committed under tests/data/imaging/.

- jp2_palette_rgb.jp2: one 8-bit component, a four-entry palette of three
  channels (PALETTE_RGB) mapped to three colour channels.
- jp2_palette_short.jp2: a crafted file whose codestream and header declare
  three components while its palette has a single channel (PALETTE_ONE), mapped
  from component 0; the decoded picture has one component.
"""
import os
import struct
import subprocess
import tempfile

WIDTH, HEIGHT = 16, 12
PALETTE_RGB = [(200, 30, 40), (20, 180, 60), (10, 40, 220), (250, 240, 5)]
PALETTE_ONE = [17, 99, 160, 233]
OUT = "tests/data/imaging"


def index(x, y):
    return (x + 2 * y) % 4


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def codestream(components, folder):
    pixels = bytes(index(x, y) for y in range(HEIGHT) for x in range(WIDTH) for _ in range(components))
    magic = b"P5" if components == 1 else b"P6"
    source = os.path.join(folder, "index.pgm" if components == 1 else "index.ppm")
    with open(source, "wb") as f:
        f.write(magic + b"\n%d %d\n255\n" % (WIDTH, HEIGHT) + pixels)
    target = os.path.join(folder, "index.j2k")
    subprocess.run(["opj_compress", "-i", source, "-o", target, "-n", "2"], check=True, capture_output=True)
    with open(target, "rb") as f:
        return f.read()


def jp2(components, palette_rows, channels, stream):
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", HEIGHT, WIDTH, components, 7, 7, 0, 0))
    colr = box(b"colr", struct.pack(">BBBI", 1, 0, 0, 16 if channels == 3 else 17))
    entries = b"".join(bytes(row) for row in palette_rows)
    pclr = box(b"pclr", struct.pack(">HB", len(palette_rows), channels) + bytes([7] * channels) + entries)
    cmap = box(b"cmap", b"".join(struct.pack(">HBB", 0, 1, column) for column in range(channels)))
    signature = box(b"jP  ", b"\r\n\x87\n")
    ftyp = box(b"ftyp", b"jp2 " + struct.pack(">I", 0) + b"jp2 ")
    return signature + ftyp + box(b"jp2h", ihdr + colr + pclr + cmap) + box(b"jp2c", stream)


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        rgb = jp2(1, PALETTE_RGB, 3, codestream(1, folder))
        short = jp2(3, [(v,) for v in PALETTE_ONE], 1, codestream(3, folder))
    with open(os.path.join(OUT, "jp2_palette_rgb.jp2"), "wb") as f:
        f.write(rgb)
    with open(os.path.join(OUT, "jp2_palette_short.jp2"), "wb") as f:
        f.write(short)


if __name__ == "__main__":
    main()
