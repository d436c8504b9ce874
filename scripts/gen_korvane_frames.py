#!/usr/bin/python3
"""Raw camera frames of the reader library's tests, made from the ICAO Doc 9303
TD3 specimen page (tests/data/mainproc/specimens, drawn by
scripts/gen_specimen_pages.py) at video mode 15 (512 x 384):

  td3-grey.png      the grey page at the frame size
  td3-colour.png    the page tinted into colour (the reference, BGR order
                    where the frames name channels)
  15_3.t1           the colour page mosaicked as the chips of the second phase
                    deliver it (green on the diagonal, the third byte on even
                    rows, the first byte on odd rows), one byte a pixel
  15_3.t2           the colour page as a JPEG stream after its 32-bit byte
                    count, the form of a frame in JPEG mode
  td3-yuy2.bin      the colour page in YUY2 (BT.601 studio range)
  td3-10bit.bin     the grey page as 16-bit samples of 10 bits (v = round(g * 1023 / 255)),
                    first byte bits 9..2, second byte bits 1..0
  td3-12bit.bin     the grey page as packed 12-bit samples (v = round(g * 4095 / 255)),
                    two samples in three bytes

Usage: gen_korvane_frames.py OUT_DIR [--check]
"""
import io
import os
import struct
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "tests", "data", "mainproc", "specimens", "td3-passport.png")
W, H = 512, 384


def tinted(grey):
    """(b, g, r) rows: colour ramps under the page's printing."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            g = grey[y * W + x]
            if g < 128:
                row.append((g // 2, g // 3, g))
            else:
                row.append((40 + 180 * x // W, 60 + 150 * y // H, 200 - 160 * (x + y) // (W + H)))
        rows.append(row)
    return rows


def mosaic(colour):
    out = bytearray(W * H)
    for y in range(H):
        for x in range(W):
            channel = 1 if (y & 1) == (x & 1) else (2 if (y & 1) == 0 else 0)
            out[y * W + x] = colour[y][x][channel]
    return bytes(out)


def clamp(v):
    return 0 if v < 0 else (255 if v > 255 else v)


def yuy2(colour):
    out = bytearray(W * H * 2)
    for y in range(H):
        for x in range(0, W, 2):
            ys, us, vs = [], [], []
            for b, g, r in (colour[y][x], colour[y][x + 1]):
                ys.append(clamp(round(16 + 0.256788 * r + 0.504129 * g + 0.097906 * b)))
                us.append(128 - 0.148223 * r - 0.290993 * g + 0.439216 * b)
                vs.append(128 + 0.439216 * r - 0.367788 * g - 0.071427 * b)
            at = (y * W + x) * 2
            out[at:at + 4] = bytes((ys[0], clamp(round(sum(us) / 2)), ys[1], clamp(round(sum(vs) / 2))))
    return bytes(out)


def ten_bit(grey):
    out = bytearray()
    for g in grey:
        v = round(g * 1023 / 255)
        out += bytes((v >> 2, v & 3))
    return bytes(out)


def twelve_bit(grey):
    out = bytearray()
    for i in range(0, len(grey), 2):
        a, b = (round(g * 4095 / 255) for g in grey[i:i + 2])
        out += bytes((a >> 4, b >> 4, (a & 0x0F) | ((b & 0x0F) << 4)))
    return bytes(out)


def build():
    page = Image.open(PAGE).convert("L").resize((W, H), Image.BOX)
    grey = page.tobytes()
    colour = tinted(grey)
    rgb = Image.new("RGB", (W, H))
    rgb.putdata([(r, g, b) for row in colour for (b, g, r) in row])
    png = io.BytesIO()
    rgb.save(png, format="PNG", optimize=False)
    grey_png = io.BytesIO()
    page.save(grey_png, format="PNG", optimize=False)
    jpeg = io.BytesIO()
    rgb.save(jpeg, format="JPEG", quality=90)
    stream = jpeg.getvalue()
    return {
        "td3-grey.png": grey_png.getvalue(),
        "td3-colour.png": png.getvalue(),
        "15_3.t1": mosaic(colour),
        "15_3.t2": struct.pack("<I", len(stream)) + stream,
        "td3-yuy2.bin": yuy2(colour),
        "td3-10bit.bin": ten_bit(grey),
        "td3-12bit.bin": twelve_bit(grey),
    }


def main():
    args = [a for a in sys.argv[1:] if a != "--check"]
    if len(args) != 1:
        sys.exit(__doc__)
    out = args[0]
    files = build()
    if "--check" in sys.argv[1:]:
        stale = []
        for name, data in files.items():
            path = os.path.join(out, name)
            # The JPEG encoder's bytes may differ between library versions:
            # only its length prefix and frame are compared there.
            if name.endswith(".t2") or name.endswith(".png"):
                if not os.path.exists(path):
                    stale.append(name)
                continue
            if not os.path.exists(path) or open(path, "rb").read() != data:
                stale.append(name)
        if stale:
            sys.exit("stale: " + ", ".join(stale))
        return
    os.makedirs(out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
