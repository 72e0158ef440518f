#!/usr/bin/python3
"""Writes tiny ONNX models that meet the contracts of resources/models/README.md, for the tests.

    make_tiny_models.py OUTDIR NAME...

Each model ignores what it sees except where noted, so a test knows its answer in advance.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


def pooled_gemm(input_name, side, out_name, bias, softmax=False):
    """input [1,3,side,side] -> GlobalAveragePool -> Flatten -> Gemm(W=0, B=bias) [-> Softmax]."""
    n = len(bias)
    inp = helper.make_tensor_value_info(input_name, TensorProto.FLOAT, [1, 3, side, side])
    out = helper.make_tensor_value_info(out_name, TensorProto.FLOAT, [1, n])
    w = numpy_helper.from_array(np.zeros((n, 3), dtype=np.float32), "W")
    b = numpy_helper.from_array(np.asarray(bias, dtype=np.float32), "B")
    nodes = [
        helper.make_node("GlobalAveragePool", [input_name], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Gemm", ["flat", "W", "B"], ["logits" if softmax else out_name], transB=1),
    ]
    if softmax:
        nodes.append(helper.make_node("Softmax", ["logits"], [out_name], axis=1))
    return helper.make_graph(nodes, "tiny", [inp], [out], [w, b])


def peaked(index, count=10):
    bias = [0.0] * count
    bias[index] = 30.0
    return bias


def enhancer():
    inp = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 512, 512])
    out = helper.make_tensor_value_info("enhanced", TensorProto.FLOAT, [1, 3, 512, 512])
    minus = numpy_helper.from_array(np.asarray([-1.0], dtype=np.float32), "minus")
    one = numpy_helper.from_array(np.asarray([1.0], dtype=np.float32), "one")
    nodes = [helper.make_node("Mul", ["image", "minus"], ["neg"]), helper.make_node("Add", ["neg", "one"], ["enhanced"])]
    return helper.make_graph(nodes, "invert", [inp], [out], [minus, one])


def denoiser():
    inp = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, 512, 512])
    strength = helper.make_tensor_value_info("strength", TensorProto.FLOAT, [1, 1, 512, 512])
    out = helper.make_tensor_value_info("denoised", TensorProto.FLOAT, [1, 3, 512, 512])
    small = numpy_helper.from_array(np.asarray([0.0625], dtype=np.float32), "small")
    # Nearly flat: the picture at a sixteenth plus the strength, so the answer shows the model ran.
    nodes = [helper.make_node("Mul", ["image", "small"], ["faint"]),
             helper.make_node("Concat", ["strength", "strength", "strength"], ["level"], axis=1),
             helper.make_node("Add", ["faint", "level"], ["denoised"])]
    return helper.make_graph(nodes, "flat", [inp, strength], [out], [small])


MODELS = {
    "NIMAAesthetic": lambda: pooled_gemm("image", 224, "scores", peaked(6), softmax=True),
    "NIMATechnical": lambda: pooled_gemm("image", 224, "scores", peaked(4), softmax=True),
    "NIMAShort": lambda: pooled_gemm("image", 224, "scores", [0.5, 0.25, 0.25, 0.0]),
    "PhotoEnhancer": enhancer,
    "Denoiser": denoiser,
}

if __name__ == "__main__":
    outdir = sys.argv[1]
    for spec in sys.argv[2:]:
        # NAME or NAME=SOURCE: write model SOURCE under the resource name NAME.
        name, _, source = spec.partition("=")
        save(MODELS[source or name](), f"{outdir}/{name}.onnx")
