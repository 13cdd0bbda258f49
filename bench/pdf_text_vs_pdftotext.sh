#!/usr/bin/env bash
# PDF text of LibreOffice PDFs in Chinese and English, ours beside
# pdftotext's, on 100 and 600 pages.
#
# A text document written here (seeded, so the same every run; chapters of
# Chinese and English paragraphs) is turned into PDFs of each size by
# LibreOffice, which keeps its profile in the work folder. Each
# command reads the whole file and writes its text to /dev/null, pinned to
# one processor, best of RUNS runs: wall seconds, user + system CPU seconds
# (/usr/bin/time) and the peak resident memory. Ours are `pdf_tool reflow`
# (the text the file road reads), `pdf_tool reflow --helper` (the same as
# the server reads it: the file measured first, the library in a helper
# process, whose time and memory count), `pdf_tool reflow --measured` (the
# file measured, the library in the tool's own process: the server's road
# before the helpers) and `pdf_tool text` (one line per
# character with its box); pdftotext runs in its default mode and with
# -layout, for reference. Not part of `make test`.
#
#   bench/pdf_text_vs_pdftotext.sh [build-dir]
#     PAGES ("100 600"), RUNS (5), CPU (the processor, 2), KEEP=1 keeps the
#     work folder, BEFORE another build's pdf_tool run beside this one (a
#     before/after pair: its rows say "before", and the two reflowed texts
#     are compared byte for byte; its --helper row starts the ostrel-render
#     beside it), CALLGRIND=1 adds the instructions of
#     the reflow and of pdftotext (valgrind; slow on the large sizes).
set -euo pipefail

BUILD_DIR=${1:-build}
PAGES=${PAGES:-"100 600"}
RUNS=${RUNS:-5}
CPU=${CPU:-2}
BEFORE=${BEFORE:-}
PDF_TOOL="$BUILD_DIR/tools/pdf_tool"
HERE=$(cd "$(dirname "$0")" && pwd)

for tool in soffice pdftotext pdfinfo python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
[ -x "$PDF_TOOL" ] || { echo "$PDF_TOOL is not built"; exit 1; }
[ -z "$BEFORE" ] || [ -x "$BEFORE" ] || { echo "$BEFORE is not built"; exit 1; }

WORK=$(mktemp -d)
[ "${KEEP:-0}" = 1 ] && echo "work folder: $WORK" || trap 'rm -rf "$WORK"' EXIT

source "$HERE/cpu_line.sh"
echo "$(cpu_line); pinned to processor $CPU"

# ---- The documents --------------------------------------------------------
write_document() {
  python3 - "$1" "$2" "$HERE" <<'PY'
import random, sys
out, pages = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import flat_odt
plain = out.endswith(".txt")
rng = random.Random(20261217)
subjects = ["本公司", "项目组", "甲方", "乙方", "财务部", "研发中心", "客户服务部", "管理委员会",
            "审计小组", "采购部门", "人力资源部", "信息安全组"]
verbs = ["已经完成", "正在推进", "计划启动", "重新审核", "按时提交", "统一安排", "逐步落实",
         "认真研究", "及时通报", "全面检查"]
objects = ["年度预算方案", "数据处理服务", "合同续签事宜", "系统升级工作", "供应商评估报告",
           "员工培训计划", "质量管理体系", "客户满意度调查", "设备采购清单", "风险控制措施"]
tails = ["，相关材料请于本月底前报送。", "，具体安排另行通知。", "，请各部门予以配合。",
         "，预计投入资金约{n}万元。", "，涉及人员共计{n}名。", "，联系电话010-{tel}。",
         "，会议定于2026年{m}月{d}日召开。"]
english = ["The supplier shall deliver the goods within {n} days of the order.",
           "Payment of USD {n} is due upon receipt of the invoice.",
           "Either party may terminate this agreement with {n} days written notice.",
           "All data will be processed in accordance with the privacy policy.",
           "Please contact the project office at room {n} for further details.",
           "The quarterly report was reviewed by the audit committee."]
def fill(s):
    return s.format(n=rng.randint(3, 9800), tel=rng.randint(20000000, 89999999),
                    m=rng.randint(1, 12), d=rng.randint(1, 28))
def chinese():
    return rng.choice(subjects) + rng.choice(verbs) + rng.choice(objects) + fill(rng.choice(tails))
def latin():
    return fill(rng.choice(english))
body = []
for p in range(pages):
    body.append(("H", "第{}章 工作进展 Progress report {}".format(p + 1, p + 1)))
    for k in range(17):
        if k % 4 == 3:
            text = " ".join(latin() for _ in range(3))
        else:
            text = "".join(chinese() for _ in range(3))
        body.append(("P", text))
if plain:
    open(out, "w", encoding="utf-8").write("".join(t + "\n" for _, t in body))
    sys.exit(0)
# Latin letters and digits in a Latin font, Chinese in a Chinese one, as
# LibreOffice writes a text file it opened: the text changes fonts at every
# number (the hardest of its PDFs for us beside pdftotext).
flat_odt.write(out, body, "Noto Sans CJK SC", "DejaVu Sans Mono", body_pt=10, heading_pt=15,
               gap="0.1cm", indent="0.74cm")
PY
}

