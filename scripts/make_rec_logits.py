#!/usr/bin/python3
"""Builds the line-recognition model the engine loads (rec_logits.onnx).

The shipped recognition model ends in a softmax over its classes and carries
no class table. The engine wants the scores before the softmax and the table
as the custom metadata entry "character". This removes the final Softmax,
makes its input the graph output, and stores the key file's lines joined by
"\\n" (no final line break).

    make_rec_logits.py REC_MODEL KEY_FILE OUTPUT
"""
import sys

import onnx


def main(source, keys_path, output):
    model = onnx.load(source)
    graph = model.graph
    if len(graph.output) != 1:
        sys.exit("make_rec_logits: expected one output, found %d" % len(graph.output))
    out = graph.output[0]
    final = [n for n in graph.node if out.name in n.output]
    if len(final) != 1 or final[0].op_type != "Softmax":
        sys.exit("make_rec_logits: the output does not come from a Softmax")
    softmax = final[0]
    axis = next((a.i for a in softmax.attribute if a.name == "axis"), -1)
    dims = out.type.tensor_type.shape.dim
    if len(dims) != 3 or axis not in (2, -1):
        sys.exit("make_rec_logits: expected a softmax over the classes of [N, T, C]")
    classes = dims[2].dim_value

    with open(keys_path, encoding="utf-8") as f:
        keys = f.read().split("\n")
    if keys and keys[-1] == "":
        keys.pop()
    if classes - 2 != len(keys):
        sys.exit("make_rec_logits: %d classes do not fit %d keys" % (classes, len(keys)))

    logits = softmax.input[0]
    graph.node.remove(softmax)
    out.name = logits
    del model.metadata_props[:]
    entry = model.metadata_props.add()
    entry.key = "character"
    entry.value = "\n".join(keys)
    onnx.checker.check_model(model)
    onnx.save(model, output)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
