#!/usr/bin/env python3
"""Checks the layering of the C++ sources (README, Layout):

- every C++ file (.h, .hpp, .inc, .cpp) of engine/, server/, tools/ and
  bench/ lies in a place the rules name: an area of engine/src or
  server/src, the fuzz targets (engine/fuzz, server/fuzz), the tools, the
  benchmarks, or a tests/ folder; the fetched libraries (engine/onnxruntime,
  engine/pdfium) are not ours and not read;
- an area of engine/src includes only areas before it in the engine's
  order; an area of server/src only areas below it, and the areas of one
  floor never include each other; the engine includes nothing of the server;
- the engine's fuzz targets stand above the engine and below the server;
  the server's above its boot; both may build their inputs with the tests'
  helpers;
- the tools stand above the server's boot: they reach the server's
  endpoints (api, web, mcp, personal) only through boot, may share the
  benchmarks' texts, and never include a file of a tests/ folder; the
  benchmarks stand above the server and may use the tests' helpers;
- nothing but tests, fuzz targets and benchmarks includes a file of a
  tests/ folder;
- no circle of files: a header and its source count as one file, and a file
  that uses a function declared in a header and defined in another file's
  source leads to that file as an include would; no chain leads from a file
  back to itself;
- no forward declaration, on a line of its own or not, of a type that the
  place may not include (a type defined in a later engine area, a higher or
  a neighbouring server area).

Tests (tests/ folders) stand above everything and are not judged.
house_rules_known.txt lists the faults the code still has, each with its
reason; the check fails on a fault that is not listed, and on a listed one
that no longer happens (the list is then to be shortened). Prints one line
per fault, and for a circle the uses that close it.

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
# The floor of the server's endpoints, which only boot wires together.
ENDPOINTS = SERVER[-2]
# Folders of engine/ and server/ that hold C++ files and are not areas.
FUZZ = 'fuzz'
FETCHED = {('engine', 'onnxruntime'), ('engine', 'pdfium')}
KINDS = ('.h', '.hpp', '.inc', '.cpp')
HEADERS = ('.h', '.hpp', '.inc')

# Both forms, "area/name.h" and <area/name.h>: the build's include folders
# serve either.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)
# A forward declaration anywhere on a line: "struct A;", "namespace n {
# class A; }", "class A; class B;".
FORWARD = re.compile(r'(?<![\w:])(?:class|struct)\s+([A-Za-z_]\w*)\s*;')
DEFINED = re.compile(
    r'^\s*(?:template\s*<[^;{]*>\s*)?(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?'
    r'([A-Za-z_]\w*)\b[^;(]*\{', re.M)
# Comments, string and character literals (a raw string by its delimiter);
# a quote after a letter or digit separates digits.
TOKENS = re.compile(
    r'//[^\n]*|/\*.*?\*/|\bu?8?R"([^()\\\s"]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
    r"|(?<![\w'])'(?:\\.|[^'\\\n])+'", re.S)
PREPROCESSOR = re.compile(r'^\s*#(?:[^\n]*\\\n)*[^\n]*', re.M)
NOT_NAMES = {
    'if', 'for', 'while', 'switch', 'return', 'sizeof', 'alignof', 'alignas', 'decltype',
    'static_assert', 'noexcept', 'requires', '__attribute__', 'operator', 'throw', 'catch',
    'defined', 'static_cast', 'const_cast', 'reinterpret_cast', 'dynamic_cast', 'typeid',
    'co_return', 'co_await', 'delete', 'new', 'explicit', 'assert'
}


def place_name(side, area):
    return side if side in ('tools', 'bench') else '%s/%s' % (side, area)


def rank_of():
    ranks = {}
    for i, area in enumerate(ENGINE):
        ranks[('engine', area)] = (0, i)
    ranks[('engine', FUZZ)] = (0, len(ENGINE))
    for i, floor in enumerate(SERVER):
        for area in floor:
            ranks[('server', area)] = (1, i)
    ranks[('server', FUZZ)] = (1, len(SERVER))
    ranks[('tools', '')] = (2, 0)
    ranks[('bench', '')] = (2, 1)
    return ranks


RANKS = rank_of()


def may_include(src, dst):
    """Whether place src (side, area) may include place dst; a place is an
    area, the fuzz targets of a side, the tools or the benchmarks."""
    if src == dst:
        return True
    if src not in RANKS or dst not in RANKS:
        return True  # reported as a place the rules do not name
    if dst[1] == FUZZ:
        return False  # the fuzz targets are programs of their own
    if src == ('tools', ''):
        return dst == ('bench', '') or (dst[0] in ('engine', 'server') and
                                        not (dst[0] == 'server' and dst[1] in ENDPOINTS))
    if src == ('bench', ''):
        return dst[0] in ('engine', 'server')
    (side_s, rank_s), (side_d, rank_d) = RANKS[src], RANKS[dst]
    if side_s != side_d:
        return side_s > side_d  # the server stands on the engine
    return rank_d < rank_s


def may_include_tests(src):
    """Whether place src may include a file of a tests/ folder."""
    return src[1] == FUZZ or src == ('bench', '')


def place_of(rel):
    """(side, area, is_test) of a C++ file at rel, side None where the rules
    do not read it, area None where the folder is one the rules do not
    name."""
    parts = rel.split('/')
    is_test = 'tests' in parts[:-1]
    side = parts[0]
    if side in ('tools', 'bench'):
        return side, '', is_test
    if side not in ('engine', 'server') or len(parts) < 3:
        return (side, None, is_test) if side in ('engine', 'server') else (None, None, is_test)
    if (side, parts[1]) in FETCHED:
        return None, None, is_test
    if parts[1] == FUZZ:
        return side, FUZZ, is_test
    if parts[1] == 'src' and len(parts) > 3:
        return side, parts[2], is_test
    return side, None, is_test


def sources(root):
    """(rel, path) of every C++ file the rules read, tests among them."""
    for side in ('engine', 'server', 'tools', 'bench'):
        base = os.path.join(root, side)
        for dirpath, dirs, files in os.walk(base):
            dirs.sort()
            rel_dir = os.path.relpath(dirpath, root).replace(os.sep, '/')
            if tuple(rel_dir.split('/')[:2]) in FETCHED:
                dirs[:] = []
                continue
            for f in sorted(files):
                if f.endswith(KINDS):
                    yield rel_dir + '/' + f, os.path.join(dirpath, f)


def clean(text, keep_strings):
    """text without comments, and without the insides of string and
    character literals unless keep_strings; lines stay where they were."""

    def blank(m):
        s = m.group(0)
        if s.startswith('/'):
            return ' ' + '\n' * s.count('\n')
        return s if keep_strings else '""' + '\n' * s.count('\n')

    return TOKENS.sub(blank, text)


def includes(text, rel, files):
    """(as written, rel of the file) of each file of the checkout that
    `text` (of file rel) includes: a quoted name first beside the file, then
    by the build's include folders."""
    found = []
    for quoted, angled in INCLUDE.findall(text):
        inc = quoted or angled
        target = None
        if quoted:
            path = os.path.normpath(os.path.join(os.path.dirname(rel), inc)).replace(os.sep, '/')
            if path in files:
                target = path
        if target is None:
            for base in ('engine/src/', 'server/src/', 'bench/'):
                if base + inc in files:
                    target = base + inc
                    break
        if target is not None:
            found.append((inc, target))
    return found


