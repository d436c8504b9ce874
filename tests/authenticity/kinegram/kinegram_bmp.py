"""Compares a BMP file with a PNG file, both read by Pillow.

Arguments: <file.bmp> <file.png>. Prints "same <mode> <width>x<height>" when
both hold the same pixels in RGB, else "differ" with the reason.
"""
import sys

from PIL import Image

bmp = Image.open(sys.argv[1])
png = Image.open(sys.argv[2])
if bmp.format != "BMP":
    print("differ: not a BMP file but", bmp.format)
elif bmp.size != png.size:
    print("differ: sizes", bmp.size, png.size)
elif list(bmp.convert("RGB").getdata()) != list(png.convert("RGB").getdata()):
    print("differ: pixels")
else:
    print("same", bmp.mode, "%dx%d" % bmp.size)
