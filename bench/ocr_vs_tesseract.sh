#!/usr/bin/env bash
# OCR of ten printed pages of Chinese text, ours beside Tesseract's.
#
# The pages are made here: a text document written by this script (seeded,
# so the same every run) is turned into a PDF by LibreOffice and into PNGs
# at 300 dpi by pdftoppm; the text of each PDF page (pdftotext) is what the
# page says. Ours is bench's ocr_pages_cpu (the models of this checkout
# loaded once, each page read as the server reads an uploaded image);
# Tesseract is `tesseract -l chi_sim --oem 1` with OMP_THREAD_LIMIT=1, one
# process a page. Printed for both: CPU seconds per page, the peak resident
# memory above idle (Tesseract's whole process: it has no idle), AT_ONCE
# pages at once (wall, CPU, cores kept busy), and the character errors
# against the pages' text (edit distance over NFKC text without
# whitespace, divided by its length). Tesseract is skipped when it is not
# installed; it is no dependency of the build or the tests.
#
#   bench/ocr_vs_tesseract.sh [build-dir]
#     PAGES (10), AT_ONCE (4), CPUS (a taskset list for both, e.g. 4-7),
#     KEEP=1 keeps the work folder, OURS another build of ocr_pages_cpu
#     (a before/after pair) and MODELS the OCR models folder it loads (an
#     older build may want the models it was made with), TESSERACT=0
#     leaves Tesseract out.
set -euo pipefail

BUILD_DIR=${1:-build}
PAGES=${PAGES:-10}
AT_ONCE=${AT_ONCE:-4}
CPUS=${CPUS:-}
HERE=$(cd "$(dirname "$0")" && pwd)
MODELS=${MODELS:-"$(cd "$HERE/.." && pwd)/models/ppocr"}
OURS=${OURS:-$BUILD_DIR/bench/ocr_pages_cpu}

for tool in soffice pdftoppm pdftotext python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing"; exit 1; }
done
[ -x "$OURS" ] || { echo "$OURS is not built"; exit 1; }
[ -f "$MODELS/ch_PP-OCRv4_det_infer.onnx" ] || { echo "no OCR models in $MODELS"; exit 1; }

WORK=$(mktemp -d)
[ "${KEEP:-0}" = 1 ] && echo "work folder: $WORK" || trap 'rm -rf "$WORK"' EXIT
pin=()
[ -n "$CPUS" ] && pin=(taskset -c "$CPUS")
source "$HERE/cpu_line.sh"
cpu_line

# ---- The pages ------------------------------------------------------------
python3 - "$WORK/pages.fodt" "$PAGES" "$HERE" <<'PY'
import random, sys
out, pages = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, sys.argv[3])
import flat_odt
rng = random.Random(20240315)
subjects = ["本公司", "项目组", "甲方", "乙方", "财务部", "研发中心", "客户服务部", "管理委员会",
            "审计小组", "采购部门", "人力资源部", "信息安全组"]
verbs = ["已经完成", "正在推进", "计划启动", "重新审核", "按时提交", "统一安排", "逐步落实",
         "认真研究", "及时通报", "全面检查"]
objects = ["年度预算方案", "数据处理服务", "合同续签事宜", "系统升级工作", "供应商评估报告",
           "员工培训计划", "质量管理体系", "客户满意度调查", "设备采购清单", "风险控制措施",
           "档案整理工作", "安全生产检查"]
tails = ["，相关材料请于本月底前报送。", "，具体安排另行通知。", "，请各部门予以配合。",
         "，费用由双方按比例分担。", "，结果将在下次会议上公布。", "，如有疑问请及时联系。",
         "，预计投入资金约{}万元。", "，涉及人员共计{}名。", "，完成进度约为百分之{}。",
         "，会议定于{}月{}日召开。"]
def sentence():
    tail = rng.choice(tails)
    nums = [rng.randint(1, 12), rng.randint(1, 28)] if tail.count("{}") == 2 else [rng.randint(3, 980)]
    return rng.choice(subjects) + rng.choice(verbs) + rng.choice(objects) + tail.format(*nums)
paras = []
for p in range(pages):
    paras.append(("H", "第{}章 工作进展情况说明".format(p + 1)))
    for _ in range(14):
        paras.append(("P", "".join(sentence() for _ in range(rng.randint(2, 3)))))
