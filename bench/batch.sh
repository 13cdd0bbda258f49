#!/usr/bin/env bash
# Browser batches on the loopback interface: 200 files of about 5 KB (half
# plain text, half Word documents made by LibreOffice) masked as one batch
# of one session, then as 8 sessions of 25 files at once (each session a
# like mix of both kinds, as the one batch); the time of the ZIP of 200
# results and the server's peak memory. A batch's time runs from just before
# the shell writes every session's start on connections it opened before
# (all sessions' starts go out together, no client process starts in the
# interval) to the arrival of the last "batch-done" event, stamped by the
# reader of each session's event stream as it comes in: neither the start
# of client processes nor the polling for the end is counted. Every request
# and wait is bounded; fails when any step fails. Not part of `make test`.
#
# Also the server's CPU time per file (user and system, whole process) in
# each part: unlike the wall times it hardly depends on the load of other
# work, and the two should be close if sessions do not slow each other.
# ROUNDS repeats both parts (new sessions each time) and reports each round.
#
#   bench/batch.sh [build-dir]      (WORKERS, SESSIONS, ROUNDS override)
# Goals: one batch at 40 files/s or more; 8 sessions at 4 times that on 8
# cores; the ZIP in under 1 s.
set -euo pipefail
export LC_NUMERIC=C  # times with a decimal point

BUILD_DIR=${1:-build}
WORKERS=${WORKERS:-8}
SESSIONS=${SESSIONS:-8}
ROUNDS=${ROUNDS:-1}
FILES=200
SERVER="$BUILD_DIR/server/ostrel"
STAMP="$BUILD_DIR/bench/event_stamp"

for tool in curl jq soffice; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }
[ -x "$STAMP" ] || { echo "$STAMP is not built"; exit 1; }

source "$(dirname "$0")/server_harness.sh"

PARAGRAPH='申请人张伟，身份证号110101198503120017，住北京市朝阳区建国路88号院3号楼1201室，联系电话13812345678，电子邮箱zhangwei@example.com。被申请人北京星河科技有限公司，法定代表人李娜，联系电话010-65432100，约定货款人民币128000元。'

# About 5 KB each: 16 paragraphs of 300 bytes.
mkdir -p "$WORK/files" "$WORK/docx-src"
for i in $(seq 1 $((FILES / 2))); do
  for _ in $(seq 1 16); do echo "第${i}份：$PARAGRAPH"; done >"$WORK/files/t$i.txt"
  cp "$WORK/files/t$i.txt" "$WORK/docx-src/w$i.txt"
