"""Writes engine/src/rules/common_words.inc: the word lists that tell a
model's person name from an ordinary word where it stands.

    apt-get download python3-jieba wamerican-small
    dpkg-deb -x python3-jieba_*.deb /tmp/jieba; dpkg-deb -x wamerican-small_*.deb /tmp/wams
    /usr/bin/python3 tools/ner/common_words.py \
        --jieba /tmp/jieba/usr/lib/python3/dist-packages/jieba/dict.txt \
        --english /tmp/wams/usr/share/dict/american-english-small \
        --out engine/src/rules/common_words.inc

Chinese: the words of jieba's dictionary (Debian python3-jieba 0.42.1, MIT
licence) of two or three Han characters, seen at least --min-count times in
its corpus (places, tag ns: --place-count times) and not tagged as a
person's name (nr, nrt, nrfg, nrf); those
seen at least --frequent times form a list of their own, the words a span
may not cut into.
English: the lower-case words of three or more letters of SCOWL's small
American list (Debian wamerican-small 2020.12.07, SCOWL's licence), less
those that are a shorter word of the list with an ending (s, es, ies, ed,
ing, er, est, ly): the engine takes such endings off before it looks.
"""
import argparse
import re

NAME_TAGS = {"nr", "nrt", "nrfg", "nrf"}
HAN = re.compile(r"^[\u4e00-\u9fff]{2,3}$")
ENDINGS = (("ies", "y"), ("es", ""), ("s", ""), ("ed", ""), ("ed", "e"), ("ing", ""), ("ing", "e"),
           ("er", ""), ("er", "e"), ("est", ""), ("ly", ""))

JIEBA_NOTICE = """\
// Chinese words: derived from the dictionary of jieba 0.42.1 (Debian
// python3-jieba), Copyright 2012-2017 Sun Junyi, under the MIT (Expat)
// licence:
//   Permission is hereby granted, free of charge, to any person obtaining a
//   copy of this software and associated documentation files (the
//   "Software"), to deal in the Software without restriction, including
//   without limitation the rights to use, copy, modify, merge, publish,
//   distribute, sublicense, and/or sell copies of the Software, and to
//   permit persons to whom the Software is furnished to do so, subject to
//   the following conditions:
//   The above copyright notice and this permission notice shall be included
//   in all copies or substantial portions of the Software.
//   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS
//   OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF
//   MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.
//   IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY
//   CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT,
//   TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE
//   SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
"""

SCOWL_NOTICE = """\
// English words: derived from SCOWL's small American word list (Debian
// wamerican-small 2020.12.07), Copyright 2000-2011 by Kevin Atkinson:
//   Permission to use, copy, modify, distribute and sell these word lists,
//   the associated scripts, the output created from the scripts, and its
//   documentation for any purpose is hereby granted without fee, provided
//   that the above copyright notice appears in all copies and that both
//   that copyright notice and this permission notice appear in supporting
//   documentation. Kevin Atkinson makes no representations about the
//   suitability of this array for any purpose. It is provided "as is"
//   without express or implied warranty.
// SCOWL also carries the notices of its sources (Copyright 1993 by Alan
// Beale and of the 12dicts and UK Advanced Cryptics lists), each granting
// the same use; Debian's /usr/share/doc/wamerican-small/copyright has them.
"""


def chinese_words(path, min_count, max_count=None, place_count=None):
    words = []
    for line in open(path, encoding="utf-8"):
        parts = line.split()
        if len(parts) != 3 or parts[2] in NAME_TAGS or not HAN.match(parts[0]):
            continue
        least = min_count
        if place_count is not None and parts[2] == "ns":
            least = min(least, place_count)
        if int(parts[1]) >= least and (max_count is None or int(parts[1]) < max_count):
            words.append(parts[0])
    return sorted(set(words))


def english_words(path):
    all_words = {w.strip() for w in open(path, encoding="utf-8")}
    all_words = {w for w in all_words if re.fullmatch(r"[a-z]{3,}", w)}
    out = []
    for w in all_words:
        if any(w.endswith(e) and len(w) - len(e) >= 3 and w[:-len(e)] + r in all_words
               for e, r in ENDINGS):
            continue
        out.append(w)
    return sorted(out)


def literal(name, words, per_line):
    lines = ["inline constexpr std::string_view %s =" % name]
    for i in range(0, len(words), per_line):
        lines.append('    "%s\\n"' % "\\n".join(words[i:i + per_line]))
    lines[-1] += ";"
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jieba", required=True)
    ap.add_argument("--english", required=True)
    ap.add_argument("--min-count", type=int, default=40)
    ap.add_argument("--frequent", type=int, default=300)
    ap.add_argument("--place-count", type=int, default=5)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    frequent = chinese_words(args.jieba, args.frequent)
    zh = chinese_words(args.jieba, args.min_count, args.frequent, args.place_count)
    en = english_words(args.english)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("// Written by tools/ner/common_words.py (--min-count %d --frequent %d --place-count %d);\n"
                "// do not edit.\n" % (args.min_count, args.frequent, args.place_count))
        f.write("// %d frequent and %d other Chinese words, %d English words, one a line.\n"
                % (len(frequent), len(zh), len(en)))
        f.write(JIEBA_NOTICE)
        f.write(SCOWL_NOTICE)
        f.write("// clang-format off\n")
        f.write(literal("CHINESE_FREQUENT_WORDS", frequent, 12))
        f.write(literal("CHINESE_COMMON_WORDS", zh, 12))
        f.write(literal("ENGLISH_COMMON_WORDS", en, 12))
        f.write("// clang-format on\n")
    print("chinese %d, english %d" % (len(zh), len(en)))


if __name__ == "__main__":
    main()
