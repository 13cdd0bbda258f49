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

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -INT "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

PORT=""
for _ in $(seq 1 50); do
  candidate=$(( (RANDOM % 20000) + 30000 ))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PORT=$candidate; break; fi
done
[ -n "$PORT" ] || { echo "no free port found"; exit 1; }

OSTREL_ADDR="127.0.0.1:$PORT" OSTREL_MODELS="$WORK/no-models" \
  "$SERVER" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 100); do
  curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null || { cat "$WORK/server.log"; exit 1; }

for run in $(seq 1 "$RUNS"); do
  "$CLIENT" "$PORT" "$ROUNDS" >"$WORK/run$run.txt"
done
echo "POST /api/v1/detect over one kept-alive connection (best of $RUNS runs by p50):"
for size in "2 chars" "3 KB" "256 KB"; do
  grep -h "^$size " "$WORK"/run*.txt | sort -k4,4g | head -1
done
