#!/usr/bin/env bash
# The server's peak memory under hostile files, with the in-flight cap set:
# each case runs against a fresh server (OSTREL_MAX_INFLIGHT_BYTES=CAP_MB),
# and its peak resident memory (VmHWM), with the peak of the render helpers
# it started (sampled), is set against the goal of the cap plus 300 MB.
# The cases:
#   - zip bomb: COPIES × a .docx of about 1 MB whose one attribute inflates
#     to 900 MiB, masked at once (mask-file);
#   - operators: a PDF of about 1.5 MB whose one page's content inflates to
#     500 MB of text operators, masked and blacked out (mask-file, redact-file);
#   - huge image: a PDF holding a 100000×100000 image, masked and blacked out;
#   - uploads: UPLOADS × UPLOAD_MB uploads at once (a file that is no
#     document, refused once read);
#   - fan-out: a PDF of 6 KB whose page draws a form that draws the next ten
#     times, twenty levels deep, masked and blacked out;
#   - deep tree: a PDF whose page tree is 22,000 levels deep, masked and
#     blacked out;
#   - Type 3: a PDF of 8 KB whose page shows a Type 3 glyph that shows ten
#     glyphs of the next Type 3 font, twenty levels deep, masked and blacked
#     out;
#   - nested: a PDF of 12 MB whose page paints an axial shading whose
#     stitching functions nest 100,000 deep (PDFium's stack overflows as it
#     loads the page), masked and blacked out: refused, the server stays;
#   - self-mask: a PDF of 1 KB whose page draws a form whose soft mask is
#     the form itself (PDFium would render it for ever), masked and blacked
#     out: the black-out is stopped at the page bound (PAGE_TIMEOUT);
#   - black-out: a text PDF of BLACKOUT_PAGES pages (1,200) blacked out, with
#     the cap at BLACKOUT_CAP_MB (1024): each page is counted for the file
#     and its reply, which a 128 MiB cap does not hold;
#   - fax: a TIFF fax of FAX_PAGES A4 pages at 300 dpi with a few lines of
#     text each, masked (made with ImageMagick's convert; its pages reach
#     OCR only with MODELS set);
#   - scan: the same fax page as a scanned PDF of FAX_PAGES pages (one
#     Group 4 image drawn on every page), masked and blacked out;
#   - text: a .txt of TEXT_MB (mask-file) and the same text as a mask
#     request (/api/v1/mask), larger than the cap: refused before the work
#     holds it;
#   - sessions: BROWSER_SESSIONS cookie-less opens of a 50-page text PDF in
#     the browser's upload (/api/upload/open), four at a time, each making a
#     session that keeps its document, with the open files of all sessions
#     bounded to SESSION_MB (OSTREL_SESSION_FILE_BYTES): the goal is the
#     cap plus that bound plus 300 MB; the line also gives what the server
#     holds once the opens are done.
# Every request must be answered (any status) within TIMEOUT seconds, and a
# small mask request sent while each case runs must answer 200.
# Prints one line per case and "GOAL MISSED" where the peak passes the goal.
# Exits 1 when a request hangs or the server dies. Not part of `make test`.
#
#   bench/hostile_memory.sh [build-dir]
#     CAP_MB (128), COPIES (4), UPLOADS (12), UPLOAD_MB (190), TIMEOUT (300 s),
#     FAX_PAGES (120), TEXT_MB (190), BLACKOUT_PAGES (1200), BLACKOUT_CAP_MB (1024),
#     BROWSER_SESSIONS (200), SESSION_MB (128), PAGE_TIMEOUT (the server's
#     OSTREL_PDF_PAGE_TIMEOUT; unset: its default),
#     CASES (all: "zip operators image uploads fanout deeptree type3 nested selfmask
#     blackout fax scan text sessions"),
#     MODELS (the checkout's models folder, as the server ships: the name
#     model runs and scans and pictures reach OCR; another folder, e.g. an
#     empty one, to run the cases without them)
set -euo pipefail

