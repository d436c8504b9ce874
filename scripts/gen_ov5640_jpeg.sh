#!/bin/sh
# Makes the JPEG frame the OV5640 frame tests read: a 64 x 48 grey ramp,
# written as PGM and encoded with cjpeg (libjpeg-turbo-progs).
set -e
out="${1:-tests/data/korvane/ov5640}"
mkdir -p "$out"
/usr/bin/python3 - "$out/ramp.pgm" <<'PY'
import sys
w, h = 64, 48
with open(sys.argv[1], "wb") as f:
    f.write(b"P5\n%d %d\n255\n" % (w, h))
    f.write(bytes((x * 4 + y) % 256 for y in range(h) for x in range(w)))
PY
cjpeg -quality 85 -grayscale "$out/ramp.pgm" > "$out/ramp.jpg"
rm "$out/ramp.pgm"
