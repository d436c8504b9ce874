#!/usr/bin/python3
"""Renders a document page with an MRZ (the ICAO 9303 specimens or given
lines) as an 8-bit PGM/PNG image, and the symbol boxes as JSON:

    render_mrz_page.py --specimen td3 --dpi 300 -o page.pgm --boxes page.json
    render_mrz_page.py --doc td1 --line L1 --line L2 --line L3 -o page.pgm
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ocrb_render  # noqa: E402


def main(argv=None):
    ap = argparse.ArgumentParser(description="Render a document page with an MRZ.")
    ap.add_argument("--specimen", choices=["td1", "td2", "td3"])
    ap.add_argument("--doc", choices=["td1", "td2", "td3"], help="page size (default: the specimen's)")
    ap.add_argument("--line", action="append", default=[], help="an MRZ line (repeatable)")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--boxes")
    ap.add_argument("--dpi", type=float, default=300.0)
    ap.add_argument("--blur", type=float, default=0.0)
    ap.add_argument("--noise", type=float, default=0.0)
    ap.add_argument("--seed", type=int, default=0)
    args = ap.parse_args(argv)
    lines = ocrb_render.icao_specimens()[args.specimen] if args.specimen else args.line
    if not lines:
        ap.error("give --specimen or --line")
    doc = args.doc or args.specimen or {3: "td1", 2: "td3"}.get(len(lines), "td3")
    style = ocrb_render.Style(blur=args.blur, noise=args.noise, seed=args.seed)
    image, boxes = ocrb_render.render_page(lines, args.dpi, "regular", style, doc)
    ocrb_render.save_image(image, args.output)
    if args.boxes:
        with open(args.boxes, "w", encoding="ascii") as f:
            json.dump({"lines": lines, "boxes": boxes}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