BUILD_DIR=${1:-build}
CAP_MB=${CAP_MB:-128}
COPIES=${COPIES:-4}
UPLOADS=${UPLOADS:-12}
UPLOAD_MB=${UPLOAD_MB:-190}
TIMEOUT=${TIMEOUT:-300}
FAX_PAGES=${FAX_PAGES:-120}
TEXT_MB=${TEXT_MB:-190}
BLACKOUT_PAGES=${BLACKOUT_PAGES:-1200}
BLACKOUT_CAP_MB=${BLACKOUT_CAP_MB:-1024}
BROWSER_SESSIONS=${BROWSER_SESSIONS:-200}
SESSION_MB=${SESSION_MB:-128}
CASES=${CASES:-zip operators image uploads fanout deeptree type3 nested selfmask blackout fax scan text sessions}
PAGE_TIMEOUT=${PAGE_TIMEOUT:-}
MODELS=${MODELS:-}
SERVER="$BUILD_DIR/server/ostrel"
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }

source "$(dirname "$0")/server_harness.sh"
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

# ---- the files --------------------------------------------------------------

python3 - "$WORK" "$UPLOAD_MB" "$TEXT_MB" "$(dirname "$0")" "$BLACKOUT_PAGES" <<'PY'
import json, sys, zipfile, zlib
work, upload_mb, text_mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
blackout_pages = int(sys.argv[5])
sys.path.insert(0, sys.argv[4])
from pdf_writer import pdf, text_pages

# A .docx whose document part holds one attribute of 900 MiB.
with zipfile.ZipFile(work + "/bomb.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    z.writestr("_rels/.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    with z.open("word/document.xml", "w", force_zip64=True) as f:
        f.write(b'<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
                b'<w:body><w:p><w:r><w:t xml:space="preserve" w:x="')
        block = b"a" * (1 << 20)
        for _ in range(900):
            f.write(block)
        f.write('">张三 13812345678</w:t></w:r></w:p></w:body></w:document>'.encode())

def stream(dictionary, data):
    return dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"

# One page whose content inflates to 500 MB of text operators.
line = b"BT /F1 12 Tf 72 700 Td (Zhang San 13812345678) Tj ET\n"
z = zlib.compressobj(9)
parts, total = [], 0
chunk = line * ((1 << 20) // len(line))
while total < 500 * 1000 * 1000:
    parts.append(z.compress(chunk))
    total += len(chunk)
parts.append(z.flush())
pdf(work + "/operators.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
    stream(b"<< /Filter /FlateDecode", b"".join(parts)),
])

# One page showing a 100000×100000 grey image (its data cut short).
content = b"q 595 0 0 842 0 0 cm /Im1 Do Q"
pdf(work + "/image.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
    stream(b"<<", content),
    stream(b"<< /Type /XObject /Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode",
           zlib.compress(b"\x80" * (8 << 20), 9)),
])

# A page drawing form 0; each form draws the next ten times, twenty levels
# deep; the last shows a line of text.
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X 5 0 R >> >> /Contents 4 0 R >>",
           stream(b"<<", b"/X Do")]
levels = 20
for level in range(levels):
    n = len(objects) + 1
    objects.append(stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /XObject << /X %d 0 R >> >>" % (n + 1),
                          b"q /X Do Q\n" * 10))
objects.append(stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] /Resources << /Font << /F1 %d 0 R >> >>" % (len(objects) + 2),
                      b"BT /F1 12 Tf 72 700 Td (Zhang San 13812345678) Tj ET"))
objects.append(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
pdf(work + "/fanout.pdf", objects)

# A page of text painting an axial shading whose stitching functions nest
# 100,000 deep.
helvetica = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> /Shading << /S 6 0 R >> >> /Contents 4 0 R >>",
           stream(b"<<", b"BT /F1 12 Tf 72 760 Td (Contract of Zhang San, phone 13812345678) Tj ET /S sh"),
           helvetica,
           b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 500 0] /Function 7 0 R >>"]
nesting = 100000
for level in range(nesting - 1):
    objects.append(b"<< /FunctionType 3 /Domain [0 1] /Functions [%d 0 R] /Bounds [] /Encode [0 1] >>" % (len(objects) + 2))
