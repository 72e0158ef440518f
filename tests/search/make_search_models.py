#!/usr/bin/python3
"""Writes the tiny text and image encoders the search tests use.

    make_search_models.py OUTDIR NAME...

MobileCLIPText: int32 ids [1,77] -> Cast -> MatMul (77x512). Only the id after the start id
counts, along one direction U, so every query embeds to U.
MobileCLIPImage: float [1,3,S,S] -> GlobalAveragePool -> MatMul (3x512): red adds U, green
subtracts it and blue adds an orthogonal V, so red photos match every query and green ones none.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

U = np.zeros(512, dtype=np.float32)
U[0:8] = 1.0
V = np.zeros(512, dtype=np.float32)
V[8:16] = 1.0


def save(graph, path):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


def text(out_name="final_emb_1", width=512):
    inp = helper.make_tensor_value_info("text", TensorProto.INT32, [1, 77])
    out = helper.make_tensor_value_info(out_name, TensorProto.FLOAT, [1, width])
    w = np.zeros((77, width), dtype=np.float32)
    w[1, :] = np.resize(U, width)
    nodes = [helper.make_node("Cast", ["text"], ["ids"], to=TensorProto.FLOAT),
             helper.make_node("MatMul", ["ids", "W"], [out_name])]
    return helper.make_graph(nodes, "text", [inp], [out], [numpy_helper.from_array(w, "W")])


def image(side=224, width=512, zero=False):
    inp = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, side, side])
    out = helper.make_tensor_value_info("final_emb_1", TensorProto.FLOAT, [1, width])
    w = np.zeros((3, width), dtype=np.float32)
    if not zero:
        w[0, :] = np.resize(U, width)
        w[1, :] = -np.resize(U, width)
        w[2, :] = np.resize(V, width)
    nodes = [helper.make_node("GlobalAveragePool", ["image"], ["pooled"]),
             helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
             helper.make_node("MatMul", ["flat", "W"], ["final_emb_1"])]
    return helper.make_graph(nodes, "image", [inp], [out], [numpy_helper.from_array(w, "W")])


MODELS = {
    "MobileCLIPText": text,
    "MobileCLIPImage": image,
    "ImageSide256": lambda: image(side=256),
    "ImageWide": lambda: image(width=768),
    "ImageZero": lambda: image(zero=True),
}

if __name__ == "__main__":
    outdir = sys.argv[1]
    for spec in sys.argv[2:]:
        # NAME or NAME=SOURCE: write model SOURCE under the resource name NAME.
        name, _, source = spec.partition("=")
        save(MODELS[source or name](), f"{outdir}/{name}.onnx")
