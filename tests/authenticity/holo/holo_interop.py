"""Checks the hologram module's data against independent libraries.

bson <package.bson> <out.bson>: decodes the module's package with the BSON
library (images must be binary data of subtype 0), prints what it found, and
writes a package of its own (one MLI area, metadata) for the module to read.

match <reference.png> <current.png> ...: prints, per pair, the portrait match
score: the larger absolute extreme of the normalised cross-correlation.
"""
import sys

import numpy as np


def check_bson(source, target):
    import bson
    from bson.binary import Binary
    import cv2

    with open(source, "rb") as f:
        data = f.read()
    # Generic binary data (subtype 0) decodes to plain bytes, any other
    # subtype to a Binary object.
    doc = bson.decode(data)
    sections = [k for k in ("oviFrames", "mliFrames", "holoFrames", "fullFrames", "croppedFrames") if k in doc]
    for key in sections:
        for name, value in doc[key].items():
            if type(value) is not bytes:
                raise SystemExit(f"{key}/{name} is no generic binary value")
            image = cv2.imdecode(np.frombuffer(value, np.uint8), cv2.IMREAD_UNCHANGED)
            if image is None:
                raise SystemExit(f"{key}/{name} is no image")
    print("docID", doc["metadata"].get("docID"), "sections", ",".join(sections))

    patch = np.zeros((12, 20, 3), np.uint8)
    patch[:, :10] = (10, 200, 30)
    ok, png = cv2.imencode(".png", patch)
    if not ok:
        raise SystemExit("png encoding failed")
    out = {
        "metadata": {"docID": 4242, "objectsType": {"14": 4}},
        "mliFrames": {"14_3": Binary(png.tobytes(), 0)},
    }
    with open(target, "wb") as f:
        f.write(bson.encode(out))


def match(paths):
    from skimage.feature import match_template
    from skimage.io import imread

    for reference, current in zip(paths[0::2], paths[1::2]):
        ref = imread(reference).astype(np.float64)
        cur = imread(current).astype(np.float64)
        score = match_template(cur, ref)
        print("%.6f" % max(abs(score.min()), abs(score.max())))


if __name__ == "__main__":
    if sys.argv[1] == "bson":
        check_bson(sys.argv[2], sys.argv[3])
    else:
        match(sys.argv[2:])