objects.append(b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>")
pdf(work + "/nested.pdf", objects)

# A page of text drawing a form whose soft mask is the form itself.
form = b"/M gs 0 0 1 rg 0 0 300 300 re f 0 0 150 150 re f"
pdf(work + "/selfmask.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> /ExtGState << /M 7 0 R >> /XObject << /X 6 0 R >> >> /Contents 4 0 R >>",
    stream(b"<<", b"BT /F1 12 Tf 72 760 Td (Contract of Zhang San, phone 13812345678) Tj ET /M gs /X Do"),
    helvetica,
    stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /CS /DeviceRGB >> /Resources << /ExtGState << /M 7 0 R >> >>", form),
    b"<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>",
])

# One page under 22,000 levels of page-tree nodes.
depth = 22000
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
           stream(b"<<", b"BT /F1 12 Tf 72 700 Td (Zhang San 13812345678) Tj ET")]
objects.append(b"<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>")
for _ in range(depth):
    objects.append(b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % len(objects))
objects[1] = b"<< /Type /Pages /Kids [%d 0 R] /Count 1 >>" % len(objects)
pdf(work + "/deeptree.pdf", objects)

# A page showing one glyph of Type 3 font 1; each font's glyph shows ten
# glyphs of the next font, twenty fonts deep; the last fills its square.
levels = 20
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /H 5 0 R /T 6 0 R >> >> /Contents 4 0 R >>",
           stream(b"<<", b"BT /H 12 Tf 72 800 Td (Zhang San 13812345678) Tj ET BT /T 48 Tf 72 100 Td (a) Tj ET"),
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for level in range(levels):
    font, glyph = len(objects) + 1, len(objects) + 2
    if level + 1 < levels:
        body = b"1000 0 0 0 1000 1000 d1 BT /N 1000 Tf (aaaaaaaaaa) Tj ET"
        resources = b"/Resources << /Font << /N %d 0 R >> >>" % (glyph + 1)
    else:
        body, resources = b"1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f", b""
    objects.append(b"<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                   b"/CharProcs << /a %d 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 "
                   b"/Widths [0] " % glyph + resources + b" >>")
    objects.append(stream(b"<<", body))
pdf(work + "/type3.pdf", objects)

# The black-out benchmarks' plain text PDF, of blackout_pages pages.
text_pages(work + "/pages.pdf", blackout_pages)

