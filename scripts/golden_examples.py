#!/usr/bin/env python3
"""Prints, as one JSON list, the string literals of the detection tests and
benchmarks (adjacent literals joined): the worked examples the golden spans
file is recorded for (tools/detect_golden)."""
import glob
import json
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."
SOURCES = sorted(
    glob.glob(f"{ROOT}/engine/src/rules/tests/*.cpp")
    + glob.glob(f"{ROOT}/engine/src/detect/tests/*.cpp")
    + glob.glob(f"{ROOT}/engine/src/resolve/tests/*.cpp")
    + glob.glob(f"{ROOT}/engine/src/orgs/tests/*.cpp")
    + glob.glob(f"{ROOT}/bench/*_bench.cpp")
)

ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
LITERAL = re.compile(r'(?:u8|U|u|L)?"((?:[^"\\\n]|\\.)*)"')
RAW = re.compile(r'(?:u8|U|u|L)?R"([^(]*)\((.*?)\)\1"', re.S)
LINE_COMMENT = re.compile(r"//[^\n]*")


def unescape(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        n = body[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2 :])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif n in "uU":
            width = 4 if n == "u" else 8
            out.append(chr(int(body[i + 2 : i + 2 + width], 16)))
            i += 2 + width
        else:
            out.append(ESCAPES.get(n, n))
            i += 2
    return "".join(out)


def literals(source):
    # Raw strings first (taken out of the source), then ordinary ones with
    # neighbours separated only by white space joined into one.
    found = [m.group(2) for m in RAW.finditer(source)]
    source = RAW.sub('""', source)
    source = LINE_COMMENT.sub("", source)
    pieces = []
    last_end = -1
    for m in LITERAL.finditer(source):
        text = unescape(m.group(1))
        if pieces and source[last_end : m.start()].strip() == "":
            pieces[-1] += text
        else:
            pieces.append(text)
        last_end = m.end()
    return found + pieces


def main():
    seen = set()
    examples = []
    for path in SOURCES:
        with open(path, encoding="utf-8") as f:
            for text in literals(f.read()):
                if len(text) < 2 or text in seen or "\0" in text:
                    continue
                seen.add(text)
                examples.append(text)
    json.dump(examples, sys.stdout, ensure_ascii=False)


main()
