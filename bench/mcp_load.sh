#!/usr/bin/env bash
# Load test of the MCP tool mask_text: calls under one mcp-session-id (from
# an initialize before the runs),
# each a 2 KB Chinese text with a mobile number never sent before (so the
# session's mapping table grows with every call), 64 connections, two runs
# of 10 seconds back to back on the loopback interface. Prints calls per
# second, the 99th-percentile latency and the server's memory after each
# run; fails on any reply that is not 200, a JSON-RPC error or a tool
# error. Not part of `make test`.
#
#   bench/mcp_load.sh [build-dir]      (DURATION, CONNECTIONS, THREADS, WORKERS override)
#
# Compare the rate with bench/load_mask.sh on the same machine: only the
# masking itself holds the session's lock, so the rate should stay near the
# REST one, and the second run near the first.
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

# The same 2 KB paragraph mix as bench/load_mask.sh, without its phone
# number: each call puts a new one in front.
PARAGRAPH='申请人张伟，男，1985年3月12日出生，身份证号110101198503120017，住北京市朝阳区建国路88号院3号楼1201室，电子邮箱zhangwei@example.com。被申请人北京星河科技有限公司，统一社会信用代码91110105MA01ABCD2X，法定代表人李娜，联系电话010-65432100。双方于2023年6月1日签订合同，约定货款人民币128000元，由被申请人在30日内支付至申请人在中国工商银行的账户6222021234567890123。'
TEXT=""
while [ "$(printf %s "$TEXT" | wc -c)" -lt 1900 ]; do TEXT="$TEXT$PARAGRAPH"; done
TEXT=$(printf %s "$TEXT" | head -c 2020 | iconv -c -f UTF-8 -t UTF-8)
printf '%s' "$TEXT" >"$WORK/text.txt"

# The session the calls run in.
SESSION=$(curl -fs -D - -o /dev/null -H 'Content-Type: application/json' \
  --data-binary '{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}' \
  "http://127.0.0.1:$PORT/mcp" | tr -d '\r' | awk 'tolower($1) == "mcp-session-id:" {print $2}')
[ -n "$SESSION" ] || { echo "initialize gave no session id"; exit 1; }

ONE='{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"mask_text","arguments":{"text":"联系电话13700000000。'"$TEXT"'"}}}'
REPLY=$(curl -fs -H 'Content-Type: application/json' -H "mcp-session-id: $SESSION" \
  --data-binary "$ONE" "http://127.0.0.1:$PORT/mcp") || { echo "a single call failed"; exit 1; }
case "$REPLY" in *'"isError"'*|*'"error"'*) echo "a single call failed: $REPLY"; exit 1 ;; esac

# Each thread numbers its own calls; thread k uses the numbers 13k… in the
# first run and 18k… in the second, so no number repeats.
cat >"$WORK/mcp.lua" <<LUA
local f = io.open("$WORK/text.txt", "rb")
local text = f:read("*a")
f:close()
local threads = {}
local next_id = 0

function setup(thread)
  next_id = next_id + 1
  thread:set("tid", next_id)
  table.insert(threads, thread)
end

function init(args)
  counter = 0
  failures = 0
  run = tonumber(os.getenv("MCP_RUN") or "1")
end

function request()
  counter = counter + 1
  local phone = string.format("1%d%d%08d", run == 1 and 3 or 8, tid % 10, counter)
  local body = '{"jsonrpc":"2.0","id":' .. counter ..
    ',"method":"tools/call","params":{"name":"mask_text","arguments":{"text":"联系电话' ..
    phone .. '。' .. text .. '"}}}'
  return wrk.format("POST", "/mcp",
    {["Content-Type"] = "application/json", ["mcp-session-id"] = "$SESSION"}, body)
end

function response(status, headers, body)
  if status ~= 200 or body:find('"isError"', 1, true) or body:find('"error"', 1, true) then
    failures = failures + 1
  end
end

function done(summary, latency, requests)
  local failed = 0
  for _, t in ipairs(threads) do failed = failed + (t:get("failures") or 0) end
  io.write(string.format("failed calls: %d\n", failed))
end
LUA

for run in 1 2; do
  echo "== run $run"
  MCP_RUN=$run wrk -t"$THREADS" -c"$CONNECTIONS" -d"$DURATION" --timeout 30s --latency \
    -s "$WORK/mcp.lua" "http://127.0.0.1:$PORT/mcp" | tee "$WORK/wrk$run.txt"
  RPS=$(awk '/Requests\/sec/ {print $2}' "$WORK/wrk$run.txt")
  P99=$(awk '$1 == "99%" {print $2}' "$WORK/wrk$run.txt")
  RSS=$(awk '/VmRSS/ {print $2 " " $3}' "/proc/$SERVER_PID/status")
  echo "calls/s: $RPS"
  echo "p99 latency: $P99"
  echo "server memory after the run: $RSS"
  eval "RPS$run=$RPS"
  if grep -q -E 'Non-2xx or 3xx responses|Socket errors' "$WORK/wrk$run.txt" ||
     ! grep -q '^failed calls: 0$' "$WORK/wrk$run.txt"; then
    echo "some calls failed"
    exit 1
  fi
done
awk -v a="$RPS1" -v b="$RPS2" 'BEGIN { printf "second run / first run: %.2f\n", b / a }'
