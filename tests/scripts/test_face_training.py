"""The face detector's training script: its second stage starts from the
shipped archive, so the weights read back from the archive's 640 network
must give that network's outputs (OpenCV's run of the archive is the
reference), and the zero margin it draws on training crops must leave every
face whole. The landmark stage learns the points only on the priors that
overlap their face well (and each face's best prior), with a loss that
still pulls on small errors. The document stage's crops of generated pages
never cut a face. Each backbone exports to the detector's outputs."""

import json
import os
import sys
import tempfile
import unittest
import zipfile

import cv2
import numpy as np
import onnx
import torch
import torch.nn.functional as F

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "scripts", "face"))
import train_face_detector as trainer  # noqa: E402

ARCHIVE = os.path.join(ROOT, "data", "DNNFD.dat")


class ArchiveWeights(unittest.TestCase):
    def test_read_back_weights_give_the_archives_outputs(self):
        torch.set_num_threads(1)
        model = trainer.FaceNet(trainer.archive_net(ARCHIVE))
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
        model = trainer.FaceNet(trainer.archive_net(ARCHIVE))
        model.s8 = model.s8[:4]
        with self.assertRaises(ValueError):
            trainer.load_archive(model, ARCHIVE)


class Backbones(unittest.TestCase):
    """Every backbone the trainer offers exports to a graph OpenCV imports
    (convolutions and the flat per-prior outputs only), with the outputs
    of the detector's contract, and an archive is read back only into the
    backbone it was trained as."""

    def test_every_backbone_exports_to_the_detectors_outputs(self):
        torch.set_num_threads(1)
        allowed = {"Conv", "Relu", "Sigmoid", "Transpose", "Flatten", "Concat"}
        size = 320
        n = len(trainer.priors(size))
        for name in trainer.NETS:
            with self.subTest(net=name):
                torch.manual_seed(3)
                model = trainer.FaceNet(name)
                data, difference = trainer.export(model, size)
                self.assertLess(difference, 1e-3)
                ops = {node.op_type for node in onnx.load_from_string(data).graph.node}
                self.assertLessEqual(ops, allowed)
                net = cv2.dnn.readNetFromONNX(np.frombuffer(data, np.uint8))
                net.setInput(np.zeros((1, 3, size, size), np.float32))
                outputs = net.forward(["loc", "conf", "landms"])
                self.assertEqual([o.reshape(-1).shape[0] for o in outputs], [4 * n, 2 * n, 10 * n])

    def test_each_backbone_is_read_back_from_its_exported_graph(self):
        # Batch norms with statistics of their own, so that the folding
        # into the convolutions (and, for the depthwise blocks, into each
        # channel's own filter) is what is read back.
        torch.set_num_threads(1)
        size = 160
        x = torch.from_numpy(np.random.default_rng(9).normal(0, 60, (1, 3, size, size)).astype(np.float32))
        for name in trainer.NETS:
            with self.subTest(net=name):
                torch.manual_seed(4)
                model = trainer.FaceNet(name)
                with torch.no_grad():
                    for m in model.modules():
                        if isinstance(m, torch.nn.BatchNorm2d):
                            m.running_mean.uniform_(-0.5, 0.5)
                            m.running_var.uniform_(0.5, 2.0)
                            m.weight.uniform_(0.5, 1.5)
                            m.bias.uniform_(-0.2, 0.2)
                data, _ = trainer.export(model, size)
                with tempfile.TemporaryDirectory() as folder:
                    path = os.path.join(folder, "net.dat")
                    with zipfile.ZipFile(path, "w") as z:
                        z.writestr("FaceDetection/faceDetection.onnx", data)
                        z.writestr("training.json", json.dumps({"net": name, "seed": 1}))
                    again = trainer.FaceNet(name)
                    trainer.load_archive(again, path)
                again.eval()
                with torch.no_grad():
                    for a, b in zip(trainer.Export(model).eval()(x), trainer.Export(again).eval()(x)):
                        self.assertLess(float((a - b).abs().max()), 1e-3)

    def test_the_depthwise_blocks_filter_each_channel_alone(self):
        model = trainer.FaceNet("mobile")
        convs = [m for m in model.modules() if isinstance(m, torch.nn.Conv2d)]
        depthwise = [c for c in convs if c.groups > 1]
        self.assertTrue(depthwise)
        for c in depthwise:
            self.assertEqual(c.groups, c.in_channels)
            self.assertEqual(c.out_channels, c.in_channels)
            self.assertEqual(c.kernel_size, (3, 3))
        # The stride-8 features come out at 1/8 of the input, the others at
        # 1/16 and 1/32, whatever the blocks.
        with torch.no_grad():
            f8 = model.s8(torch.zeros(1, 3, 64, 64))
            f16 = model.s16(f8)
            f32 = model.s32(f16)
        self.assertEqual([f.shape[-1] for f in (f8, f16, f32)], [8, 4, 2])

    def test_the_archive_is_read_back_only_into_its_own_backbone(self):
        own = trainer.archive_net(ARCHIVE)
        self.assertIn(own, trainer.NETS)
        for name in trainer.NETS:
            if name == own:
                continue
            with self.subTest(net=name), self.assertRaises(ValueError):
                trainer.load_archive(trainer.FaceNet(name), ARCHIVE)


