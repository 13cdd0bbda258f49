"""Person spans per 10,000 characters of a running server over real prose
that holds (almost) no person names, such as manual pages and program
translations, through POST /api/v1/detect.

    /usr/bin/python3 tools/ner/prose_rate.py --url http://127.0.0.1:8090 FILE...

Each file is sent in pieces of at most --piece characters, cut at line
breaks. --part K/N keeps the files whose name hashes to K modulo N, so that
one share of a corpus tunes and another measures. --dump writes every
Person span as a JSON line (file, text, the characters around it, source).
"""
import argparse
import hashlib
import json
import os
import urllib.request


def detect(url, text):
    req = urllib.request.Request(url + "/api/v1/detect", data=json.dumps({"text": text}).encode(),
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=300) as r:
        return json.loads(r.read())["spans"]


def pieces(text, size):
    out, cur, n = [], [], 0
    for line in text.splitlines(keepends=True):
        if n + len(line) > size and cur:
            out.append("".join(cur))
            cur, n = [], 0
        cur.append(line)
        n += len(line)
    if cur:
        out.append("".join(cur))
    return out


def in_part(path, part):
    if not part:
        return True
    k, n = (int(x) for x in part.split("/"))
    h = int(hashlib.md5(os.path.basename(path).encode()).hexdigest(), 16)
    return h % n == k


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--url", required=True)
    ap.add_argument("--piece", type=int, default=20000)
    ap.add_argument("--part", default="")
    ap.add_argument("--dump", default="")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    chars = persons = 0
    dump = open(args.dump, "w", encoding="utf-8") if args.dump else None
    for path in args.files:
        if not in_part(path, args.part):
            continue
        text = open(path, encoding="utf-8", errors="replace").read().expandtabs(8)
        for piece in pieces(text, args.piece):
            chars += len(piece)
            for s in detect(args.url, piece):
                if s["kind"] != "Person":
                    continue
                persons += 1
                if dump:
                    a, b = s["start"], s["end"]
                    dump.write(json.dumps({"file": os.path.basename(path), "text": piece[a:b],
                                           "before": piece[max(0, a - 6):a], "after": piece[b:b + 6],
                                           "source": s.get("source", "")}, ensure_ascii=False) + "\n")
    print("characters %d, Person spans %d, per 10,000 characters %.2f"
          % (chars, persons, persons * 10000 / max(1, chars)))


if __name__ == "__main__":
    main()
