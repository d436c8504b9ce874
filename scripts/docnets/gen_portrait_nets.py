#!/usr/bin/python3
"""Stand-ins of the two portrait networks of "auth/DNNRPH.dat" (group
"photo"), for the tests of the field position corrector: designed outputs
through the real loading and running code, not trained networks.

  headpose: input "input" float {1, 3, 48, 64} (128 priors of steps 8, 16
      and 32 with two sizes per cell); outputs "loc" {1, 4N, 1, 1}, "conf"
      {1, 2N, 1, 1}, "landms" {1, 16N, 1, 1} and "angles" {1, 3N, 1, 1},
      fixed (1 x 1 convolutions with zero weights over the pooled image).
      One face on the stride-16 prior at (0.375, 0.5) scoring 0.9 with its
      angles per variant: "pass" (10, -20, 10), "fail" (5, -20.5, 0);
      "rows" gives one row fewer than the priors in every output.
  replace_photo: input "input" uint8 {1, 3, 32, 32} (planar); output "prob"
      float {1, 1, 1, 1}: the mean grey level / 255.

Each archive is written to OUT/<variant>/auth/DNNRPH.dat; "missing" holds an
"info.json" without portrait entries, "broken" both entries over bytes that
are no network.

Run: /usr/bin/python3 scripts/docnets/gen_portrait_nets.py tests/data/nn/portrait
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from gen_tiny_networks import constant_heads, pack_groups  # noqa: E402

W, H = 64, 48
STEPS = (8, 16, 32)
SIZES = ((4, 8), (16, 32), (64, 128))


def priors(width, height):
    out = []
    for step, sizes in zip(STEPS, SIZES):
        rows = int(np.ceil(np.float32(height) / np.float32(step)))
        cols = int(np.ceil(np.float32(width) / np.float32(step)))
        for y in range(rows):
            for x in range(cols):
                for m in sizes:
                    out.append([step * (x + 0.5) / width, step * (y + 0.5) / height, m / width, m / height])
    return np.array(out, dtype=np.float32)


N = len(priors(W, H))
FACE = 96 + (1 * 4 + 1) * 2  # stride 16, row 1, column 1, first size


def headpose_outputs(angles, rows):
    loc = np.zeros((rows, 4), dtype=np.float32)
    conf = np.tile(np.array([1.0, 0.0], dtype=np.float32), (rows, 1))
    landms = np.zeros((rows, 16), dtype=np.float32)
    ang = np.zeros((rows, 3), dtype=np.float32)
    conf[FACE] = [0.1, 0.9]
    landms[FACE] = [-2, -2, 2, -2, 0, 0, -1.5, 2, 1.5, 2, -3, 0, 3, 0, 0, 3]
    ang[FACE] = angles
    return [a.flatten().tolist() for a in (loc, conf, landms, ang)]


def headpose(angles, rows=N):
    names = ("loc", "conf", "landms", "angles")
    heads = [(n, v, {}) for n, v in zip(names, headpose_outputs(angles, rows))]
    head_nodes, inits = constant_heads(3, heads)
    nodes = [helper.make_node("GlobalAveragePool", ["input"], ["c"])] + head_nodes
    graph = helper.make_graph(
        nodes, "headpose", [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, H, W])],
        [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, len(v), 1, 1]) for n, v, _ in heads], inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def replace_photo():
    w = np.full((1, 3, 1, 1), 1.0 / (3 * 255), dtype=np.float32)
    nodes = [helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
             helper.make_node("GlobalAveragePool", ["f"], ["g"]),
             helper.make_node("Conv", ["g", "w"], ["prob"], kernel_shape=[1, 1])]
    graph = helper.make_graph(
        nodes, "replace_photo", [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 3, 32, 32])],
        [helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, 1, 1, 1])], [numpy_helper.from_array(w, "w")])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def entries(rows):
    return [
        {"netName": "headpose", "netPath": "photo/headpose.onnx", "inputNames": ["input"], "inputDims": [[1, 3, H, W]],
         "outputNames": ["loc", "conf", "landms", "angles"],
         "outputDims": [[1, 4 * rows, 1, 1], [1, 2 * rows, 1, 1], [1, 16 * rows, 1, 1], [1, 3 * rows, 1, 1]]},
        {"netName": "replace_photo", "netPath": "photo/replace_photo.onnx", "inputNames": ["input"],
         "inputDims": [[1, 3, 32, 32]], "outputNames": ["prob"], "outputDims": [[1, 1, 1, 1]]},
    ]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/nn/portrait"
    variants = {"pass": ((10, -20, 10), N), "fail": ((5, -20.5, 0), N), "rows": ((0, 0, 0), N - 1)}
    for variant, (angles, rows) in variants.items():
        models = {"photo/headpose.onnx": headpose(angles, rows), "photo/replace_photo.onnx": replace_photo()}
        for m in models.values():
            onnx.checker.check_model(m)
        pack_groups(os.path.join(out, variant, "auth", "DNNRPH.dat"), {"version": 1, "photo": entries(rows)},
                    {k: v.SerializeToString() for k, v in models.items()})
    pack_groups(os.path.join(out, "missing", "auth", "DNNRPH.dat"), {"version": 1, "photo": []}, {})
    pack_groups(os.path.join(out, "broken", "auth", "DNNRPH.dat"), {"version": 1, "photo": entries(N)},
                {"photo/headpose.onnx": b"not a model" * 8, "photo/replace_photo.onnx": b"not a model" * 8})


if __name__ == "__main__":
    main()