# Text of mixed Chinese and English with names and numbers, as a file and
# as a mask request.
unit = "合同编号 HT-2024-0001，甲方张三，手机 13812345678，邮箱 zhangsan@example.com。Party B: Li Si, Beijing.\n"
count = text_mb * 1000 * 1000 // len(unit.encode())
with open(work + "/text.txt", "w", encoding="utf-8") as f:
    for _ in range(count // 1000):
        f.write(unit * 1000)
with open(work + "/text.json", "w", encoding="utf-8") as f:
    block = json.dumps(unit * 1000, ensure_ascii=False)
    f.write('{"text":')
    f.write(block[:-1])
    for _ in range(count // 1000 - 1):
        f.write(block[1:-1])
    f.write('"}')

# An upload that is no document: read whole, then refused.
with open(work + "/upload.pdf", "wb") as f:
    block = b"\0" * (1 << 20)
    for _ in range(upload_mb):
        f.write(block)
PY
# A fax: the same page of a few lines FAX_PAGES times, bilevel, Group 4.
FONT=$(fc-list 2>/dev/null | grep -m1 -i "NotoSansCJK" | cut -d: -f1 || true)
if command -v convert >/dev/null && [ -n "$FONT" ]; then
  convert -density 300 -size 2480x3508 xc:white -font "$FONT" -fill black -pointsize 12 \
    -draw "text 200,300 '劳动合同 甲方：北京某某科技有限公司'" \
    -draw "text 200,400 '乙方：张三 身份证号 110101199003071234'" \
    -draw "text 200,500 '手机 13812345678 住址 北京市海淀区中关村大街1号'" \
    -monochrome -compress Group4 "$WORK/fax-page.tif"
  convert "$WORK/fax-page.tif" -duplicate $((FAX_PAGES - 1)) -density 300 -compress Group4 \
    "$WORK/fax.tif"
fi
# The fax page's Group 4 strip as the image of every page of a PDF.
if [ -f "$WORK/fax-page.tif" ]; then
  python3 - "$WORK" "$FAX_PAGES" "$(dirname "$0")" <<'PY'
import struct, sys
work, pages = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
from pdf_writer import pdf
tif = open(work + "/fax-page.tif", "rb").read()
e = "<" if tif[:2] == b"II" else ">"
ifd = struct.unpack(e + "I", tif[4:8])[0]
tags = {}
for i in range(struct.unpack(e + "H", tif[ifd:ifd + 2])[0]):
    tag, typ, count, value = struct.unpack(e + "HHII", tif[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
    if typ == 3 and count == 1:
        value = struct.unpack(e + "H", tif[ifd + 10 + 12 * i:ifd + 12 + 12 * i])[0]
    tags[tag] = (count, value)
if tags.get(259, (1, 0))[1] != 4 or tags[273][0] != 1:
    sys.exit(0)  # not one Group 4 strip: no scan case
width, height = tags[256][1], tags[257][1]
data = tif[tags[273][1]:tags[273][1] + tags[279][1]]
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
           b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
           b"/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d /Rows %d >> "
           b"/Length %d >>\nstream\n" % (width, height, width, height, len(data)) + data + b"\nendstream",
           b"<< /Length 30 >>\nstream\nq 595 0 0 842 0 0 cm /Im0 Do Q\nendstream"]
kids = []
for _ in range(pages):
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                   b"/Resources << /XObject << /Im0 3 0 R >> >> /Contents 4 0 R >>")
    kids.append(b"%d 0 R" % len(objects))
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
pdf(work + "/scan.pdf", objects)
PY
fi
for f in bomb.docx operators.pdf image.pdf upload.pdf fanout.pdf deeptree.pdf type3.pdf nested.pdf selfmask.pdf pages.pdf \
  fax.tif scan.pdf text.txt; do
  [ -f "$WORK/$f" ] || continue
  echo "file $f: $(($(stat -c %s "$WORK/$f") / 1024)) KB"
done

SMALL='{"text":"张三的手机是13812345678"}'

# ---- the cases --------------------------------------------------------------

FAILED=0
GOAL_KB=$(((CAP_MB + 300) * 1024))

stop_one() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -INT "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  SERVER_PID=""
}

# The server's render helpers' peaks added up, the largest sum seen, in KB,
# written to $WORK/helpers.peak until the server ends.
watch_helpers() {
  local server=$1 most=0
  echo 0 >"$WORK/helpers.peak"
  while kill -0 "$server" 2>/dev/null; do
    local sum=0
    for c in $(pgrep -P "$server" 2>/dev/null); do
      local kb
      kb=$(awk '$1 == "VmHWM:" {print $2}' "/proc/$c/status" 2>/dev/null || true)
      sum=$((sum + ${kb:-0}))
    done
    if [ "$sum" -gt "$most" ]; then most=$sum; echo "$most" >"$WORK/helpers.peak"; fi
    sleep 0.1
  done
}

# run_case <name> <route> <file> <copies> [json] [cap MB]
run_case() {
  local name=$1 route=$2 file=$3 copies=$4 body=${5:-form} cap=${6:-$CAP_MB}
  local models=()
  [ -n "$MODELS" ] && models=(OSTREL_MODELS="$MODELS")
  local goal_kb=$(((cap + 300) * 1024))
  [ -n "$PAGE_TIMEOUT" ] && models+=(OSTREL_PDF_PAGE_TIMEOUT="$PAGE_TIMEOUT")
  start_server "$SERVER" OSTREL_MAX_INFLIGHT_BYTES=$((cap * 1048576)) OSTREL_WORKERS=4 \
    "${models[@]}"
  watch_helpers "$SERVER_PID" &
  local watcher=$!
  local base
  base=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$SERVER_PID/status")
  local pids=() start=$SECONDS
  for i in $(seq 1 "$copies"); do
    local send=(-F "file=@$WORK/$file;filename=$i-$file")
    [ "$body" = json ] && send=(-H 'Content-Type: application/json' --data-binary "@$WORK/$file")
    curl -s -o "$WORK/$name-$i.reply" -w '%{http_code} %{time_total}\n' --max-time "$TIMEOUT" \
      "${send[@]}" "http://127.0.0.1:$PORT$route" >"$WORK/$name-$i.out" 2>&1 &
    pids+=($!)
  done
  sleep 2
  local small
  small=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' --max-time 20 \
    -H 'Content-Type: application/json' --data-binary "$SMALL" "http://127.0.0.1:$PORT/api/v1/mask" ||
    echo "none")
  for p in "${pids[@]}"; do wait "$p" || true; done
  local took=$((SECONDS - start))
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "ERROR: $name: the server is gone; its log ends:"
    tail -n 5 "$WORK/server.log"
    FAILED=1
    SERVER_PID=""
    return
  fi
  local hwm helpers
  hwm=$(awk '$1 == "VmHWM:" {print $2}' "/proc/$SERVER_PID/status")
  helpers=$(cat "$WORK/helpers.peak" 2>/dev/null || echo 0)
  local codes
  codes=$(for i in $(seq 1 "$copies"); do cut -d' ' -f1 "$WORK/$name-$i.out"; done | sort | uniq -c |
    awk '{printf "%s%s×%s", sep, $2, $1; sep=" "}')
  local verdict="goal met:   "
  [ $((hwm + helpers)) -lt "$goal_kb" ] || verdict="GOAL MISSED:"
  printf '%s %-22s peak RSS %5d MB + helpers %d MB (idle %d MB, goal < %d MB), %s s, replies %s, small mask %s\n' \
    "$verdict" "$name" $((hwm / 1024)) $((helpers / 1024)) $((base / 1024)) $((goal_kb / 1024)) \
    "$took" "$codes" "$small"
  local reply
  reply=$(head -c 200 "$WORK/$name-1.reply" 2>/dev/null | tr '\n' ' ' || true)
  echo "    first reply: $reply"
  if grep -q '^000' "$WORK/$name"-*.out; then
    echo "ERROR: $name: a request was not answered within $TIMEOUT s"
    FAILED=1
  fi
  case $small in 200*) ;; *) echo "ERROR: $name: the small mask request was not answered 200"; FAILED=1 ;; esac
  stop_one
  wait "$watcher" 2>/dev/null || true
}

