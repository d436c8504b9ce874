#!/usr/bin/env bash
# Generates the bitmap file fixtures of the image-file tests with ImageMagick:
# one small picture in each header variant and depth the bitmap reader takes,
# each with ImageMagick's own decoding as raw top-down RGB bytes (<name>.rgb)
# for the tests to compare against. Run from the project root; the output is
# committed under tests/data/common/images/.
set -euo pipefail

CONVERT=/usr/bin/convert-im6.q16
[ -x "$CONVERT" ] || CONVERT=/usr/bin/convert
OUT=tests/data/common/images
mkdir -p "$OUT"
SRC=(-size 40x30 gradient:red-blue -fill yellow -draw "rectangle 5,5 14,12")

make() {  # name, options...
  local name=$1
  shift
  "$CONVERT" "$@" "$OUT/$name.bmp"
  "$CONVERT" "$OUT/$name.bmp" -depth 8 "rgb:$OUT/$name.rgb"
}

make bmp3_1bit -size 40x30 pattern:checkerboard -type bilevel -define bmp:format=bmp3
make bmp3_4bit "${SRC[@]}" -colors 16 -type palette -compress none -define bmp:format=bmp3
make bmp3_8bit "${SRC[@]}" -colors 200 -type palette -compress none -define bmp:format=bmp3
make bmp3_24bit "${SRC[@]}" -type truecolor -define bmp:format=bmp3
make bmp3_32bit "${SRC[@]}" -alpha set -type truecolormatte -define bmp3:alpha=true -define bmp:format=bmp3
make bmp5_8bit "${SRC[@]}" -colors 200 -type palette -compress none -define bmp:format=bmp4
make bmp5_24bit "${SRC[@]}" -type truecolor -define bmp:format=bmp4
make bmp5_32bit_bitfields "${SRC[@]}" -alpha set -type truecolormatte -define bmp:format=bmp4

# 16-bit files with colour masks after a 40-byte header, written here from the
# 24-bit picture; ImageMagick decodes them for the reference bytes.
for masks in 565 555; do
  python3 - "$OUT/bmp3_24bit.bmp" "$OUT/bmp3_rgb$masks.bmp" "$masks" <<'PY'
import struct, sys
src, dst, kind = sys.argv[1], sys.argv[2], sys.argv[3]
data = open(src, "rb").read()
off, = struct.unpack_from("<I", data, 10)
w, h = struct.unpack_from("<ii", data, 18)
stride24 = (24 * w + 31) // 32 * 4
stride16 = (16 * w + 31) // 32 * 4
rows = bytearray()
for y in range(h):
    row = bytearray()
    for x in range(w):
        b, g, r = data[off + y * stride24 + 3 * x: off + y * stride24 + 3 * x + 3]
        if kind == "565":
            px = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)
        else:
            px = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)
        row += struct.pack("<H", px)
    rows += row + bytes(stride16 - len(row))
masks = (0xF800, 0x07E0, 0x001F) if kind == "565" else (0x7C00, 0x03E0, 0x001F)
header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 16, 3, len(rows), 2835, 2835, 0, 0)
header += struct.pack("<III", *masks)
pix = 14 + len(header)
out = struct.pack("<2sIHHI", b"BM", pix + len(rows), 0, 0, pix) + header + rows
open(dst, "wb").write(out)
PY
  "$CONVERT" "$OUT/bmp3_rgb$masks.bmp" -depth 8 "rgb:$OUT/bmp3_rgb$masks.rgb"
done
# Run-length encoded rows are no raw rows: the reader refuses them.
"$CONVERT" "${SRC[@]}" -colors 200 -type palette -compress rle -define bmp:format=bmp3 "$OUT/bmp3_rle8.bmp"
