#!/usr/bin/env bash
# The fixed cost of a request: POST /api/v1/detect of 2 characters, 3 KB and
# 256 KB of text over one kept-alive loopback connection, one request at a
# time, with the default configuration (the models loaded, the default
# engines). Prints p50 and p99 per size (best of RUNS runs by p50, as the
# machine may be busy) and the server's CPU time per request of each run.
# Not part of `make test`. bench/request_latency_rules_only.sh runs the same
# against a server without models.
#
#   bench/request_latency.sh [build-dir]      (ROUNDS, RUNS override)
#   SERVER_CPUS=0-3 pins the server to those processors (see server_harness.sh).
set -euo pipefail

BUILD_DIR=${1:-build}
ROUNDS=${ROUNDS:-2000}
RUNS=${RUNS:-3}
SERVER="$BUILD_DIR/server/ostrel"
CLIENT="$BUILD_DIR/bench/latency_client"

command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }
[ -x "$CLIENT" ] || { echo "$CLIENT is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"
if [ -n "${RULES_ONLY:-}" ]; then
  echo "server: rules alone (no models)"
  start_rules_only_server "$SERVER"
else
  echo "server: as it ships (models loaded, default engines)"
  start_server "$SERVER"
fi

# The server's user and system time, in clock ticks.
server_ticks() { awk '{print $14 + $15}' "/proc/$SERVER_PID/stat"; }
TICK=$(getconf CLK_TCK)

SIZES=("2 chars" "3 KB" "256 KB")
for run in $(seq 1 "$RUNS"); do
  : >"$WORK/run$run.txt"
  for size in "${SIZES[@]}"; do
    before=$(server_ticks)
    "$CLIENT" "$PORT" "$ROUNDS" "$size" >"$WORK/one.txt"
    after=$(server_ticks)
    requests=$(sed -n 's/.*(\([0-9]*\) requests.*/\1/p' "$WORK/one.txt")
    # The warm-up requests count too: ten more than the client reports.
    cpu=$(awk -v t=$((after - before)) -v n=$((requests + 10)) -v hz="$TICK" \
      'BEGIN { printf "%.3f", t / hz / n * 1000 }')
    printf '%s  server CPU %s ms/request\n' "$(cat "$WORK/one.txt")" "$cpu" >>"$WORK/run$run.txt"
  done
done
echo "POST /api/v1/detect over one kept-alive connection (best of $RUNS runs by p50):"
for size in "${SIZES[@]}"; do
  grep -h "^$size " "$WORK"/run*.txt | sort -k4,4g | head -1
done
