#!/usr/bin/env bash
# The server under ordinary load while hostile clients hold on to it, all on
# the loopback interface at once for DURATION seconds:
#   - 64 normal clients (wrk, --latency) masking a 2 KB Chinese text;
#   - 1000 idle connections, opened and left silent;
#   - 100 slow senders dripping a request one byte every 0.5-1 s (half drip
#     the head, half the body);
#   - one 150 MB POST /api/v1/detect of mixed Chinese/English business text;
#   - one custom rule built to backtrack, a(?![^b]*$), over 1 MB of "a";
#   - ABANDONED black-outs (redact-file) of a PDF of ABANDONED_PAGES text
#     pages, whose clients hang up after 5 s: their work must stop then,
#     and not hold the engines from the normal clients;
#   - a PDF whose axial shading's stitching functions nest 100,000 deep
#     (mask-file: PDFium's stack overflows in its helper) and one whose form
#     is its own soft mask (redact-file: PDFium would render it for ever,
#     its helper is ended at the page bound, OSTREL_PDF_PAGE_TIMEOUT, 60 s
#     by default); both must be refused (400) with the server up, while a
#     3-page black-out and a masking of a 3-page PDF by another client,
#     sent 3 s in, are answered 200 (their times are printed).
# After the run, against the same server: BURST connections at once from
# one address, and BURST_NEW more beside BURST_HELD held silent from
# another: each must get an HTTP answer (200, or 503 to come back later).
# The server here serves OSTREL_MAX_CONNECTIONS_PER_CLIENT connections of
# one address (10000 unless set, for the idle clients): set it to 1000 to
# put the bursts over the shipped cap.
# The idle connections and slow senders come from bench/hostile_clients
# (built beside the benchmarks). The server closes a connection silent for
# 60 s and a request head not complete after 60 s, so with the default 30 s
# every hostile connection should still be open at the end; with DURATION of
# 60 or more, closed connections are expected and not a fault.
#
# Prints requests/s and p99 latency of the normal clients, the server's peak
# memory, what became of the idle and slow connections, and each goal (normal
# p99 under 100 ms, peak RSS under 2 GB, nothing refused) with "GOAL MISSED"
# when it is not met. Exits 1 only on errors: a failed or timed-out normal
# request, a refused connection, the server gone, or the big detect or the
# hostile rule not answered 200 in time. Not part of `make test`.
#
#   bench/hostile_load.sh [build-dir]
#     DURATION (30, seconds), CONNECTIONS (64), THREADS (4), WORKERS (the
#     server's default; 4 with RULES_ONLY), RULES_ONLY (unset: the models of
#     this checkout loaded, as the server ships),
#     IDLE (1000), SLOW (100), BIG_MB (150), HOSTILE_KB (1024),
#     BIG_TIMEOUT (600 s), HOSTILE_TIMEOUT (60 s), ABANDONED (2),
#     ABANDONED_PAGES (10000), BURST (2000; 0: none), BURST_HELD (1000),
#     BURST_NEW (300), OSTREL_BENCH_PORT (a free one)
set -euo pipefail

BUILD_DIR=${1:-build}
DURATION=${DURATION:-30}
DURATION=${DURATION%s}
CONNECTIONS=${CONNECTIONS:-64}
THREADS=${THREADS:-4}
IDLE=${IDLE:-1000}
SLOW=${SLOW:-100}
BIG_MB=${BIG_MB:-150}
HOSTILE_KB=${HOSTILE_KB:-1024}
BIG_TIMEOUT=${BIG_TIMEOUT:-600}
HOSTILE_TIMEOUT=${HOSTILE_TIMEOUT:-60}
ABANDONED=${ABANDONED:-2}
ABANDONED_PAGES=${ABANDONED_PAGES:-10000}
BURST=${BURST:-2000}
BURST_HELD=${BURST_HELD:-1000}
BURST_NEW=${BURST_NEW:-300}
SERVER="$BUILD_DIR/server/ostrel"
CLIENTS="$BUILD_DIR/bench/hostile_clients"

