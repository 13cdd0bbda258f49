# Sourced by bench scripts that run the real server: a work folder, a free
# loopback port, the server started with the given environment and waited
# for, and both cleaned up on exit.
#
#   source bench/server_harness.sh
#   start_server "$SERVER" OSTREL_WORKERS=4 ...   # sets WORK, PORT, SERVER_PID
#   (OSTREL_BENCH_PORT set: that port instead of a free one found at random;
#   SERVER_CPUS set, say 0-3: the server pinned to those processors)
#   client_pin wrk ...      # runs a load client on CLIENT_CPUS, or else on
#                           # the processors SERVER_CPUS leaves to it
#
# start_server runs the server as it ships: the models folder of this
# checkout (the name model and the OCR models loaded) and, unless the
# caller sets them, the default engines. start_rules_only_server gives it an
# empty models folder: the figures of such a server are of the rules alone,
# and a script that uses it says so in its name.
HARNESS_MODELS="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/models"

WORK=$(mktemp -d)
SERVER_PID=""
PORT=""
stop_server() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -INT "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap stop_server EXIT

start_server() {
  local server=$1
  shift
  start_server_with_models "$HARNESS_MODELS" "$server" "$@"
}

start_rules_only_server() {
  local server=$1
  shift
  start_server_with_models "$WORK/no-models" "$server" "$@"
}

# shellcheck source=bench/cpu_line.sh
source "$(dirname "${BASH_SOURCE[0]}")/cpu_line.sh"

start_server_with_models() {
  local models=$1 server=$2
  shift 2
  cpu_line
  PORT=${OSTREL_BENCH_PORT:-}  # a fixed port when set
  for _ in $(seq 1 50); do
    [ -n "$PORT" ] && break
    local candidate=$(( (RANDOM % 20000) + 30000 ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PORT=$candidate; break; fi
  done
  [ -n "$PORT" ] || { echo "no free port found"; exit 1; }
  local pin=()
  [ -n "${SERVER_CPUS:-}" ] && pin=(taskset -c "$SERVER_CPUS")
  "${pin[@]}" env OSTREL_ADDR="127.0.0.1:$PORT" OSTREL_MODELS="$models" OSTREL_DATA="$WORK/data" \
    "$@" "$server" \
    >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 300); do
    curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null 2>&1 && break
    sleep 0.1
  done
  curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null || { cat "$WORK/server.log"; exit 1; }
}

# The processors of this machine outside the list $1 ("0-3", "0,2,4-5").
other_cpus() {
  local taken=() part first last cpu out=""
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    first=${part%-*}
    last=${part#*-}
    for ((cpu = first; cpu <= last; cpu++)); do taken[cpu]=1; done
  done
  for ((cpu = 0; cpu < $(getconf _NPROCESSORS_ONLN); cpu++)); do
    [ -n "${taken[cpu]:-}" ] || out+="${out:+,}$cpu"
  done
  printf %s "$out"
}

# Runs a load client apart from the server, so that the two never take
# turns on the same processors: on CLIENT_CPUS when set, else on the
# processors SERVER_CPUS leaves (unpinned when neither is set, or when the
# server has them all).
client_pin() {
  local cpus=${CLIENT_CPUS:-}
  [ -z "$cpus" ] && [ -n "${SERVER_CPUS:-}" ] && cpus=$(other_cpus "$SERVER_CPUS")
  if [ -n "$cpus" ]; then
    taskset -c "$cpus" "$@"
  else
    "$@"
  fi
}
