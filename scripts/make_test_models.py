#!/usr/bin/python3
"""Writes the tiny OCR models the model tests run on the real runtime.

    make_test_models.py OUTPUT_DIR

- tiny_det.onnx: the mean of the three input planes times -4 through a
  sigmoid, so dark pixels read as text with a probability near 1.
- tiny_det_halved.onnx: the same map pooled to half its size, a detector
  whose output is too small.
- tiny_rec.onnx: the darkest value of each 48x8 window (max pooling of the
  negated input), then a 1x1 convolution to 4 classes (blank, "a", "b",
  space) as [N, T, C] logits: a window with black in it reads "a", white
  and the zero padding read blank. Metadata "character" = "a\\nb".
- tiny_rec_no_table.onnx: the same without the metadata.
- chain.onnx: a 1x1 convolution to 8 channels, then the backbone's
  activation chain (scale and shift, hard-swish as Add, Clip, Mul, Div,
  scale and shift), an average pool and a bare hard-swish chain, as the
  recognition model's exporter writes them (opset 9).
- chain_fused.onnx: chain.onnx with its chains fused by make_rec_logits.py
  into AffineHardSwish nodes; it must give chain.onnx's values bit for bit.
- chain11.onnx, chain11_fused.onnx: the same in opset 11, where Clip takes
  its bounds as inputs (as the detection model has it).
- sized.onnx: ConstantOfShape of its int64 input "n" ([1]), so a run asks
  for a float tensor of n values: n too large for any memory makes the
  allocation fail inside the run.
- conv_qlinear.onnx: byte rows of a random table (Gather by the int64 input
  "ids", [N, L]) through two of the runtime's channels-last QLinearConv
  nodes of the name model's kind (13 -> 21 channels, zero point 128 in, 3
  taps, dilation 3; then 21 -> 10, zero point 0 in and 5 out, 5 taps,
  dilation 2), read back as floats ("y"); weights within ±64.
- conv_bytes.onnx: the same with the engine's DilatedConvBytes nodes; it
  must give conv_qlinear.onnx's values bit for bit.
- conv_embedding.onnx: the same with the Gather and the first convolution
  in one EmbeddingConvBytes node (the table of 64 rows its second input).
- ner/: a NER folder (model.int8.onnx, vocab.txt, labels.json) whose model
  is logits = Gather(table, input_ids): each vocabulary entry has one fixed
  row of label logits (NER_ROWS). attention_mask and token_type_ids are
  declared and not used.
"""
import json
import math
import os
import sys

import onnx
from onnx import TensorProto, helper

OPSET = [helper.make_opsetid("", 13)]
IR_VERSION = 8


def det_model(halved=False):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, 3, "h", "w"])
    y = helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, 1, "oh", "ow"])
    scale = helper.make_tensor("scale", TensorProto.FLOAT, [], [-4.0])
    nodes = [
        helper.make_node("ReduceMean", ["x"], ["mean"], axes=[1], keepdims=1),
        helper.make_node("Mul", ["mean", "scale"], ["scaled"]),
        helper.make_node("Sigmoid", ["scaled"], ["full" if halved else "prob"]),
    ]
    if halved:
        nodes.append(helper.make_node("MaxPool", ["full"], ["prob"], kernel_shape=[2, 2],
                                      strides=[2, 2]))
    graph = helper.make_graph(nodes, "tiny_det", [x], [y], [scale])
    return helper.make_model(graph, opset_imports=OPSET, ir_version=IR_VERSION)


def rec_model(with_table):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    y = helper.make_tensor_value_info("logits", TensorProto.FLOAT, ["n", "t", 4])
    # Per class: the weight of each pooled plane and the bias. Planes hold
    # (value/255 - 0.5) * 2, so after the negation a window with black in it
    # pools to +1, a white one to -1 and the padding to 0.
    weights = helper.make_tensor(
        "weights", TensorProto.FLOAT, [4, 3, 1, 1],
        [-4.0] * 3 + [4.0] * 3 + [0.0] * 3 + [0.0] * 3)
    bias = helper.make_tensor("bias", TensorProto.FLOAT, [4], [2.0, -4.0, -6.0, -6.0])
    axes = helper.make_tensor("axes", TensorProto.INT64, [1], [2])
    nodes = [
        helper.make_node("Neg", ["x"], ["negated"]),
        helper.make_node("MaxPool", ["negated"], ["pooled"], kernel_shape=[48, 8],
                         strides=[48, 8]),
        helper.make_node("Conv", ["pooled", "weights", "bias"], ["classes"]),
        helper.make_node("Squeeze", ["classes", "axes"], ["squeezed"]),
        helper.make_node("Transpose", ["squeezed"], ["logits"], perm=[0, 2, 1]),
    ]
    graph = helper.make_graph(nodes, "tiny_rec", [x], [y], [weights, bias, axes])
    model = helper.make_model(graph, opset_imports=OPSET, ir_version=IR_VERSION)
    if with_table:
        entry = model.metadata_props.add()
        entry.key = "character"
        entry.value = "a\nb"
    return model


