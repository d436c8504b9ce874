#!/usr/bin/env python3
"""The generated acceptance pages of document type recognition: each Utopia
specimen type rendered as gen_descriptions.py renders it (300 dpi, grey),
written as JPEG with a JSON of its truth (type, MRZ state and code).

Usage: gen_recpass_pages.py [OUT_DIR]   (tests/data/doctype/pages by default)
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


def main(argv):
    out = pathlib.Path(argv[1]) if len(argv) > 1 else HERE.parent / "tests" / "data" / "doctype" / "pages"
    out.mkdir(parents=True, exist_ok=True)
    truth = []
    lines = gen_mrz_pages.specimens()
    for number, layout, caption, _dtype, dformat, heading, _extra in gen_descriptions.TYPES:
        page, _ = gen_descriptions.page_of(layout, heading)
        ok, jpg = cv2.imencode(".jpg", page, [cv2.IMWRITE_JPEG_QUALITY, 70])
        assert ok
        (out / f"{number}.jpg").write_bytes(jpg.tobytes())
        fields = gen_mrz_pages.parse(layout, lines[layout]) if layout else {}
        truth.append({"id": number, "file": f"{number}.jpg", "caption": caption, "format": dformat,
                      "state": fields.get("issuing_state", ""), "code": fields.get("document_code", ""),
                      "mrz": lines[layout] if layout else []})
    (out / "truth.json").write_text(json.dumps(truth, indent=1) + "\n")


if __name__ == "__main__":
    main(sys.argv)
