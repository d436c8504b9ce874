#!/usr/bin/python3
"""Builds the two small stand-in networks of the NN module and zips each with
its "info.json": no trained networks exist here, so these graphs only give
designed outputs through the real loading and running code.

  auth/TextSegm.dat  (binarization/TextSegmentation.onnx): input "input"
      uint8 {1, 64, W, 3} (height-width-channels); output "output" float
      {1, 2, 64, W}: plane 0 is the mean grey level / 255, plane 1 is
      1 - plane 0 (dark pixels are text).
  auth/DNNFont.dat   (FontClassifier/ocrbClassifier.onnx): input "input"
      uint8 {1, 64, w, 3}; output "scores" float {1, 4, 1, 1}: the grey level
      of the image's whole area chooses the class (dark 0, light 3).
  ocr/TextLine.dat   (TextRecognizer/ctcBands.onnx): input "input" uint8
      {1, 1, 32, W} (channels-height-width); output "logits" float
      {1, 1, W/4, 5}: every band of 4 columns is one frame, and its mean
      grey level g chooses the class nearest to g / 255 among 0, 1/4, 2/4,
      3/4, 1 (classes "A", "B", "C", "<" and the blank at white). The
      description keys "inputNames"/"inputDims"/"outputNames"/"outputDims"
      and the alphabet go into its "info.json".

  docloc/DNN_docDetect_rows.dat and docloc/DNN_docDetect_seven.dat
      (FullDocument/detector.onnx): the pages detector's inputs "image" uint8
      {1, 3, 32, 48}, "scoreThreshold" and "minScore" float {1, 1, 1, 1};
      output "pages" float {1, K, 1, 1} whose values are fixed (a 1 x 1
      convolution with zero weights over the mean image and the two
      thresholds): three designed rows of ten (a page in order, one whose
      first edge is short, one in crossing order), or seven values.

  imseg/BankCardBoxes.dat and imseg/BankCardNone.dat (BankCard/detector.onnx):
      the payment-card text detector's input "image" uint8 {1, 32, 64, 3}
      (height-width-channels); outputs "boxes" float {1, 4N, 1, 1} (ymin,
      xmin, ymax, xmax as fractions of the input), "scores" {1, N, 1, 1} and
      "count" {1, 1, 1, 1}, fixed (1 x 1 convolutions with zero weights over
      the mean image): two boxes scoring 0.9 and 0.1 with count 2, or the
      same boxes with count 0.
  imseg/Cernet.dat (Cernet/detector.onnx): the word detector's inputs
      "image" uint8 {1, 32, 64, 3} and "scoreThreshold" float {1, 1, 1, 1};
      output "rows" float {1, 30, 1, 1}: five rows of six (x1, y1, x2, y2,
      score, class) in network-input pixels, fixed except the first score,
      which is 0.6 plus the score input.

  face/DNNFD*.dat (archives of the group layout: "info.json" at the top with
      a "FaceDetection" array of entries): the face detector at S 64, input
      "input" float {1, 3, 64, 64}, outputs "loc" {1, 336, 1, 1}, "conf"
      {1, 168, 1, 1} and "landms" {1, 840, 1, 1} for the 84 priors of
      "minSizes" [[16], [32], [64]], fixed (1 x 1 convolutions with zero
      weights over the mean image): an upright face on the prior of row 1,
      column 1 of the stride-16 level scoring 0.9, an overlapping one scoring
      0.8 and a weak one scoring 0.5. DNNFD.dat holds "faceDetection" and
      "faceDetectionMobile"; the other archives are broken on purpose (see
      face_archives).

  imseg/DNNOCR.dat: a package of the text recognition engine ("info.json" at
      the root: "version" 6, the lists "TextRecognizer" and "TextDetector").
      The recognisers read a float line {1, 1, 32, W} as normalised by the
      engine (paper above 0, ink below); output {1, 1, W/4, 3}: every band of
      4 columns is one frame whose mean level v chooses the nearest of the
      centres -1.1 ("A", black ink), -0.4 ("B", grey ink) and 0.2 (the blank,
      paper): the means of a column of the normaliser's line whose middle
      two thirds are drawn. Entries: "bands" (1033, 1049; charset with CR LF line ends),
      "bands_v2" (1049), "latin" (1033), "noCharset" (no "charsetPath"),
      "badCharset" (a lone carriage return line), "broken" (bytes OpenCV
      cannot import), "missing" (no model entry); the detector "cardBoxes"
      (10000, 10003) is the two-box payment-card detector above.

  auth/DNN_docLiveness.dat under liveness/<variant>/ (group "DocLiveness",
      one "info.json" describing each network under its name): the listed
      documents' network "DocumentLiveness", input "input" uint8
      {1, 16, 16, 3} (height-width-channels), output "live" float
      {1, 1, 1, 1}: the mean grey level / 255 ("grey") or always 0.5
      ("half"); the world network "DocLivenessWorld", inputs "image" uint8
      {1, 16, 16, 3} and "docId" int64 {1, 1, 1, 1} (cast, through a 1 x 1
      convolution of zero weights, added: the ID is taken and ignored), output "scores" float
      {1, 2, 1, 1}: live = g, not live = 1 - g ("grey"), both 0.5
      ("equal"), or one value g ("one"). Variants: grey (both networks),
      half (no world network), equal and one (the world network only).

  auth/DNNIPI.dat under ipi/<variant>/ (folder "ipi", network "ipi_model"):
      the IPI presence network's stand-in, input "input" uint8
      {1, 32, 32, 1} (height-width-channels), output "scores" float
      {1, 2, 1, 1}: absent = 1 - g, present = g for the mean grey level
      g / 255 ("grey"), both 0.5 ("equal"), absent 1 and present 0
      ("absent"), or the single value g ("one").

Run: /usr/bin/python3 scripts/gen_tiny_networks.py OUTPUT_FOLDER
"""
import json
import os
import sys
import zipfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def segmentation():
    w = np.full((2, 3, 1, 1), 1.0 / (3 * 255), dtype=np.float32)
    w[1] *= -1
    b = np.array([0.0, 1.0], dtype=np.float32)
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("Conv", ["nchw", "w", "b"], ["output"], kernel_shape=[1, 1]),
    ]
    graph = helper.make_graph(
        nodes, "TextSegmentation",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 64, 256, 3])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 2, 64, 256])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def classifier():
    # Mean grey level g in 0..1 (global average pool of the mean of the three
    # channels); class k scores -(g - k/3)^2 approximated linearly: the score
    # of class k is 2 g k/3 - (k/3)^2, highest for the class nearest to g.
    ks = np.arange(4, dtype=np.float32) / 3.0
    w = np.zeros((4, 3, 1, 1), dtype=np.float32)
    for k in range(4):
        w[k, :, 0, 0] = 2 * ks[k] / (3 * 255)
    b = -(ks ** 2)
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
        helper.make_node("Conv", ["g", "w", "b"], ["scores"], kernel_shape=[1, 1]),
    ]
    graph = helper.make_graph(
        nodes, "ocrbClassifier",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 64, 128, 3])],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, 4, 1, 1])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b.astype(np.float32), "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def pages_detector(values):
    k = len(values)
    w = np.zeros((k, 5, 1, 1), dtype=np.float32)
    b = np.array(values, dtype=np.float32)
    nodes = [
        helper.make_node("Cast", ["image"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("GlobalAveragePool", ["f"], ["g"]),
        helper.make_node("Concat", ["g", "scoreThreshold", "minScore"], ["c"], axis=1),
        helper.make_node("Conv", ["c", "w", "b"], ["pages"], kernel_shape=[1, 1]),
    ]
    graph = helper.make_graph(
        nodes, "detector",
        [helper.make_tensor_value_info("image", TensorProto.UINT8, [1, 3, 32, 48]),
         helper.make_tensor_value_info("scoreThreshold", TensorProto.FLOAT, [1, 1, 1, 1]),
         helper.make_tensor_value_info("minScore", TensorProto.FLOAT, [1, 1, 1, 1])],
        [helper.make_tensor_value_info("pages", TensorProto.FLOAT, [1, k, 1, 1])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 12)])


# Rows in network-input pixels (48 x 32): a page in order, one whose first
# edge is a short side, one whose corners come in crossing order.
PAGE_ROWS = [4, 4, 44, 4, 44, 28, 4, 28, 0.9, 0,
             4, 4, 4, 28, 44, 28, 44, 4, 0.8, 0,
             4, 4, 44, 4, 4, 28, 44, 28, 0.7, 0]

def ctc_bands(classes=5, scale=200.0):
    # Score of class k: scale (2 g c_k - c_k^2) with c_k = k / (classes - 1),
    # highest for the class centre nearest to g; convolutions only, so any
    # width runs.
    cs = np.arange(classes, dtype=np.float32) / (classes - 1)
    w = (scale * 2 * cs / 255.0).reshape(classes, 1, 1, 1).astype(np.float32)
    b = (-scale * cs ** 2).astype(np.float32)
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("AveragePool", ["f"], ["g"], kernel_shape=[32, 4], strides=[32, 4]),
        helper.make_node("Conv", ["g", "w", "b"], ["s"], kernel_shape=[1, 1]),
        helper.make_node("Transpose", ["s"], ["logits"], perm=[0, 2, 3, 1]),
    ]
    graph = helper.make_graph(
        nodes, "ctcBands",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 1, 32, 64])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1, 16, classes])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def constant_heads(pooled_channels, heads):
    """Convolutions with zero weights over the pooled inputs: each head's
    values are its bias, plus the pooled channel named in its "plus" map."""
    nodes, inits = [], []
    for name, values, plus in heads:
        w = np.zeros((len(values), pooled_channels, 1, 1), dtype=np.float32)
        for row, channel in plus.items():
            w[row, channel, 0, 0] = 1.0
        inits += [numpy_helper.from_array(w, name + "_w"),
                  numpy_helper.from_array(np.array(values, dtype=np.float32), name + "_b")]
        nodes.append(helper.make_node("Conv", ["c", name + "_w", name + "_b"], [name], kernel_shape=[1, 1]))
    return nodes, inits