def chain_model(opset=9):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["n", 3, 48, "w"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["n", 8, "h", "v"])
    weights = helper.make_tensor("weights", TensorProto.FLOAT, [8, 3, 1, 1],
                                 [((i * 7) % 11 - 5) * 0.37 for i in range(24)])
    bias = helper.make_tensor("bias", TensorProto.FLOAT, [8], [0.1 * i - 0.3 for i in range(8)])

    def scalar(name, value):
        return helper.make_node("Constant", [], [name], value=helper.make_tensor(
            name + "_value", TensorProto.FLOAT, [1], [value]))

    def hard_swish(source, out, prefix):
        return [
            helper.make_node("Add", [source, "three"], [prefix + "plus3"]),
            helper.make_node("Clip", [prefix + "plus3"], [prefix + "clip"], min=0.0, max=6.0)
            if opset < 11 else
            helper.make_node("Clip", [prefix + "plus3", "zero", "six"], [prefix + "clip"]),
            helper.make_node("Mul", [source, prefix + "clip"], [prefix + "times"]),
            helper.make_node("Div", [prefix + "times", "six"], [out]),
        ]

    nodes = [
        scalar("zero", 0.0), scalar("three", 3.0), scalar("six", 6.0),
        scalar("a", 1.3841065), scalar("b", 0.5860771), scalar("c", 0.1675188), scalar("d", 3.47e-05),
        helper.make_node("Conv", ["x", "weights", "bias"], ["conv"]),
        helper.make_node("Mul", ["a", "conv"], ["scaled"]),
        helper.make_node("Add", ["scaled", "b"], ["shifted"]),
    ] + hard_swish("shifted", "swished", "h1_") + [
        helper.make_node("Mul", ["c", "swished"], ["scaled2"]),
        helper.make_node("Add", ["scaled2", "d"], ["shifted2"]),
        helper.make_node("AveragePool", ["shifted2"], ["pooled"], kernel_shape=[3, 3],
                         strides=[2, 2]),
    ] + hard_swish("pooled", "y", "h2_")
    graph = helper.make_graph(nodes, "chain", [x], [y], [weights, bias])
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)],
                             ir_version=IR_VERSION)


def fused_chain_model(opset=9):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from make_rec_logits import fuse_hard_swish
    model = chain_model(opset)
    if fuse_hard_swish(model) != 2:
        sys.exit("make_test_models: the chains of chain.onnx were not fused")
    return model


NER_LABELS = ["O", "B-PERSON", "I-PERSON", "E-PERSON", "S-PERSON", "S-LOC", "S-ORG", "S-MISC",
              "B-ORG", "I-ORG"]
# Vocabulary entry and the label it reads as; None: O with certainty.
NER_VOCAB = [
    ("[PAD]", None), ("[UNK]", None), ("[CLS]", None), ("[SEP]", None),
    ("甲", "B-PERSON"), ("中", "I-PERSON"), ("乙", "E-PERSON"), ("丁", "S-PERSON"),
    ("地", "S-LOC"), ("杂", "S-MISC"), ("组", "I-ORG"), ("丙", "doubtful"),
    ("hell", None), ("##o", None), ("张", None), ("三", None), ("a", None),
]


def sized_model():
    n = helper.make_tensor_value_info("n", TensorProto.INT64, [1])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["count"])
    one = helper.make_tensor("one", TensorProto.FLOAT, [1], [1.0])
    node = helper.make_node("ConstantOfShape", ["n"], ["y"], value=one)
    graph = helper.make_graph([node], "sized", [n], [y])
    return helper.make_model(graph, opset_imports=OPSET, ir_version=IR_VERSION)


