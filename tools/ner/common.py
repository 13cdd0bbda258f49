"""Word sources, the tokeniser the engine uses and the label scheme of the
NER model, shared by the generators, the training and the scoring scripts.

Word sources (all on this machine, read at run time):
- Debian python3-jieba's dictionary (MIT licence): person names (tag nr) for
  given-name characters by frequency, place names (ns), organisation names
  (nt), and common words that begin with a surname character (negatives).
- Chinese translations of programs (/usr/share/locale/zh_CN/LC_MESSAGES/*.mo,
  each under its package's licence): real prose without labelled names.
"""
import bisect
import glob
import gettext
import random
import re
import unicodedata

JIEBA_DICT = "/usr/lib/python3/dist-packages/jieba/dict.txt"

LABELS = ["O", "B-PERSON", "I-PERSON", "E-PERSON", "S-PERSON"]

# Surnames by rough frequency (most common first); weights fall off with rank.
SURNAMES = (
    "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁任沈"
    "姚卢姜崔钟谭陆汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤"
    "常温康施文牛樊葛邢安齐易乔伍庞颜倪庄聂章鲁岳翟殷詹申欧耿关兰焦俞左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴"
    "霍涂成苗谷盛曲翁冉骆蓝路游辛靳管柴蒙鲍华喻祁蒲房滕屈饶解牟艾尤阳时穆农司卓古吉缪简车项连芦麦褚娄窦戚岑"
    "景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧闵苟邬边卞姬师和仇栾隋商刁沙荣巫寇桑郎甄丛仲虞敖巩明佘池查麻苑迟邝"
)
COMPOUND_SURNAMES = ["欧阳", "司马", "上官", "长孙", "诸葛", "东方", "皇甫", "尉迟", "公孙", "慕容",
                     "令狐", "夏侯", "司徒", "宇文", "端木", "澹台", "独孤", "南宫", "西门", "轩辕"]

LATIN_GIVEN = ["alice", "bob", "carol", "david", "emma", "frank", "grace", "henry", "irene", "jack",
               "keith", "laura", "michael", "nancy", "oliver", "peter", "rachel", "steven", "thomas",
               "victor", "william", "james", "john", "mary", "robert", "linda", "richard", "susan",
               "daniel", "karen", "paul", "lisa", "mark", "sarah", "kevin", "anna", "brian", "julia",
               "eric", "helen", "george", "sophia", "andrew", "olivia", "martin", "claire", "simon",
               "lucy", "tony", "amy", "chris", "kate", "jason", "diana", "ryan", "nina", "adam", "eva"]
LATIN_SURNAMES = ["smith", "johnson", "brown", "taylor", "miller", "wilson", "moore", "anderson",
                  "jackson", "white", "harris", "martin", "thompson", "garcia", "clark", "lewis",
                  "walker", "hall", "allen", "young", "king", "wright", "scott", "green", "baker",
                  "adams", "nelson", "carter", "mitchell", "roberts", "turner", "phillips", "campbell",
                  "parker", "evans", "edwards", "collins", "stewart", "morris", "reckdahl", "knuth",
                  "stallman", "torvalds", "kernighan", "ritchie", "muller", "schmidt", "fischer",
                  "weber", "becker", "dubois", "moreau", "rossi", "russo", "tanaka", "suzuki", "kim",
                  "nguyen", "ivanov", "petrov", "larsen", "hansen", "novak", "kowalski"]
# Latin words that are not names and often stand where names could.
LATIN_NON_NAMES = ["linux", "gnu", "python", "windows", "debian", "ubuntu", "chrome", "firefox",
                   "excel", "word", "office", "android", "ios", "java", "server", "client", "http",
                   "json", "api", "pdf", "unix", "shell", "bash", "emacs", "vim", "git", "apache",
                   "mysql", "nginx", "docker", "kernel", "root", "admin", "user", "guest", "test",
                   "ok", "hello", "thanks", "team", "manager", "support", "sales", "service", "email",
                   "wifi", "usb", "cpu", "gpu", "ssd", "app", "web", "online", "default", "config",
                   "ceo", "cto", "hr", "vip", "pro", "max", "plus", "mini", "note", "pad", "book",
                   "using", "the", "and", "of", "for", "with", "in", "on", "to", "from", "by", "is",
                   "this", "that", "system", "data", "file", "open", "source", "free", "software",
                   "manual", "guide", "version", "release", "update", "install", "program", "error"]
TITLES_EN = ["mr.", "ms.", "dr.", "prof.", "mrs."]


