#!/usr/bin/env python3
"""The recognition database's manifest of the Utopia specimen types, for
tools/recpass-pack: per type its codes, format, MRZ filter mask and template
rectangles cut from the same renders as the descriptions
(gen_descriptions.py) at 300 dpi.

Rectangles are in template pixels of the stored rows (raw images keep their
rows bottom-up); each template file is the picture of its region. Every MRZ page has
two geometric rectangles (heading, guilloche) and one on its MRZ; the two
series of the TD3 data page also get a conflict rectangle each, over the
place of the series letter, telling them apart.

Usage: gen_recpass_manifest.py [OUT_DIR]   (data/recpass by default)
The manifest's entries of other types (make_specimen_descriptions.py) are kept.
The same run gives the same bytes.
"""
import json
import pathlib
import sys

import cv2

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gen_descriptions  # noqa: E402
import gen_mrz_pages  # noqa: E402

PPM = gen_descriptions.PPM
CODES = {"td3": "P", "td1": "I", "td2": "I", "mrva": "V", "mrvb": "V"}
# Each side about 38 template pixels (3.2 mm): a page cut by the document
# location may lie a few millimetres off the document's edges.
MARGIN = [8, 8]


def cut(page, name, out, x, y, w, h):
    """The rectangle (x, y, w, h) of the upright page: the template file is
    the picture of the region (decoding it gives the stored rows), the
    coordinates are those of the stored rows."""
    rows = page.shape[0]
    y_stored = rows - y - h
    ok, png = cv2.imencode(".png", page[y:y + h, x:x + w])
    assert ok
    (out / name).write_bytes(png.tobytes())
    return {"x1": x, "y1": y_stored, "x2": x + w, "y2": y_stored + h, "light": 6, "imageKind": 1,
            "template": name, "templateResolution": PPM}


def entry(number, layout, caption, dtype, dformat, heading, extra, out):
    page, mrz = gen_descriptions.page_of(layout, heading)
    h, w = page.shape
    size = gen_descriptions.SIZE_MM[gen_mrz_pages.DOC_SIZE[layout]] if layout else gen_descriptions.SIZE_MM["td3"]
    # The templates keep to what every document of the type prints alike
    # (gen_descriptions.heading_rect, guilloche_rect): no part of the photo box, the
    # printed values beside the captions or the codes of a personalised page.
    rects = [
        dict(cut(page, f"{number}-heading.png", out, *gen_descriptions.heading_rect(w, h, heading, 300)), role=2, required=1,
             threshold=75),
        # The fine guilloche lines survive compression poorly: placed, not scored.
        dict(cut(page, f"{number}-guilloche.png", out, *gen_descriptions.guilloche_rect(w, h)), role=2, required=1,
             unscored=1, threshold=50),
    ]
    if layout is not None:
        _, polygon = gen_mrz_pages.render_document(layout, gen_mrz_pages.specimens()[layout], gen_descriptions.DPI,
                                                   gen_descriptions.SEED)
        left, top = polygon[0]
        rects.append(dict(cut(page, f"{number}-mrz.png", out, left, top, 220, 40), role=2, required=1,
                          threshold=60))
    if number in (1001, 1002):
        (prefix, _), _ = cv2.getTextSize("UTOPIA PASSPORT  ", cv2.FONT_HERSHEY_SIMPLEX, 1.6, 4)
        # Its own letter scores about 0.65 on a camera frame, the other
        # series' letter at most 0.4 within the margin.
        rects.append(dict(cut(page, f"{number}-series.png", out, 60 + prefix - 8, 40, 56, 70), role=0, required=1,
                          threshold=60, conflicts=[2003 - number]))
    # "!!!" and "!!": the type may also be recognised without a country or a
    # document code (a page without MRZ).
    doc = {"id": number, "main": layout is not None, "countries": ["UTO", "!!!"], "countryOriginal": ["UTO"],
           "codes": [CODES[layout], "!!"] if layout else ["!!"], "format": dformat,
           "rects": {"resolution": PPM, "shift": [0, 0], "margin": MARGIN, "sizeMM": list(size),
                     "rectangles": rects}}
    if layout is not None:
        doc["mrzMask"] = f"MRZ:0:{CODES[layout]}<"
    return doc


def main(argv):
    out = pathlib.Path(argv[1]) if len(argv) > 1 else HERE.parent / "data" / "recpass"
    out.mkdir(parents=True, exist_ok=True)
    documents = [entry(*t, out) for t in gen_descriptions.TYPES]
    # The entries other scripts add (make_specimen_descriptions.py: the
    # photographed specimen types) stay as they are.
    path = out / "manifest.json"
    own = {d["id"] for d in documents}
    if path.exists():
        documents += [d for d in json.loads(path.read_text())["documents"] if d["id"] not in own]
    documents.sort(key=lambda d: d["id"])
    (out / "manifest.json").write_text(json.dumps({"documents": documents}, indent=1, sort_keys=True) + "\n")


if __name__ == "__main__":
    main(sys.argv)
