"""The face detector's training script: its second stage starts from the
shipped archive, so the weights read back from the archive's 640 network
must give that network's outputs (OpenCV's run of the archive is the
reference), and the zero margin it draws on training crops must leave every
face whole."""

import os
import sys
import unittest
import zipfile

import cv2
import numpy as np
import torch

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts", "face"))
import train_face_detector as trainer  # noqa: E402

ARCHIVE = os.path.join(ROOT, "data", "DNNFD.dat")


class ArchiveWeights(unittest.TestCase):
    def test_read_back_weights_give_the_archives_outputs(self):
        torch.set_num_threads(1)
        model = trainer.FaceNet()
        record = trainer.load_archive(model, ARCHIVE)
        self.assertIn("seed", record)
        model.eval()
        rng = np.random.default_rng(77)
        image, boxes, _ = trainer.face_drawing.sample(rng, 640)
        x = ((image.astype(np.float32) - trainer.MEANS).transpose(2, 0, 1))[None].copy()
        with zipfile.ZipFile(ARCHIVE) as z:
            net = cv2.dnn.readNetFromONNX(np.frombuffer(z.read("FaceDetection/faceDetection.onnx"), np.uint8))
        net.setInput(x)
        reference = net.forward(["loc", "conf", "landms"])
        with torch.no_grad():
            ours = trainer.Export(model).eval()(torch.from_numpy(x))
        for name, a, b in zip(("loc", "conf", "landms"), reference, ours):
            self.assertLess(float(np.abs(a.reshape(-1) - b.numpy().reshape(-1)).max()), 1e-3, name)

    def test_an_archive_of_another_network_is_refused(self):
        model = trainer.FaceNet()
        model.s8 = model.s8[:4]
        with self.assertRaises(ValueError):
            trainer.load_archive(model, ARCHIVE)


class Margins(unittest.TestCase):
    def test_the_zero_margin_leaves_every_face_whole(self):
        rng = np.random.default_rng(5)
        stage = trainer.STAGES["page"]
        margins = 0
        for _ in range(40):
            image, boxes, _ = trainer.face_drawing.sample(rng, 256, max_face=230)
            cut = trainer.with_margin(rng, image, boxes)
            zero = np.all(cut == 0, axis=2) & ~np.all(image == 0, axis=2)
            if zero.any():
                margins += 1
            for b in boxes:
                x1, y1 = max(0, int(np.floor(b[0]))), max(0, int(np.floor(b[1])))
                x2, y2 = min(256, int(np.ceil(b[2]))), min(256, int(np.ceil(b[3])))
                self.assertFalse(zero[y1:y2, x1:x2].any(), "a margin cuts into a face")
        # Some crops did get a margin.
        self.assertGreater(margins, 5)
        self.assertGreater(stage["margin_share"], 0)


if __name__ == "__main__":
    unittest.main()