def without_templates(stmt):
    """stmt without its template heads and attributes."""
    stmt = re.sub(r'\[\[.*?\]\]', ' ', stmt, flags=re.S)
    out, i = [], 0
    for m in re.finditer(r'\btemplate\s*<', stmt):
        if m.start() < i:
            continue
        out.append(stmt[i:m.start()])
        depth, j = 1, m.end()
        while j < len(stmt) and depth:
            depth += {'<': 1, '>': -1}.get(stmt[j], 0)
            j += 1
        i = j
    out.append(stmt[i:])
    return ' '.join(out)


def function_name(stmt):
    """The name of the function a statement at namespace scope declares or
    begins to define, '' for another statement; a member's name (after a
    class and "::") comes back as None."""
    stmt = without_templates(stmt)
    depth = 0
    for m in re.finditer(r'[()]|([A-Za-z_]\w*)\s*\(|=', stmt):
        token = m.group(0)
        if token == '=' and depth == 0:
            return ''  # a variable and its initialiser
        if token == '(':
            depth += 1
        elif token == ')':
            depth -= 1
        elif m.group(1) and depth == 0:
            name = m.group(1)
            depth += 1
            if name in NOT_NAMES or re.search(r'\b(?:using|typedef|return)\b', stmt[:m.start()]):
                return ''
            qualifier = re.search(r'(\w+)\s*::\s*$', stmt[:m.start()])
            if qualifier and qualifier.group(1) != 'ostrel':
                return None
            return name
    return ''


