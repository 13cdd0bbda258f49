"""Rewrites the tagger's ONNX file so that its convolutions run on 8-bit
activations as well as 8-bit weights: the same trained weights, with a
scale for each activation chosen on calibration texts.

    /usr/bin/python3 tools/ner/gen_train.py --seed 7 --docs 3000 --out /tmp/ner_calib.jsonl
    /usr/bin/python3 tools/ner/quantize_activations.py --model /tmp/ner_d/model.int8.onnx \
        --vocab /tmp/ner_d/vocab.txt --calib /tmp/ner_calib.jsonl --out models/ner/model.int8.onnx

The input file is the weight-only file train.py exports (or a file this script
wrote: its weights and biases are read back the same way, so that the script
run over the shipped file writes it again). Each convolution is one integer
convolution, which on this machine costs about 40 % of the float one, and the
element-wise steps between two of them one fused node (see build). The
convolutions are the engine's own nodes (engine/src/models/byte_conv.h);
--runtime-convs writes the runtime's QLinearConv nodes instead, the same values
on processors with VNNI (the engine's tests compare the two kinds of node). The residual sums
stay in floats; only what a convolution reads is rounded, to 256 steps between
0 and the scale's top (every activation is a ReLU output or a sum of them, so
none is negative). Each top is the one of the calibration activations' values
that gives the least squared rounding error.
"""
import argparse
import json

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from common import read_vocab, tokenize

WINDOW = 254  # tokens of a window, [CLS] and [SEP] aside (kNerWindowTokens)
OVERLAP = 16  # kNerWindowOverlap
LAYERS = ["inp", "convs.0", "convs.1", "convs.2", "convs.3", "out"]


def read_weights(path):
    """Float weights and biases of the exported tagger, and its dilations."""
    m = onnx.load(path)
    init = {t.name: numpy_helper.to_array(t) for t in m.graph.initializer}

    def deq(name):
        q = init[name + "_q"].astype(np.int32)
        s = init[name + "_s"].astype(np.float32)
        z = init[name + "_z"].astype(np.int32)
        if s.ndim == 1:
            shape = (-1,) + (1,) * (q.ndim - 1)
            s, z = s.reshape(shape), z.reshape(shape)
        return ((q - z).astype(np.float32) * s).astype(np.float32)

    dilations = {}
    for node in m.graph.node:
        # A file this script wrote: EmbeddingConvBytes and DilatedConvBytes,
        # or QLinearConv.
        weight_at = {"Conv": 1, "QLinearConv": 3, "DilatedConvBytes": 3, "EmbeddingConvBytes": 4}
        if node.op_type in weight_at:
            layer = node.input[weight_at[node.op_type]].split(".weight")[0]
            for a in node.attribute:
                if a.name in ("dilations", "dilation"):
                    value = helper.get_attribute_value(a)
                    dilations[layer] = int(value[-1] if a.name == "dilations" else value)
    weights, stored = {}, {}
    for n in LAYERS:
        if n + ".weight_q" in init:
            weights[n] = deq(n + ".weight")
            stored[n] = (init[n + ".weight_q"], init[n + ".weight_s"])
        else:  # the last layer of a file this script wrote: [in, out] floats
            weights[n] = np.ascontiguousarray(init[n + ".weight"].T[:, :, None])
    biases = {n: init[n + ".bias"].astype(np.float32) for n in LAYERS}
    emb_q = init["emb.weight_q"].astype(np.int32) - init["emb.weight_z"].astype(np.int32)
    emb_s = np.float32(init["emb.weight_s"])
    return emb_q, emb_s, weights, stored, biases, dilations


