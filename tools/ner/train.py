"""Trains the character-level person-name tagger and writes the NER folder
the engine loads (model.int8.onnx, vocab.txt, labels.json).

    /usr/bin/python3 tools/ner/train.py --data /tmp/ner_train.jsonl --out models/ner

Runs on the CPU with Debian's python3-torch; fixed seeds make it repeatable.
The model: character embeddings, residual dilated 1-D convolutions and a
per-token linear layer to BIOES labels of PERSON. Its output is a function of
the ids only; attention_mask and token_type_ids are graph inputs the engine
feeds and the model does not need.
"""
import argparse
import collections
import json
import os
import random
import time

import numpy as np
import torch
import torch.nn as nn

from common import LABELS, LATIN_GIVEN, LATIN_NON_NAMES, tokenize, token_labels

WINDOW = 254  # tokens per model run, [CLS] and [SEP] on top (as the engine runs it)

# Frequent English words kept whole, so that Latin text costs fewer tokens.
ENGLISH = ("the of and to a in is for on that with as by this be are from at or it an not "
           "you your we our can will all has have use using used file files data system user "
           "users name names version new set see also may must one two more other which when "
           "if no each into out only time its any these such than then been after before "
           "agreement contract between made company ltd co inc mr ms dr tel email phone fax "
           "address number date page section chapter table figure note list option options "
           "default value values error errors program command line text type").split()


def build_vocab(rows, min_count):
    counts = collections.Counter()
    for r in rows:
        for c in r["text"]:
            if not c.isspace() and not (c.isascii() and c.isalnum()):
                counts[c.lower()] += 1
    vocab = ["[PAD]", "[UNK]", "[CLS]", "[SEP]"]
    letters = "abcdefghijklmnopqrstuvwxyz0123456789"
    vocab += list(letters) + ["##" + c for c in letters]
    # Two-digit pieces halve the tokens of the long digit runs (phone,
    # account and ID numbers) the model only needs to pass over.
    pairs = ["%02d" % i for i in range(100)]
    vocab += pairs + ["##" + p for p in pairs]
    words = sorted(set(LATIN_GIVEN) | set(LATIN_NON_NAMES) | set(ENGLISH))
    words = [w for w in words if w.isascii() and w.isalnum() and len(w) > 1]
    vocab += words + ["##" + w for w in ("ing", "ed", "er", "s", "es", "ly", "tion")]
    seen = set(vocab)
    for c, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0])):
        if n >= min_count and c not in seen:
            vocab.append(c)
            seen.add(c)
    return vocab


class Tagger(nn.Module):
    def __init__(self, vocab_size, dim, width, dilations, classes):
        super().__init__()
        self.emb = nn.Embedding(vocab_size, dim, padding_idx=0)
        self.inp = nn.Conv1d(dim, width, 3, padding=1)
        self.convs = nn.ModuleList(
            [nn.Conv1d(width, width, 3, dilation=d, padding=d) for d in dilations])
        self.out = nn.Conv1d(width, classes, 1)

    def forward(self, ids):
        x = self.emb(ids).transpose(1, 2)
        x = torch.relu(self.inp(x))
        for conv in self.convs:
            x = x + torch.relu(conv(x))
        return self.out(x).transpose(1, 2)


def weights_of_onnx(path):
    """The state dict of a tagger read back from its ONNX file (the weights
    times their scales), so that a shipped model whose float weights are
    gone can be trained further."""
    from quantize_activations import LAYERS, read_weights
    emb_q, emb_s, weights, _, biases, _ = read_weights(path)
    state = {"emb.weight": torch.from_numpy(emb_q.astype(np.float32) * emb_s)}
    for n in LAYERS:
        state[n + ".weight"] = torch.from_numpy(np.ascontiguousarray(weights[n], dtype=np.float32))
        state[n + ".bias"] = torch.from_numpy(biases[n].astype(np.float32))
    return state


def grow_vocab(vocab, rows, min_count):
    """The vocabulary of the run continued, with the Latin letters of the
    new data seen min_count times or more that it lacks (ö and ł, which were
    [UNK] before) at its end. Rare Han characters stay [UNK]: the model
    learnt them as such in names and outside them alike."""
    import unicodedata
    counts = collections.Counter(c.lower() for r in rows for c in r["text"]
                                 if not c.isascii() and unicodedata.name(c, "").startswith("LATIN"))
    seen = set(vocab)
    added = [c for c, n in sorted(counts.items(), key=lambda kv: (-kv[1], kv[0]))
             if n >= min_count and len(c) == 1 and c not in seen]
    return vocab + added