def outline(code):
    """(declared, defined, uses) of a file's code without comments, strings
    and preprocessor lines: the functions declared and defined at namespace
    scope (not those of an unnamed namespace or static ones), and the names
    the rest of its code uses other than as a member."""
    code = PREPROCESSOR.sub(lambda m: '\n' * m.group(0).count('\n'), code)
    stack = []  # kinds of the braces open
    start = 0
    declared, defined, declarations = set(), set(), []
    for m in re.finditer(r'[{};]', code):
        stmt = code[start:m.start()]
        at_top = all(kind in ('ns', 'unnamed') for kind in stack)
        local = 'unnamed' in stack or re.search(r'\bstatic\b', stmt)
        if m.group(0) == '{':
            kind = 'block'
            if at_top:
                names = re.search(r'\bnamespace\b\s*([\w:]*)', stmt)
                name = function_name(stmt)
                if names:
                    kind = 'ns' if names.group(1) else 'unnamed'
                elif re.search(r'\bextern\s*""', stmt):
                    kind = 'ns'
                elif name and not local:
                    defined.add(name)
            stack.append(kind)
        elif m.group(0) == '}':
            if stack:
                stack.pop()
        elif at_top and re.search(r'\)', stmt) and function_name(stmt):
            # A declaration is no use of what it declares.
            declarations.append((start, m.start()))
            if not local:
                declared.add(function_name(stmt))
        start = m.end()
    rest, at = [], 0
    for begin, end in declarations:
        rest.append(code[at:begin])
        at = end
    rest.append(code[at:])
    uses = set()
    for m in re.finditer(r'(\.|->|[A-Z]\w*\s*::\s*)?\b([A-Za-z_]\w*)', ' '.join(rest)):
        if not m.group(1):
            uses.add(m.group(2))
    return declared, defined, uses


def node(rel):
    """A header and its source are one file."""
    return rel.rsplit('.', 1)[0]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    notes = {}
    faults = find_faults(os.path.abspath(root), notes)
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
            for note in notes.get(fault, []):
                print('         ' + note)
            status = 1
    for fault in sorted(known - set(faults)):
        print('FIXED  %s: listed in house_rules_known.txt but no longer found; remove it' % fault)
        status = 1
    return status


