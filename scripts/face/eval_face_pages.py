#!/usr/bin/python3
"""Held-out figures of a face detector archive on generated document pages
(scripts/gen_mrz_pages.py --faces: every layout, cropped pages and A4 or A5
sheets at any turn, the degradations of the generator), each page fitted
into the 640 network's square the way the detector does it (longer side to
640, top-left, zeros below and right). The figures are those of the training
record: recall of faces from 40 px at the network's input (IoU 0.5, score
0.68), landmark error over face width, false detections per page.

Run: /usr/bin/python3 scripts/face/eval_face_pages.py ARCHIVE [COUNT] [SEED]
"""
import json
import os
import subprocess
import sys
import tempfile

import cv2
import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_face_detector as trainer  # noqa: E402

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gen_mrz_pages.py")
SIZE = 640


def fitted_pages(folder):
    """(image, boxes, landmarks) of each generated page, fitted to SIZE."""
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".json")):
        with open(os.path.join(folder, name)) as f:
            truth = json.load(f)
        page = cv2.imread(os.path.join(folder, name[:-5] + ".bmp"), cv2.IMREAD_COLOR)
        if page is None:
            continue
        scale = min(1.0, SIZE / max(page.shape[:2]))
        small = cv2.resize(page, None, fx=scale, fy=scale, interpolation=cv2.INTER_LINEAR) if scale < 1 else page
        square = np.zeros((SIZE, SIZE, 3), np.uint8)
        square[:small.shape[0], :small.shape[1]] = small[:SIZE, :SIZE]
        boxes = [[v * scale for v in face["box"]] for face in truth.get("faces", [])]
        marks = [[(p[0] * scale, p[1] * scale) for p in face["landmarks"]] for face in truth.get("faces", [])]
        yield square, boxes, marks


def main():
    archive = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 4242
    torch.set_num_threads(int(os.environ.get("TRAIN_THREADS", "4")))
    model = trainer.FaceNet()
    trainer.load_archive(model, archive)
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, GENERATOR, folder, "--count", str(count), "--seed", str(seed), "--faces"],
                       check=True, stdout=subprocess.DEVNULL)
        pages = list(fitted_pages(folder))
    it = iter(pages)
    figures = trainer.evaluate(model, None, len(pages), SIZE, lambda _: next(it), frozen_norms=True)
    figures["pages"] = len(pages)
    figures["seed"] = seed
    print(json.dumps(figures, indent=1))


if __name__ == "__main__":
    main()
