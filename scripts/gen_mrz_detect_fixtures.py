#!/usr/bin/python3
"""Renders the MRZ strips of the line-detection tests into
tests/data/quorzel/detect/ with the project's OCR-B renderer.

Each case NAME gives NAME.pgm.gz (gzip-compressed binary PGM, top row
first, dark ink on light paper) and NAME.txt: a header line
"FORMAT DPI SLANT LINES", then per MRZ line its text and one line of
"left top right bottom" boxes, one per character (right and bottom
exclusive, top row first). The strips are drawn without noise (it does not
compress); the tests add seeded grey noise themselves.
"""

import gzip
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402
from ocrb_render import Style  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "quorzel", "detect")

# name, format code of the detection, MRZ kind, text source, dpi, style, text lines above
CASES = [
    ("td1_specimen_251", 0, "td1", "specimen", 251, Style(slant=1.5, blur=0.5, seed=1),
     ["UTOPIA  IDENTITY CARD"]),
    ("td1_random_300", 0, "td1", 11, 300, Style(slant=-1.5, seed=2), []),
    ("td2_specimen_251", 1, "td2", "specimen", 251, Style(slant=-2.5, seed=3), ["Signature  of holder"]),
    ("td2_random_300", 1, "td2", 12, 300, Style(slant=2.5, blur=0.6, seed=4), []),
    ("td3_specimen_251", 2, "td3", "specimen", 251, Style(slant=-2.5, seed=5),
     ["PASSPORT  UTOPIA", "Date of issue 15 APR 2012"]),
    ("td3_random_300", 2, "td3", 13, 300, Style(slant=1.0, weight=0.4, seed=6), []),
    # Straight strips, which the reader does not turn.
    ("td1_straight_251", 0, "td1", 14, 251, Style(seed=7), []),
    ("td3_straight_300", 2, "td3", 15, 300, Style(seed=8), []),
]


def write_pgm(path, image):
    head = b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0])
    with gzip.GzipFile(path, "wb", mtime=0) as f:
        f.write(head + image.tobytes())


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, code, kind, source, dpi, style, above in CASES:
        lines = ocrb_render.icao_specimens()[kind] if source == "specimen" else ocrb_render.random_mrz(kind, source)
        image, boxes = ocrb_render.render_mrz(lines, dpi=dpi, style=style, above=above)
        write_pgm(os.path.join(OUT, name + ".pgm.gz"), image)
        with open(os.path.join(OUT, name + ".txt"), "w", encoding="ascii") as f:
            f.write("%d %d %.2f %d\n" % (code, dpi, style.slant, len(lines)))
            for text, row in zip(lines, boxes):
                f.write(text + "\n")
                f.write(" ".join("%d %d %d %d" % b for b in row) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
