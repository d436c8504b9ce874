#!/usr/bin/python3
"""Designed (untrained) contact-chip networks for the tests of the runner's
output checks, written with python3-onnx into tests/data/contactchip/:
short_scores.dat answers 10 scores (not 128) and a second output;
one_output.dat answers 128 scores and nothing else. Both take the
classifier's input {1, 3, 64, 64}.

Run: /usr/bin/python3 scripts/docnets/make_chip_test_nets.py
"""
import io
import json
import os
import zipfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def net(scores, two_outputs):
    w = numpy_helper.from_array(np.full((scores, 3, 1, 1), 0.01, np.float32), "w")
    nodes = [helper.make_node("AveragePool", ["input"], ["pooled"], kernel_shape=[64, 64]),
             helper.make_node("Conv", ["pooled", "w"], ["scores"], kernel_shape=[1, 1])]
    outputs = [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, scores, 1, 1])]
    if two_outputs:
        nodes.append(helper.make_node("Relu", ["scores"], ["second"]))
        outputs.append(helper.make_tensor_value_info("second", TensorProto.FLOAT, [1, scores, 1, 1]))
    graph = helper.make_graph(nodes, "chip_test", [helper.make_tensor_value_info("input", TensorProto.FLOAT,
                                                                                  [1, 3, 64, 64])], outputs, [w])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model.SerializeToString(), [o.name for o in outputs], scores


def write(path, built):
    data, names, scores = built
    info = {"version": 1, "contact_chip": [{
        "netName": "chip_classifier", "netPath": "contact_chip/chip_classifier.onnx",
        "inputNames": ["input"], "inputDims": [[1, 3, 64, 64]],
        "outputNames": names, "outputDims": [[1, scores, 1, 1]] * len(names)}]}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("info.json", (2026, 1, 1, 0, 0, 0)), json.dumps(info, indent=1))
        z.writestr(zipfile.ZipInfo("contact_chip/chip_classifier.onnx", (2026, 1, 1, 0, 0, 0)), data)


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = os.path.join(root, "tests", "data", "contactchip")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "short_scores.dat"), net(10, True))
    write(os.path.join(out, "one_output.dat"), net(128, False))


if __name__ == "__main__":
    main()
