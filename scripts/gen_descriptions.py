#!/usr/bin/env python3
"""Document descriptions of the Utopia specimen layouts, for the description
archive "json.ra": one JSON file per document type in data/descriptions/.

The pages are the MRZ pages of gen_mrz_pages.py (the ICAO specimens) at
300 dpi. Each description carries its identity ("number", "isoCodes",
"dType", "dFormat"), its physical size and the bind templates ("bindRects")
cut from the render: grey PNG, Base64, "dpi" in pixels per metre,
rectangles in metres from the document's left and lower edges. The two
series of the TD3 data page differ only by their heading; the observations
page is named by the data page ("childDocuments") and names it back
("pairPage").

Usage: gen_descriptions.py [OUT_DIR]   (data/descriptions by default)
The same run gives the same bytes.
"""
import base64
import json
import os
import pathlib
import sys

import cv2
import numpy as np

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import gen_mrz_pages  # noqa: E402

DPI = 300
PPM = round(DPI / 0.0254)
SEED = 77
SIZE_MM = {"td1": (85.6, 54.0), "td2": (105.0, 74.0), "td3": (125.0, 88.0)}

# number, layout of the page, caption, dType, dFormat, heading, extra keys
TYPES = [
    (1001, "td3", "Passport (series A)", 11, 2, "UTOPIA PASSPORT", {"childDocuments": [1003]}),
    (1002, "td3", "Passport (series B)", 11, 2, "UTOPIA PASSPORT  B", {"childDocuments": [1003]}),
    (1003, None, "Passport observations page", 11, 2, "OBSERVATIONS", {"pairPage": [1001, 1002]}),
    (1004, "td1", "Identity Card", 12, 0, "UTOPIA IDENTITY CARD", {}),
    (1005, "td2", "Identity Card (TD2)", 12, 1, "UTOPIA IDENTITY CARD", {}),
    (1006, "mrva", "Visa (MRV-A)", 30, 2, "UTOPIA VISA", {}),
    (1007, "mrvb", "Visa (MRV-B)", 29, 1, "UTOPIA VISA", {}),
]


def page_of(layout, heading):
    lines = gen_mrz_pages.specimens()
    if layout is None:  # a page without MRZ: paper, guilloche and the heading
        size = SIZE_MM["td3"]
        page = np.full((round(size[1] / 25.4 * DPI), round(size[0] / 25.4 * DPI)), 236, np.uint8)
        gen_mrz_pages._guilloche(page, page.shape[0], np.random.default_rng(SEED))
        mrz = False
    else:
        page, _ = gen_mrz_pages.render_document(layout, lines[layout], DPI, SEED)
        mrz = True
    cv2.putText(page, heading, (60, 90), cv2.FONT_HERSHEY_SIMPLEX, 1.6, 30, 4, cv2.LINE_AA)
    return page, mrz


def bind_rect(page, x, y, w, h, layer):
    ok, png = cv2.imencode(".png", page[y:y + h, x:x + w])
    assert ok
    rows = page.shape[0]
    return {
        "layer": layer,
        "lightType": 6,
        "image": {"data": base64.b64encode(png.tobytes()).decode(), "dpi": PPM},
        "relRect": {"left": round(x / PPM, 6), "right": round((x + w) / PPM, 6),
                    "top": round((rows - y) / PPM, 6), "bottom": round((rows - y - h) / PPM, 6)},
    }


def description(number, layout, caption, dtype, dformat, heading, extra):
    page, mrz = page_of(layout, heading)
    size = SIZE_MM[gen_mrz_pages.DOC_SIZE[layout]] if layout else SIZE_MM["td3"]
    h, w = page.shape
    doc = {
        "number": number, "caption": caption, "country": "UTO", "isoCodes": ["UTO"],
        "dType": dtype, "dFormat": dformat, "dMRZ": mrz, "dYear": "2024",
        "docSizeMM": {"width": size[0], "height": size[1]},
        "dNecessaryLights": 6, "dOCRSTX": 20, "dOCRSTY": 20,
        "textRects": [],
        "bindRects": [
            bind_rect(page, 50, 40, min(420, w - 60), 70, 0),       # the heading
            bind_rect(page, w // 2, h // 3, 120, 60, 0),            # guilloche
            bind_rect(page, 50, 40, min(420, w - 60), 70, 3),       # heading, alone
        ],
    }
    doc.update(extra)
    return {"document": doc}


def main(argv):
    out = pathlib.Path(argv[1]) if len(argv) > 1 else HERE.parent / "data" / "descriptions"
    out.mkdir(parents=True, exist_ok=True)
    for t in TYPES:
        text = json.dumps(description(*t), indent=1, sort_keys=True) + "\n"
        (out / f"{t[0]}.json").write_text(text)


if __name__ == "__main__":
    main(sys.argv)