done
(cd "$WORK/docx-src" && HOME="$WORK" timeout 300 soffice --headless \
  --infilter='Text (encoded):UTF8' --convert-to docx --outdir "$WORK/files" ./*.txt >/dev/null 2>&1)
[ "$(ls "$WORK"/files/*.docx | wc -l)" -eq $((FILES / 2)) ] || {
  echo "LibreOffice did not write the documents"; exit 1; }
echo "files: $(ls "$WORK/files" | wc -l), $(du -sb "$WORK/files" | cut -f1) bytes"

STREAMS=()
trap '[ ${#STREAMS[@]} -eq 0 ] || kill "${STREAMS[@]}" 2>/dev/null; stop_server' EXIT
start_server "$SERVER" TMPDIR="$WORK" OSTREL_WORKERS="$WORKERS"
URL="http://127.0.0.1:$PORT"
TICK=$(getconf CLK_TCK)

# The server's user and system CPU time so far, in clock ticks.
cpu_ticks() {
  awk '{ print $14, $15 }' "/proc/$SERVER_PID/stat"
}

# Prints the CPU per file between two `cpu_ticks` readings.
cpu_per_file() {
  local before=($1) after=($2) files=$3
  awk -v u="$(( after[0] - before[0] ))" -v s="$(( after[1] - before[1] ))" -v n="$files" -v t="$TICK" \
    'BEGIN { printf "  server CPU per file: %.2f ms (user %.2f, system %.2f)\n",
             1000 * (u + s) / t / n, 1000 * u / t / n, 1000 * s / t / n }'
}

# A new session: its cookie jar and its event stream in a file; the time
# of the arrival of its first "batch-done" in the file's ".done". The
# stream goes through one small reader (event_stamp), which copies it to
# the file and stamps the event itself: with a pipeline of `tee`, `grep`
# and a shell, three client processes woke at each write of the server,
# and while 8 sessions ran their CPU time was about a third of the
# server's, taken from the batches still running.
open_session() {
  local jar=$1 log=$2
  curl -fsS --max-time 10 -c "$jar" -b "$jar" -o /dev/null -X POST "$URL/api/cmd/status"
  curl -sN --max-time 900 -b "$jar" "$URL/api/events" | "$STAMP" "$log" &
  STREAMS+=($!)
  for _ in $(seq 1 100); do [ -e "$log" ] && break; sleep 0.05; done
  sleep 0.2
}

# Uploads the given files for a batch; prints the jobs.
upload() {
  local jar=$1
  shift
  local args=()
  for f in "$@"; do args+=(-F "file=@$f" -F "rel=$(basename "$f" | cut -c1)"); done
  curl -fsS --max-time 120 -b "$jar" "${args[@]}" "$URL/api/upload/batch" | jq -c 'map({path,rel})'
}

# The cookies of a jar as one request header value.
jar_cookies() {
  awk 'NF >= 7 && ($1 !~ /^#/ || $1 ~ /^#HttpOnly_/) { printf "%s%s=%s", sep, $6, $7; sep = "; " }' "$1"
}

# Starts the batch of every session named; `START` is the time just before.
# Each request goes out on a connection opened beforehand and is written
# by the shell itself, so no client process starts inside the timed
# interval (starting one costs tens of milliseconds, as much as a batch of
# 25 files). The replies are read and checked after the last "batch-done".
START_FDS=()
start_batches() {
  local requests=() fd body length i
  START_FDS=()
  for name in "$@"; do
    body=$(jq -c '{files: .}' "$WORK/$name.jobs")
    length=$(LC_ALL=C; echo "${#body}")
    requests+=("$(printf 'POST /api/cmd/batch_start HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nCookie: %s\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
      "$PORT" "$(jar_cookies "$WORK/$name.jar")" "$length" "$body")")
    exec {fd}<>"/dev/tcp/127.0.0.1/$PORT"
    START_FDS+=("$fd")
  done
  START=$EPOCHREALTIME
  for i in "${!START_FDS[@]}"; do printf '%s' "${requests[$i]}" >&"${START_FDS[$i]}"; done
}

# Reads the reply of every batch start (after the timed interval); fails
# unless each was accepted.
check_starts() {
  local fd status
  for fd in "${START_FDS[@]}"; do
    status=$(timeout 10 head -c 12 <&"$fd" || true)
    exec {fd}>&-
    [ "$status" = "HTTP/1.1 200" ] || { echo "a batch did not start: ${status:-no reply}"; exit 1; }
  done
}

# Sleeps without starting a process (the wait for the end runs inside the
# timed interval): a read that times out on a pipe nobody writes to.
exec {PAUSE_FD}<> <(:)
pause() {
  read -rt "$1" -u "$PAUSE_FD" _ || true
}

# Waits for the "batch-done" of every session named; `END` is the latest
# arrival. Until the last one arrives only shell builtins run, so the wait
# takes no CPU from the batches.
wait_done() {
  local i name waiting
  for ((i = 0; i < 6000; i++)); do
    waiting=0
    for name in "$@"; do [ -s "$WORK/$name.events.done" ] || waiting=1; done
    [ "$waiting" -eq 0 ] && break
    pause 0.02
  done
  END=0
  for name in "$@"; do
    local stamp="$WORK/$name.events.done"
    [ -s "$stamp" ] || { echo "no batch-done for $name"; exit 1; }
    # The event's data line may come in a later read than its name.
    for ((i = 0; i < 100; i++)); do grep -q '^data: .*"out_dir"' "$WORK/$name.events" && break; pause 0.01; done
    END=$(awk -v a="$END" -v b="$(cat "$stamp")" 'BEGIN { print (b > a ? b : a) }')
  done
}

ALL=("$WORK"/files/*)

# One session, one batch of 200.
one_batch() {
  local name=$1
  open_session "$WORK/$name.jar" "$WORK/$name.events"
  upload "$WORK/$name.jar" "${ALL[@]}" >"$WORK/$name.jobs"
  [ "$(jq length "$WORK/$name.jobs")" -eq "$FILES" ] || { echo "not every file was accepted"; exit 1; }
  local cpu_before
  cpu_before=$(cpu_ticks)
  start_batches "$name"
  wait_done "$name"
  check_starts
  cpu_per_file "$cpu_before" "$(cpu_ticks)" "$FILES" >"$WORK/cpu"
  grep '^data: ' "$WORK/$name.events" | tail -1
  awk -v s="$START" -v e="$END" -v n="$FILES" 'BEGIN { printf "one batch: %d files in %.3f s, %.1f files/s\n", n, e - s, n / (e - s) }'
  cat "$WORK/cpu"
}

# SESSIONS sessions of FILES / SESSIONS files, started together: session s
# takes every SESSIONS-th file from the s-th on, so each holds both kinds
# in the proportion of the one batch.
sessions_at_once() {
  local round=$1
  local per=$((FILES / SESSIONS)) names=()
  for s in $(seq 1 "$SESSIONS"); do
    local name="r${round}s$s"
    open_session "$WORK/$name.jar" "$WORK/$name.events"
    local part=()
    for i in $(seq $((s - 1)) "$SESSIONS" $((per * SESSIONS - 1))); do part+=("${ALL[$i]}"); done
    upload "$WORK/$name.jar" "${part[@]}" >"$WORK/$name.jobs"
    names+=("$name")
  done
  local cpu_before
  cpu_before=$(cpu_ticks)
  start_batches "${names[@]}"
  wait_done "${names[@]}"
  check_starts
  cpu_per_file "$cpu_before" "$(cpu_ticks)" "$((per * SESSIONS))" >"$WORK/cpu"
  awk -v s="$START" -v e="$END" -v n="$((per * SESSIONS))" -v k="$SESSIONS" \
    'BEGIN { printf "%d sessions at once: %d files in %.3f s, %.1f files/s in all\n", k, n, e - s, n / (e - s) }'
  cat "$WORK/cpu"
  for name in "${names[@]}"; do
    grep -q '"failed":0' "$WORK/$name.events" || { echo "session $name had failures"; exit 1; }
  done
}

for round in $(seq 1 "$ROUNDS"); do
  [ "$ROUNDS" -eq 1 ] || echo "round $round"
  one_batch "one$round"
  if [ "$round" -eq 1 ]; then
    curl -fsS --max-time 60 -b "$WORK/one1.jar" -H 'Content-Type: application/json' \
      -d '{"path":"web:zip"}' -o "$WORK/zip.json" -w 'ZIP of 200 results: %{time_total} s' \
      "$URL/api/cmd/batch_download"
    echo ", $(jq -r .download.data "$WORK/zip.json" | base64 -d | wc -c) bytes"
  fi
  sessions_at_once "$round"
done

awk '/VmHWM/ { printf "server peak RSS: %.1f MB\n", $2 / 1024 }' "/proc/$SERVER_PID/status"
echo "cores: $(nproc), load average $(cut -d' ' -f1-3 /proc/loadavg) (the goal for $SESSIONS sessions assumes 8 free cores)"