class Distillation(unittest.TestCase):
    """The teacher's pull: nothing when the outputs are the teacher's, its
    class probabilities learnt on every prior, its regressions only on the
    priors it takes for a face."""

    def setUp(self):
        gen = torch.Generator().manual_seed(6)
        n = 50
        self.loc = torch.randn(2, n, 4, generator=gen)
        self.lm = torch.randn(2, n, 10, generator=gen)
        self.logits = torch.randn(2, n, 2, generator=gen)
        self.probs = F.softmax(self.logits, -1)

    def test_the_teachers_own_outputs_cost_nothing(self):
        loss = trainer.distillation_loss((self.loc, self.logits, self.lm), (self.loc, self.probs, self.lm), 4.0, 0.05)
        self.assertLess(abs(float(loss)), 1e-5)

    def test_regressions_are_pulled_only_where_the_teacher_sees_a_face(self):
        loc = (self.loc + 0.3).requires_grad_(True)
        lm = (self.lm - 0.3).requires_grad_(True)
        logits = (self.logits * 0.5).requires_grad_(True)
        loss = trainer.distillation_loss((loc, logits, lm), (self.loc, self.probs, self.lm), 4.0, 0.05)
        loss.backward()
        face = self.probs[..., 1] >= 0.5
        self.assertTrue(bool(face.any()) and bool((~face).any()))
        for grad in (loc.grad, lm.grad):
            self.assertFalse(bool(grad[~face].any()))
            self.assertTrue(bool((grad[face] != 0).all()))
        # Every prior's class scores are pulled towards the teacher's.
        self.assertTrue(bool((logits.grad.abs().sum(-1) > 0).all()))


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


class DocumentPageCrops(unittest.TestCase):
    """Crops of a fitted page carry each face whole or not at all, with its
    box and points moved into the crop; a face larger than the crop gives
    the whole page scaled down."""

    @staticmethod
    def page(boxes):
        image = np.full((640, 640, 3), 200, np.uint8)
        for k, (x1, y1, x2, y2) in enumerate(boxes):
            image[y1:y2, x1:x2] = (10 * (k + 1), 0, 255)
        marks = [[((x1 + x2) / 2, (y1 + y2) / 2)] * 5 for x1, y1, x2, y2 in boxes]
        return image, [list(map(float, b)) for b in boxes], marks

    def check_whole(self, crop, boxes, marks, colours):
        size = crop.shape[0]
        covered = np.zeros(crop.shape[:2], bool)
        for b, m in zip(boxes, marks):
            x1, y1, x2, y2 = (int(round(v)) for v in b)
            self.assertTrue(0 <= x1 < x2 <= size and 0 <= y1 < y2 <= size, b)
            covered[y1:y2, x1:x2] = True
            self.assertAlmostEqual(m[0][0], (b[0] + b[2]) / 2, places=3)
            self.assertAlmostEqual(m[0][1], (b[1] + b[3]) / 2, places=3)
        face_pixels = np.isin(crop[:, :, 0], colours) & (crop[:, :, 2] == 255)
        self.assertFalse(bool((face_pixels & ~covered).any()), "a cut face in the crop")

    def test_faces_are_whole_or_absent(self):
        boxes = [[40, 60, 160, 200], [300, 320, 420, 470], [500, 20, 560, 90]]
        page = self.page(boxes)
        colours = [10 * (k + 1) for k in range(len(boxes))]
        rng = np.random.default_rng(3)
        seen = 0
        for size in (256, 320, 384):
            for _ in range(60):
                crop, b, m = trainer.page_crop(rng, page, size)
                self.assertEqual(crop.shape, (size, size, 3))
                self.check_whole(crop, b, m, colours)
                seen += len(b)
        # Half of the tries aim at a face: most crops hold one.
        self.assertGreater(seen, 120)

    def test_a_face_larger_than_the_crop_gives_the_page_scaled(self):
        page = self.page([[100, 100, 500, 520]])
        crop, b, m = trainer.page_crop(np.random.default_rng(4), page, 256)
        self.assertEqual(len(b), 1)
        np.testing.assert_allclose(b[0], [40, 40, 200, 208], atol=1e-6)
        self.assertEqual(crop.shape, (256, 256, 3))