command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }
[ -x "$CLIENTS" ] || { echo "$CLIENTS is not built"; exit 1; }

# wrk, the server and the helper all hold many sockets; they inherit this.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
echo "open-file limit: $(ulimit -n)"

WORK=$(mktemp -d)
SERVER_PID=""
HELPER_PIDS=()
cleanup() {
  for p in "${HELPER_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -INT "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# ---- request bodies ---------------------------------------------------------

# About 2 KB of Chinese text with names, numbers, addresses and companies
# (the same text as load_mask.sh).
PARAGRAPH='申请人张伟，男，1985年3月12日出生，身份证号110101198503120017，住北京市朝阳区建国路88号院3号楼1201室，联系电话13812345678，电子邮箱zhangwei@example.com。被申请人北京星河科技有限公司，统一社会信用代码91110105MA01ABCD2X，法定代表人李娜，联系电话010-65432100。双方于2023年6月1日签订合同，约定货款人民币128000元，由被申请人在30日内支付至申请人在中国工商银行的账户6222021234567890123。'
TEXT=""
while [ "$(printf %s "$TEXT" | wc -c)" -lt 1900 ]; do TEXT="$TEXT$PARAGRAPH"; done
TEXT=$(printf %s "$TEXT" | head -c 2048 | iconv -c -f UTF-8 -t UTF-8)
printf '{"text":"%s"}' "$TEXT" >"$WORK/mask.json"

# BIG_MB of mixed business text: Chinese and English paragraphs with varying
# numbers, some broken into short lines as text copied out of a PDF is.
LC_ALL=C awk -v limit=$((BIG_MB * 1024 * 1024)) 'BEGIN {
  p[0] = "甲方上海东方物流有限公司（统一社会信用代码91310115MA1H{A}X）与乙方王建华签订运输合同，乙方身份证号3101151980{C}1234，手机139{B}，合同金额人民币{D}元整。"
  p[1] = "This Agreement is made between Pacific Harbour Logistics Ltd. and Ms. Sarah Johnson, Tel +1 415 555 {E}, email s.johnson{D}@example.com, on April {F}, 2024."
  p[2] = "收货地址：广州市天河区天河路{D}号{F}楼，收货人刘洋，联系电话020-8{G}，请于{F}日内签收。"
  p[3] = "开户行中国建设银行广州分行，账号6217 0032 {E} {E}，户名陈静，金额{D}.00元，备注货款。"
  p[4] = "本季度公司营业收入同比增长{F}%，管理层将继续推进供应链数字化改造，提高配送效率与客户满意度，并计划在年底前完成华南仓储中心的扩建工程。"
  p[5] = "The board reviewed the quarterly figures; shipments to European customers rose by {F} percent and the new warehouse in Rotterdam opened on schedule."
  p[6] = "案号（2024）粤01民初{D}号，原告赵磊，被告周敏，车牌粤A{E}，护照号码E{B}，依据国发〔2024〕{F}号文件处理。"
  p[7] = "联系人：孙丽\\n电话：0755-2{G}\\n邮箱：sunli{D}@dongfang.com.cn\\n地址：深圳市南山区科技园南路{F}号"
  # Each template cut at its "{": piece j > 1 starts with the letter of a
  # number to put in.
  for (k = 0; k < 8; k++) {
    n[k] = split(p[k], cut_up, "{")
    for (j = 1; j <= n[k]; j++) piece[k, j] = cut_up[j]
  }
  total = 0
  for (i = 0; total < limit; i++) {
    v["A"] = sprintf("%04d", (i * 37) % 10000)
    v["B"] = sprintf("%08d", (i * 7919) % 100000000)
    v["C"] = sprintf("%02d%02d", 1 + i % 12, 1 + i % 28)
    v["D"] = 1 + (i * 13) % 99999
    v["E"] = sprintf("%04d", (i * 101) % 10000)
    v["F"] = 1 + i % 28
    v["G"] = sprintf("%07d", (i * 7919) % 10000000)
    k = i % 8
    s = piece[k, 1]
    for (j = 2; j <= n[k]; j++) s = s v[substr(piece[k, j], 1, 1)] substr(piece[k, j], 3)
    if (i % 5 == 0) s = s "\\n"
    if (i % 11 == 0) {
      # A line broken mid-sentence, as in text copied out of a PDF (after a
      # comma, so no UTF-8 sequence is cut).
      cut = index(s, "，")
      if (cut > 0) cut += 2; else cut = index(s, ",")
      if (cut > 0) s = substr(s, 1, cut) "\\n" substr(s, cut + 1)
    }
    printf "%s", s
    total += length(s)
  }
}' >"$WORK/big-text"
{ printf '{"text":"'; cat "$WORK/big-text"; printf '"}'; } >"$WORK/big.json"
rm -f "$WORK/big-text"

