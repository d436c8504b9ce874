#!/usr/bin/python3
"""Stand-in networks of the hologram network slot's tests (python3-onnx):
graphs with designed outputs that exercise the real loading, running and
decoding code, not hologram recognition.

  holo/7.zip    classifier, group "holo", network "7": input "input" uint8
                {1, 32, 32, 3} (height-width-channels), output "scores"
                float {1, 2, 1, 1}: absent = 1 - g, present = g for the
                mean grey level g / 255 of the crop.
  holo/5.onnx   bare ONNX file of the fixed description: input "input"
                uint8 {1, 3, 128, 128}, output "output" float {1, 1, 1, 2},
                always {0.1, 0.6}.
  holo/6.onnx   bytes that are no network.
  holo/9.zip    a zip whose model entry is cut short.
  holo/<id>.zip floating-hologram detectors: inputs "image" uint8
                {1, H, W, 3} and "threshold" float {1, 1, 1, 1}; output
                "boxes" float {1, N, 1, 1}: fixed records (x1, y1, x2, y2,
                score) in network-input pixels (see DETECTORS).

Run: /usr/bin/python3 scripts/docnets/gen_holo_networks.py tests/data/nn
"""
import json
import os
import sys
import zipfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

# id -> (input height, input width, flat output values)
DETECTORS = {
    8: (128, 256, [10, 10, 30, 20, 0.9, 40, 40, 60, 50, 0.5, 1, 2]),
    # Frames of 200 x 100 pixels, the element at x 50..90 and upright rows
    # 50..70: a box half inside (400 pixels), one just short of it (399).
    21: (100, 200, [70, 50, 110, 70, 0.5]),
    22: (100, 200, [69, 51, 109, 71, 0.99]),
    # A weak box inside the area before a strong one, and a strong one.
    23: (100, 200, [50, 50, 90, 70, 0.96, 50, 50, 90, 70, 0.99]),
    24: (100, 200, [50, 50, 90, 70, 0.97]),
    # Nothing found.
    25: (100, 200, []),
}


def model(graph):
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    m.ir_version = 7
    onnx.checker.check_model(m)
    return m


def grey_classifier():
    w = np.array([-1.0 / 255, 1.0 / 255], dtype=np.float32).reshape(2, 1, 1, 1)
    b = np.array([1.0, 0.0], dtype=np.float32)
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["c"]),
        helper.make_node("ReduceMean", ["c"], ["g"], axes=[1], keepdims=1),
        helper.make_node("Conv", ["g", "w", "b"], ["scores"], kernel_shape=[1, 1]),
    ]
    graph = helper.make_graph(
        nodes, "classifier",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 32, 32, 3])],
        [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, 2, 1, 1])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return model(graph)


def fixed_onnx_classifier():
    # Zero weights over the mean image keep the input in the graph.
    w = np.zeros((2, 3, 1, 1), dtype=np.float32)
    b = np.array([0.1, 0.6], dtype=np.float32)
    nodes = [
        helper.make_node("Cast", ["input"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("GlobalAveragePool", ["f"], ["g"]),
        helper.make_node("Conv", ["g", "w", "b"], ["c"], kernel_shape=[1, 1]),
        helper.make_node("Transpose", ["c"], ["output"], perm=[0, 2, 3, 1]),
    ]
    graph = helper.make_graph(
        nodes, "classifier",
        [helper.make_tensor_value_info("input", TensorProto.UINT8, [1, 3, 128, 128])],
        [helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1, 1, 2])],
        [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")])
    return model(graph)


def fixed_detector(height, width, values):
    n = max(len(values), 1)
    w = np.zeros((n, 4, 1, 1), dtype=np.float32)
    b = np.array(values if values else [0.0], dtype=np.float32)
    nodes = [
        helper.make_node("Cast", ["image"], ["f"], to=TensorProto.FLOAT),
        helper.make_node("Transpose", ["f"], ["nchw"], perm=[0, 3, 1, 2]),
        helper.make_node("GlobalAveragePool", ["nchw"], ["g"]),
        helper.make_node("Concat", ["g", "threshold"], ["c"], axis=1),
        helper.make_node("Conv", ["c", "w", "b"], ["all"], kernel_shape=[1, 1]),
    ]
    inits = [numpy_helper.from_array(w, "w"), numpy_helper.from_array(b, "b")]
    if values:
        nodes[-1].output[0] = "boxes"
    else:
        # An empty output: the first zero values of the one-value head.
        nodes.append(helper.make_node("Slice", ["all", "starts", "ends", "axes"], ["boxes"]))
        inits += [numpy_helper.from_array(np.array([0], dtype=np.int64), "starts"),
                  numpy_helper.from_array(np.array([0], dtype=np.int64), "ends"),
                  numpy_helper.from_array(np.array([1], dtype=np.int64), "axes")]
    graph = helper.make_graph(
        nodes, "detector",
        [helper.make_tensor_value_info("image", TensorProto.UINT8, [1, height, width, 3]),
         helper.make_tensor_value_info("threshold", TensorProto.FLOAT, [1, 1, 1, 1])],
        [helper.make_tensor_value_info("boxes", TensorProto.FLOAT, [1, len(values), 1, 1])],
        inits)
    return model(graph)


def pack(path, name, net, inputs, outputs, dims, cut=False):
    info = {"name": name, "model": f"holo/{name}.onnx", "inputs": inputs, "outputs": outputs, "inputDims": dims}
    data = net.SerializeToString()
    if cut:
        data = data[: len(data) // 3]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("holo/info.json", json.dumps(info, indent=1))
        z.writestr(f"holo/{name}.onnx", data)


def main():
    out = os.path.join(sys.argv[1] if len(sys.argv) > 1 else "tests/data/nn", "holo")
    os.makedirs(out, exist_ok=True)
    pack(os.path.join(out, "7.zip"), "7", grey_classifier(), ["input"], ["scores"], [[1, 32, 32, 3]])
    pack(os.path.join(out, "9.zip"), "9", grey_classifier(), ["input"], ["scores"], [[1, 32, 32, 3]], cut=True)
    with open(os.path.join(out, "5.onnx"), "wb") as f:
        f.write(fixed_onnx_classifier().SerializeToString())
    with open(os.path.join(out, "6.onnx"), "wb") as f:
        f.write(b"this is not a network\n" * 4)
    for ident, (h, w, values) in DETECTORS.items():
        pack(os.path.join(out, f"{ident}.zip"), str(ident), fixed_detector(h, w, values), ["image", "threshold"],
             ["boxes"], [[1, h, w, 3], [1, 1, 1, 1]])


if __name__ == "__main__":
    main()
