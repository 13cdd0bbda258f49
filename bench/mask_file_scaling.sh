#!/usr/bin/env bash
# POST /api/v1/mask-file of a Word 97-2003 document and a text PDF (made by
# LibreOffice from generated text), each also four times larger, through
# the real server with one engine: per request the wall time, the server's
# CPU seconds and minor page faults, and its resident size and peak after.
# The readers' time should grow no faster than the input; the faults show
# what the server's allocator policy (large blocks given back when freed,
# the heaps trimmed after large jobs) costs each request. Every request is
# bounded in time. Not part of `make test`.
#
#   bench/mask_file_scaling.sh [build-dir]      (RUNS, DOC_PAGES, PDF_PAGES override)
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${RUNS:-4}
DOC_PAGES=${DOC_PAGES:-1000}
PDF_PAGES=${PDF_PAGES:-100}
SERVER="$BUILD_DIR/server/ostrel"

command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
command -v soffice >/dev/null || { echo "soffice is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"

PARAGRAPH='申请人张伟，男，1985年3月12日出生，身份证号110101198503120017，住北京市朝阳区建国路88号院3号楼1201室，联系电话13812345678，电子邮箱zhangwei@example.com。被申请人北京星河科技有限公司，统一社会信用代码91110105MA01ABCD2X，法定代表人李娜，联系电话010-65432100。双方于2023年6月1日签订合同，约定货款人民币128000元。'

# Pages of about 1,000 characters.
write_text() {
  for page in $(seq 1 "$2"); do
    echo "第${page}页"
    for _ in 1 2 3 4 5; do echo "$PARAGRAPH"; done
  done >"$WORK/$1.txt"
}
convert() {
  (cd "$WORK" && HOME="$WORK" timeout 900 soffice --headless --infilter='Text (encoded):UTF8' \
    --convert-to "$1" "$2.txt" >/dev/null 2>&1)
  [ -s "$WORK/$2.$1" ] || { echo "LibreOffice did not write $2.$1"; exit 1; }
}
write_text doc1 "$DOC_PAGES"
write_text doc4 $((DOC_PAGES * 4))
write_text pdf1 "$PDF_PAGES"
write_text pdf4 $((PDF_PAGES * 4))
for name in doc1 doc4; do convert doc "$name"; done
for name in pdf1 pdf4; do convert pdf "$name"; done

start_server "$SERVER" TMPDIR="$WORK" OSTREL_WORKERS=1

stat_field() { awk -v f="$1" '{print $f}' "/proc/$SERVER_PID/stat"; }
status_mb() { awk -v k="$1:" '$1 == k {printf "%.0f", $2 / 1024}' "/proc/$SERVER_PID/status"; }
TICK=$(getconf CLK_TCK)

printf '%-9s %9s %4s %8s %8s %8s %7s %7s\n' file bytes run wall_s cpu_s faults rss_MB peak_MB
for name in doc1.doc doc4.doc pdf1.pdf pdf4.pdf; do
  for run in $(seq 1 "$RUNS"); do
    cpu0=$(($(stat_field 14) + $(stat_field 15)))
    faults0=$(stat_field 10)
    wall=$(curl -fsS --max-time 300 -o "$WORK/reply.json" -w '%{time_total}' \
      -F "file=@$WORK/$name" "http://127.0.0.1:$PORT/api/v1/mask-file") || {
      echo "$name: request $run failed"; exit 1; }
    cpu1=$(($(stat_field 14) + $(stat_field 15)))
    faults1=$(stat_field 10)
    printf '%-9s %9s %4s %8.2f %8.2f %8s %7s %7s\n' "$name" "$(stat -c %s "$WORK/$name")" "$run" \
      "$wall" "$(echo "($cpu1 - $cpu0) / $TICK" | bc -l)" $((faults1 - faults0)) \
      "$(status_mb VmRSS)" "$(status_mb VmHWM)"
  done
done