# A hostile file through masking and through black-out, each on a fresh server.
run_both() {
  run_case "$1-mask" /api/v1/mask-file "$2" 1
  run_case "$1-redact" /api/v1/redact-file "$2" 1
}

echo "cap $CAP_MB MiB, goal: peak RSS under $((GOAL_KB / 1024)) MB"
for c in $CASES; do
  case $c in
    zip) run_case "zip-bomb-docx×$COPIES" /api/v1/mask-file bomb.docx "$COPIES" ;;
    operators) run_both "operators" operators.pdf ;;
    image) run_both "huge-image" image.pdf ;;
    uploads) run_case "uploads-${UPLOADS}×${UPLOAD_MB}MB" /api/v1/mask-file upload.pdf "$UPLOADS" ;;
    fanout) run_both "fanout" fanout.pdf ;;
    deeptree) run_both "deeptree" deeptree.pdf ;;
    type3) run_both "type3" type3.pdf ;;
    nested) run_both "nested" nested.pdf ;;
    selfmask) run_both "self-mask" selfmask.pdf ;;
    blackout)
      run_case "blackout-${BLACKOUT_PAGES}p" /api/v1/redact-file pages.pdf 1 form "$BLACKOUT_CAP_MB"
      ;;
    fax)
      if [ -f "$WORK/fax.tif" ]; then
        run_case "fax-${FAX_PAGES}p-mask" /api/v1/mask-file fax.tif 1
      else
        echo "fax: skipped (ImageMagick's convert or the Noto CJK font is missing)"
      fi
      ;;
    scan)
      if [ -f "$WORK/scan.pdf" ]; then
        run_case "scan-${FAX_PAGES}p-mask" /api/v1/mask-file scan.pdf 1
        run_case "scan-${FAX_PAGES}p-redact" /api/v1/redact-file scan.pdf 1
      else
        echo "scan: skipped (no fax page to make it from)"
      fi
      ;;
    text)
      run_case "text-${TEXT_MB}MB-mask-file" /api/v1/mask-file text.txt 1
      run_case "text-${TEXT_MB}MB-mask" /api/v1/mask text.json 1 json
      ;;
    sessions) ;;  # its own block below
    *) echo "unknown case $c"; exit 1 ;;
  esac
