#!/usr/bin/env bash
# Load test of the browser command endpoint: POST /api/cmd/status (no body)
# and POST /api/cmd/detect (a short Chinese text), each with 64 connections
# of one browser session for 10 seconds on the loopback interface. Prints
# commands per second and the 99th-percentile latency of each; fails when
# any request failed. Not part of `make test`.
#
#   bench/load_commands.sh [build-dir]      (DURATION, CONNECTIONS, THREADS override)
set -euo pipefail

BUILD_DIR=${1:-build}
DURATION=${DURATION:-10s}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-4}
SERVER="$BUILD_DIR/server/ostrel"
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"
start_server "$SERVER" OSTREL_WORKERS="${WORKERS:-4}"

# One browser session: the cookie the server hands out on the first command.
COOKIE=$(curl -fs -D - -o /dev/null -X POST "http://127.0.0.1:$PORT/api/cmd/status" |
  tr -d '\r' | awk -F'[ ;]' 'tolower($1) == "set-cookie:" {print $2}')
[ -n "$COOKIE" ] || { echo "no session cookie"; exit 1; }

run() {
  local name=$1 body=$2
  cat >"$WORK/$name.lua" <<LUA
wrk.method = "POST"
wrk.headers["Cookie"] = "$COOKIE"
LUA
  if [ -n "$body" ]; then
    printf '%s' "$body" >"$WORK/$name.json"
    cat >>"$WORK/$name.lua" <<LUA
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$WORK/$name.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA
  fi
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --timeout 30s --latency -s "$WORK/$name.lua" \
    "http://127.0.0.1:$PORT/api/cmd/$name" >"$WORK/$name.txt"
  if grep -q -E 'Non-2xx or 3xx responses|Socket errors' "$WORK/$name.txt"; then
    cat "$WORK/$name.txt"
    echo "$name: some requests failed"
    exit 1
  fi
  echo "$name: $(awk '/Requests\/sec/ {print $2}' "$WORK/$name.txt") commands/s," \
    "p99 $(awk '$1 == "99%" {print $2}' "$WORK/$name.txt")"
}

run status ""
run detect '{"text":"申请人张伟，身份证号110101198503120017，联系电话13812345678，住北京市朝阳区建国路88号。"}'
echo "server memory after the runs: $(awk '/VmRSS/ {print $2 " " $3}' "/proc/$SERVER_PID/status")"