def conv(x, w, b, d):
    """x [N, C, L], w [O, C, K]: the padded, dilated convolution."""
    n, _, length = x.shape
    k = w.shape[2]
    p = d * (k // 2)
    xp = np.pad(x, ((0, 0), (0, 0), (p, p)))
    y = np.zeros((n, w.shape[0], length), np.float32)
    for i in range(k):
        y += np.einsum("oc,ncl->nol", w[:, :, i], xp[:, :, i * d:i * d + length])
    return y + b[None, :, None]


def activations(ids, emb, weights, biases, dilations):
    """Each ReLU's output (r0..r4) and the sum each convolution after the
    first reads (in1..in4)."""
    x = emb[ids].transpose(0, 2, 1)
    h = np.maximum(conv(x, weights["inp"], biases["inp"], 1), 0)
    acts = {"r0": h}
    for i, n in enumerate(LAYERS[1:5]):
        acts["in%d" % (i + 1)] = h
        r = np.maximum(conv(h, weights[n], biases[n], dilations[n]), 0)
        acts["r%d" % (i + 1)] = r
        h = h + r
    return acts


def best_top(values):
    """The top of 256 steps from 0 with the least squared rounding error."""
    top = float(values.max())
    best = None
    for frac in np.linspace(0.5, 1.0, 51):
        s = top * frac / 255
        err = np.mean((np.clip(np.round(values / s), 0, 255) * s - values) ** 2)
        if best is None or err < best[0]:
            best = (err, top * frac)
    return best[1]


def calibration_windows(path, vocab, unk, cls, sep, longest):
    text = "".join(json.loads(line)["text"] + "\n\n" for line in open(path, encoding="utf-8"))
    ids = [t[0] for t in tokenize(text, vocab, unk, longest)]
    out = []
    start = 0
    while start + WINDOW <= len(ids):
        out.append([cls] + ids[start:start + WINDOW] + [sep])
        start += WINDOW - OVERLAP
    return np.array(out, dtype=np.int64)


def tops(windows, emb, weights, biases, dilations, seed=0):
    rng = np.random.default_rng(seed)
    sample = {}
    for s in range(0, len(windows), 32):
        for k, v in activations(windows[s:s + 32], emb, weights, biases, dilations).items():
            v = v.ravel()
            sample.setdefault(k, []).append(rng.choice(v, size=max(1, len(v) // 16), replace=False))
    return {k: best_top(np.concatenate(v)) for k, v in sample.items()}


FUSED_DOMAIN = "ostrel"  # the engine's fused nodes (engine/src/models/fused_ops.h)


def build(emb_q, emb_s, weights, stored, biases, dilations, top, runtime_convs=False):
    """The tagger on bytes, laid out as [N, L, C] throughout: each
    convolution is the engine's DilatedConvBytes node (the first one
    EmbeddingConvBytes, which reads the embedding rows the ids pick, as a
    Gather before it would), which takes the inputs
    of the runtime's integer convolution over channels-last rows
    (com.microsoft QLinearConv, written instead with runtime_convs), reads
    bytes and writes the bytes of its ReLU output; between two of them one
    fused node (DequantizeAddQuantize) adds the output read back to the float
    sum and rounds the sum for the next. The values are bit for bit those of
    the DequantizeLinear -> Conv -> Relu -> QuantizeLinear chain with float
    Add and QuantizeLinear nodes between, which the runtime itself turns into
    the same integer convolutions, only without the passes over every value
    in between (and, on processors without VNNI, without the 16-bit sums of
    its products that may saturate)."""
    nodes, inits = [], []

    def add(name, arr):
        inits.append(numpy_helper.from_array(np.asarray(arr).copy(order="C"), name))

    def scale(name, hi):
        add(name + "_s", np.array(hi / 255, np.float32))
        add(name + "_z", np.array(0, np.uint8))
        return name

    # The embedding rows as unsigned bytes around 128: the same values as
    # the signed ones, in the form the integer convolution reads.
    add("emb.weight_q", (emb_q + 128).astype(np.uint8))
    add("emb.weight_s", np.array(emb_s, np.float32))
    add("emb.weight_z", np.array(128, np.uint8))
    src, src_scale = "emb_q", np.float32(emb_s)
    src_names = ["emb_q", "emb.weight_s", "emb.weight_z"]
    if runtime_convs:
        nodes.append(helper.make_node("Gather", ["emb.weight_q", "input_ids"], ["emb_q"]))
    total = None
    for i, n in enumerate(LAYERS[:-1]):
        # The weights exactly as stored: signed bytes, a scale per row.
        q, s = stored[n]
        add(n + ".weight_q", q)
        add(n + ".weight_s", s)
        add(n + ".weight_z", np.zeros(q.shape[0], np.int8))
        # The float bias stays for this script to read back (the runtime
        # drops it); the convolution adds it in steps of input scale times
        # row scale, rounded as the runtime rounds it when it makes the
        # integer convolution itself.
        add(n + ".bias", biases[n])
        steps = (src_scale * s.astype(np.float32)).astype(np.float64)
        add(n + ".bias_q", np.round(biases[n].astype(np.float64) / steps).astype(np.int32))
        act = scale(n + ".act", top["r%d" % i])
        k = q.shape[2]
        d = dilations.get(n, 1)
        conv_inputs = src_names + [n + ".weight_q", n + ".weight_s", n + ".weight_z",
                                   act + "_s", act + "_z", n + ".bias_q"]
        if runtime_convs:
            nodes.append(helper.make_node(
                "QLinearConv", conv_inputs, [act + "_q"], domain="com.microsoft",
                kernel_shape=[k], dilations=[d], pads=[d * (k // 2)] * 2, strides=[1], group=1,
                channels_last=1))
        elif i == 0:
            # The rows the ids pick from the table, without a Gather.
            nodes.append(helper.make_node(
                "EmbeddingConvBytes", ["input_ids", "emb.weight_q"] + conv_inputs[1:],
                [act + "_q"], domain=FUSED_DOMAIN, dilation=d, pad=d * (k // 2)))
        else:
            nodes.append(helper.make_node("DilatedConvBytes", conv_inputs, [act + "_q"],
                                          domain=FUSED_DOMAIN, dilation=d, pad=d * (k // 2)))
        act_scale = np.float32(top["r%d" % i] / 255)
        if i == 0:
            # The sum starts from the first output read back; the second
            # convolution reads that output as it is.
            nodes.append(helper.make_node("DequantizeLinear", [act + "_q", act + "_s", act + "_z"],
                                          ["sum0"]))
            total = "sum0"
            src, src_scale, src_names = act + "_q", act_scale, [act + "_q", act + "_s", act + "_z"]
        elif i < len(LAYERS) - 2:
            nxt = scale("conv%d.in" % (i + 1), top["in%d" % (i + 1)])
            nodes.append(helper.make_node(
                "DequantizeAddQuantize", [act + "_q", total], ["sum%d" % i, nxt + "_q"],
                domain=FUSED_DOMAIN, scale=float(act_scale),
                next_scale=float(np.float32(top["in%d" % (i + 1)] / 255))))
            total = "sum%d" % i
            src = nxt + "_q"
            src_scale = np.float32(top["in%d" % (i + 1)] / 255)
            src_names = [nxt + "_q", nxt + "_s", nxt + "_z"]
        elif runtime_convs:
            nodes.append(helper.make_node("DequantizeLinear", [act + "_q", act + "_s", act + "_z"],
                                          [n + ".act"]))
            nodes.append(helper.make_node("Add", [total, n + ".act"], ["sum%d" % i]))
            total = "sum%d" % i
        else:
            # The last output read back and added, with no bytes for a next
            # convolution.
            nodes.append(helper.make_node("DequantizeAdd", [act + "_q", total], ["sum%d" % i],
                                          domain=FUSED_DOMAIN, scale=float(act_scale)))
            total = "sum%d" % i
    # The labels from the float sum, as a product with the last layer's
    # weights (one position at a time: a 1-wide convolution), in floats.
    add("out.weight", np.ascontiguousarray(weights["out"][:, :, 0].T))
    add("out.bias", biases["out"])
    nodes.append(helper.make_node("MatMul", [total, "out.weight"], ["out.mul"]))
    nodes.append(helper.make_node("Add", ["out.mul", "out.bias"], ["logits"]))
    # N windows of L tokens each: the engine runs several windows of the same
    # length at once, one run for all of them.
    ins = [helper.make_tensor_value_info(name, TensorProto.INT64, ["N", "L"])
           for name in ("input_ids", "attention_mask", "token_type_ids")]
    outs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT,
                                          ["N", "L", biases["out"].shape[0]])]
    g = helper.make_graph(nodes, "tagger", ins, outs, inits)
    m = helper.make_model(g, opset_imports=[helper.make_opsetid("", 13),
                                            helper.make_opsetid("com.microsoft", 1),
                                            helper.make_opsetid(FUSED_DOMAIN, 1)])
    m.ir_version = 7
    m.producer_name = "ostrel-ner-train"
    onnx.checker.check_model(m)
    return m


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", required=True)
    ap.add_argument("--vocab", required=True)
    ap.add_argument("--calib", required=True, help="JSON lines with a \"text\" each")
    ap.add_argument("--out", required=True)
    ap.add_argument("--runtime-convs", action="store_true",
                    help="the runtime's QLinearConv nodes instead of the engine's own")
    args = ap.parse_args()
    emb_q, emb_s, weights, stored, biases, dilations = read_weights(args.model)
    vocab = read_vocab(args.vocab)
    longest = max(len(t[2:] if t.startswith("##") else t) for t in vocab)
    unk, cls, sep = (vocab.get(t, 100) for t in ("[UNK]", "[CLS]", "[SEP]"))
    windows = calibration_windows(args.calib, vocab, unk, cls, sep, longest)
    emb = emb_q.astype(np.float32) * emb_s
    top = tops(windows, emb, weights, biases, dilations)
    print("%d calibration windows; tops %s" % (len(windows), {k: round(v, 2) for k, v in top.items()}))
    onnx.save(build(emb_q, emb_s, weights, stored, biases, dilations, top, args.runtime_convs),
              args.out)


if __name__ == "__main__":
    main()
