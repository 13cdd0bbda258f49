#!/usr/bin/env bash
# POST /api/v1/mask-file on the loopback interface: curl's times for a
# 100-page Word document (made by LibreOffice from generated text), then
# the server's peak memory for one 50 MB upload (a plain-text file).
# Goal: the peak stays within 6 times the uploaded file. Every request is
# bounded in time; fails when any request fails. Not part of `make test`.
#
#   bench/load_mask_file.sh [build-dir]      (RUNS, BIG_MB override)
set -euo pipefail

BUILD_DIR=${1:-build}
RUNS=${RUNS:-10}
BIG_MB=${BIG_MB:-50}
SERVER="$BUILD_DIR/server/ostrel"

command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
command -v soffice >/dev/null || { echo "soffice is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"

PARAGRAPH='申请人张伟，男，1985年3月12日出生，身份证号110101198503120017，住北京市朝阳区建国路88号院3号楼1201室，联系电话13812345678，电子邮箱zhangwei@example.com。被申请人北京星河科技有限公司，统一社会信用代码91110105MA01ABCD2X，法定代表人李娜，联系电话010-65432100。双方于2023年6月1日签订合同，约定货款人民币128000元。'

# 100 pages of about 1,000 characters.
for page in $(seq 1 100); do
  echo "第${page}页"
  for _ in 1 2 3 4 5; do echo "$PARAGRAPH"; done
done >"$WORK/合同.txt"
(cd "$WORK" && HOME="$WORK" timeout 120 soffice --headless --infilter='Text (encoded):UTF8' \
  --convert-to docx 合同.txt >/dev/null 2>&1)
[ -s "$WORK/合同.docx" ] || { echo "LibreOffice did not write the document"; exit 1; }
echo "document: $(wc -c <"$WORK/合同.docx") bytes, $(wc -m <"$WORK/合同.txt") characters"

# The big upload: the paragraph repeated to BIG_MB megabytes.
: >"$WORK/big.txt"
while [ "$(stat -c %s "$WORK/big.txt")" -lt $((BIG_MB * 1000 * 1000)) ]; do
  for _ in $(seq 1 2000); do echo "$PARAGRAPH"; done >>"$WORK/big.txt"
done
BIG_BYTES=$(stat -c %s "$WORK/big.txt")

start_server "$SERVER" TMPDIR="$WORK" OSTREL_WORKERS=1

echo "mask-file of the 100-page document, $RUNS runs (seconds: total, first byte):"
for run in $(seq 1 "$RUNS"); do
  curl -fsS --max-time 60 -o "$WORK/reply.json" -w '%{time_total} %{time_starttransfer}\n' \
    -F "file=@$WORK/合同.docx" "http://127.0.0.1:$PORT/api/v1/mask-file" || {
    echo "request $run failed"; exit 1; }
done | tee "$WORK/times.txt"
awk '{ s += $1; if ($1 > m) m = $1 } END { printf "mean %.3f s, slowest %.3f s\n", s / NR, m }' \
  "$WORK/times.txt"

BASE=$(awk '/VmHWM/ {print $2}' "/proc/$SERVER_PID/status")
echo "upload of $BIG_BYTES bytes:"
curl -fsS --max-time 600 -o "$WORK/big-reply.json" -w 'total %{time_total} s\n' \
  -F "file=@$WORK/big.txt" "http://127.0.0.1:$PORT/api/v1/mask-file" || {
  echo "the big upload failed"; exit 1; }
PEAK=$(awk '/VmHWM/ {print $2}' "/proc/$SERVER_PID/status")
awk -v peak="$PEAK" -v base="$BASE" -v bytes="$BIG_BYTES" 'BEGIN {
  printf "server peak RSS: %.1f MB (%.2f x the file; before the upload %.1f MB)\n",
         peak / 1024, peak * 1024 / bytes, base / 1024 }'
LEFT=$(find "$WORK" -maxdepth 1 -name 'ostrel-*' | wc -l)
echo "temporary files left: $LEFT"
[ "$LEFT" -eq 0 ]
