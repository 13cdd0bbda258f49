#!/usr/bin/env python3
"""Masks and blacks out every file of the kit (make_kit.py) through a real
server and looks for the identifiers the kit lists in what comes back.

    kit_test.py

Environment: OSTREL_SERVER_BIN, OSTREL_DOC_TOOL, OSTREL_PDF_TOOL (built
programs), OSTREL_MODELS (with ppocr/), OSTREL_KIT_OUT (a folder of the
build: the kit is cached there while make_kit.py stays the same, and the
outputs are left there to look at).

Each masked copy is read back three ways: by doc_tool (the project's own
readers), by LibreOffice (converted to PDF, read by pdftotext) and as the
raw entries of its package (metadata, table definitions, caches). Each
blacked-out copy of a PDF file or scan is rendered by pdftoppm, and every
character box of every listed identifier must be black there; the boxes
come from the PDF (pdf_tool text) or, for a scan, from the PDF it was
pictured from.

known_leaks.tsv lists the identifiers that still come through, with the
reason. The test fails on a leak that is not listed, and on a listed leak
that no longer happens (the list is then to be shortened). Exit 77 when a
program it needs is missing.
"""
import base64
import concurrent.futures
import hashlib
import html
import http.client
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unicodedata
import urllib.request
import uuid
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def need(program):
    if shutil.which(program) is None:
        print('file kit: %s is missing; skipped' % program)
        sys.exit(77)


def env_path(name):
    value = os.environ.get(name)
    if not value or not os.path.exists(value):
        print('file kit: %s is not set or does not exist; skipped' % name)
        sys.exit(77)
    return value


# ---- the kit, cached while its generator stays the same -------------------------


def kit_folder(out):
    with open(os.path.join(HERE, 'make_kit.py'), 'rb') as f:
        stamp = hashlib.sha256(f.read()).hexdigest()
    kit = os.path.join(out, 'kit')
    stamp_file = os.path.join(kit, '.stamp')
    if os.path.exists(stamp_file) and open(stamp_file).read() == stamp:
        return kit
    subprocess.run([sys.executable, os.path.join(HERE, 'make_kit.py'), kit], check=True)
    with open(stamp_file, 'w') as f:
        f.write(stamp)
    return kit


# ---- the server ---------------------------------------------------------------------


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def start_server(binary, models, log_path):
    for _ in range(5):
        port = free_port()
        env = dict(os.environ, OSTREL_ADDR='127.0.0.1:%d' % port, OSTREL_MODELS=models,
                   OSTREL_WORKERS='2',
                   OSTREL_DATA=os.path.join(os.path.dirname(log_path), 'server-data'))
        for name in ('OSTREL_PERSONAL', 'OSTREL_TOKEN', 'OSTREL_PASSWORD'):
            env.pop(name, None)
        log = open(log_path, 'wb')
        proc = subprocess.Popen([binary], env=env, stdout=log, stderr=subprocess.STDOUT)
        base = 'http://127.0.0.1:%d' % port
        deadline = time.time() + 120
        while time.time() < deadline and proc.poll() is None:
            try:
                with urllib.request.urlopen(base + '/healthz', timeout=2) as r:
                    if r.read() == b'ok':
                        return proc, base
            except OSError:
                time.sleep(0.2)
        proc.kill()
        proc.wait()
    raise SystemExit('file kit: the server did not start; see ' + log_path)


def post_file(base, route, path):
    boundary = uuid.uuid4().hex
    with open(path, 'rb') as f:
        data = f.read()
    name = os.path.basename(path)
    body = (('--%s\r\nContent-Disposition: form-data; name="file"; filename="%s"\r\n'
             'Content-Type: application/octet-stream\r\n\r\n' % (boundary, name)).encode() + data +
            ('\r\n--%s--\r\n' % boundary).encode())
    req = urllib.request.Request(base + route, data=body, method='POST', headers={
        'Content-Type': 'multipart/form-data; boundary=' + boundary})
    try:
        with urllib.request.urlopen(req, timeout=600) as r:
            return json.loads(r.read())
    except urllib.error.HTTPError as e:
        return {'error': '%d %s' % (e.code, e.read().decode('utf-8', 'replace'))}
    except (OSError, http.client.HTTPException) as e:
        return {'error': 'no answer: %r' % e}


