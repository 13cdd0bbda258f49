#!/usr/bin/env bash
# The fixed cost of a request: POST /api/v1/detect of 2 characters, 3 KB and
# 256 KB of text over one kept-alive loopback connection, one request at a
# time, with the default configuration. Prints p50 and p99 per size (best
# of RUNS runs by p50, as the machine may be busy). Not part of `make test`.
#
#   bench/request_latency.sh [build-dir]      (ROUNDS, RUNS override)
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
start_server "$SERVER"

for run in $(seq 1 "$RUNS"); do
  "$CLIENT" "$PORT" "$ROUNDS" >"$WORK/run$run.txt"
done
echo "POST /api/v1/detect over one kept-alive connection (best of $RUNS runs by p50):"
for size in "2 chars" "3 KB" "256 KB"; do
  grep -h "^$size " "$WORK"/run*.txt | sort -k4,4g | head -1
done
