#!/usr/bin/env bash
# Memory of one large detect or mask request through the real server run
# without models (the rules alone, four engines): for a
# mixed Chinese/English business text (wrapped lines, so the layout repair
# runs too) and for pure ASCII English text, a fresh server gets one request
# and the script prints its peak, its memory a second after the reply and
# once the pool has been idle, all above the idle server (warmed up by one
# small request) and per byte of request body (peak/ch: the peak per
# character of the text). The goal is a peak below 8 bytes per body byte and memory
# given back afterwards. Not part of `make test`.
#
#   bench/detect_memory_rules_only.sh [build-dir]
#     SIZE_MB      body size in MB (default 50)
#     CONCURRENT   requests sent at once per case (default 1); above 1 the
#                  peak shows how the in-flight byte cap holds
#     MAX_INFLIGHT value of OSTREL_MAX_INFLIGHT_BYTES for the server (unset:
#                  its default)
#     CASES        which cases to run (default "mixed:detect mixed:mask
#                  ascii:detect ascii:mask")
set -euo pipefail

BUILD_DIR=${1:-build}
SIZE_MB=${SIZE_MB:-50}
CONCURRENT=${CONCURRENT:-1}
CASES=${CASES:-"mixed:detect mixed:mask ascii:detect ascii:mask"}
SERVER="$BUILD_DIR/server/ostrel"

command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
command -v python3 >/dev/null || { echo "python3 is missing"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

WORK=$(mktemp -d)
SERVER_PID=""
stop_server() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -INT "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  SERVER_PID=""
}
cleanup() {
  stop_server
  rm -rf "$WORK"
}
trap cleanup EXIT

# The bodies: deterministic text of SIZE_MB megabytes inside {"text": ...}.
python3 - "$WORK" "$SIZE_MB" <<'PY'
import json, sys

work, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024

MIXED = [
    "根据双方于2023年5月6日签订的采购合同，甲方深圳市华强电子有限公司（以下简称“华强电子”）代表张建国，"
    "联系电话138{0}，合同金额人民币{1}万元整。",
    "This Agreement is made between The Great Wall Trading Co., Ltd. and Mr. John Smith, "
    "Tel +44 20 7946 {1}, email john.smith{1}@example.com, on March 5, 2024.",
    "华强电子应于收到货款后{1}个工作日内发货，收货地址：北京市朝阳区建国路{1}号院3号楼2单元501室，"
    "收货人李明，身份证号11010519491231002X。",
    "经办人王芳在中国银行北京分行开立账户6222 0212 3456 {0}，开票信息：统一社会信用代码91350100M000100Y43。",
    "今年以来，公司持续优化产品结构，加强成本管控，经营业绩稳步提升，营业收入同比增长{2}%。"
    "管理层表示将继续推进数字化转型，提高服务质量和客户满意度，并在第三季度完成新厂区的验收。",
    "Passport No.: E1234{1}，车牌京A{1}，案号（2023）京01民初{1}号，依据国办发〔2023〕{2}号文件。",
    "姓名：陈晓红\n电话：0755-8{0}\n邮箱：chenxh{1}@huaqiang.com.cn\n地址：广东省深圳市福田区华强北路{1}号",
    "The quarterly review meeting was held in the Shanghai office; the sales team reported that "
    "orders from overseas customers rose by {2} percent compared with the same period last year.",
]
ASCII = [
    "This Agreement is made between Northwind Trading Ltd. and Mr. John Smith, Tel +44 20 7946 {1}, "
    "email john.smith{1}@example.com, on March 5, 2024.",
    "Invoice {0} was paid by card 4111 1111 1111 {3} on 2024-02-{4}; the amount was USD {1},250.00 "
    "and the payer's address is {1} Baker Street, London NW1 6XE.",
    "The quarterly review meeting was held in the Seattle office; the sales team reported that "
    "orders from overseas customers rose by {2} percent compared with the same period last year.",
    "Please contact Dr. Emily Carter at (206) 555-{3} or emily.carter@northwind.example.org "
    "before Friday, and copy the legal team on the final draft.",
    "Management expects steady growth in the coming year, with continued investment in customer "
    "service, logistics and the new warehouse management system.",
]

def fill(p, i):
    return (p.replace("{0}", str(10000000 + (i * 7919) % 90000000)[:8])
             .replace("{1}", str(1 + i % 300))
             .replace("{2}", str(i % 250))
             .replace("{3}", str(1000 + i % 9000))
             .replace("{4}", str(10 + i % 18)))