done

# ---- browser sessions ------------------------------------------------------
# Each cookie-less open makes a session of its own that keeps its document;
# the sessions' open files together stay within SESSION_MB.
if [[ " $CASES " == *" sessions "* ]]; then
  python3 - "$WORK" "$(dirname "$0")" <<'PY'
import sys, zlib
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from pdf_writer import pdf
pages = 50
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
           b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for page in range(pages):
    lines = []
    for row in range(45):
        lines.append(b"BT /F1 10 Tf 50 %d Td (Contract %d-%d: Zhang San, mobile 138%08d, account 6222%012d, Beijing.) Tj ET"
                     % (800 - row * 17, page, row, page * 100 + row, page * 100 + row))
    content = zlib.compress(b"\n".join(lines), 9)
    objects.append(b"<< /Filter /FlateDecode /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>"
                   % len(objects))
    kids.append(b"%d 0 R" % len(objects))
objects[1] = b"<< /Type /Pages /Kids [" + b" ".join(kids) + b"] /Count %d >>" % pages
pdf(work + "/pages50.pdf", objects)
PY
  echo "file pages50.pdf: $(($(stat -c %s "$WORK/pages50.pdf") / 1024)) KB"
  models=()
  [ -n "$MODELS" ] && models=(OSTREL_MODELS="$MODELS")
  start_server "$SERVER" OSTREL_MAX_INFLIGHT_BYTES=$((CAP_MB * 1048576)) OSTREL_WORKERS=4 \
    OSTREL_SESSION_FILE_BYTES=$((SESSION_MB * 1048576)) "${models[@]}"
  base=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$SERVER_PID/status")
  start=$SECONDS
  seq 1 "$BROWSER_SESSIONS" | xargs -P 4 -I{} curl -s -o /dev/null -w '%{http_code}\n' \
    --max-time "$TIMEOUT" -F "file=@$WORK/pages50.pdf;filename={}.pdf" \
    "http://127.0.0.1:$PORT/api/upload/open" >"$WORK/sessions.out" 2>&1 || true
  took=$((SECONDS - start))
  name="sessions-${BROWSER_SESSIONS}×50p"
  if ! kill -0 "$SERVER_PID" 2>/dev/null; then
    echo "ERROR: $name: the server is gone; its log ends:"
    tail -n 5 "$WORK/server.log"
    FAILED=1
  else
    hwm=$(awk '$1 == "VmHWM:" {print $2}' "/proc/$SERVER_PID/status")
    after=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$SERVER_PID/status")
    codes=$(sort "$WORK/sessions.out" | uniq -c | awk '{printf "%s%s×%s", sep, $2, $1; sep=" "}')
    goal=$(((CAP_MB + SESSION_MB + 300) * 1024))
    verdict="goal met:   "
    [ "$hwm" -lt "$goal" ] || verdict="GOAL MISSED:"
    printf '%s %-22s peak RSS %5d MB (idle %d MB, goal < %d MB), %s s, replies %s, held after %d MB\n' \
      "$verdict" "$name" $((hwm / 1024)) $((base / 1024)) $((goal / 1024)) "$took" "$codes" \
      $((after / 1024))
    if grep -qv '^200$' "$WORK/sessions.out"; then
      echo "ERROR: $name: an open was not answered 200"
      FAILED=1
    fi
    stop_one
  fi
fi

if [ "$FAILED" -ne 0 ]; then
  echo "FAILED"
  exit 1
fi
echo "no errors"
