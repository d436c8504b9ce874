#!/usr/bin/python3
"""Reports document location's intersection over union on labelled images.

Every image under the given folders that has a label file beside it (the
same name with ".json") is located by command 511; the images of one folder,
in name order, form a clip that is run through the frame series (523). A
label holds the document's quadrangle as "quad": [[x, y] x 4] (image pixels,
top row first), or, as the scene generator writes it, "documents":
[{"corners": [[x, y] x 4]}, ...] (every document counts).

    docloc_iou.py --tool build/bin/docloc-iou [--network] [--frames 3]
                  [--ppm 0] [--min-iou 0.8] FOLDER...

With --min-iou the exit code is 1 when the mean IoU of 511 is below it.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

IMAGE_SUFFIXES = (".jpg", ".jpeg", ".png", ".tif", ".tiff", ".bmp")


def as_quad(points):
    if not isinstance(points, list) or len(points) != 4:
        return None
    try:
        return [[float(p[0]), float(p[1])] for p in points]
    except (TypeError, ValueError, IndexError, KeyError):
        return None


def read_quads(label_path):
    """The labelled quadrangles of a label file; None when it has none."""
    try:
        with open(label_path, encoding="utf-8") as f:
            label = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(label, dict):
        return None
    if "quad" in label:
        quads = [as_quad(label["quad"])]
    else:
        quads = [as_quad(d.get("corners")) for d in label.get("documents") or [] if isinstance(d, dict)]
    if not quads or any(q is None for q in quads):
        return None
    return quads


def gather(folders, base):
    clips = []
    for root_folder in folders:
        for folder, _dirs, files in sorted(os.walk(root_folder)):
            frames = []
            for name in sorted(files):
                stem, suffix = os.path.splitext(name)
                if suffix.lower() not in IMAGE_SUFFIXES:
                    continue
                label = os.path.join(folder, stem + ".json")
                if not os.path.isfile(label):
                    continue
                quads = read_quads(label)
                if quads is None:
                    continue
                image = os.path.relpath(os.path.abspath(os.path.join(folder, name)), base)
                frames.append({"image": image, "quads": quads})
            if frames:
                clips.append({"name": os.path.relpath(folder, root_folder), "frames": frames})
    return clips


def main(argv=None):
    ap = argparse.ArgumentParser(description="Document location IoU on labelled images.")
    ap.add_argument("--tool", required=True, help="the docloc-iou program")
    ap.add_argument("--network", action="store_true", help="locate with the pages detector network")
    ap.add_argument("--frames", type=int, default=3, help="frames a series needs (processImageCountMax)")
    ap.add_argument("--ppm", type=int, default=0, help="image resolution in pixels per metre (0: unknown)")
    ap.add_argument("--min-iou", type=float, help="fail when the mean IoU of 511 is below this")
    ap.add_argument("folders", nargs="+")
    args = ap.parse_args(argv)
    with tempfile.TemporaryDirectory(prefix="docloc_iou_") as work:
        base = os.path.abspath(os.sep)
        clips = gather(args.folders, base)
        if not clips:
            print("no labelled images found", file=sys.stderr)
            return 1
        list_path = os.path.join(work, "list.json")
        for clip in clips:
            for frame in clip["frames"]:
                frame["image"] = os.path.join(base, frame["image"])
        with open(list_path, "w", encoding="utf-8") as f:
            json.dump({"clips": clips}, f)
        command = [args.tool, "--frames", str(args.frames), "--ppm", str(args.ppm), list_path]
        if args.network:
            command.insert(1, "--network")
        run = subprocess.run(command, capture_output=True, text=True, check=False)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    if run.returncode != 0:
        return run.returncode
    found = re.search(r"^summary 511 images (\d+) mean IoU ([0-9.]+)", run.stdout, re.M)
    if not found:
        print("no summary from the tool", file=sys.stderr)
        return 1
    if args.min_iou is not None and float(found.group(2)) < args.min_iou:
        print(f"mean IoU {found.group(2)} below {args.min_iou}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
