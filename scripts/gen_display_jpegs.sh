#!/bin/sh
# Makes the JPEG pictures of the touch-display tests (tests/data/display/):
#   screen-app0-app1.jpg  320 x 210 baseline, JFIF APP0 (cjpeg) and an Exif
#                         APP1 (exiv2) before the frame header: accepted;
#   screen-progressive.jpg the same picture progressive (ImageMagick
#                         -interlace JPEG, SOF2): refused;
#   screen-320x240.jpg    a baseline picture of the wrong height: refused.
# Usage: scripts/gen_display_jpegs.sh [output folder]
set -eu
out=${1:-"$(dirname "$0")/../tests/data/display"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A page-like picture: a gradient with a dark band and a light box.
convert -size 320x210 gradient:'#F7FFE5-#B6C7FE' \
  -fill '#202040' -draw 'rectangle 0,150 319,175' \
  -fill white -draw 'rectangle 20,20 140,120' -depth 8 "ppm:$work/screen.ppm"
convert -size 320x240 gradient:'#B6C7FE-#F7FFE5' -depth 8 "ppm:$work/tall.ppm"

cjpeg -quality 85 -baseline -optimize "$work/screen.ppm" > "$out/screen-app0-app1.jpg"
exiv2 -q -M"set Exif.Image.ImageDescription Tavrin display test page" \
  -M"set Exif.Image.Software gen_display_jpegs" "$out/screen-app0-app1.jpg"
convert "$work/screen.ppm" -quality 85 -interlace JPEG "$out/screen-progressive.jpg"
cjpeg -quality 85 -baseline "$work/tall.ppm" > "$out/screen-320x240.jpg"