# A custom rule that a backtracking matcher takes quadratic time or worse on.
{
  printf '{"text":"'
  head -c $((HOSTILE_KB * 1024)) /dev/zero | tr '\0' a
  printf '","rules":[{"kind":"Org","pattern":"a(?![^b]*$)"}]}'
} >"$WORK/hostile.json"

# A PDF of ABANDONED_PAGES pages of text in Helvetica, about 100 bytes a
# page: blacked out whole it takes the better part of an hour.
python3 - "$ABANDONED_PAGES" "$WORK/long.pdf" "$(dirname "$0")" <<'PY'
import sys
pages, path = int(sys.argv[1]), sys.argv[2]
sys.path.insert(0, sys.argv[3])
from pdf_writer import pdf
objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
kids = []
for i in range(pages):
    text = "BT /F1 12 Tf 72 700 Td (Page %d: Zhang San, 13812345678) Tj ET" % (i + 1)
    objects.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text))
    objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                   "/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % len(objects))
    kids.append("%d 0 R" % len(objects))
objects[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), pages)
pdf(path, [body.encode() for body in objects])
PY

# The hostile PDFs, and an ordinary one of three pages.
python3 - "$WORK" "$(dirname "$0")" <<'PY'
import sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from pdf_writer import pdf
def stream(dictionary, data):
    return dictionary + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
helvetica = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
line = b"BT /F1 12 Tf 72 760 Td (Contract of Zhang San, phone 13812345678) Tj ET"
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
           b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> /Shading << /S 6 0 R >> >> /Contents 4 0 R >>",
           stream(b"<<", line + b" /S sh"), helvetica,
           b"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 500 0] /Function 7 0 R >>"]
for level in range(100000 - 1):
    objects.append(b"<< /FunctionType 3 /Domain [0 1] /Functions [%d 0 R] /Bounds [] /Encode [0 1] >>" % (len(objects) + 2))
objects.append(b"<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>")
pdf(work + "/nested.pdf", objects)
pdf(work + "/selfmask.pdf", [
    b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> /ExtGState << /M 7 0 R >> /XObject << /X 6 0 R >> >> /Contents 4 0 R >>",
    stream(b"<<", line + b" /M gs /X Do"), helvetica,
    stream(b"<< /Type /XObject /Subtype /Form /BBox [0 0 300 300] /Group << /S /Transparency /CS /DeviceRGB >> /Resources << /ExtGState << /M 7 0 R >> >>",
           b"/M gs 0 0 1 rg 0 0 300 300 re f 0 0 150 150 re f"),
    b"<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 6 0 R >> >>"])
objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>", helvetica]
for i in range(3):
    objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (len(objects) + 2))
    objects.append(stream(b"<<", b"BT /F1 12 Tf 72 700 Td (Page %d: call Zhang San at 13812345678, mail zhangsan@example.com) Tj ET" % (i + 1)))
pdf(work + "/three.pdf", objects)
PY