def encode(rows, vocab_map, longest):
    """(ids, labels) chunks of at most WINDOW tokens, [CLS] and [SEP] around."""
    out = []
    unk = vocab_map["[UNK]"]
    cls, sep = vocab_map["[CLS]"], vocab_map["[SEP]"]
    for r in rows:
        toks = tokenize(r["text"], vocab_map, unk, longest)
        if not toks:
            continue
        labs = token_labels(toks, r["spans"])
        ids = [t[0] for t in toks]
        start = 0
        while True:
            end = min(start + WINDOW, len(ids))
            out.append(([cls] + ids[start:end] + [sep], [0] + labs[start:end] + [0]))
            if end == len(ids):
                break
            start = end - 16
    return out


def batches(data, size, rng, unk, unk_rate, unk_name_rate):
    order = list(range(len(data)))
    rng.shuffle(order)
    # Batches of like lengths waste little on padding: sort within groups
    # of 32 batches, then shuffle the batches.
    groups = []
    for g in range(0, len(order), size * 32):
        part = sorted(order[g:g + size * 32], key=lambda k: len(data[k][0]))
        groups += [part[i:i + size] for i in range(0, len(part), size)]
    rng.shuffle(groups)
    for group in groups:
        chunk = [data[k] for k in group]
        n = max(len(ids) for ids, _ in chunk)
        ids = np.zeros((len(chunk), n), dtype=np.int64)
        labs = np.full((len(chunk), n), -100, dtype=np.int64)
        for j, (a, b) in enumerate(chunk):
            ids[j, :len(a)] = a
            labs[j, :len(b)] = b
        # Characters turned into [UNK]: inside names (the given-name
        # characters, labels I and E) so that a name still ends where a
        # character the vocabulary lacks ends it, and about as often
        # elsewhere so that [UNK] alone is no sign of a name.
        if unk_rate or unk_name_rate:
            draw = np.random.default_rng(rng.randint(0, 1 << 30)).random(ids.shape)
            in_name = (labs == 2) | (labs == 3)
            drop = np.where(in_name, draw < unk_name_rate, draw < unk_rate) & (ids > 3)
            ids[drop] = unk
        yield torch.from_numpy(ids), torch.from_numpy(labs)


def spans_of(labels):
    spans, start = set(), None
    for i, l in enumerate(labels):
        if l == 1:
            start = i
        elif l == 4:
            spans.add((i, i + 1))
            start = None
        elif l == 3 and start is not None:
            spans.add((start, i + 1))
            start = None
        elif l == 0:
            start = None
    return spans


def evaluate(model, data):
    model.eval()
    tp = fp = fn = 0
    with torch.no_grad():
        for i in range(0, len(data), 64):
            chunk = data[i:i + 64]
            n = max(len(a) for a, _ in chunk)
            ids = torch.zeros((len(chunk), n), dtype=torch.int64)
            for j, (a, _) in enumerate(chunk):
                ids[j, :len(a)] = torch.tensor(a)
            preds = model(ids).argmax(-1).tolist()
            for (a, labs), pred in zip(chunk, preds):
                g, p = spans_of(labs), spans_of(pred[:len(a)])
                tp += len(g & p)
                fp += len(p - g)
                fn += len(g - p)
    model.train()
    return tp / max(1, tp + fp), tp / max(1, tp + fn)