def _read_jieba():
    words = []
    with open(JIEBA_DICT, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3:
                words.append((parts[0], int(parts[1]), parts[2]))
    return words


class Weighted:
    """Items drawn by weight."""

    def __init__(self, items, weights):
        self.items = list(items)
        self.cum = []
        total = 0.0
        for w in weights:
            total += w
            self.cum.append(total)
        self.total = total

    def draw(self, rng):
        return self.items[bisect.bisect_left(self.cum, rng.random() * self.total)]


def is_han(c):
    return "\u4e00" <= c <= "\u9fff"


class Sources:
    """Name parts and look-alike words, split so that the held-out set can
    draw some parts the training data never showed."""

    def __init__(self):
        surnames = list(SURNAMES)
        self.surname = Weighted(surnames, [1.0 / (i + 8) for i in range(len(surnames))])
        sset = set(surnames)
        words = _read_jieba()
        given = {}
        places, orgs, lookalikes, common = [], [], [], []
        for w, freq, tag in words:
            if not all(is_han(c) for c in w):
                continue
            if tag == "nr" and len(w) == 3 and w[0] in sset and w[1] not in sset:
                for c in w[1:]:
                    given[c] = given.get(c, 0) + freq
            elif tag == "ns" and 2 <= len(w) <= 6:
                places.append((w, freq))
            elif tag == "nt" and 3 <= len(w) <= 12:
                orgs.append((w, freq))
            elif tag not in ("nr", "nrfg", "nrt", "ns", "nt", "nz") and 2 <= len(w) <= 4:
                if w[0] in sset and freq >= 20:
                    lookalikes.append((w, freq))
                if freq >= 200:
                    common.append((w, freq))
        # Keep given-name characters that are frequent in names.
        gitems = sorted(given.items(), key=lambda kv: -kv[1])[:1500]
        self.given = Weighted([c for c, _ in gitems], [n ** 0.7 for _, n in gitems])
        self.places = Weighted([w for w, _ in places], [f ** 0.3 + 1 for _, f in places])
        self.orgs = Weighted([w for w, _ in orgs], [f ** 0.3 + 1 for _, f in orgs])
        self.lookalikes = Weighted([w for w, _ in lookalikes], [f ** 0.4 for _, f in lookalikes])
        self.common = Weighted([w for w, _ in common], [f ** 0.3 for _, f in common])
        self.prose = read_prose()

    def chinese_name(self, rng):
        if rng.random() < 0.04:
            sur = rng.choice(COMPOUND_SURNAMES)
        else:
            sur = self.surname.draw(rng)
        n = 1 if rng.random() < 0.22 else 2
        if rng.random() < 0.05:
            # 小X / 老X forms are nicknames, not written names; keep names plain.
            n = 2
        given = "".join(self.given.draw(rng) for _ in range(n))
        return sur + given

    def latin_name(self, rng):
        g = rng.choice(LATIN_GIVEN).capitalize()
        s = rng.choice(LATIN_SURNAMES).capitalize()
        r = rng.random()
        if r < 0.5:
            return g + " " + s
        if r < 0.75:
            return g
        return g[0] + ". " + s

    def name(self, rng, latin=0.08):
        return self.latin_name(rng) if rng.random() < latin else self.chinese_name(rng)


def read_prose():
    """Sentences of the Chinese program translations on this machine."""
    out = []
    seen = set()
    for path in sorted(glob.glob("/usr/share/locale/zh_CN/LC_MESSAGES/*.mo")):
        try:
            with open(path, "rb") as f:
                cat = gettext.GNUTranslations(f)._catalog
        except Exception:
            continue
        for key, value in sorted(cat.items(), key=lambda kv: str(kv[0])):
            if key == "" or not isinstance(value, str):
                continue
            v = re.sub(r"%[-0-9.]*[sdluxf]|%\([a-z_]+\)[sd]|\{[a-z_0-9]*\}|_", "", value)
            v = v.replace("\n", " ").strip()
            if not (4 <= len(v) <= 120) or sum(is_han(c) for c in v) < 3 or v in seen:
                continue
            seen.add(v)
            out.append(v)
    return out


# ---------------------------------------------------------------------------
# The engine's tokeniser: white space skipped, a run of ASCII letters and
# digits lower-cased and split greedily (longest piece first, "##" on
# continuations, an unmatched tail one [UNK] token), any other character one
# token by its lower-case form.

def is_ascii_alnum(c):
    return c.isascii() and c.isalnum()


def tokenize(text, vocab, unk_id, longest):
    """(id, start, end) triples over the characters of `text`."""
    toks = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
            continue
        if is_ascii_alnum(c):
            j = i
            while j < n and is_ascii_alnum(text[j]):
                j += 1
            word = text[i:j].lower()
            p = 0
            while p < len(word):
                found = None
                e = min(len(word), p + longest)
                while e > p:
                    piece = word[p:e] if p == 0 else "##" + word[p:e]
                    if piece in vocab:
                        found = (vocab[piece], i + p, i + e)
                        break
                    e -= 1
                if found is None:
                    toks.append((unk_id, i + p, j))
                    break
                toks.append(found)
                p = found[2] - i
            i = j
            continue
        toks.append((vocab.get(c.lower(), unk_id), i, i + 1))
        i += 1
    return toks


def token_labels(toks, spans):
    """BIOES label ids of the tokens from character spans [(start, end)]."""
    labels = [0] * len(toks)
    for s, e in spans:
        inside = [k for k, (_, ts, te) in enumerate(toks) if ts >= s and te <= e]
        if not inside:
            continue
        if len(inside) == 1:
            labels[inside[0]] = 4
            continue
        labels[inside[0]] = 1
        for k in inside[1:-1]:
            labels[k] = 2
        labels[inside[-1]] = 3
    return labels


def read_vocab(path):
    with open(path, encoding="utf-8") as f:
        items = f.read().split("\n")
    if items and items[-1] == "":
        items.pop()
    vocab = {}
    for i, t in enumerate(items):
        vocab[t] = i
    return vocab