def bank_card_detector(count):
    boxes = [0.25, 0.125, 0.75, 0.875, 0.1, 0.1, 0.2, 0.2]
    heads = [("boxes", boxes, {}), ("scores", [0.9, 0.1], {}), ("count", [count], {})]
    head_nodes, inits = constant_heads(3, heads)
    nodes = [
        helper.make_node("Cast", ["image"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["c"]),
    ] + head_nodes
    graph = helper.make_graph(
        nodes, "detector",
        [helper.make_tensor_value_info("image", TensorProto.UINT8, [1, 32, 64, 3])],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, len(v), 1, 1]) for n, v, _ in heads],
        inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


# Network-input pixels (64 x 32): a word, a smaller word inside it, a second
# word, a region of class 2 and a row of an unknown class.
CERNET_ROWS = [4, 8, 20, 24, 0.6, 1,
               6, 10, 12, 20, 0.95, 1,
               24, 8, 40, 24, 0.8, 1,
               44, 4, 60, 28, 0.7, 2,
               0, 0, 10, 10, 0.5, 5]


def cernet_detector():
    head_nodes, inits = constant_heads(4, [("rows", CERNET_ROWS, {4: 3})])
    nodes = [
        helper.make_node("Cast", ["image"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
        helper.make_node("Concat", ["g", "scoreThreshold"], ["c"], axis=1),
    ] + head_nodes
    graph = helper.make_graph(
        nodes, "detector",
        [helper.make_tensor_value_info("image", TensorProto.UINT8, [1, 32, 64, 3]),
         helper.make_tensor_value_info("scoreThreshold", TensorProto.FLOAT, [1, 1, 1, 1])],
        [helper.make_tensor_value_info("rows", TensorProto.FLOAT, [1, len(CERNET_ROWS), 1, 1])],
        inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def float_bands(centres=(-1.1, -0.4, 0.2), scale=20.0):
    """Nearest-centre classes of each 32 x 4 band of a float line."""
    cs = np.array(centres, dtype=np.float32)
    w = (scale * 2 * cs).reshape(len(cs), 1, 1, 1).astype(np.float32)
    b = (-scale * cs ** 2).astype(np.float32)
    nodes = [
        helper.make_node("AveragePool", ["input"], ["g"], kernel_shape=[32, 4], strides=[32, 4]),
        helper.make_node("Conv", ["g", "w", "b"], ["s"], kernel_shape=[1, 1]),
        helper.make_node("Transpose", ["s"], ["logits"], perm=[0, 2, 3, 1]),
    ]
    graph = helper.make_graph(
        nodes, "floatBands",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 1, 32, 64])],
        [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1, 16, len(cs)])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def engine_package(path):
    model = float_bands().SerializeToString()

    def recogniser(name, lcids, charset=True, net=None):
        entry = {"netName": name, "netPath": f"{net or name}.onnx", "lcids": lcids, "inputNames": ["input"],
                 "inputDims": [1, 1, 32, 64], "outputNames": ["logits"], "outputDims": [1, 16, 3]}
        if charset:
            entry["charsetPath"] = f"{name}.charset"
        return entry

    info = {"version": 6,
            "TextRecognizer": [recogniser("bands", [1033, 1049]), recogniser("bands_v2", [1049]),
                               recogniser("latin", [1033]), recogniser("noCharset", [1033], charset=False),
                               recogniser("badCharset", [1033]), recogniser("broken", [1033]),
                               recogniser("missing", [1033])],
            "TextDetector": [{"netName": "cardBoxes", "netPath": "cardBoxes.onnx", "lcids": [10000, 10003],
                              "inputNames": ["image"], "inputDims": [[1, 32, 64, 3]],
                              "outputNames": ["boxes", "scores", "count"],
                              "outputDims": [[1, 8, 1, 1], [1, 2, 1, 1], [1, 1, 1, 1]],
                              "inputImageSizeIndexes": {"w": 2, "h": 1, "c": 3}}]}
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("info.json", json.dumps(info, indent=1))
        for name in ("bands", "bands_v2", "latin", "noCharset", "badCharset"):
            z.writestr(f"{name}.onnx", model)
        for name in ("bands", "bands_v2", "latin"):
            z.writestr(f"{name}.charset", "65\r\n66\r\n")
        z.writestr("badCharset.charset", "65\r\n\r\n66\r\n")
        z.writestr("broken.onnx", b"not a network")
        z.writestr("broken.charset", "65\n66\n")
        z.writestr("missing.charset", "65\n66\n")
        z.writestr("cardBoxes.onnx", bank_card_detector(2).SerializeToString())