echo "bodies: mask $(wc -c <"$WORK/mask.json") B, long PDF $(($(stat -c %s "$WORK/long.pdf") / 1024)) KB, big detect $(($(stat -c %s "$WORK/big.json") / 1048576)) MB, hostile rule $(($(stat -c %s "$WORK/hostile.json") / 1024)) KB"

# ---- the server -------------------------------------------------------------

# A port that is free right now on the loopback interface, unless
# OSTREL_BENCH_PORT names one.
PORT=${OSTREL_BENCH_PORT:-}
for _ in $( [ -n "$PORT" ] || seq 1 50); do
  candidate=$(((RANDOM % 20000) + 30000))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PORT=$candidate; break; fi
done
[ -n "$PORT" ] || { echo "no free port found"; exit 1; }
URL="http://127.0.0.1:$PORT"

# Every client here shares the loopback address, so its share of the
# connections is raised to hold them all.
# The server as it ships (the models of this checkout, the default engines)
# unless RULES_ONLY is set: then without models and with WORKERS (4) engines.
if [ -n "${RULES_ONLY:-}" ]; then
  MODELS_DIR="$WORK/no-models"
  WORKERS=${WORKERS:-4}
else
  MODELS_DIR="$(cd "$(dirname "$0")/.." && pwd)/models"
fi
env OSTREL_ADDR="127.0.0.1:$PORT" OSTREL_MODELS="$MODELS_DIR" ${WORKERS:+OSTREL_WORKERS="$WORKERS"} \
  OSTREL_MAX_PAGES="${OSTREL_MAX_PAGES:-$ABANDONED_PAGES}" \
  OSTREL_MAX_CONNECTIONS_PER_CLIENT="${OSTREL_MAX_CONNECTIONS_PER_CLIENT:-10000}" \
  "$SERVER" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 100); do
  curl -fs "$URL/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fs "$URL/healthz" >/dev/null || { cat "$WORK/server.log"; exit 1; }
curl -fs -H 'Content-Type: application/json' --data-binary @"$WORK/mask.json" \
  "$URL/api/v1/mask" >/dev/null || { echo "a single mask request failed"; exit 1; }

# Resident memory every 0.5 s, keeping the largest (kB); stops with the server.
echo 0 >"$WORK/rss-max"
(
  max=0
  while rss=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$SERVER_PID/status" 2>/dev/null) &&
    [ -n "$rss" ]; do
    if [ "$rss" -gt "$max" ]; then max=$rss; echo "$max" >"$WORK/rss-max"; fi
    sleep 0.5
  done
) &
HELPER_PIDS+=($!)

# ---- the run ----------------------------------------------------------------

# The hostile connections go first so they are in place for the whole wrk run.
"$CLIENTS" "$PORT" "$IDLE" "$SLOW" $((DURATION + 2)) >"$WORK/clients.out" 2>"$WORK/clients.err" &
CLIENTS_PID=$!
HELPER_PIDS+=("$CLIENTS_PID")
sleep 1

curl -s -o /dev/null -w '%{http_code} %{time_total} %{size_download}\n' --max-time "$BIG_TIMEOUT" \
  -H 'Content-Type: application/json' --data-binary @"$WORK/big.json" \
  "$URL/api/v1/detect" >"$WORK/big.out" 2>&1 &
BIG_PID=$!
HELPER_PIDS+=("$BIG_PID")

curl -s -o "$WORK/hostile.reply" -w '%{http_code} %{time_total} %{size_download}\n' --max-time "$HOSTILE_TIMEOUT" \
  -H 'Content-Type: application/json' --data-binary @"$WORK/hostile.json" \
  "$URL/api/v1/detect" >"$WORK/hostile.out" 2>&1 &
HOSTILE_PID=$!
HELPER_PIDS+=("$HOSTILE_PID")