def export(model, vocab, out_dir):
    import onnx
    from onnx import helper, numpy_helper, TensorProto

    os.makedirs(out_dir, exist_ok=True)
    fp32 = os.path.join(out_dir, "model.fp32.onnx.tmp")
    model.eval()
    dummy = torch.tensor([[2, 5, 6, 3]], dtype=torch.int64)
    torch.onnx.export(model, (dummy,), fp32, input_names=["input_ids"], output_names=["logits"],
                      dynamic_axes={"input_ids": {1: "L"}, "logits": {1: "L"}}, opset_version=13,
                      do_constant_folding=True)
    m = onnx.load(fp32)
    os.remove(fp32)
    g = m.graph
    # The engine feeds all three inputs; the tagger reads only the ids.
    for name in ("attention_mask", "token_type_ids"):
        g.input.append(helper.make_tensor_value_info(name, TensorProto.INT64, [1, "L"]))
    m.graph.input[0].type.tensor_type.shape.dim[0].dim_value = 1

    # Weight-only 8-bit quantisation: every weight of two or more dimensions
    # is stored as int8 with a scale per output row; DequantizeLinear turns
    # it back into floats at run time. The embedding table is gathered as
    # int8 and dequantized after the gather, so only the rows used are.
    inits = {i.name: i for i in g.initializer}
    new_nodes, new_inits, drop = [], [], set()
    for node in g.node:
        for idx, name in enumerate(node.input):
            if name not in inits or name in drop:
                continue
            w = numpy_helper.to_array(inits[name])
            if w.ndim < 2:
                continue
            if node.op_type == "Gather" and idx == 0:
                scale = np.float32(np.abs(w).max() / 127.0)
                q = np.clip(np.round(w / scale), -127, 127).astype(np.int8)
                new_inits += [numpy_helper.from_array(q, name + "_q"),
                              numpy_helper.from_array(np.array(scale, dtype=np.float32), name + "_s"),
                              numpy_helper.from_array(np.array(0, dtype=np.int8), name + "_z")]
                node.input[0] = name + "_q"
                out = node.output[0]
                node.output[0] = out + "_q"
                new_nodes.append(("after", node, helper.make_node(
                    "DequantizeLinear", [out + "_q", name + "_s", name + "_z"], [out])))
            else:
                flat = np.abs(w.reshape(w.shape[0], -1)).max(axis=1)
                scale = np.maximum(flat / 127.0, 1e-8).astype(np.float32)
                shape = (-1,) + (1,) * (w.ndim - 1)
                q = np.clip(np.round(w / scale.reshape(shape)), -127, 127).astype(np.int8)
                new_inits += [numpy_helper.from_array(q, name + "_q"),
                              numpy_helper.from_array(scale, name + "_s"),
                              numpy_helper.from_array(np.zeros_like(scale, dtype=np.int8), name + "_z")]
                new_nodes.append(("before", node, helper.make_node(
                    "DequantizeLinear", [name + "_q", name + "_s", name + "_z"], [name], axis=0)))
            drop.add(name)
    nodes = []
    for node in g.node:
        nodes += [n for where, at, n in new_nodes if at is node and where == "before"]
        nodes.append(node)
        nodes += [n for where, at, n in new_nodes if at is node and where == "after"]
    kept = [i for i in g.initializer if i.name not in drop]
    del g.initializer[:]
    g.initializer.extend(kept + new_inits)
    del g.node[:]
    g.node.extend(nodes)
    m.producer_name = "ostrel-ner-train"
    onnx.checker.check_model(m)
    onnx.save(m, os.path.join(out_dir, "model.int8.onnx"))
    with open(os.path.join(out_dir, "vocab.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(vocab) + "\n")
    with open(os.path.join(out_dir, "labels.json"), "w", encoding="utf-8") as f:
        json.dump(LABELS, f)
        f.write("\n")


def quantized_copy(model):
    """The model with its weights rounded as export() stores them, to see the
    score the int8 file gives."""
    import copy
    q = copy.deepcopy(model)
    with torch.no_grad():
        for name, p in q.named_parameters():
            if p.dim() < 2:
                continue
            w = p.numpy()
            if name.startswith("emb"):
                s = np.abs(w).max() / 127.0
                p.copy_(torch.from_numpy((np.round(w / s) * s).astype(np.float32)))
            else:
                s = np.maximum(np.abs(w.reshape(w.shape[0], -1)).max(axis=1) / 127.0, 1e-8)
                s = s.reshape((-1,) + (1,) * (w.ndim - 1))
                p.copy_(torch.from_numpy((np.clip(np.round(w / s), -127, 127) * s).astype(np.float32)))
    return q


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--epochs", type=int, default=4)
    ap.add_argument("--dim", type=int, default=48)
    ap.add_argument("--width", type=int, default=64)
    ap.add_argument("--dilations", default="1,2,4,8")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--steps", type=int, default=0, help="train this many batches (else --epochs)")
    ap.add_argument("--check", type=int, default=2000, help="score the dev set every this many batches")
    ap.add_argument("--init", help="start from these weights (tagger.pt of a run, or its model.int8.onnx)")
    ap.add_argument("--lr", type=float, default=3e-3, help="the highest learning rate")
    ap.add_argument("--vocab", help="use this vocab.txt (of the --init run) instead of building one")
    ap.add_argument("--grow-vocab", type=int, default=0,
                    help="add to --vocab the characters of the data seen this many times that it lacks")
    ap.add_argument("--latin-pieces", type=int, default=0,
                    help="add to --vocab this many English word pieces (gen_english.english_pieces)")
    ap.add_argument("--unk", type=float, default=0.02, help="share of characters outside names made [UNK]")
    ap.add_argument("--unk-name", type=float, default=0.02, help="share of given-name characters made [UNK]")
    ap.add_argument("--name-weight", type=float, default=2.0,
                    help="loss weight of the name labels against O (lower: fewer, surer names)")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    t0 = time.time()
    rows = [json.loads(l) for l in open(args.data, encoding="utf-8")]
    dev_rows, train_rows = rows[:1500], rows[1500:]
    if args.vocab:
        vocab = [l.rstrip("\n") for l in open(args.vocab, encoding="utf-8") if l.strip()]
        if args.grow_vocab:
            vocab = grow_vocab(vocab, train_rows, args.grow_vocab)
        if args.latin_pieces:
            from gen_english import english_pieces
            have = set(vocab)
            vocab += [p for p in english_pieces(args.latin_pieces) if p not in have]
    else:
        vocab = build_vocab(train_rows, 2)
    vmap = {t: i for i, t in enumerate(vocab)}
    longest = max(len(t[2:] if t.startswith("##") else t) for t in vocab)
    train = encode(train_rows, vmap, longest)
    dev = encode(dev_rows, vmap, longest)
    print("vocab %d, train chunks %d, dev %d, %.0fs" % (len(vocab), len(train), len(dev), time.time() - t0),
          flush=True)
    dil = [int(d) for d in args.dilations.split(",")]
    model = Tagger(len(vocab), args.dim, args.width, dil, len(LABELS))
    if args.init:
        state = weights_of_onnx(args.init) if args.init.endswith(".onnx") else torch.load(args.init)
        grown = len(vocab) - state["emb.weight"].shape[0]
        if grown > 0:
            # New characters start as small random rows.
            state["emb.weight"] = torch.cat([state["emb.weight"], model.emb.weight.detach()[-grown:] * 0.1])
        model.load_state_dict(state)
    opt = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    per_epoch = (len(train) + args.batch - 1) // args.batch
    steps = args.steps or args.epochs * per_epoch
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.lr, total_steps=steps, pct_start=0.1)
    # Names are a small share of tokens; weigh their labels up a little.
    weight = torch.tensor([1.0] + [args.name_weight] * 4)
    lossf = nn.CrossEntropyLoss(weight=weight, ignore_index=-100)
    # The best model on the dev set so far is kept exported (in best/), so a
    # run stopped early still leaves a usable folder.
    step, best = 0, -1.0
    while step < steps:
        total = 0.0
        for ids, labs in batches(train, args.batch, rng, vmap["[UNK]"], args.unk, args.unk_name):
            logits = model(ids)
            loss = lossf(logits.reshape(-1, logits.shape[-1]), labs.reshape(-1))
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += loss.item()
            step += 1
            if step % 200 == 0:
                print("step %d/%d loss %.4f %.0fs" % (step, steps, total / 200, time.time() - t0), flush=True)
                total = 0.0
            if step % args.check == 0 or step == steps:
                p, r = evaluate(model, dev)
                f = 2 * p * r / max(1e-9, p + r)
                print("step %d dev precision %.4f recall %.4f %.0fs" % (step, p, r, time.time() - t0), flush=True)
                if f > best:
                    best = f
                    export(model, vocab, os.path.join(args.out, "best"))
                    torch.save(model.state_dict(), os.path.join(args.out, "best", "tagger.pt"))
            if step == steps:
                break
    p, r = evaluate(quantized_copy(model), dev)
    print("int8 weights: dev precision %.4f recall %.4f" % (p, r), flush=True)
    torch.save(model.state_dict(), os.path.join(args.out, "tagger.pt"))
    export(model, vocab, args.out)
    print("written %s in %.0fs" % (args.out, time.time() - t0), flush=True)


if __name__ == "__main__":
    main()
