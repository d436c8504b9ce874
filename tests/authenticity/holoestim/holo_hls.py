"""Prints the 8-bit HLS planes of BGR colours as Python's colorsys sees them.

Arguments: b,g,r triples. For each: hue x 180 (0..179), lightness x 255 and
saturation x 255, each rounded, on one line.
"""
import colorsys
import sys

for arg in sys.argv[1:]:
    b, g, r = (int(v) for v in arg.split(","))
    h, l, s = colorsys.rgb_to_hls(r / 255.0, g / 255.0, b / 255.0)
    print(round(h * 180) % 180, round(l * 255), round(s * 255))
