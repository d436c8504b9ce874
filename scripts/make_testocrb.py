#!/usr/bin/python3
"""Writes "TestOcrB.bin", the print-quality glyph templates of the MRZ reader:
for "<", "0"-"9" and "A"-"Z" the OCR-B glyph at 20 units per millimetre,
dilated (maximal glyph) and eroded (minimal glyph) by the stroke tolerance of
OCR-B size I.

    make_testocrb.py [output]   (default: src/quorzel/formats/TestOcrB.bin)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = argv[1] if len(argv) > 1 else os.path.join(root, "src", "quorzel", "formats", "TestOcrB.bin")
    templates = ocrb_render.write_quality_templates(out)
    for ch, big, small in templates:
        print("%s max %dx%d min %dx%d" % (ch, big.shape[1], big.shape[0], small.shape[1], small.shape[0]))
    print("wrote", out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