def find_faults(root, notes=None):
    """Every fault of the checkout at root, one line each; notes, where
    given, receives the uses that close each circle."""
    if notes is None:
        notes = {}
    paths = dict(sources(root))
    raw = {}
    for rel, path in paths.items():
        with open(path, encoding='utf-8', errors='replace') as f:
            raw[rel] = f.read()
    places = {rel: place_of(rel) for rel in paths}
    judged = [rel for rel in sorted(paths) if not places[rel][2] and places[rel][0]]
    faults = []

    # Places.
    unnamed = set()
    for rel in judged:
        side, area, _ = places[rel]
        parts = rel.split('/')
        if area is None:
            folder = '/'.join(parts[:3] if parts[1] == 'src' and len(parts) > 3 else parts[:2])
            if len(parts) == 3 and parts[1] == 'src':
                folder = rel
            unnamed.add(folder)
        elif (side, area) not in RANKS:
            unnamed.add('/'.join(parts[:3]))
    for folder in sorted(unnamed):
        faults.append('%s: a place the house rules do not name' % folder)

    # Includes.
    texts = {rel: clean(raw[rel], True) for rel in paths}
    included = {rel: includes(texts[rel], rel, paths) for rel in paths}
    for rel in judged:
        src = places[rel][:2]
        for inc, target in included[rel]:
            side, area, is_test = places[target]
            if is_test and not may_include_tests(src):
                faults.append('%s includes %s: %s may not include a file of tests/' %
                              (rel, inc, place_name(*src)))
            elif not is_test and side and not may_include(src, (side, area)):
                faults.append('%s includes %s: %s may not include %s' %
                              (rel, inc, place_name(*src), place_name(side, area)))

    # Circles: a header and its source are one node; an include leads to the
    # file included, a use of a function to the file that defines it.
    edges = {}
    why = {}
    for rel in judged:
        n = node(rel)
        edges.setdefault(n, set())
        for _, target in included[rel]:
            if node(target) != n and not places[target][2]:
                edges[n].add(node(target))
    bare = {rel: clean(raw[rel], False) for rel in judged}
    code = {rel: outline(bare[rel]) for rel in judged}
    declared_in, defined_in, uses = {}, {}, {}
    for rel in judged:
        declared, defined, used = code[rel]
        if rel.endswith(HEADERS):
            for name in declared:
                declared_in.setdefault(name, set()).add(node(rel))
        for name in defined:
            defined_in.setdefault(name, set()).add(node(rel))
        uses.setdefault(node(rel), set()).update(used)
    reach = {}

    def headers_reached(rel):
        # The nodes of the headers a file includes, directly or not.
        if rel not in reach:
            seen, todo = set(), [rel]
            while todo:
                for _, target in included[todo.pop()]:
                    if target not in seen:
                        seen.add(target)
                        todo.append(target)
            reach[rel] = {node(t) for t in seen}
        return reach[rel]

    for name, homes in sorted(declared_in.items()):
        definers = defined_in.get(name, set())
        if len(definers) != 1 or definers & homes:
            continue
        (definer,) = definers
        for rel in judged:
            n = node(rel)
            if n == definer or name not in uses[n]:
                continue
            for home in sorted(homes & (headers_reached(rel) | {n})):
                if definer not in edges[n]:
                    edges[n].add(definer)
                why.setdefault((n, definer), set()).add(
                    '%s uses %s, declared in %s and defined in %s' % (n, name, home, definer))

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
        members = set(group)
        uses_closing = sorted(
            note for (a, b), found in why.items() if a in members and b in members
            for note in found)
        fault = ('a circle of includes and uses: ' if uses_closing else
                 'a circle of includes: ') + ' -> '.join(group)
        faults.append(fault)
        notes[fault] = uses_closing

    # Forward declarations of types the place may not include.
    defined = {}
    for rel in judged:
        side, area, _ = places[rel]
        if rel.endswith(HEADERS) and (side, area) in RANKS and area != FUZZ:
            for name in DEFINED.findall(bare[rel]):
                defined.setdefault(name, set()).add((side, area))
    for rel in judged:
        side, area, _ = places[rel]
        if area is None:
            continue
        for m in FORWARD.finditer(bare[rel]):
            before = bare[rel][max(0, m.start() - 16):m.start()]
            if re.search(r'\b(?:friend|enum)\s*$', before):
                continue
            name = m.group(1)
            homes = defined.get(name, set())
            if homes and (side, area) not in homes and not any(
                    may_include((side, area), home) for home in homes):
                home = sorted(homes)[0]
                faults.append('%s declares %s ahead, a type of %s/%s' %
                              (rel, name, home[0], home[1]))

    return faults


if __name__ == '__main__':
    sys.exit(main())