flat_odt.write(out, paras, "Noto Serif CJK SC")
PY
soffice --headless --convert-to pdf --outdir "$WORK" "$WORK/pages.fodt" >/dev/null 2>&1
mkdir -p "$WORK/png" "$WORK/truth" "$WORK/ours" "$WORK/tess"
pdftoppm -r 300 -png "$WORK/pages.pdf" "$WORK/png/page"
mapfile -t IMAGES < <(ls "$WORK"/png/page-*.png)
for img in "${IMAGES[@]}"; do
  name=$(basename "$img" .png)
  n=$((10#${name#page-}))
  pdftotext -f "$n" -l "$n" "$WORK/pages.pdf" "$WORK/truth/$name.txt"
done
echo "pages: ${#IMAGES[@]} at 300 dpi ($(python3 -c "
import struct,sys; d=open(sys.argv[1],'rb').read(24); print('%d x %d' % struct.unpack('>II', d[16:24]))" "${IMAGES[0]}")), pinned: ${CPUS:-no}"

# Character errors of the texts in folder $1 against the pages' text.
errors() {
  python3 - "$WORK/truth" "$1" <<'PY'
import os, sys, unicodedata
def norm(s):
    return "".join(c for c in unicodedata.normalize("NFKC", s) if not c.isspace())
def dist(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]
truth_dir, got_dir = sys.argv[1], sys.argv[2]
total = edits = 0
per = []
for name in sorted(os.listdir(truth_dir)):
    ref = norm(open(os.path.join(truth_dir, name), encoding="utf-8").read())
    path = os.path.join(got_dir, name)
    hyp = norm(open(path, encoding="utf-8", errors="replace").read()) if os.path.exists(path) else ""
    d = dist(ref, hyp)
    total += len(ref); edits += d
    per.append("%.2f" % (100.0 * d / max(len(ref), 1)))
print("character errors: %d of %d (%.2f %%); per page %%: %s" % (edits, total, 100.0 * edits / max(total, 1), " ".join(per)))
PY
}

# ---- Ours -----------------------------------------------------------------
echo
echo "== ours (ocr_pages_cpu, models loaded once)"
"${pin[@]}" "$OURS" "$MODELS" "$WORK/ours" "$AT_ONCE" "${IMAGES[@]}" | tee "$WORK/ours.log" |
  grep -v '^page '
errors "$WORK/ours"

# ---- Tesseract ------------------------------------------------------------
echo
if [ "${TESSERACT:-1}" = 0 ]; then
  echo "== tesseract: left out (TESSERACT=0)"
  exit 0
fi
if ! command -v tesseract >/dev/null || ! tesseract --list-langs 2>/dev/null | grep -qx chi_sim; then
  echo "== tesseract: not installed with chi_sim, skipped"
  exit 0
fi
echo "== tesseract -l chi_sim --oem 1, OMP_THREAD_LIMIT=1, one process a page"
# Its start (loading chi_sim) on a blank page, to tell it from the reading.
python3 -c "
import zlib,struct,sys
w,h=2480,3508
raw=b''.join(b'\x00'+b'\xff'*w for _ in range(h))
def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)
open(sys.argv[1],'wb').write(b'\x89PNG\r\n\x1a\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,0,0,0,0))+chunk(b'IDAT',zlib.compress(raw))+chunk(b'IEND',b''))
" "$WORK/blank.png"
/usr/bin/time -f '%U %S %M' -o "$WORK/blank.time" \
  env OMP_THREAD_LIMIT=1 "${pin[@]}" tesseract "$WORK/blank.png" "$WORK/blank" -l chi_sim --oem 1 \
  >/dev/null 2>&1
read -r bu bs bm < "$WORK/blank.time"
cpu_sum=0
peak=0
for img in "${IMAGES[@]}"; do
  name=$(basename "$img" .png)
  /usr/bin/time -f '%U %S %M' -o "$WORK/tess/$name.time" \
    env OMP_THREAD_LIMIT=1 "${pin[@]}" tesseract "$img" "$WORK/tess/$name" -l chi_sim --oem 1 \
    >/dev/null 2>&1
  read -r u s m < "$WORK/tess/$name.time"
  cpu_sum=$(python3 -c "print($cpu_sum + $u + $s)")
  [ "$m" -gt "$peak" ] && peak=$m
done
n=${#IMAGES[@]}
python3 -c "
n=$n; cpu=$cpu_sum; start=$bu+$bs
print('serial_cpu_per_page %.3f (of which starting, read on a blank page: %.3f)' % (cpu/n, start))
print('serial_peak_rss_mb %.1f (blank page: %.1f)' % ($peak/1024, $bm/1024))"
w0=$(date +%s.%N)
/usr/bin/time -f '%U %S' -o "$WORK/at_once.time" bash -c '
  printf "%s\n" "$@" | xargs -P '"$AT_ONCE"' -I{} sh -c '"'"'OMP_THREAD_LIMIT=1 '"${pin[*]:-}"' tesseract {} stdout -l chi_sim --oem 1 >/dev/null 2>&1'"'"'
' _ "${IMAGES[@]}"
w1=$(date +%s.%N)
read -r u s < "$WORK/at_once.time"
python3 -c "
wall=$w1-$w0; cpu=$u+$s
print('at_once $AT_ONCE wall %.3f cpu %.3f busy_cores %.2f' % (wall, cpu, cpu/wall))"
errors "$WORK/tess"
