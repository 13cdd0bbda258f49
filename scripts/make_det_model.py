#!/usr/bin/python3
"""Builds the text-detection model the engine loads from the shipped one.

The shipped model spells each activation of its backbone as eight
element-wise nodes (a scale and shift, hard-swish as Add, Clip, Mul, Div, a
scale and shift), as the recognition model does; they are fused into one
AffineHardSwish node each, as make_rec_logits.py does for that model, so a
run makes one pass over each activation instead of eight and gives the same
map bit for bit. Nothing else changes.

The output is written beside OUTPUT and renamed over it: the models folder
may hold hard links that other checkouts share.

    make_det_model.py DET_MODEL OUTPUT
"""
import os
import sys

import onnx

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_rec_logits import fuse_hard_swish  # noqa: E402


def main(source, output):
    model = onnx.load(source)
    if fuse_hard_swish(model) == 0:
        sys.exit("make_det_model: no activation chain found to fuse")
    onnx.checker.check_model(model)
    partial = output + ".partial"
    onnx.save(model, partial)
    os.replace(partial, output)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
