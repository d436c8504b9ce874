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
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import train_face_detector as trainer  # noqa: E402

SIZE = 640


def main():
    archive = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 60
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else trainer.HELD_OUT_PAGE_SEED
    torch.set_num_threads(int(os.environ.get("TRAIN_THREADS", "4")))
    model = trainer.FaceNet(trainer.archive_net(archive))
    trainer.load_archive(model, archive)
    pages = trainer.generated_pages(count, seed)
    it = iter(pages)
    figures = trainer.evaluate(model, None, len(pages), SIZE, lambda _: next(it), frozen_norms=True)
    figures["pages"] = len(pages)
    figures["seed"] = seed
    print(json.dumps(figures, indent=1))


if __name__ == "__main__":
    main()
