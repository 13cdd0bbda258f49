# Sourced by the wrk load tests: checks the tools, starts the server on a
# free loopback port with WORKERS engines and no models, and stops it (and
# removes $WORK) when the script ends. Sets WORK, PORT and SERVER_PID.
#   source bench/loopback_server.sh BUILD_DIR

SERVER="$1/server/ostrel"
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)"; exit 1; }
command -v curl >/dev/null || { echo "curl is missing (scripts/setup installs it)"; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER is not built"; exit 1; }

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

# A port that is free right now on the loopback interface.
PORT=""
for _ in $(seq 1 50); do
  candidate=$(( (RANDOM % 20000) + 30000 ))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then PORT=$candidate; break; fi
done
[ -n "$PORT" ] || { echo "no free port found"; exit 1; }

OSTREL_ADDR="127.0.0.1:$PORT" OSTREL_MODELS="$WORK/no-models" OSTREL_WORKERS="${WORKERS:-4}" \
  "$SERVER" >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 100); do
  curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null 2>&1 && break
  sleep 0.1
done
curl -fs "http://127.0.0.1:$PORT/healthz" >/dev/null || { cat "$WORK/server.log"; exit 1; }
