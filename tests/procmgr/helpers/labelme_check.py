#!/usr/bin/env python3
"""Reads annotation files back with the json module and checks them against
the shape keys of a reference annotation in the public LabelMe layout.

usage: labelme_check.py REFERENCE FILE...

Each FILE holds either one annotation or an object whose members are
annotations (the statistics output). Exit status 0 when every annotation
passes, 1 otherwise (the findings are printed)."""
import json
import sys

REQUIRED_SHAPE_KEYS = ("label", "points", "shape_type")


def reference_keys(path):
    with open(path, encoding="utf-8") as f:
        reference = json.load(f)
    keys = set()
    for shape in reference["shapes"]:
        keys |= set(shape)
    missing = [k for k in REQUIRED_SHAPE_KEYS if k not in keys]
    if missing:
        raise SystemExit("reference lacks %s" % missing)
    return keys


def is_int(v):
    return isinstance(v, int) and not isinstance(v, bool)


def check_annotation(name, annotation, findings):
    shapes = annotation.get("shapes")
    if shapes is None:
        return 0
    if not isinstance(shapes, list):
        findings.append("%s: shapes is no list" % name)
        return 0
    if "imageHeight" in annotation:
        for key in ("imageHeight", "imageWidth"):
            if not is_int(annotation.get(key)):
                findings.append("%s: %s is no integer" % (name, key))
        if annotation.get("imagePath") != "WHITE.JPG":
            findings.append("%s: imagePath" % name)
        if annotation.get("imageData", 0) is not None:
            findings.append("%s: imageData is not null" % name)
    for i, shape in enumerate(shapes):
        where = "%s shape %d" % (name, i)
        for key in REQUIRED_SHAPE_KEYS:
            if key not in shape:
                findings.append("%s: no %s" % (where, key))
        if not isinstance(shape.get("label"), str) or not shape.get("label"):
            findings.append("%s: label" % where)
        if shape.get("shape_type") != "polygon":
            findings.append("%s: shape_type" % where)
        points = shape.get("points")
        if not isinstance(points, list) or len(points) != 4:
            findings.append("%s: not four points" % where)
            continue
        for p in points:
            if not (isinstance(p, list) and len(p) == 2 and all(is_int(v) for v in p)):
                findings.append("%s: point %r" % (where, p))
    return len(shapes)


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    reference_keys(argv[1])
    findings = []
    shapes = 0
    for path in argv[2:]:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
        if "shapes" in value:
            shapes += check_annotation(path, value, findings)
        else:
            for key, annotation in value.items():
                if isinstance(annotation, dict):
                    shapes += check_annotation("%s[%s]" % (path, key), annotation, findings)
    for finding in findings:
        print(finding)
    print("%d shapes read" % shapes)
    return 1 if findings or shapes == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