def conv_models():
    """conv_qlinear.onnx and conv_bytes.onnx (see above), one set of random
    constants."""
    import numpy as np
    from onnx import numpy_helper
    rng = np.random.default_rng(17)
    layers = [(13, 21, 3, 3, 128, 0.05, 0.006, 0, 1.0), (21, 10, 5, 2, 0, 1.0, 0.006, 5, 1.0)]
    inits = [numpy_helper.from_array(rng.integers(0, 256, (64, 13)).astype(np.uint8), "table")]
    made = {}
    for i, (cin, cout, taps, dil, x_zero, x_scale, w_scale, y_zero, y_scale) in enumerate(layers):
        # Within ±64, where the runtime's AVX2 steps, which sum products two
        # at a time in 16 bits, do not saturate (beyond, the engine's sums
        # stay exact and the runtime's do not; the engine's tests cover it).
        w = rng.integers(-64, 64, (cout, cin, taps)).astype(np.int8)
        w.flat[0], w.flat[1] = -64, 63
        consts = {
            "x_s": np.array(x_scale, np.float32), "x_z": np.array(x_zero, np.uint8),
            "w": w, "w_s": (w_scale * rng.uniform(0.5, 1.5, cout)).astype(np.float32),
            "w_z": np.zeros(cout, np.int8), "y_s": np.array(y_scale, np.float32),
            "y_z": np.array(y_zero, np.uint8),
            "b": rng.integers(-5000, 5000, cout).astype(np.int32)}
        for name, value in consts.items():
            inits.append(numpy_helper.from_array(value, "l%d.%s" % (i, name)))
        made[i] = (taps, dil)
    ids = helper.make_tensor_value_info("ids", TensorProto.INT64, ["N", "L"])
    y = helper.make_tensor_value_info("y", TensorProto.FLOAT, ["N", "L2", 10])
    models = []
    for engine_nodes in (False, True, "embedding"):
        nodes = []
        if engine_nodes != "embedding":
            nodes.append(helper.make_node("Gather", ["table", "ids"], ["x0"]))
        for i, (taps, dil) in made.items():
            ins = ["x%d" % i] + ["l%d.%s" % (i, n) for n in
                                 ("x_s", "x_z", "w", "w_s", "w_z", "y_s", "y_z", "b")]
            pad = dil * (taps // 2)
            if engine_nodes == "embedding" and i == 0:
                nodes.append(helper.make_node("EmbeddingConvBytes", ["ids", "table"] + ins[1:],
                                              ["x1"], domain="ostrel", dilation=dil, pad=pad))
            elif engine_nodes:
                nodes.append(helper.make_node("DilatedConvBytes", ins, ["x%d" % (i + 1)],
                                              domain="ostrel", dilation=dil, pad=pad))
            else:
                nodes.append(helper.make_node(
                    "QLinearConv", ins, ["x%d" % (i + 1)], domain="com.microsoft",
                    kernel_shape=[taps], dilations=[dil], pads=[pad, pad], strides=[1],
                    group=1, channels_last=1))
        nodes.append(helper.make_node("DequantizeLinear", ["x2", "l1.y_s", "l1.y_z"], ["y"]))
        graph = helper.make_graph(nodes, "convs", [ids], [y], inits)
        domain = helper.make_opsetid("ostrel" if engine_nodes else "com.microsoft", 1)
        model = helper.make_model(graph, opset_imports=OPSET + [domain])
        model.ir_version = IR_VERSION
        models.append(model)
    return models


def ner_row(label):
    if label is None:
        return [5.0] + [0.0] * (len(NER_LABELS) - 1)
    if label == "doubtful":
        # O at probability 0.65, S-ORG 0.30, the rest share 0.05: non_o 0.35.
        probs = [0.05 / (len(NER_LABELS) - 2)] * len(NER_LABELS)
        probs[0] = 0.65
        probs[NER_LABELS.index("S-ORG")] = 0.30
        return [math.log(p) for p in probs]
    row = [0.0] * len(NER_LABELS)
    row[NER_LABELS.index(label)] = 5.0
    return row


def ner_model():
    inputs = [helper.make_tensor_value_info(name, TensorProto.INT64, [1, "l"])
              for name in ("input_ids", "attention_mask", "token_type_ids")]
    y = helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "l", len(NER_LABELS)])
    rows = [ner_row(label) for _, label in NER_VOCAB]
    table = helper.make_tensor("table", TensorProto.FLOAT, [len(rows), len(NER_LABELS)],
                               [v for row in rows for v in row])
    nodes = [helper.make_node("Gather", ["table", "input_ids"], ["logits"], axis=0)]
    graph = helper.make_graph(nodes, "tiny_ner", inputs, [y], [table])
    return helper.make_model(graph, opset_imports=OPSET, ir_version=IR_VERSION)


def write_ner_folder(folder):
    os.makedirs(folder, exist_ok=True)
    model = ner_model()
    onnx.checker.check_model(model)
    onnx.save(model, os.path.join(folder, "model.int8.onnx"))
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8") as f:
        f.write("".join(entry + "\n" for entry, _ in NER_VOCAB))
    with open(os.path.join(folder, "labels.json"), "w", encoding="utf-8") as f:
        json.dump(NER_LABELS, f, ensure_ascii=False)
        f.write("\n")


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, model in [("tiny_det.onnx", det_model()),
                        ("tiny_det_halved.onnx", det_model(halved=True)),
                        ("tiny_rec.onnx", rec_model(True)),
                        ("tiny_rec_no_table.onnx", rec_model(False)),
                        ("chain.onnx", chain_model()),
                        ("chain_fused.onnx", fused_chain_model()),
                        ("chain11.onnx", chain_model(11)),
                        ("chain11_fused.onnx", fused_chain_model(11)),
                        ("sized.onnx", sized_model())] + list(
                            zip(("conv_qlinear.onnx", "conv_bytes.onnx", "conv_embedding.onnx"),
                                conv_models())):
        onnx.checker.check_model(model)
        onnx.save(model, os.path.join(out_dir, name))
    write_ner_folder(os.path.join(out_dir, "ner"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