# ---- reading the outputs --------------------------------------------------------------


def squeeze(text):
    """What a reader shows, compared without widths and white space."""
    return re.sub(r'\s+', '', unicodedata.normalize('NFKC', text))


def partial_piece(identifier, seen):
    """A run of at least 60 % of a long identifier (6 characters or more)
    that some reader still shows, or None."""
    want = squeeze(identifier)
    if len(want) < 10:
        return None
    size = max(6, -(-len(want) * 6 // 10))
    for start in range(0, len(want) - size + 1):
        piece = want[start:start + size]
        if any(piece in v for v in seen.values()):
            return piece
    return None


def doc_tool_text(doc_tool, path):
    r = subprocess.run([doc_tool, 'text', path], capture_output=True)
    if r.returncode != 0:
        return None
    return r.stdout.decode('utf-8', 'replace')


def package_text(path):
    """Every entry of a package, its XML unescaped; None for other files."""
    if not zipfile.is_zipfile(path):
        return None
    out = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            out.append(html.unescape(z.read(name).decode('utf-8', 'replace')))
    return '\n'.join(out)


def libreoffice_texts(paths, work):
    """pdftotext of each file as LibreOffice prints it; None where it did not open."""
    out_dir = os.path.join(work, 'lo')
    os.makedirs(out_dir, exist_ok=True)
    office = [p for p in paths if not p.endswith('.txt')]
    if office:
        subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'profile'),
                        '--headless', '--convert-to', 'pdf', '--outdir', out_dir] + office,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    texts = {}
    for p in paths:
        if p.endswith('.txt'):
            texts[p] = open(p, encoding='utf-8', errors='replace').read()
            continue
        pdf = os.path.join(out_dir, os.path.splitext(os.path.basename(p))[0] + '.pdf')
        if not os.path.exists(pdf):
            texts[p] = None
            continue
        r = subprocess.run(['pdftotext', '-enc', 'UTF-8', pdf, '-'], capture_output=True)
        texts[p] = r.stdout.decode('utf-8', 'replace') if r.returncode == 0 else None
    return texts


# ---- black-out check -------------------------------------------------------------------


def char_boxes(pdf_tool, pdf):
    """[(page, x0, y0, x1, y1, char)] of the PDF's text, in points from the top left."""
    r = subprocess.run([pdf_tool, 'text', pdf], capture_output=True, check=True)
    chars = []
    for line in r.stdout.decode('utf-8', 'replace').split('\n'):
        parts = line.split(' ', 5)
        if len(parts) < 6 or parts[0] == '-':
            continue
        chars.append((int(parts[0]), float(parts[1]), float(parts[2]), float(parts[3]),
                      float(parts[4]), parts[5]))
    return chars


def page_width(pdf):
    r = subprocess.run(['pdfinfo', pdf], capture_output=True, text=True, check=True)
    m = re.search(r'Page size:\s+([0-9.]+) x ([0-9.]+)', r.stdout)
    return float(m.group(1))


def locate(chars, identifier):
    """The boxes of the characters that spell `identifier`, every time it occurs."""
    flat = []
    owner = []
    for i, c in enumerate(chars):
        for n in unicodedata.normalize('NFKC', c[5]):
            if not n.isspace() and c[5] not in ('\\n', '\\t'):
                flat.append(n)
                owner.append(i)
    text = ''.join(flat)
    want = squeeze(identifier)
    found = []
    at = text.find(want)
    while at >= 0:
        found.append(sorted({owner[k] for k in range(at, at + len(want))}))
        at = text.find(want, at + 1)
    return [[chars[i] for i in group] for group in found]


def read_ppm(path):
    with open(path, 'rb') as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4][-width * height * 3:]


def rendered_pages(path, work):
    stem = os.path.join(work, os.path.basename(path) + '-page')
    if path.endswith('.pdf'):
        subprocess.run(['pdftoppm', '-r', '100', path, stem], check=True)
        names = sorted(n for n in os.listdir(work) if n.startswith(os.path.basename(stem)))
        return [read_ppm(os.path.join(work, n)) for n in names]
    subprocess.run(['convert', path, '-depth', '8', 'ppm:' + stem + '.ppm'], check=True)
    return [read_ppm(stem + '.ppm')]


