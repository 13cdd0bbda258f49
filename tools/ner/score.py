"""Person recall and precision of a running server on the held-out set,
through POST /api/v1/detect.

    /usr/bin/python3 tools/ner/score.py --url http://127.0.0.1:8090 --data /tmp/ner_heldout.jsonl

A name counts as found when a Person span covers exactly its characters; a
Person span counts as right when it is exactly one of the names. The
overlap figures count any Person span that shares a character with a name.
"""
import argparse
import json
import urllib.request


def detect(url, text):
    req = urllib.request.Request(url + "/api/v1/detect", data=json.dumps({"text": text}).encode(),
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as r:
        return json.loads(r.read())["spans"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--url", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--show", type=int, default=0, help="print this many misses and false finds")
    args = ap.parse_args()
    tp = fp = fn = 0
    loose_found = loose_right = persons = 0
    misses, wrong = [], []
    for line in open(args.data, encoding="utf-8"):
        row = json.loads(line)
        text = row["text"]
        gold = {tuple(s) for s in row["spans"]}
        found = {(s["start"], s["end"]) for s in detect(args.url, text) if s["kind"] == "Person"}
        tp += len(gold & found)
        fp += len(found - gold)
        fn += len(gold - found)
        persons += len(found)
        loose_found += sum(1 for g in gold if any(f[0] < g[1] and g[0] < f[1] for f in found))
        loose_right += sum(1 for f in found if any(f[0] < g[1] and g[0] < f[1] for g in gold))
        for s, e in sorted(gold - found):
            misses.append(text[max(0, s - 8):s] + "[" + text[s:e] + "]" + text[e:e + 6])
        for s, e in sorted(found - gold):
            wrong.append(text[max(0, s - 8):s] + "<" + text[s:e] + ">" + text[e:e + 6])
    names = tp + fn
    print("names %d, Person spans %d" % (names, persons))
    print("exact: recall %.4f precision %.4f" % (tp / max(1, names), tp / max(1, tp + fp)))
    print("overlap: recall %.4f precision %.4f" % (loose_found / max(1, names), loose_right / max(1, persons)))
    for m in misses[:args.show]:
        print("miss ", m.replace("\n", "⏎"))
    for w in wrong[:args.show]:
        print("false", w.replace("\n", "⏎"))


if __name__ == "__main__":
    main()
