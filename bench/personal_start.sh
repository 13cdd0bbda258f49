#!/usr/bin/env bash
# Start-up of the personal mode on loopback, in a private HOME and data
# folder with a fake desktop opener: how long a first start takes from exec
# to its first "/healthz" answer, and how long a second start takes to find
# the live instance, hand its address to the opener and end. Prints the
# median and maximum of ROUNDS starts each. Not part of `make test`.
#
#   bench/personal_start.sh [build-dir]      (ROUNDS overrides 20)
set -euo pipefail

BUILD_DIR=${1:-build}
ROUNDS=${ROUNDS:-20}
SERVER="$(cd "$BUILD_DIR" && pwd)/server/ostrel"

command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"  # WORK, SERVER_PID, start_server, cleanup
T=$WORK

mkdir -p "$T/bin" "$T/tmp"
printf '#!/bin/sh\necho "$1" >> %s/opened.log\n' "$T" >"$T/bin/xdg-open"
chmod +x "$T/bin/xdg-open"
export HOME=$T XDG_DATA_HOME=$T/data TMPDIR=$T/tmp PATH=$T/bin:$PATH
export OSTREL_NO_BROWSER=1
# A display, so that second starts hand their page to the stub opener.
export DISPLAY=:0
RECORD=$T/data/app.ostrel.reredizevid/browser-instance.json

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

free_port() {
  for _ in $(seq 1 50); do
    local candidate=$(( (RANDOM % 20000) + 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then echo "$candidate"; return; fi
  done
  echo "no free port found" >&2
  exit 1
}

# Median and maximum of the numbers in a file, one a line.
summary() {
  sort -n "$1" | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "median %d ms, max %d ms (%d starts)\n", m, v[NR], NR }'
}

# First starts: no record, exec to the first health answer (curl polls).
: >"$T/first.txt"
for _ in $(seq 1 "$ROUNDS"); do
  rm -f "$RECORD"
  PORT=$(free_port)
  start=$(now_ms)
  OSTREL_ADDR=127.0.0.1:$PORT OSTREL_MODELS="$HARNESS_MODELS" "$SERVER" --personal \
    >"$T/server.log" 2>&1 &
  SERVER_PID=$!
  deadline=$(( start + 10000 ))
  until curl -fs -o /dev/null --max-time 1 "http://127.0.0.1:$PORT/healthz"; do
    [ "$(now_ms)" -lt "$deadline" ] || { cat "$T/server.log"; exit 1; }
  done
  echo $(( $(now_ms) - start )) >>"$T/first.txt"
  kill -INT "$SERVER_PID"
  wait "$SERVER_PID" || true
  SERVER_PID=""
done

# Second starts against one live instance.
rm -f "$RECORD"
start_server "$SERVER" OSTREL_PERSONAL=1
: >"$T/second.txt"
for _ in $(seq 1 "$ROUNDS"); do
  start=$(now_ms)
  timeout 10 "$SERVER" --personal >"$T/second.log" 2>&1
  echo $(( $(now_ms) - start )) >>"$T/second.txt"
  [ ! -s "$T/second.log" ] || { echo "a second start printed:"; cat "$T/second.log"; exit 1; }
done

echo "personal mode, first start to first /healthz answer: $(summary "$T/first.txt")"
echo "personal mode, second start finding the live one:     $(summary "$T/second.txt")"