def wrap(p, width):
    # Text copied out of a PDF: paragraphs broken into lines of fixed width.
    return "\n".join(p[k:k + width] for k in range(0, len(p), width))

def build(paragraphs, width):
    parts, total, i = [], 0, 0
    while total < size:
        p = fill(paragraphs[i % len(paragraphs)], i)
        if width and i % 3 == 0:
            p = wrap(p, width)
        p += "\n"
        parts.append(p)
        total += len(p.encode("utf-8")) + (p.count("\n") + p.count('"'))  # escapes
        i += 1
    return "".join(parts)

for name, paragraphs, width in (("mixed", MIXED, 38), ("ascii", ASCII, 72)):
    text = build(paragraphs, width)
    with open(f"{work}/{name}.json", "w", encoding="utf-8") as f:
        json.dump({"text": text}, f, ensure_ascii=False)
    with open(f"{work}/{name}.chars", "w") as f:
        f.write(f"{len(text)}\n")
PY

free_port() {
  # A fixed port when OSTREL_BENCH_PORT is set.
  if [ -n "${OSTREL_BENCH_PORT:-}" ]; then
    echo "$OSTREL_BENCH_PORT"
    return
  fi
  for _ in $(seq 1 50); do
    local candidate=$(((RANDOM % 20000) + 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
  echo "no free port found" >&2
  exit 1
}

kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$SERVER_PID/status"; }

start_server() {
  PORT=$(free_port)
  local env=(OSTREL_ADDR="127.0.0.1:$PORT" OSTREL_MODELS="$WORK/no-models" OSTREL_WORKERS=4)
  [ -n "${MAX_INFLIGHT:-}" ] && env+=(OSTREL_MAX_INFLIGHT_BYTES="$MAX_INFLIGHT")
  env "${env[@]}" "$SERVER" >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null 2>&1 && return
    sleep 0.1
  done
  cat "$WORK/server.log"
  exit 1
}

printf '%-14s %8s %9s %7s %7s %9s %7s %9s %7s %7s\n' case body_MB peak_MB peak/B peak/ch held_MB held/B \
  idle_MB idle/B seconds
for case in $CASES; do
  text=${case%%:*}
  endpoint=${case##*:}
  body="$WORK/$text.json"
  bytes=$(stat -c %s "$body")
  chars=$(cat "$WORK/$text.chars")
  start_server
  # A small request first: the patterns are compiled on first use, a cost
  # of the server and not of the body.
  curl -s -o /dev/null -H 'Content-Type: application/json' \
    --data-binary '{"text":"张三的电话是13812345678，Tel +44 20 7946 0018。"}' \
    "http://127.0.0.1:$PORT/api/v1/$endpoint"
  idle=$(kib VmRSS)
  began=$(date +%s.%N)
  pids=()
  for n in $(seq 1 "$CONCURRENT"); do
    curl -s -o "$WORK/reply-$n" -w '%{http_code}\n' -H 'Content-Type: application/json' \
      --data-binary @"$body" "http://127.0.0.1:$PORT/api/v1/$endpoint" >"$WORK/status-$n" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  ended=$(date +%s.%N)
  for n in $(seq 1 "$CONCURRENT"); do
    if [ "$(cat "$WORK/status-$n")" != 200 ]; then
      echo "$case: request $n answered $(cat "$WORK/status-$n"): $(head -c 300 "$WORK/reply-$n")"
      exit 1
    fi
  done
  sleep 1
  peak=$(kib VmHWM)
  held=$(kib VmRSS)
  # The reply leaves the server after the request's own trim; the pool trims
  # again when its threads end for want of work (after 10 s).
  sleep 11
  settled=$(kib VmRSS)
  awk -v c="$case" -v b="$bytes" -v ch="$chars" -v n="$CONCURRENT" -v i="$idle" -v p="$peak" -v h="$held" \
    -v z="$settled" -v s="$began" -v e="$ended" 'BEGIN {
      total = b * n
      printf "%-14s %8.1f %9.1f %7.2f %7.2f %9.1f %7.2f %9.1f %7.2f %7.1f\n", c, total / 1048576,
        (p - i) / 1024, (p - i) * 1024 / total, (p - i) * 1024 / (ch * n), (h - i) / 1024,
        (h - i) * 1024 / total,
        (z - i) / 1024, (z - i) * 1024 / total, e - s
    }'
  stop_server
done