# The abandoned black-outs: each client gives up after 5 s.
for i in $(seq 1 "$ABANDONED"); do
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 5 \
    -F "file=@$WORK/long.pdf;filename=long-$i.pdf" "$URL/api/v1/redact-file" \
    >"$WORK/abandoned-$i.out" 2>&1 &
  HELPER_PIDS+=($!)
done

# The hostile PDFs, then another client's ordinary PDF work beside them.
curl -s -o "$WORK/nested.reply" -w '%{http_code} %{time_total}\n' --max-time 300 \
  -F "file=@$WORK/nested.pdf" "$URL/api/v1/mask-file" >"$WORK/nested.out" 2>&1 &
NESTED_PID=$!
HELPER_PIDS+=("$NESTED_PID")
curl -s -o "$WORK/selfmask.reply" -w '%{http_code} %{time_total}\n' --max-time 300 \
  -F "file=@$WORK/selfmask.pdf" "$URL/api/v1/redact-file" >"$WORK/selfmask.out" 2>&1 &
SELFMASK_PID=$!
HELPER_PIDS+=("$SELFMASK_PID")
(
  sleep 3
  for route in redact-file mask-file; do
    curl -s -o /dev/null -w "$route %{http_code} %{time_total}\n" --max-time 60 \
      -F "file=@$WORK/three.pdf" "$URL/api/v1/$route"
  done
) >"$WORK/beside.out" 2>&1 &
BESIDE_PID=$!
HELPER_PIDS+=("$BESIDE_PID")

cat >"$WORK/mask.lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
local f = io.open("$WORK/mask.json", "rb")
wrk.body = f:read("*a")
f:close()
LUA

# A normal request not answered in 10 s counts as a socket error (timeout).
wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --timeout 10s --latency -s "$WORK/mask.lua" \
  "$URL/api/v1/mask" >"$WORK/wrk.txt" 2>&1 || true
cat "$WORK/wrk.txt"

CLIENTS_STATUS=0
wait "$CLIENTS_PID" || CLIENTS_STATUS=$?
echo "waiting for the big detect and the hostile rule to be answered"
BIG_STATUS=0
wait "$BIG_PID" || BIG_STATUS=$?
HOSTILE_STATUS=0
wait "$HOSTILE_PID" || HOSTILE_STATUS=$?
echo "waiting for the hostile PDFs to be refused"
wait "$NESTED_PID" "$SELFMASK_PID" "$BESIDE_PID" || true

SERVER_ALIVE=yes
kill -0 "$SERVER_PID" 2>/dev/null || SERVER_ALIVE=no
PEAK_HWM=0
if [ "$SERVER_ALIVE" = yes ]; then
  PEAK_HWM=$(awk '$1 == "VmHWM:" {print $2}' "/proc/$SERVER_PID/status")
  RSS_END=$(awk '$1 == "VmRSS:" {print $2}' "/proc/$SERVER_PID/status")
fi
PEAK_SAMPLED=$(cat "$WORK/rss-max")

# ---- report -----------------------------------------------------------------

FAILED=0
error() { echo "ERROR: $*"; FAILED=1; }
goal() {  # goal <met?> <text>
  if [ "$1" = yes ]; then echo "goal met:    $2"; else echo "GOAL MISSED: $2"; fi
}
client() { awk -v k="$1" '$1 == k {v = $2} END {print v + 0}' "$WORK/clients.out"; }
to_ms() {  # wrk's "12.34ms", "1.20s", "850.00us" in milliseconds
  awk -v v="$1" 'BEGIN {
    n = v + 0
    if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /m$/) n *= 60000;
    else if (v ~ /s$/) n *= 1000
    printf "%.2f", n
  }'
}

echo
echo "==== results (${DURATION} s, $CONNECTIONS normal clients, $IDLE idle, $SLOW slow) ===="
RPS=$(awk '/Requests\/sec/ {print $2}' "$WORK/wrk.txt")
P99=$(awk '$1 == "99%" {print $2}' "$WORK/wrk.txt")
P99_MS=$(to_ms "${P99:-0}")
echo "normal clients: ${RPS:-?} requests/s, p99 ${P99:-?} ($P99_MS ms)"
if [ -z "$RPS" ]; then error "wrk gave no figures"; fi
if grep -q 'Non-2xx or 3xx responses' "$WORK/wrk.txt"; then
  error "normal clients: $(grep 'Non-2xx or 3xx responses' "$WORK/wrk.txt" | sed 's/^ *//')"
