#!/usr/bin/python3
"""Builds the designed stand-ins of the image-quality networks for the tests:
tiny graphs whose outputs are fixed (1 x 1 convolutions with zero weights over
the pooled input) or follow the input's grey level, packed into the
archives the module reads (scripts/quality/quality_archives.py).

  designed/   every network, outputs chosen for the decision cases:
              focusMobile (-1, 3), focusDevice (2, 0), glaresDetector two
              boxes (0.1 0.2 0.3 0.4) and (0.5 0.5 0.6 0.6) scoring 0.75 and
              0.0078125 with count 2, docOcclusion planes (1 - g, g, 0) of
              each pixel's grey level g / 255, Moire 1.5 (plain),
              MoireClassifierDocument (0.7, 0.3), ElectronicDevice (0.8, 0.2),
              colorness 0.2, handwritten_classifier 3, russian_stamps_classifier
              (0.9, 0.1).
  plain/      as designed without MoireClassifierDocument, and docOcclusion
              at 0.5 everywhere.
  short/      outputs shorter than the module reads: glaresDetector count 3
              with three scores and two boxes, docOcclusion two planes,
              MoireClassifierDocument one value, ElectronicDevice four values,
              focusMobile one logit and focusDevice three.
  negative/   ElectronicDevice logits (-2, -5), focusMobile (2, 0) and
              glaresDetector without detections (count 0).

Run: /usr/bin/python3 scripts/gen_quality_test_networks.py tests/data/nn/quality
"""
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "quality"))
from quality_archives import pack  # noqa: E402

S = 16