# Each size twice: "styled", a page a chapter in the fonts set above, and
# "plain", the same text as a text file LibreOffice opens (its own fonts,
# a chapter about a page).
for pages in $PAGES; do
  write_document "$WORK/styled$pages.fodt" "$pages"
  write_document "$WORK/plain$pages.txt" "$pages"
  (cd "$WORK" && HOME="$WORK" timeout 600 soffice --headless --convert-to pdf "styled$pages.fodt" \
    >/dev/null 2>&1)
  (cd "$WORK" && HOME="$WORK" timeout 600 soffice --headless --infilter='Text (encoded):UTF8' \
    --convert-to pdf "plain$pages.txt" >/dev/null 2>&1)
  for kind in styled plain; do
    [ -s "$WORK/$kind$pages.pdf" ] || { echo "LibreOffice did not write $kind$pages.pdf"; exit 1; }
  done
done

# ---- The runs -------------------------------------------------------------
# Best wall, best CPU and the largest peak of RUNS runs of one command,
# its output to /dev/null.
measure() {
  local label=$1 best_wall="" best_cpu="" peak=0
  shift
  for _ in $(seq 1 "$RUNS"); do
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time" taskset -c "$CPU" "$@" >/dev/null 2>&1 ||
      { echo "$label failed"; exit 1; }
    read -r wall user sys rss <"$WORK/time"
    read -r best_wall best_cpu <<<"$(python3 -c "
w, c = $wall, $user + $sys
bw, bc = '$best_wall', '$best_cpu'
print(min(w, float(bw)) if bw else w, min(c, float(bc)) if bc else c)")"
    [ "$rss" -gt "$peak" ] && peak=$rss
  done
  printf '  %-26s wall %7.3f s  cpu %7.3f s  peak %6.1f MB\n' "$label" "$best_wall" "$best_cpu" \
    "$(python3 -c "print($peak / 1024)")"
}

for pdf in $(for pages in $PAGES; do echo "$WORK/styled$pages.pdf $WORK/plain$pages.pdf"; done); do
  echo
  echo "== $(basename "$pdf" .pdf): $(pdfinfo "$pdf" | sed -n 's/^Pages:[[:space:]]*//p') pages, $(stat -c %s "$pdf") bytes," \
    "$(pdftotext "$pdf" - | wc -m) characters (pdftotext); best of $RUNS; load average:" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  measure "pdf_tool reflow" "$PDF_TOOL" reflow "$pdf"
  [ -n "$BEFORE" ] && measure "pdf_tool reflow (before)" "$BEFORE" reflow "$pdf"
  measure "pdf_tool reflow --helper" "$PDF_TOOL" reflow --helper "$pdf"
  [ -n "$BEFORE" ] && measure "pdf_tool reflow --helper (before)" "$BEFORE" reflow --helper "$pdf"
  measure "pdf_tool reflow --measured" "$PDF_TOOL" reflow --measured "$pdf"
  measure "pdf_tool text" "$PDF_TOOL" text "$pdf"
  [ -n "$BEFORE" ] && measure "pdf_tool text (before)" "$BEFORE" text "$pdf"
  measure "pdftotext" pdftotext "$pdf" -
  measure "pdftotext -layout" pdftotext -layout "$pdf" -
  "$PDF_TOOL" reflow --helper "$pdf" >"$WORK/helper.txt"
  "$PDF_TOOL" reflow "$pdf" >"$WORK/here.txt"
  cmp -s "$WORK/here.txt" "$WORK/helper.txt" && echo "  reflowed text: identical in a helper" ||
    echo "  reflowed text: DIFFERS in a helper"
  if [ -n "$BEFORE" ]; then
    "$PDF_TOOL" reflow "$pdf" >"$WORK/after.txt"
    "$BEFORE" reflow "$pdf" >"$WORK/before.txt"
    cmp -s "$WORK/before.txt" "$WORK/after.txt" && echo "  reflowed text: identical before and after" ||
      echo "  reflowed text: DIFFERS before and after"
  fi
  if [ "${CALLGRIND:-0}" = 1 ]; then
    echo "  instructions (callgrind, unpinned; the same on a loaded machine):"
    count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*I[[:space:]]*refs:[[:space:]]*//p'; }
    echo "    pdf_tool reflow $(count "$PDF_TOOL" reflow "$pdf")"
    [ -n "$BEFORE" ] && echo "    pdf_tool reflow (before) $(count "$BEFORE" reflow "$pdf")"
    echo "    pdftotext $(count pdftotext "$pdf" -)"
  fi
  echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