def pack(path, folder, name, model, inputs, outputs, extra=None):
    onnx.checker.check_model(model)
    info = {"name": name, "model": f"{folder}/{name}.onnx", "inputs": inputs, "outputs": outputs}
    info.update(extra or {})
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(f"{folder}/info.json", json.dumps(info, indent=1))
        z.writestr(f"{folder}/{name}.onnx", model.SerializeToString())


FACE_PRIORS = 84  # 8 x 8 + 4 x 4 + 2 x 2 cells, one size each


def face_outputs():
    loc = np.zeros((FACE_PRIORS, 4), dtype=np.float32)
    conf = np.tile(np.array([1.0, 0.0], dtype=np.float32), (FACE_PRIORS, 1))
    landms = np.zeros((FACE_PRIORS, 10), dtype=np.float32)
    # Prior 64 + 1 * 4 + 1 (stride 16, row 1, column 1): centre 0.375, size 0.5.
    face = 64 + 4 + 1
    conf[face] = [0.1, 0.9]
    # Eyes above the mouth, nose between: offsets in units of 0.05.
    landms[face] = [-2, -2, 2, -2, 0, 0, -1.5, 2, 1.5, 2]
    # The next prior (one cell to the right) moved back onto the face, 0.05
    # to its right: suppressed by the first.
    conf[face + 1] = [0.2, 0.8]
    loc[face + 1] = [-4.0, 0.0, 0.0, 0.0]
    # A weak face on the stride-8 level: kept by the suppression, dropped
    # below 0.68.
    conf[7] = [0.5, 0.5]
    return loc.flatten().tolist(), conf.flatten().tolist(), landms.flatten().tolist()