def box_is_black(page, box, scale):
    width, height, pixels = page
    _, x0, y0, x1, y1, _ = box
    dx = (x1 - x0) * 0.15
    dy = (y1 - y0) * 0.25
    ax, bx = int((x0 + dx) * scale), int((x1 - dx) * scale) + 1
    ay, by = int((y0 + dy) * scale), int((y1 - dy) * scale) + 1
    ax, ay = max(ax, 0), max(ay, 0)
    bx, by = min(bx, width), min(by, height)
    total = dark = 0
    for y in range(ay, by):
        row = y * width * 3
        for x in range(ax, bx):
            p = row + x * 3
            total += 1
            if pixels[p] * 30 + pixels[p + 1] * 59 + pixels[p + 2] * 11 < 6000:
                dark += 1
    return total > 0 and dark >= 0.85 * total


# ---- the run ----------------------------------------------------------------------------

KINDS = [('scan', lambda f: 'scan_of' in f), ('docx', lambda f: f['file'].endswith('.docx')),
         ('doc', lambda f: f['file'].endswith('.doc')), ('xlsx', lambda f: f['file'].endswith('.xlsx')),
         ('xls', lambda f: f['file'].endswith('.xls')), ('pptx', lambda f: f['file'].endswith('.pptx')),
         ('ppt', lambda f: f['file'].endswith('.ppt')), ('pdf', lambda f: f['file'].endswith('.pdf')),
         ('text', lambda f: True)]


def kind_of(entry):
    return next(k for k, test in KINDS if test(entry))


