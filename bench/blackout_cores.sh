#!/usr/bin/env bash
# How many processors one black-out keeps busy: a text PDF of PAGES pages
# (100) blacked out ROUNDS times (3) by a server as it ships (models loaded),
# pinned to SERVER_CPUS (0-3), one request at a time. Prints, per round,
# pages a second and the processors kept busy: the CPU time of the server
# and of its PDF helpers over the wall time of the request. Prints the load
# average at the start and the end. Not part of `make test`.
#
#   bench/blackout_cores.sh [build-dir]
set -euo pipefail

BUILD_DIR=${1:-build}
PAGES=${PAGES:-100}
ROUNDS=${ROUNDS:-3}
SERVER_CPUS=${SERVER_CPUS:-0-3}
export SERVER_CPUS
SERVER="$BUILD_DIR/server/ostrel"
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"

python3 - "$WORK/pages.pdf" "$PAGES" "$(dirname "$0")" <<'PY'
import sys
sys.path.insert(0, sys.argv[3])
from pdf_writer import text_pages
text_pages(sys.argv[1], int(sys.argv[2]))
PY

start_server "$SERVER"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# CPU ticks of the server, the helpers it reaped and those running.
cpu_ticks() {
  local total
  total=$(awk '{print $14 + $15 + $16 + $17}' "/proc/$SERVER_PID/stat")
  for c in $(pgrep -P "$SERVER_PID" 2>/dev/null); do
    local t
    t=$(awk '{print $14 + $15}' "/proc/$c/stat" 2>/dev/null || echo 0)
    total=$((total + t))
  done
  echo "$total"
}
HZ=$(getconf CLK_TCK)

for round in $(seq 1 "$ROUNDS"); do
  before=$(cpu_ticks)
  start=$(date +%s.%N)
  code=$(curl -s -o "$WORK/reply.json" -w '%{http_code}' -F "file=@$WORK/pages.pdf" \
    "http://127.0.0.1:$PORT/api/v1/redact-file")
  end=$(date +%s.%N)
  after=$(cpu_ticks)
  awk -v p="$PAGES" -v s="$start" -v e="$end" -v b="$before" -v a="$after" -v hz="$HZ" \
    -v r="$round" -v c="$code" 'BEGIN {
      wall = e - s; cpu = (a - b) / hz;
      printf "round %d: %d pages in %.2f s (%.1f pages/s), CPU %.2f s, %.2f processors busy, reply %s\n",
        r, p, wall, p / wall, cpu, cpu / wall, c }'
  [ "$code" = 200 ] || echo "    $(head -c 300 "$WORK/reply.json")"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