class Stages(unittest.TestCase):
    def test_each_stage_draws_its_own_stream_and_none_trains_on_the_held_out_pages(self):
        seeds = [stage["seed"] for stage in trainer.STAGES.values()]
        self.assertEqual(len(seeds), len(set(seeds)))
        with_pages = {name: stage for name, stage in trainer.STAGES.items() if "document_share" in stage}
        self.assertIn("documents", with_pages)
        for name, stage in with_pages.items():
            with self.subTest(stage=name):
                self.assertNotEqual(stage["document_seed"], trainer.HELD_OUT_PAGE_SEED)
                self.assertTrue(0 < stage["document_share"] < 1)


class LandmarkTargets(unittest.TestCase):
    def setUp(self):
        self.pri = trainer.priors(256)
        # Two faces of the sizes of two prior levels and one of no prior's size.
        self.boxes = [[0.10, 0.12, 0.35, 0.40], [0.50, 0.45, 0.62, 0.60], [0.70, 0.05, 0.73, 0.09]]
        self.marks = [[[0.2 + 0.01 * k, 0.25] for k in range(5)] for _ in self.boxes]

    def test_the_landmark_mask_keeps_the_well_overlapping_priors_and_each_best_one(self):
        pb = torch.cat([self.pri[:, :2] - self.pri[:, 2:] / 2, self.pri[:, :2] + self.pri[:, 2:] / 2], 1)
        overlaps = trainer.iou(torch.tensor(self.boxes), pb)
        best = overlaps.argmax(1)
        for threshold in (0.35, 0.5, 0.7):
            with self.subTest(threshold=threshold):
                labels, _, _, mask = trainer.encode_targets(self.pri, self.boxes, self.marks, threshold)
                pos = labels > 0
                self.assertFalse(bool((mask & ~pos).any()), "a landmark target on a negative prior")
                for b in best:
                    self.assertTrue(bool(mask[b]), "a face without its best prior")
                others = torch.ones_like(mask)
                others[best] = False
                kept = overlaps.max(0).values
                self.assertTrue(bool((mask[others] == (kept[others] >= threshold)).all()))
        # At the positives' own threshold the mask is every positive: the
        # earlier stages learn as before.
        labels, _, _, mask = trainer.encode_targets(self.pri, self.boxes, self.marks)
        self.assertTrue(torch.equal(mask, labels > 0))

    def test_no_face_no_landmark_target(self):
        labels, _, _, mask = trainer.encode_targets(self.pri, [], [], 0.5)
        self.assertFalse(bool(labels.any()) or bool(mask.any()))

    def test_a_small_transition_keeps_pulling_on_small_errors(self):
        labels, locs, lms, mask = trainer.encode_targets(self.pri, self.boxes, self.marks, 0.5)
        n = self.pri.shape[0]
        conf = torch.zeros(1, n, 2)
        pulls = {}
        for beta in (1.0, 0.05):
            lm = (lms + 0.1).clone()[None].requires_grad_(True)
            loss = trainer.loss_of((locs[None], conf, lm), labels[None], locs[None], lms[None], mask[None], 1.0, beta)
            loss.backward()
            grad = lm.grad[0][mask]
            # Only the learnt priors are pulled.
            self.assertFalse(bool(lm.grad[0][~mask].any()))
            pulls[beta] = float(grad.abs().mean())
        # An error of a tenth of a unit: the near-L1 loss pulls with the full
        # unit, the smooth L1 of transition 1 with a tenth of it.
        nlm = int(mask.sum())
        self.assertAlmostEqual(pulls[0.05] * nlm, 1.0, places=4)
        self.assertAlmostEqual(pulls[1.0] * nlm, 0.1, places=4)


if __name__ == "__main__":
    unittest.main()
