#!/usr/bin/env bash
# PDF text of LibreOffice PDFs in Chinese and English, ours beside
# pdftotext's, on 100 and 600 pages.
#
# A text document written here (seeded, so the same every run; one page a
# chapter of Chinese and English paragraphs) is turned into a PDF of each
# size by LibreOffice, which keeps its profile in the work folder. Each
# command reads the whole file and writes its text to /dev/null, pinned to
# one processor, best of RUNS runs: wall seconds, user + system CPU seconds
# (/usr/bin/time) and the peak resident memory. Ours are `pdf_tool reflow`
# (the text the file road reads) and `pdf_tool text` (one line per
# character with its box); pdftotext runs in its default mode and with
# -layout, for reference. Not part of `make test`.
#
#   bench/pdf_text_vs_pdftotext.sh [build-dir]
#     PAGES ("100 600"), RUNS (5), CPU (the processor, 2), KEEP=1 keeps the
#     work folder, BEFORE another build's pdf_tool run beside this one (a
#     before/after pair: its rows say "before", and the two reflowed texts
#     are compared byte for byte).
set -euo pipefail

BUILD_DIR=${1:-build}
PAGES=${PAGES:-"100 600"}
RUNS=${RUNS:-5}
CPU=${CPU:-2}
BEFORE=${BEFORE:-}
PDF_TOOL="$BUILD_DIR/tools/pdf_tool"

for tool in soffice pdftotext pdfinfo python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
[ -x "$PDF_TOOL" ] || { echo "$PDF_TOOL is not built"; exit 1; }
[ -z "$BEFORE" ] || [ -x "$BEFORE" ] || { echo "$BEFORE is not built"; exit 1; }

WORK=$(mktemp -d)
[ "${KEEP:-0}" = 1 ] && echo "work folder: $WORK" || trap 'rm -rf "$WORK"' EXIT

model=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
flags=$(sed -n 's/^flags[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1 | tr ' ' '\n' |
  grep -xE 'sse4_2|avx|avx2|fma|f16c|avx512f|avx512bw|avx512vl|avx512_vnni|avx_vnni|avx512_bf16|amx_int8' |
  paste -sd' ')
echo "CPU: ${model:-unknown}; flags: ${flags:-none}; $(nproc) processors; pinned to processor $CPU"

# ---- The documents --------------------------------------------------------
write_document() {
  python3 - "$1" "$2" <<'PY'
import random, sys
from xml.sax.saxutils import escape
out, pages = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261217)
subjects = ["本公司", "项目组", "甲方", "乙方", "财务部", "研发中心", "客户服务部", "管理委员会",
            "审计小组", "采购部门", "人力资源部", "信息安全组"]
verbs = ["已经完成", "正在推进", "计划启动", "重新审核", "按时提交", "统一安排", "逐步落实",
         "认真研究", "及时通报", "全面检查"]
objects = ["年度预算方案", "数据处理服务", "合同续签事宜", "系统升级工作", "供应商评估报告",
           "员工培训计划", "质量管理体系", "客户满意度调查", "设备采购清单", "风险控制措施"]
tails = ["，相关材料请于本月底前报送。", "，具体安排另行通知。", "，请各部门予以配合。",
         "，预计投入资金约{}万元。", "，涉及人员共计{}名。", "，联系电话010-{}。",
         "，会议定于2026年{}月{}日召开。"]
english = ["The supplier shall deliver the goods within {} days of the order.",
           "Payment of USD {} is due upon receipt of the invoice.",
           "Either party may terminate this agreement with {} days written notice.",
           "All data will be processed in accordance with the privacy policy.",
           "Please contact the project office at room {} for further details.",
           "The quarterly report was reviewed by the audit committee."]
def number():
    return str(rng.randint(3, 98765))
def chinese():
    tail = rng.choice(tails)
    return rng.choice(subjects) + rng.choice(verbs) + rng.choice(objects) + tail.format(
        *[number() for _ in range(tail.count("{}"))])
def latin():
    s = rng.choice(english)
    return s.format(*[number() for _ in range(s.count("{}"))])
body = []
for p in range(pages):
    body.append(("H", "第{}章 工作进展 Progress report {}".format(p + 1, p + 1)))
    for k in range(9):
        if k % 3 == 2:
            text = " ".join(latin() for _ in range(rng.randint(2, 3)))
        else:
            text = "".join(chinese() for _ in range(2))
        body.append(("P", text))
font = "Noto Serif CJK SC"
paras = "".join('<text:p text:style-name="{}">{}</text:p>'.format(k, escape(t)) for k, t in body)
doc = f'''<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="{font}" svg:font-family="'{font}'"/></office:font-face-decls>
<office:automatic-styles>
<style:style style:name="P" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.2cm" fo:text-indent="0.85cm"/>
<style:text-properties style:font-name="{font}" style:font-name-asian="{font}" fo:font-size="11pt" style:font-size-asian="11pt"/></style:style>
<style:style style:name="H" style:family="paragraph"><style:paragraph-properties fo:break-before="page" fo:margin-bottom="0.4cm" fo:text-align="center"/>
<style:text-properties style:font-name="{font}" style:font-name-asian="{font}" fo:font-size="15pt" style:font-size-asian="15pt" fo:font-weight="bold" style:font-weight-asian="bold"/></style:style>
</office:automatic-styles>
<office:body><office:text>{paras}</office:text></office:body></office:document>'''
open(out, "w", encoding="utf-8").write(doc)
PY
}

for pages in $PAGES; do
  write_document "$WORK/doc$pages.fodt" "$pages"
  (cd "$WORK" && HOME="$WORK" timeout 600 soffice --headless --convert-to pdf "doc$pages.fodt" \
    >/dev/null 2>&1)
  [ -s "$WORK/doc$pages.pdf" ] || { echo "LibreOffice did not write doc$pages.pdf"; exit 1; }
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

for pages in $PAGES; do
  pdf="$WORK/doc$pages.pdf"
  echo
  echo "== $(pdfinfo "$pdf" | sed -n 's/^Pages:[[:space:]]*//p') pages, $(stat -c %s "$pdf") bytes," \
    "$(pdftotext "$pdf" - | wc -m) characters (pdftotext); best of $RUNS; load average:" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  measure "pdf_tool reflow" "$PDF_TOOL" reflow "$pdf"
  [ -n "$BEFORE" ] && measure "pdf_tool reflow (before)" "$BEFORE" reflow "$pdf"
  measure "pdf_tool text" "$PDF_TOOL" text "$pdf"
  [ -n "$BEFORE" ] && measure "pdf_tool text (before)" "$BEFORE" text "$pdf"
  measure "pdftotext" pdftotext "$pdf" -
  measure "pdftotext -layout" pdftotext -layout "$pdf" -
  if [ -n "$BEFORE" ]; then
    "$PDF_TOOL" reflow "$pdf" >"$WORK/after.txt"
    "$BEFORE" reflow "$pdf" >"$WORK/before.txt"
    cmp -s "$WORK/before.txt" "$WORK/after.txt" && echo "  reflowed text: identical before and after" ||
      echo "  reflowed text: DIFFERS before and after"
  fi
  echo "  load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
