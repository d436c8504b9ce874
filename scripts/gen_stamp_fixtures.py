#!/usr/bin/python3
"""Builds the stand-in stamp networks of the document-location tests
("DNNBD.dat" layout): graphs with designed outputs that test the loading,
the tensor layouts and the decoding through the real runner, not detection
quality.

  EuropeanStamps/detector: input "image" uint8 {1, 64, 64, 3} (height-width-
      channels); outputs "boxes" {1, 8, 1, 1}, "scores" {1, 2, 1, 1} and
      "landmarks" {1, 16, 1, 1}, fixed (1 x 1 convolutions with zero weights
      over the mean image): two stamps scoring 0.95 and 0.9 whose landmark
      quadrangles are STAMPS (network-input pixels, four points each).
  EuropeanStamps/segmentator and RussianStamps/segmentator: input "image"
      float {1, 3, 256, 256} (planar RGB, 0..255); output "mask" float
      {1, 3, 256, 256}: channel 1 (the stamp class) is the green level / 255,
      channels 0 and 2 are 0. A green patch of the image is thus a stamp.

Both sections' "info.json" describe their networks under the network names.

Run: /usr/bin/python3 scripts/gen_stamp_fixtures.py tests/data/nn/docloc/DNNBD_designed.dat
"""
import json
import os
import sys
import zipfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

STAMPS = [[8, 16, 24, 16, 24, 32, 8, 32], [36, 30, 56, 30, 56, 48, 36, 48]]
SCORES = [0.95, 0.9]


def detector():
    boxes = []
    for q in STAMPS:
        xs, ys = q[0::2], q[1::2]
        boxes += [min(xs), min(ys), max(xs), max(ys)]
    landmarks = [v for q in STAMPS for v in q]
    nodes = [
        helper.make_node("Cast", ["image"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
    ]
    inits = []
    outputs = []
    for name, values in (("boxes", boxes), ("scores", SCORES), ("landmarks", landmarks)):
        k = len(values)
        inits += [numpy_helper.from_array(np.zeros((k, 3, 1, 1), np.float32), f"w_{name}"),
                  numpy_helper.from_array(np.array(values, np.float32), f"b_{name}")]
        nodes.append(helper.make_node("Conv", ["g", f"w_{name}", f"b_{name}"], [name], kernel_shape=[1, 1]))
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, k, 1, 1]))
    graph = helper.make_graph(nodes, "detector",
                              [helper.make_tensor_value_info("image", TensorProto.UINT8, [1, 64, 64, 3])],
                              outputs, inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 12)])


def segmentator(size=256):
    w = np.zeros((3, 3, 1, 1), np.float32)
    w[1, 1, 0, 0] = 1.0 / 255
    nodes = [helper.make_node("Conv", ["image", "w", "b"], ["mask"], kernel_shape=[1, 1])]
    graph = helper.make_graph(nodes, "segmentator",
                              [helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, size, size])],
                              [helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, 3, size, size])],
                              [numpy_helper.from_array(w, "w"), numpy_helper.from_array(np.zeros(3, np.float32), "b")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 12)])


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "tests/data/nn/docloc/DNNBD_designed.dat"
    sections = {
        "EuropeanStamps": {"detector": (detector(), [1, 64, 64, 3], ["landmarks"]),
                           "segmentator": (segmentator(), [1, 3, 256, 256], ["mask"])},
        "RussianStamps": {"segmentator": (segmentator(), [1, 3, 256, 256], ["mask"])},
    }
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for folder, networks in sections.items():
            info = {}
            for name, (model, dims, _) in networks.items():
                onnx.checker.check_model(model)
                outputs = [o.name for o in model.graph.output]
                info[name] = {"name": name, "model": f"{folder}/{name}.onnx", "inputs": ["image"],
                              "outputs": outputs, "inputDims": [dims]}
                entry = zipfile.ZipInfo(f"{folder}/{name}.onnx", date_time=(2026, 1, 1, 0, 0, 0))
                z.writestr(entry, model.SerializeToString(), zipfile.ZIP_DEFLATED)
            entry = zipfile.ZipInfo(f"{folder}/info.json", date_time=(2026, 1, 1, 0, 0, 0))
            z.writestr(entry, json.dumps(info, indent=1), zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