def read_known_leaks():
    known = {}
    with open(os.path.join(HERE, 'known_leaks.tsv'), encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            file, identifier, road, reason = line.split('\t', 3)
            known[(file, identifier, road)] = reason
    return known


def main():
    for program in ('soffice', 'pdftoppm', 'pdftotext', 'pdfinfo', 'convert', 'identify'):
        need(program)
    server = env_path('OSTREL_SERVER_BIN')
    doc_tool = env_path('OSTREL_DOC_TOOL')
    pdf_tool = env_path('OSTREL_PDF_TOOL')
    models = env_path('OSTREL_MODELS')
    if not os.path.exists(os.path.join(models, 'ppocr')):
        print('file kit: no OCR models in %s; skipped' % models)
        sys.exit(77)
    out = os.environ.get('OSTREL_KIT_OUT') or tempfile.mkdtemp(prefix='file-kit-')
    os.makedirs(out, exist_ok=True)
    started = time.time()
    kit = kit_folder(out)
    entries = json.load(open(os.path.join(kit, 'kit.json'), encoding='utf-8'))['files']
    made = time.time()

    run = os.path.join(out, 'run')
    shutil.rmtree(run, ignore_errors=True)
    for d in ('masked', 'redacted', 'work'):
        os.makedirs(os.path.join(run, d))
    proc, base = start_server(server, models, os.path.join(run, 'server.log'))
    problems = []
    outputs = {}  # file -> masked output path
    redacted = {}  # file -> blacked-out output path
    mappings = {}  # file -> the texts its mapping table holds
    try:
        def one(entry):
            src = os.path.join(kit, entry['file'])
            reply = post_file(base, '/api/v1/mask-file', src)
            result = {}
            if 'error' in reply:
                result['mask_error'] = reply['error']
            else:
                path = os.path.join(run, 'masked', entry['file'] + '-' + reply['filename'])
                with open(path, 'wb') as f:
                    f.write(base64.b64decode(reply['data']))
                result['masked'] = path
                result['mapping'] = list(reply['mapping']['entries'].values())
            if entry['file'].endswith(('.pdf', '.png', '.jpg')):
                reply = post_file(base, '/api/v1/redact-file', src)
                if 'error' in reply:
                    result['redact_error'] = reply['error']
                else:
                    path = os.path.join(run, 'redacted', entry['file'] + '-' + reply['filename'])
                    with open(path, 'wb') as f:
                        f.write(base64.b64decode(reply['data']))
                    result['redacted'] = path
            return entry['file'], result

        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            for file, result in pool.map(one, entries):
                if 'mask_error' in result:
                    problems.append('%s: mask-file failed: %s' % (file, result['mask_error']))
                if 'redact_error' in result:
                    problems.append('%s: redact-file failed: %s' % (file, result['redact_error']))
                if 'masked' in result:
                    outputs[file] = result['masked']
                    mappings[file] = set(result['mapping'])
                if 'redacted' in result:
                    redacted[file] = result['redacted']
    finally:
        if proc.poll() is not None:
            problems.append('the server ended during the run with status %d; see %s' % (
                proc.returncode, os.path.join(run, 'server.log')))
        proc.terminate()
        proc.wait()
    served = time.time()

    lo = libreoffice_texts(list(outputs.values()), os.path.join(run, 'work'))
    leaks = {}  # (file, identifier, road) -> where
    for entry in entries:
        file = entry['file']
        if file not in outputs:
            continue
        path = outputs[file]
        readers = {'doc_tool': doc_tool_text(doc_tool, path), 'LibreOffice': lo[path],
                   'package': package_text(path)}
        if readers['doc_tool'] is None:
            problems.append('%s: doc_tool cannot read the masked copy' % file)
        if readers['LibreOffice'] is None:
            problems.append('%s: LibreOffice cannot open the masked copy' % file)
        seen = {k: squeeze(v) for k, v in readers.items() if v is not None}
        for identifier in entry['ids']:
            where = [k for k, v in seen.items() if squeeze(identifier) in v]
            if not where:
                # A long identifier cut by a line break or a table cell keeps
                # its pieces: most of it in clear is a leak too.
                piece = partial_piece(identifier, seen)
                if piece:
                    where = ['a piece: ' + piece]
            if where:
                found = ' (found elsewhere in the file)' if identifier in mappings.get(file, ()) else ''
                leaks[(file, identifier, 'mask')] = ', '.join(where) + found

    for entry in entries:
        file = entry['file']
        if file not in redacted:
            continue
        source = os.path.join(kit, entry.get('scan_of', file))
        chars = char_boxes(pdf_tool, source)
        scale_of = None
        work = os.path.join(run, 'work')
        pages = rendered_pages(redacted[file], work)
        for identifier in entry['ids']:
            groups = locate(chars, identifier)
            if not groups:
                problems.append('%s: %s is not in the text of %s' % (file, identifier, source))
                continue
            if scale_of is None:
                scale_of = pages[0][0] / page_width(source)
            for group in groups:
                bad = [c for c in group
                       if c[0] >= len(pages) or not box_is_black(pages[c[0]], c, scale_of)]
                if bad:
                    leaks[(file, identifier, 'redact')] = 'not black: ' + ''.join(c[5] for c in bad)

    known = read_known_leaks()
    unexpected = sorted(set(leaks) - set(known))
    fixed = sorted(set(known) - set(leaks))
    checked = time.time()

    # The figure: identifiers left per kind of file.
    totals = {}
    for entry in entries:
        k = kind_of(entry)
        t = totals.setdefault(k, [0, 0, 0, 0, 0])
        t[0] += 1
        t[1] += len(entry['ids'])
        t[2] += sum(1 for i in entry['ids'] if (entry['file'], i, 'mask') in leaks)
        if entry['file'].endswith(('.pdf', '.png', '.jpg')):
            t[3] += len(entry['ids'])
            t[4] += sum(1 for i in entry['ids'] if (entry['file'], i, 'redact') in leaks)
    print('kind   files  identifiers  left-in-masked  blacked-out-checked  not-black')
    for k, _ in KINDS:
        if k in totals:
            t = totals[k]
            print('%-6s %5d %12d %15d %20d %10d' % (k, t[0], t[1], t[2], t[3], t[4]))
    print('all    %5d %12d %15d %20d %10d' % tuple(sum(t[i] for t in totals.values()) for i in range(5)))
    print('known leaks still leaking: %d' % len(set(known) & set(leaks)))
    for key in sorted(set(known) & set(leaks)):
        print('  known  %s  %s  %s  (%s)' % (key[0], key[1], key[2], known[key]))
    print('time: kit %.0f s, server %.0f s, checks %.0f s' % (made - started, served - made,
                                                              checked - served))

    failed = False
    for p in problems:
        print('PROBLEM ' + p)
        failed = True
    for key in unexpected:
        print('LEAK    %s\t%s\t%s\t(%s)' % (key[0], key[1], key[2], leaks[key]))
        failed = True
    for key in fixed:
        print('FIXED   %s\t%s\t%s: listed in known_leaks.tsv but no longer leaks; remove it' % key)
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
