#!/usr/bin/python3
"""The ICAO Doc 9303 specimen documents as host page images: the Part 4 TD3
passport data page, the Part 5 TD1 card and the Part 6 TD2 card, printed in
OCR-B by the project's renderer at 300 dots per inch, each saved as a grey
PNG and a grey JPEG (quality 92) carrying their resolution, with NAME.json
holding the MRZ lines and the fields the standard reads from them.

Usage: gen_specimen_pages.py OUT_DIR
"""
import json
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_mrz_pages  # noqa: E402

DPI = 300
PAGES = (("td3", "td3-passport", "ICAO Doc 9303 Part 4"),
         ("td1", "td1-card", "ICAO Doc 9303 Part 5"),
         ("td2", "td2-card", "ICAO Doc 9303 Part 6"))
SEED = 9303


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    lines = gen_mrz_pages.specimens()
    for layout, name, source in PAGES:
        mrz = lines[layout]
        gen_mrz_pages.verify(layout, mrz)
        page, polygon = gen_mrz_pages.render_document(layout, mrz, DPI, SEED)
        image = Image.fromarray(page).convert("L")
        image.save(os.path.join(out, name + ".png"), dpi=(DPI, DPI), optimize=True)
        image.save(os.path.join(out, name + ".jpg"), quality=92, dpi=(DPI, DPI))
        truth = {"layout": layout, "source": source, "dpi": DPI, "lines": mrz,
                 "fields": gen_mrz_pages.parse(layout, mrz),
                 "mrz_polygon": [[int(x), int(y)] for x, y in polygon]}
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(truth, f, indent=1, sort_keys=True)
            f.write("\n")


if __name__ == "__main__":
    main()
