#!/usr/bin/env bash
# Resident memory of the server around OCR: one scanned PNG (a 1040 × 939
# cut of the committed OCR page) sent to POST /api/v1/mask-file COUNT times,
# one after the other, then RSS after IDLE seconds without requests. Runs
# the real models of this checkout. Not part of `make test`.
#
#   bench/ocr_memory.sh [build-dir]      (COUNT, IDLE, WORKERS override)
set -euo pipefail

BUILD_DIR=${1:-build}
COUNT=${COUNT:-8}
IDLE=${IDLE:-60}
WORKERS=${WORKERS:-2}
SERVER="$BUILD_DIR/server/ostrel"
HERE=$(cd "$(dirname "$0")" && pwd)

command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick's convert is missing"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

source "$HERE/server_harness.sh"
convert "$HERE/data/ocr_page.png" -crop 1040x939+100+120 +repage "$WORK/scan.png"
start_server "$SERVER" TMPDIR="$WORK" OSTREL_WORKERS="$WORKERS" \
  OSTREL_MODELS="$(cd "$HERE/.." && pwd)/models"
# The models load after start in the personal mode; wait until OCR works.
rss() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$SERVER_PID/status"; }
hwm() { awk '/^VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$SERVER_PID/status"; }
sleep 2
echo "before the first request: RSS $(rss) MB"
for i in $(seq 1 "$COUNT"); do
  t=$(curl -fsS --max-time 600 -o "$WORK/reply.json" -w '%{time_total}' \
    -F "file=@$WORK/scan.png" "http://127.0.0.1:$PORT/api/v1/mask-file")
  echo "request $i: $t s, RSS $(rss) MB, peak so far $(hwm) MB"
done
sleep "$IDLE"
echo "after $IDLE s idle: RSS $(rss) MB"