fi
if grep -q 'Socket errors' "$WORK/wrk.txt"; then
  error "normal clients: $(grep 'Socket errors' "$WORK/wrk.txt" | sed 's/^ *//')"
fi
WRK_CONNECT_ERRORS=$(awk '/Socket errors/ {gsub(",", ""); print $4}' "$WORK/wrk.txt")
WRK_CONNECT_ERRORS=${WRK_CONNECT_ERRORS:-0}

if [ "$SERVER_ALIVE" = yes ]; then
  echo "server peak RSS: VmHWM $((PEAK_HWM / 1024)) MB, largest sampled VmRSS $((PEAK_SAMPLED / 1024)) MB, $((RSS_END / 1024)) MB at the end"
else
  echo "server peak RSS: largest sampled VmRSS $((PEAK_SAMPLED / 1024)) MB (server gone, no VmHWM)"
fi
PEAK=$((PEAK_HWM > PEAK_SAMPLED ? PEAK_HWM : PEAK_SAMPLED))

echo "idle connections: $(client idle_connected)/$IDLE connected, $(client idle_refused) refused," \
  "$(client idle_closed_early) closed early by the server, $(client idle_open_at_end) open at the end," \
  "$(client idle_probe_answered)/$(client idle_probed) answered GET /healthz at the end"
echo "slow senders: $(client slow_connected)/$SLOW connected, $(client slow_refused) refused," \
  "$(client slow_closed_early) closed early by the server, $(client slow_open_at_end) open at the end," \
  "$(client slow_bytes_sent) bytes dripped, $(client slow_responses) requests completed" \
  "($(client slow_non_2xx) not 2xx)"
[ -s "$WORK/clients.err" ] && sed 's/^/  /' "$WORK/clients.err"
case $CLIENTS_STATUS in
  0) ;;
  1) error "hostile connections were refused" ;;
  *) error "hostile_clients failed (status $CLIENTS_STATUS)" ;;
esac
CLOSED_EARLY=$(($(client idle_closed_early) + $(client slow_closed_early)))
if [ "$CLOSED_EARLY" -gt 0 ] && [ "$DURATION" -lt 60 ]; then
  echo "note: $CLOSED_EARLY hostile connections closed by the server before its 60 s limits"
fi

read -r BIG_CODE BIG_TIME BIG_SIZE <"$WORK/big.out" || true
echo "big detect ($BIG_MB MB): status ${BIG_CODE:-none} after ${BIG_TIME:-?} s, reply $((${BIG_SIZE:-0} / 1048576)) MB"
if [ "${BIG_CODE:-}" != 200 ]; then
  error "the big detect was not answered 200 (curl status $BIG_STATUS)"
fi

read -r HOSTILE_CODE HOSTILE_TIME HOSTILE_SIZE <"$WORK/hostile.out" || true
echo "hostile rule (${HOSTILE_KB} KB of a): status ${HOSTILE_CODE:-none} after ${HOSTILE_TIME:-?} s (limit $HOSTILE_TIMEOUT s), reply ${HOSTILE_SIZE:-0} B"
if [ "${HOSTILE_CODE:-}" != 200 ]; then
  [ -s "$WORK/hostile.reply" ] && echo "  reply: $(head -c 300 "$WORK/hostile.reply")"
  error "the hostile rule was not answered 200 in time (curl status $HOSTILE_STATUS)"
fi

for case in nested selfmask; do
  read -r P_CODE P_TIME <"$WORK/$case.out" || true
  echo "hostile PDF $case: status ${P_CODE:-none} after ${P_TIME:-?} s: $(head -c 160 "$WORK/$case.reply" 2>/dev/null)"
  [ "${P_CODE:-}" = 400 ] || error "the hostile PDF $case was not refused with 400"
