#!/usr/bin/env bash
# The black-out of a PDF beside `pdftoppm -r 144 -jpeg`, which renders the
# same pages at the same size into JPEG files: processor time a page, on a
# plain text PDF of 100 pages (Helvetica, 30 lines a page with a name, a
# phone number and a mail address each, as bench/blackout_cores.sh makes)
# and on a Chinese office PDF that LibreOffice prints from a document written
# here (seeded: a chapter a page of Chinese paragraphs with names, phone
# numbers and dates, a table of contacts every page whose header row is
# shaded in colour, as office tables often are: those pages are searched
# for seals and QR codes). Ours is
# bench/blackout_steps (the steps one by one: render, marks, painting,
# encoding, assembly; then the export on its threads, with the pages
# rendered in its own process and then, as the server runs it, by PDF
# helper processes, whose processor time counts); pdftoppm writes its pages
# to a scratch folder. Best of RUNS (by the export through the helpers).
# Not part of `make test`.
#
#   bench/blackout_vs_pdftoppm.sh [build-dir]
#     PAGES (100), RUNS (3), CPU (pdftoppm's processor, 2), CPUS (ours,
#     2-3: the export runs side by side), BEFORE another build's
#     blackout_steps run beside this one, KEEP=1 keeps the work folder.
set -euo pipefail

BUILD_DIR=${1:-build}
PAGES=${PAGES:-100}
RUNS=${RUNS:-3}
CPU=${CPU:-2}
CPUS=${CPUS:-2-3}
BEFORE=${BEFORE:-}
STEPS="$BUILD_DIR/bench/blackout_steps"
HERE=$(cd "$(dirname "$0")" && pwd)

for tool in soffice pdftoppm pdfinfo python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
[ -x "$STEPS" ] || { echo "$STEPS is not built"; exit 1; }
[ -z "$BEFORE" ] || [ -x "$BEFORE" ] || { echo "$BEFORE is not built"; exit 1; }

WORK=$(mktemp -d)
[ "${KEEP:-0}" = 1 ] && echo "work folder: $WORK" || trap 'rm -rf "$WORK"' EXIT

source "$HERE/cpu_line.sh"
echo "$(cpu_line); pdftoppm on processor $CPU, ours on $CPUS"

# ---- The documents --------------------------------------------------------
python3 - "$WORK/plain.pdf" "$PAGES" "$HERE" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from pdf_writer import text_pages
text_pages(sys.argv[1], int(sys.argv[2]))
PY

python3 - "$WORK/office.html" "$PAGES" <<'PY'
import random, sys
out, pages = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261217)
surnames = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗"
given = ["伟", "芳", "秀英", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛", "明"]
subjects = ["本公司", "项目组", "甲方", "乙方", "财务部", "研发中心", "客户服务部", "管理委员会"]
verbs = ["已经完成", "正在推进", "计划启动", "重新审核", "按时提交", "统一安排", "逐步落实"]
objects = ["年度预算方案", "数据处理服务", "合同续签事宜", "系统升级工作", "供应商评估报告",
           "员工培训计划", "质量管理体系", "客户满意度调查"]
def name():
    return rng.choice(surnames) + rng.choice(given)
def phone():
    return "1" + rng.choice("3589") + "".join(rng.choice("0123456789") for _ in range(9))
def sentence():
    return (rng.choice(subjects) + rng.choice(verbs) + rng.choice(objects) + "，联系人" + name() +
            "，电话" + phone() + "，会议定于2026年{}月{}日召开。".format(rng.randint(1, 12), rng.randint(1, 28)))
parts = ['<html><head><meta charset="utf-8"><style>body{font-family:"Noto Sans CJK SC";font-size:10.5pt}'
         'h1{font-size:15pt;text-align:center;page-break-before:always}</style></head><body>']
for p in range(pages):
    parts.append("<h1>第{}章 工作进展</h1>".format(p + 1))
    for k in range(6):
        parts.append("<p>" + "".join(sentence() for _ in range(3)) + "</p>")
    parts.append('<table border="1" cellpadding="5" style="border-collapse:collapse">'
                 "<tr style=\"background:#9cc3e6\"><td>姓名</td><td>电话</td><td>部门</td></tr>")
    for k in range(5):
        parts.append("<tr><td>{}</td><td>{}</td><td>{}</td></tr>".format(name(), phone(), rng.choice(subjects)))
    parts.append("</table>")
parts.append("</body></html>")
open(out, "w", encoding="utf-8").write("".join(parts))
PY
(cd "$WORK" && HOME="$WORK" timeout 900 soffice --headless --convert-to pdf:writer_pdf_Export \
  office.html >/dev/null 2>&1)
[ -s "$WORK/office.pdf" ] || { echo "LibreOffice did not write office.pdf"; exit 1; }

# ---- The runs -------------------------------------------------------------
# The best processor time of RUNS runs of pdftoppm, a page, in ms.
pdftoppm_ms() {
  local pdf=$1 pages=$2 best=""
  for _ in $(seq 1 "$RUNS"); do
    rm -rf "$WORK/ppm" && mkdir "$WORK/ppm"
    /usr/bin/time -f '%U %S' -o "$WORK/time" taskset -c "$CPU" pdftoppm -r 144 -jpeg "$pdf" \
      "$WORK/ppm/p" >/dev/null 2>&1 || { echo "pdftoppm failed"; exit 1; }
    read -r user sys <"$WORK/time"
    best=$(python3 -c "c = ($user + $sys) * 1000 / $pages; b = '$best'; print(min(c, float(b)) if b else c)")
  done
  printf '%.1f' "$best"
}

# Our lines of the run whose export took the least processor time.
ours() {
  local program=$1 pdf=$2 best="" best_out=""
  for _ in $(seq 1 "$RUNS"); do
    local out
    out=$(taskset -c "$CPUS" "$program" "$pdf") || { echo "$program failed"; exit 1; }
    local cpu
    cpu=$(sed -n 's/^export through helpers: \([0-9.]*\) ms of CPU.*/\1/p' <<<"$out")
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $cpu < $best else 1)"; then
      best=$cpu
      best_out=$out
    fi
  done
  echo "$best_out"
}

for kind in plain office; do
  pdf="$WORK/$kind.pdf"
  pages=$(pdfinfo "$pdf" | sed -n 's/^Pages:[[:space:]]*//p')
  echo
  echo "== $kind: $pages pages, $(stat -c %s "$pdf") bytes; best of $RUNS; load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  ppm=$(pdftoppm_ms "$pdf" "$pages")
  echo "  pdftoppm -r 144 -jpeg: $ppm ms of CPU a page"
  for program in "$STEPS" ${BEFORE:+"$BEFORE"}; do
    label=$([ "$program" = "$STEPS" ] && echo "ours" || echo "before")
    out=$(ours "$program" "$pdf")
    echo "  $label:"
    sed 's/^/    /' <<<"$out"
    cpu=$(sed -n 's/^export: \([0-9.]*\) ms of CPU.*/\1/p' <<<"$out")
    helpers=$(sed -n 's/^export through helpers: \([0-9.]*\) ms of CPU.*/\1/p' <<<"$out")
    python3 -c "print('    export / pdftoppm: %.1f x, through helpers %.1f x' % ($cpu / $ppm, $helpers / $ppm))"
  done
  echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
