#!/usr/bin/env python3
"""Checks the layering of the C++ sources (README, Layout):

- an area of engine/src includes only areas before it in the engine's
  order; an area of server/src only areas below it, and the areas of one
  floor never include each other; the engine includes nothing of the server;
- no circle of files: a header and its source count as one file, and no
  chain of includes leads from a file back to itself;
- no forward declaration of a type that an area may not include (a type
  defined in a later engine area, a higher or a neighbouring server area).

Tests (tests/ folders) stand above everything and are not judged.
house_rules_known.txt lists the faults the code still has, each with its
reason; the check fails on a fault that is not listed, and on a listed one
that no longer happens (the list is then to be shortened). Prints one line
per fault.

    house_rules.py [checkout]
"""
import os
import re
import sys

# The engine's areas in order: each may include those before it.
ENGINE = ['core', 'text', 'pattern', 'mask', 'rules', 'resolve', 'orgs', 'image', 'models',
          'marks', 'detect', 'pdf_builtin', 'pdf', 'helpers', 'document', 'formats', 'report']
# The server's floors from the bottom up: an area includes areas of lower
# floors only, never one beside it.
SERVER = [['pool', 'config', 'records'], ['transport'], ['files', 'sessions'], ['jobs'],
          ['api', 'web', 'mcp', 'personal'], ['boot']]

# Both forms, "area/name.h" and <area/name.h>: the build's include folders
# serve either.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
FORWARD = re.compile(r'^\s*(?:class|struct)\s+([A-Za-z_]\w*)\s*;', re.M)
DEFINED = re.compile(r'^\s*(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)\b[^;(]*\{',
                     re.M)
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def rank_of():
    ranks = {}
    for i, area in enumerate(ENGINE):
        ranks[('engine', area)] = (0, i)
    for i, floor in enumerate(SERVER):
        for area in floor:
            ranks[('server', area)] = (1, i)
    return ranks


RANKS = rank_of()


def may_include(src, dst):
    """Whether area src (side, name) may include area dst."""
    if src == dst:
        return True
    if src not in RANKS or dst not in RANKS:
        return True  # an area the rules do not name is not judged
    (side_s, rank_s), (side_d, rank_d) = RANKS[src], RANKS[dst]
    if side_s != side_d:
        return side_s > side_d  # the server stands on the engine
    return rank_d < rank_s


def sources(root):
    for side in ('engine', 'server'):
        base = os.path.join(root, side, 'src')
        for dirpath, _, files in os.walk(base):
            for f in sorted(files):
                if f.endswith(('.h', '.cpp')) and os.sep + 'tests' not in dirpath:
                    path = os.path.join(dirpath, f)
                    rel = os.path.relpath(path, base).split(os.sep)
                    yield side, rel[0], os.path.relpath(path, root), path


def includes(text, rel, where, rels):
    """The files of the checkout that `text` (of file rel) includes, as
    (side, area, rel) of each: by the include folders, and a path that
    climbs out of the file's own folder ("../area/name.h") by where it
    leads."""
    found = []
    for quoted, angled in INCLUDE.findall(text):
        inc = quoted or angled
        target = where.get(inc)
        if target is None and quoted and (inc.startswith('../') or inc.startswith('./')):
            path = os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, '/')
            parts = path.split('/')
            if path in rels and len(parts) > 3 and parts[1] == 'src':
                target = (parts[0], parts[2], path)
        if target is not None:
            found.append((inc, target))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    faults = find_faults(os.path.abspath(root))
    known = set()
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                           'house_rules_known.txt'), encoding='utf-8') as f:
        for line in f:
            line = line.split('  #', 1)[0].strip()
            if line.startswith('#'):
                continue
            if line:
                known.add(line)
    status = 0
    for fault in faults:
        if fault not in known:
            print('FAULT  ' + fault)
            status = 1
    for fault in sorted(known - set(faults)):
        print('FIXED  %s: listed in house_rules_known.txt but no longer found; remove it' % fault)
        status = 1
    return status


def find_faults(root):
    """Every fault of the checkout at root, one line each."""
    files = list(sources(root))
    # Where an include path "area/name.h" lies: engine first, as the build's
    # include folders are searched.
    where = {}
    for side, area, rel, _ in files:
        inner = rel.split('/', 2)[2]
        where.setdefault(inner, (side, area, rel))
    faults = []
    texts = {}
    for side, area, rel, path in files:
        with open(path, encoding='utf-8', errors='replace') as f:
            texts[rel] = COMMENT.sub('', f.read())

    # Areas.
    for side, area, rel, _ in files:
        for inc, target in includes(texts[rel], rel, where, texts):
            if not may_include((side, area), target[:2]):
                faults.append('%s includes %s: %s/%s may not include %s/%s' %
                              (rel, inc, side, area, target[0], target[1]))

    # Circles: a header and its source are one node.
    def node(rel):
        return rel[:-4] if rel.endswith('.cpp') else rel[:-2]

    edges = {}
    for side, area, rel, _ in files:
        n = node(rel)
        edges.setdefault(n, set())
        for _, target in includes(texts[rel], rel, where, texts):
            if node(target[2]) != n:
                edges[n].add(node(target[2]))
    index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
    circles = []

    def connect(v):
        # Tarjan's strongly connected components, iteratively.
        work = [(v, iter(sorted(edges.get(v, ()))))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            u, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(edges.get(w, ())))))
                    advanced = True
                    break
                if w in on_stack:
                    low[u] = min(low[u], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[u])
            if low[u] == index[u]:
                group = []
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    group.append(w)
                    if w == u:
                        break
                if len(group) > 1:
                    circles.append(sorted(group))

    for v in sorted(edges):
        if v not in index:
            connect(v)
    for group in circles:
        faults.append('a circle of includes: ' + ' -> '.join(group))

    # Forward declarations of types the area may not include.
    defined = {}
    for side, area, rel, _ in files:
        if rel.endswith('.h') and '/tests/' not in rel:
            for name in DEFINED.findall(texts[rel]):
                defined.setdefault(name, set()).add((side, area))
    for side, area, rel, _ in files:
        for name in FORWARD.findall(texts[rel]):
            homes = defined.get(name, set())
            if homes and (side, area) not in homes and not any(
                    may_include((side, area), home) for home in homes):
                home = sorted(homes)[0]
                faults.append('%s declares %s ahead, a type of %s/%s' %
                              (rel, name, home[0], home[1]))

    return faults


if __name__ == '__main__':
    sys.exit(main())