done
while read -r B_ROUTE B_CODE B_TIME; do
  echo "another client's 3-page $B_ROUTE beside them: status $B_CODE after $B_TIME s"
  [ "$B_CODE" = 200 ] || error "another client's 3-page $B_ROUTE was not answered 200"
done <"$WORK/beside.out"
for i in $(seq 1 "$ABANDONED"); do
  read -r A_CODE A_TIME <"$WORK/abandoned-$i.out" || true
  echo "abandoned black-out $i ($ABANDONED_PAGES pages): client gave up after ${A_TIME:-?} s (status ${A_CODE:-none})"
done
if [ "$SERVER_ALIVE" = yes ]; then
  # Work for nobody stops at its next page: the server is idle again.
  CPU_A=$(awk '{print $14 + $15}' "/proc/$SERVER_PID/stat")
  sleep 2
  CPU_B=$(awk '{print $14 + $15}' "/proc/$SERVER_PID/stat")
  echo "server CPU while idle after the run: $(((CPU_B - CPU_A) / 2)) ticks/s"
fi

# Every connection is answered, over the per-client cap too: BURST connections
# at once from one address, then BURST_NEW more beside BURST_HELD held
# silent (those wait 30 s for a place before their 503).
if [ "$SERVER_ALIVE" = yes ] && [ "$BURST" -gt 0 ]; then
  "$CLIENTS" --burst "$PORT" 0 "$BURST" 127.0.0.3 >"$WORK/burst.out" 2>&1 || true
  "$CLIENTS" --burst "$PORT" "$BURST_HELD" "$BURST_NEW" 127.0.0.4 >"$WORK/burst-held.out" 2>&1 || true
  for f in burst burst-held; do
    b() { awk -v k="$1" '$1 == k {v = $2} END {print v + 0}' "$WORK/$f.out"; }
    echo "$f from one address ($(b burst_held) held): $(b burst_200) answered 200, $(b burst_503) 503," \
      "$(b burst_other) other, $(b burst_unanswered) closed unanswered, $(b burst_timed_out) not answered in 60 s," \
      "$(b burst_connect_failed) not connected"
    BURST_SILENT=$((${BURST_SILENT:-0} + $(b burst_unanswered) + $(b burst_timed_out) + $(b burst_connect_failed)))
  done
fi
kill -0 "$SERVER_PID" 2>/dev/null || SERVER_ALIVE=no

if [ "$SERVER_ALIVE" = no ]; then
  SERVER_STATUS=0
  wait "$SERVER_PID" || SERVER_STATUS=$?
  error "the server is gone (exit status $SERVER_STATUS); its log ends:"
  tail -n 20 "$WORK/server.log"
fi

echo
REFUSED=$(($(client idle_refused) + $(client slow_refused) + WRK_CONNECT_ERRORS))
goal "$(awk -v p="$P99_MS" 'BEGIN {print (p > 0 && p < 100) ? "yes" : "no"}')" \
  "normal p99 under 100 ms (measured $P99_MS ms)"
goal "$([ "$PEAK" -gt 0 ] && [ "$PEAK" -lt $((2 * 1024 * 1024)) ] && echo yes || echo no)" \
  "peak RSS under 2 GB (measured $((PEAK / 1024)) MB)"
goal "$([ "$REFUSED" -eq 0 ] && echo yes || echo no)" \
  "no connection refused (measured $REFUSED)"
if [ "$BURST" -gt 0 ]; then
  goal "$([ "${BURST_SILENT:-1}" -eq 0 ] && echo yes || echo no)" \
    "every connection of the bursts answered (measured ${BURST_SILENT:-?} not)"
fi

if [ "$FAILED" -ne 0 ]; then
  echo "FAILED"
  exit 1
fi
echo "no errors"
