#!/usr/bin/env bash
# Browser batches on the loopback interface: 200 files of about 5 KB (half
# plain text, half Word documents made by LibreOffice) masked as one batch
# of one session, then as 8 sessions of 25 files at once; the time of the
# ZIP of 200 results and the server's peak memory. Times come from the
# "batch-done" events of each session's event stream. Every request and
# wait is bounded; fails when any step fails. Not part of `make test`.
#
#   bench/batch.sh [build-dir]      (WORKERS, SESSIONS override)
# Goals: one batch at 40 files/s or more; 8 sessions at 4 times that on 8
# cores; the ZIP in under 1 s.
set -euo pipefail

BUILD_DIR=${1:-build}
WORKERS=${WORKERS:-8}
SESSIONS=${SESSIONS:-8}
FILES=200
SERVER="$BUILD_DIR/server/ostrel"

for tool in curl jq soffice; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)"; exit 1; }
done
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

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

now() { date +%s.%N; }

# A new session: its cookie jar and its event stream in a file.
open_session() {
  local jar=$1 log=$2
  curl -fsS --max-time 10 -c "$jar" -b "$jar" -o /dev/null -X POST "$URL/api/cmd/status"
  curl -sN --max-time 900 -b "$jar" "$URL/api/events" >"$log" &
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

wait_done() {
  local log=$1
  for _ in $(seq 1 6000); do grep -q '^event: batch-done' "$log" && return 0; sleep 0.05; done
  echo "no batch-done in $log"; exit 1
}

ALL=("$WORK"/files/*)

# One session, one batch of 200.
open_session "$WORK/one.jar" "$WORK/one.events"
JOBS=$(upload "$WORK/one.jar" "${ALL[@]}")
[ "$(jq length <<<"$JOBS")" -eq "$FILES" ] || { echo "not every file was accepted"; exit 1; }
START=$(now)
curl -fsS --max-time 10 -b "$WORK/one.jar" -H 'Content-Type: application/json' \
  -d "{\"files\":$JOBS}" "$URL/api/cmd/batch_start" >/dev/null
wait_done "$WORK/one.events"
END=$(now)
grep '^data: ' "$WORK/one.events" | tail -1
awk -v s="$START" -v e="$END" -v n="$FILES" 'BEGIN { printf "one batch: %d files in %.2f s, %.1f files/s\n", n, e - s, n / (e - s) }'

curl -fsS --max-time 60 -b "$WORK/one.jar" -H 'Content-Type: application/json' \
  -d '{"path":"web:zip"}' -o "$WORK/zip.json" -w 'ZIP of 200 results: %{time_total} s' \
  "$URL/api/cmd/batch_download"
echo ", $(jq -r .download.data "$WORK/zip.json" | base64 -d | wc -c) bytes"

# SESSIONS sessions of FILES / SESSIONS files, started together.
PER=$((FILES / SESSIONS))
for s in $(seq 1 "$SESSIONS"); do
  open_session "$WORK/s$s.jar" "$WORK/s$s.events"
  upload "$WORK/s$s.jar" "${ALL[@]:$(((s - 1) * PER)):$PER}" >"$WORK/s$s.jobs"
done
START=$(now)
for s in $(seq 1 "$SESSIONS"); do
  curl -fsS --max-time 10 -b "$WORK/s$s.jar" -H 'Content-Type: application/json' \
    -d "{\"files\":$(cat "$WORK/s$s.jobs")}" "$URL/api/cmd/batch_start" >/dev/null &
done
for s in $(seq 1 "$SESSIONS"); do wait_done "$WORK/s$s.events"; done
END=$(now)
awk -v s="$START" -v e="$END" -v n="$((PER * SESSIONS))" -v k="$SESSIONS" \
  'BEGIN { printf "%d sessions at once: %d files in %.2f s, %.1f files/s in all\n", k, n, e - s, n / (e - s) }'
for s in $(seq 1 "$SESSIONS"); do
  grep -q '"failed":0' "$WORK/s$s.events" || { echo "session $s had failures"; exit 1; }
done

awk '/VmHWM/ { printf "server peak RSS: %.1f MB\n", $2 / 1024 }' "/proc/$SERVER_PID/status"
echo "cores: $(nproc) (the goal for $SESSIONS sessions assumes 8 free cores)"
