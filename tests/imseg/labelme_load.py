#!/usr/bin/python3
"""Loads LabelMe documents with the LabelMe tool's own reader (LabelFile),
as the tool opens them: the image named by imagePath beside each file.

usage: labelme_load.py FILE...

Prints each file's image size and shape count; exit status 0 when every file
loads and holds at least one polygon with four points, 1 otherwise."""
import sys

from labelme.label_file import LabelFile


def main(paths):
    failed = 0
    for path in paths:
        try:
            label = LabelFile(path)
        except Exception as error:  # the reader raises its own error kinds
            print("%s: does not load: %s" % (path, error))
            failed += 1
            continue
        polygons = [s for s in label.shapes if s.get("shape_type") == "polygon" and len(s.get("points", [])) == 4]
        print("%s: image %s, %d shapes, %d polygons" % (path, label.imagePath, len(label.shapes), len(polygons)))
        if not polygons or not label.imageData:
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