def constant(name, in_type, in_shape, nhwc, heads):
    """Heads of fixed values over the pooled input; heads: [(name, values)]."""
    nodes, inits = [], []
    x = "input"
    if in_type == TensorProto.UINT8:
        nodes.append(helper.make_node("Cast", [x], ["f"], to=TensorProto.FLOAT))
        x = "f"
    if nhwc:
        nodes.append(helper.make_node("Transpose", [x], ["nchw"], perm=[0, 3, 1, 2]))
        x = "nchw"
    nodes.append(helper.make_node("GlobalAveragePool", [x], ["c"]))
    channels = in_shape[3] if nhwc else in_shape[1]
    outs = []
    for head, values in heads:
        w = np.zeros((len(values), channels, 1, 1), dtype=np.float32)
        inits += [numpy_helper.from_array(w, head + "_w"),
                  numpy_helper.from_array(np.array(values, dtype=np.float32), head + "_b")]
        nodes.append(helper.make_node("Conv", ["c", head + "_w", head + "_b"], [head], kernel_shape=[1, 1]))
        outs.append(helper.make_tensor_value_info(head, TensorProto.FLOAT, [1, len(values), 1, 1]))
    graph = helper.make_graph(nodes, name, [helper.make_tensor_value_info("input", in_type, in_shape)], outs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    onnx.checker.check_model(model)
    return model.SerializeToString()


def planes(planes_count, constant_value=None):
    """Per-pixel planes over a uint8 {1, S, S, 3} input: (1 - g, g, 0) for the
    grey level g = mean / 255, or every plane the constant."""
    w = np.zeros((planes_count, 3, 1, 1), dtype=np.float32)
    b = np.zeros(planes_count, dtype=np.float32)
    if constant_value is None:
        w[0, :, 0, 0] = -1.0 / (3 * 255)
        b[0] = 1.0
        if planes_count > 1:
            w[1, :, 0, 0] = 1.0 / (3 * 255)
    else:
        b[:] = constant_value
    nodes = [helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
             helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
             helper.make_node("Conv", ["nchw", "w", "b"], ["mask"], kernel_shape=[1, 1])]
    graph = helper.make_graph(nodes, "docOcclusion",
                              [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, S, S, 3])],
                              [helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, planes_count, S, S])],
                              [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    onnx.checker.check_model(model)
    return model.SerializeToString()


def net(model, shape, outputs, out_dims, indexes=None, net_path=None):
    d = {"model": model, "inputs": ["input"], "outputs": outputs, "inputDims": [shape], "outputDims": out_dims}
    if indexes:
        d["sizeIndexes"] = indexes
    if net_path:
        d["netPath"] = net_path
    return d


def single(name, in_type, shape, nhwc, values, indexes=None, net_path=None):
    return net(constant(name, in_type, shape, nhwc, [("out", values)]), shape, ["out"], [[1, len(values), 1, 1]],
               indexes, net_path)


def glare(boxes, scores, count):
    heads = [("boxes", boxes), ("scores", scores), ("count", [count])]
    shape = [1, 300, 300, 3]
    return net(constant("glaresDetector", TensorProto.UINT8, shape, True, heads), shape,
               ["boxes", "scores", "count"], [[1, len(boxes), 1, 1], [1, len(scores), 1, 1], [1, 1, 1, 1]])


def occlusion(count, value=None):
    return net(planes(count, value), [1, S, S, 3], ["mask"], [[1, count, S, S]])


U8, F32 = TensorProto.UINT8, TensorProto.FLOAT
NHWC = {"w": 2, "h": 1, "c": 3}
NCHW = {"w": 3, "h": 2, "c": 1}


def designed(**changes):
    nets = {
        "focusMobile": single("focusMobile", F32, [1, 6, 32, 32], False, [-1, 3], {"w": 2, "h": 3, "c": 1}),
        "focusDevice": single("focusDevice", F32, [1, 1, S, S], False, [2, 0], NCHW),
        "glaresDetector": glare([0.1, 0.2, 0.3, 0.4, 0.5, 0.5, 0.6, 0.6], [0.75, 0.0078125], 2),
        "docOcclusion": occlusion(3),
        "Moire": single("Moire", F32, [1, 6, S, S], False, [1.5], NCHW, "DocLiveness/Moire.onnx"),
        "MoireClassifierDocument": single("MoireClassifierDocument", U8, [1, S, S, 3], True, [0.7, 0.3], NHWC),
        "ElectronicDevice": single("ElectronicDevice", U8, [1, S, S, 3], True, [0.8, 0.2], NHWC),
        "colorness": single("colorness", U8, [1, S, S, 3], True, [0.2], NHWC),
        "handwritten_classifier": single("handwritten_classifier", F32, [1, 3, S, S], False, [3], NCHW),
        "russian_stamps_classifier": single("russian_stamps_classifier", F32, [1, 3, 256, 256], False, [0.9, 0.1],
                                            NCHW),
    }
    nets.update(changes)
    return {k: v for k, v in nets.items() if v is not None}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/data/nn/quality"
    if os.path.isdir(out):
        shutil.rmtree(out)
    pack(os.path.join(out, "designed"), designed())
    pack(os.path.join(out, "plain"), designed(MoireClassifierDocument=None, docOcclusion=occlusion(3, 0.5)))
    pack(os.path.join(out, "short"), designed(
        glaresDetector=glare([0.1, 0.2, 0.3, 0.4, 0.5, 0.5, 0.6, 0.6], [0.75, 0.5, 0.25], 3),
        docOcclusion=occlusion(2),
        MoireClassifierDocument=single("MoireClassifierDocument", U8, [1, S, S, 3], True, [0.7], NHWC),
        ElectronicDevice=single("ElectronicDevice", U8, [1, S, S, 3], True, [0.1, 0.2, 0.3, 0.4], NHWC),
        focusMobile=single("focusMobile", F32, [1, 6, 32, 32], False, [3], {"w": 2, "h": 3, "c": 1}),
        focusDevice=single("focusDevice", F32, [1, 1, S, S], False, [-1, 3, 0.5], NCHW)))
    pack(os.path.join(out, "negative"), designed(
        ElectronicDevice=single("ElectronicDevice", U8, [1, S, S, 3], True, [-2, -5], NHWC),
        focusMobile=single("focusMobile", F32, [1, 6, 32, 32], False, [2, 0], {"w": 2, "h": 3, "c": 1}),
        glaresDetector=glare([0.1, 0.2, 0.3, 0.4], [0.9], 0)))


if __name__ == "__main__":
    main()