def face_detector():
    loc, conf, landms = face_outputs()
    heads = [("loc", loc, {}), ("conf", conf, {}), ("landms", landms, {})]
    head_nodes, inits = constant_heads(3, heads)
    nodes = [helper.make_node("GlobalAveragePool", ["input"], ["c"])] + head_nodes
    graph = helper.make_graph(
        nodes, "faceDetection",
        [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 64, 64])],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, len(v), 1, 1]) for n, v, _ in heads],
        inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def face_entry(name, **changes):
    entry = {"netName": name, "netPath": "face/faceDetection.onnx", "minSizes": [[16], [32], [64]],
             "inputNames": ["input"], "inputDims": [[1, 3, 64, 64]],
             "outputNames": ["loc", "conf", "landms"],
             "outputDims": [[1, 4 * FACE_PRIORS, 1, 1], [1, 2 * FACE_PRIORS, 1, 1], [1, 10 * FACE_PRIORS, 1, 1]]}
    entry.update(changes)
    return {k: v for k, v in entry.items() if v is not None}


def pack_groups(path, info, files, corrupt=()):
    """A group-layout archive; entries named in `corrupt` get their deflated
    bytes overwritten so that they no longer inflate."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        if info is not None:
            z.writestr(zipfile.ZipInfo("info.json", (2026, 1, 1, 0, 0, 0)),
                       info if isinstance(info, str) else json.dumps(info, indent=1), zipfile.ZIP_DEFLATED)
        for name, data in files.items():
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
    if corrupt:
        with zipfile.ZipFile(path) as z:
            spans = [(i.header_offset, i.compress_size, len(i.filename) + len(i.extra)) for i in z.infolist()
                     if i.filename in corrupt]
        raw = bytearray(open(path, "rb").read())
        for offset, size, names in spans:
            start = offset + 30 + names
            raw[start:start + size] = b"\xff" * size
        open(path, "wb").write(bytes(raw))


def face_archives(out):
    model = face_detector()
    onnx.checker.check_model(model)
    files = {"face/faceDetection.onnx": model.SerializeToString()}
    folder = os.path.join(out, "face")
    good = {"version": 3, "FaceDetection": [face_entry("faceDetection", model_id=7),
                                            face_entry("faceDetectionMobile")]}
    pack_groups(os.path.join(folder, "DNNFD.dat"), good, files)
    # Only the mobile network: command 402 runs without the main one.
    pack_groups(os.path.join(folder, "DNNFD_mobile.dat"),
                {"version": 3, "FaceDetection": [face_entry("faceDetectionMobile")]}, files)
    # Two groups of one archive: the face group and a group of its own.
    pack_groups(os.path.join(folder, "DNNFD_groups.dat"),
                {"version": 1, "FaceDetection": [face_entry("faceDetection")],
                 "Other": [face_entry("other", minSizes=None)]}, files)
    # A first entry without "minSizes" is refused, the second one serves.
    pack_groups(os.path.join(folder, "DNNFD_second.dat"),
                {"FaceDetection": [face_entry("faceDetection", minSizes=None, netPath="face/missing.onnx"),
                                   face_entry("faceDetection")]}, files)
    pack_groups(os.path.join(folder, "DNNFD_modelid.dat"),
                {"FaceDetection": [face_entry("faceDetection", model_id="3")]}, files)
    pack_groups(os.path.join(folder, "DNNFD_fraction.dat"),
                {"FaceDetection": [face_entry("faceDetection", model_id=3.5)]}, files)
    pack_groups(os.path.join(folder, "DNNFD_counts.dat"),
                {"FaceDetection": [face_entry("faceDetection", inputNames=["input", "extra"])]}, files)
    pack_groups(os.path.join(folder, "DNNFD_corrupt.dat"), good, files, corrupt=("face/faceDetection.onnx",))
    pack_groups(os.path.join(folder, "DNNFD_garbage.dat"), good, {"face/faceDetection.onnx": b"not a model" * 8})
    pack_groups(os.path.join(folder, "DNNFD_noinfo.dat"), None, files)
    pack_groups(os.path.join(folder, "DNNFD_badjson.dat"), "{\"FaceDetection\": [", files)
    pack_groups(os.path.join(folder, "DNNFD_empty.dat"), "[]", files)
    pack_groups(os.path.join(folder, "DNNFD_nonames.dat"), {"FaceDetection": [{"netPath": "x"}, {"netName": ""}]},
                files)
    # Free input sizes: no positive input width.
    pack_groups(os.path.join(folder, "DNNFD_free.dat"),
                {"FaceDetection": [face_entry("faceDetection", inputDims=[[1, 3, -1, -1]])]}, files)


def liveness_listed(constant=None):
    w = np.full((1, 3, 1, 1), 0.0 if constant is not None else 1.0 / (3 * 255), dtype=np.float32)
    b = np.array([constant or 0.0], dtype=np.float32)
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
        helper.make_node("Conv", ["g", "w", "b"], ["live"], kernel_shape=[1, 1]),
    ]
    graph = helper.make_graph(
        nodes, "DocumentLiveness",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 16, 16, 3])],
        [helper.make_tensor_value_info("live", TensorProto.FLOAT, [1, 1, 1, 1])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def liveness_world(kind):
    outputs = 1 if kind == "one" else 2
    w = np.zeros((outputs, 3, 1, 1), dtype=np.float32)
    b = np.zeros(outputs, dtype=np.float32)
    if kind == "equal":
        b[:] = 0.5
    else:
        w[0, :, 0, 0] = 1.0 / (3 * 255)
        if outputs == 2:
            w[1, :, 0, 0] = -1.0 / (3 * 255)
            b[1] = 1.0
    nodes = [
        helper.make_node("Cast", ["image"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
        helper.make_node("Conv", ["g", "w", "b"], ["s"], kernel_shape=[1, 1]),
        helper.make_node("Cast", ["docId"], ["idf"], to=TensorProto.FLOAT),
        helper.make_node("Conv", ["idf", "wid"], ["z"], kernel_shape=[1, 1]),
        helper.make_node("Add", ["s", "z"], ["scores"]),
    ]
    graph = helper.make_graph(
        nodes, "DocLivenessWorld",
        [helper.make_tensor_value_info("image", TensorProto.UINT8, [1, 16, 16, 3]),
         helper.make_tensor_value_info("docId", TensorProto.INT64, [1, 1, 1, 1])],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, outputs, 1, 1])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b"),
         numpy_helper.from_array(np.zeros((outputs, 1, 1, 1), dtype=np.float32), "wid")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def liveness_archives(out):
    variants = {
        "grey": {"DocumentLiveness": liveness_listed(), "DocLivenessWorld": liveness_world("grey")},
        "half": {"DocumentLiveness": liveness_listed(0.5)},
        "equal": {"DocLivenessWorld": liveness_world("equal")},
        "one": {"DocLivenessWorld": liveness_world("one")},
    }
    ports = {"DocumentLiveness": (["input"], ["live"], [[1, 16, 16, 3]]),
             "DocLivenessWorld": (["image", "docId"], ["scores"], [[1, 16, 16, 3], [1, 1, 1, 1]])}
    for variant, nets in variants.items():
        path = os.path.join(out, "liveness", variant, "auth", "DNN_docLiveness.dat")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        info = {}
        for name, model in nets.items():
            onnx.checker.check_model(model)
            inputs, outputs, dims = ports[name]
            info[name] = {"model": f"DocLiveness/{name}.onnx", "inputs": inputs, "outputs": outputs,
                          "inputDims": dims}
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(zipfile.ZipInfo("DocLiveness/info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1))
            for name, model in nets.items():
                z.writestr(zipfile.ZipInfo(f"DocLiveness/{name}.onnx", (2026, 1, 1, 0, 0, 0)),
                           model.SerializeToString())


def ipi_presence(kind):
    outputs = 1 if kind == "one" else 2
    w = np.zeros((outputs, 1, 1, 1), dtype=np.float32)
    b = np.zeros(outputs, dtype=np.float32)
    if kind == "equal":
        b[:] = 0.5
    elif kind == "absent":
        b[0] = 1.0
    elif kind == "one":
        w[0, 0, 0, 0] = 1.0 / 255
    else:
        w[0, 0, 0, 0] = -1.0 / 255
        b[0] = 1.0
        w[1, 0, 0, 0] = 1.0 / 255
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
        helper.make_node("Conv", ["g", "w", "b"], ["scores"], kernel_shape=[1, 1]),
    ]
    graph = helper.make_graph(
        nodes, "ipi_model",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 32, 32, 1])],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, outputs, 1, 1])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def ipi_archives(out):
    for kind in ("grey", "equal", "absent", "one"):
        pack(os.path.join(out, "ipi", kind, "auth", "DNNIPI.dat"), "ipi", "ipi_model", ipi_presence(kind),
             ["input"], ["scores"], {"inputDims": [[1, 32, 32, 1]]})


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "data"
    pack(os.path.join(out, "auth", "TextSegm.dat"), "binarization", "TextSegmentation", segmentation(),
         ["input"], ["output"])
    pack(os.path.join(out, "auth", "DNNFont.dat"), "FontClassifier", "ocrbClassifier", classifier(),
         ["input"], ["scores"])
    dims = {"inputDims": [[1, 3, 32, 48], [1, 1, 1, 1], [1, 1, 1, 1]]}
    for name, values in (("rows", PAGE_ROWS), ("seven", [1, 2, 3, 4, 5, 6, 7])):
        pack(os.path.join(out, "docloc", f"DNN_docDetect_{name}.dat"), "FullDocument", "detector",
             pages_detector(values), ["image", "scoreThreshold", "minScore"], ["pages"], dims)

    pack(os.path.join(out, "ocr", "TextLine.dat"), "TextRecognizer", "ctcBands", ctc_bands(), ["input"], ["logits"],
         {"type": "TextRecognizer", "inputNames": ["input"], "inputDims": [[1, 1, 32, 64]],
          "outputNames": ["logits"], "outputDims": [[1, -1, 5]], "alphabet": [65, 66, 67, 60]})

    for name, count in (("Boxes", 2), ("None", 0)):
        pack(os.path.join(out, "imseg", f"BankCard{name}.dat"), "BankCard", "detector", bank_card_detector(count),
             ["image"], ["boxes", "scores", "count"], {"inputDims": [[1, 32, 64, 3]]})
    engine_package(os.path.join(out, "imseg", "DNNOCR.dat"))
    pack(os.path.join(out, "imseg", "Cernet.dat"), "Cernet", "detector", cernet_detector(),
         ["image", "scoreThreshold"], ["rows"], {"inputDims": [[1, 32, 64, 3], [1, 1, 1, 1]]})
    face_archives(out)
    liveness_archives(out)
    ipi_archives(out)


if __name__ == "__main__":
    main()
