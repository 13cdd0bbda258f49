#!/usr/bin/env bash
# The desktop package installed with dpkg as a user's computer gets it: the
# command answers --help and --version and refuses unknown words without
# starting anything; a server started from it is stopped when the package
# is upgraded, and again when it is purged; nothing of it is left running.
#   package_lifecycle_test.sh BUILD_DIR
# Exit 77 (skipped) without root, without dpkg or the fetched files, or when
# the package is already installed on this computer (it is left alone).
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${1:?usage: package_lifecycle_test.sh BUILD_DIR}
NAME=ostrel-reredizevid-browser
EXE=/usr/lib/$NAME/ostrel

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || skip "dpkg is not installed"
[ -f "$ROOT/models/ppocr/rec_logits.onnx" ] || skip "no OCR models (scripts/setup)"
[ -f "$ROOT/engine/onnxruntime/linux-x64/lib/libonnxruntime.so.1" ] || skip "no ONNX Runtime"
[ -f "$ROOT/engine/pdfium/linux-x64/lib/libpdfium.so" ] || skip "no PDFium"
if dpkg-query -W -f='${Status}' "$NAME" 2>/dev/null | grep -q "installed"; then
  skip "$NAME is installed on this computer; the test does not touch it"
fi

WORK=$(mktemp -d)
INSTALLED=""
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill -KILL "$SERVER_PID" 2>/dev/null || true
  [ -n "$INSTALLED" ] && dpkg --purge "$NAME" >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

VERSION=$(sed -n 's/.*kPersonalVersion = "\([^"]*\)".*/\1/p' "$ROOT/server/src/sessions/version.h")
OLD=$(bash "$ROOT/scripts/make_package" "$BUILD" "$WORK/old" --fast)
NEW=$(PACKAGE_VERSION="$VERSION.1" bash "$ROOT/scripts/make_package" "$BUILD" "$WORK/new" --fast)

# The package's own programs from the system's point of view: processes
# whose executable is the installed server (or its deleted file).
servers() {
  for d in /proc/[0-9]*; do
    case $(readlink "$d/exe" 2>/dev/null) in
      "$EXE" | "$EXE (deleted)") echo "${d#/proc/}" ;;
    esac
  done
}

# Starts the installed command in a world of its own and waits for its
# start line; sets SERVER_PID.
start_server() {
  rm -rf "$WORK/home"
  mkdir -p "$WORK/home" "$WORK/tmp"
  env -i HOME="$WORK/home" TMPDIR="$WORK/tmp" PATH=/usr/bin:/bin OSTREL_NO_BROWSER=1 \
    veskor >"$WORK/server.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 300); do
    grep -q "^已启动：" "$WORK/server.log" && break
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "^已启动：" "$WORK/server.log" || fail "the installed command did not start: $(cat "$WORK/server.log")"
  [ "$(servers)" = "$SERVER_PID" ] || fail "servers running: '$(servers)', started $SERVER_PID"
}

# Waits a little for the started server to be gone (reaped here).
gone() {
  for _ in $(seq 50); do
    if ! kill -0 "$SERVER_PID" 2>/dev/null || [ -z "$(servers)" ]; then
      wait "$SERVER_PID" 2>/dev/null || true
      SERVER_PID=""
      return 0
    fi
    sleep 0.1
  done
  return 1
}

INSTALLED=1
if ! dpkg -i "$OLD" >"$WORK/dpkg.log" 2>&1; then
  dpkg --purge "$NAME" >/dev/null 2>&1 || true
  INSTALLED=""
  grep -q "dependency problems" "$WORK/dpkg.log" && skip "the package's dependencies are not installed: $(cat "$WORK/dpkg.log")"
  fail "dpkg -i: $(cat "$WORK/dpkg.log")"
fi
[ -x /usr/bin/veskor ] || fail "/usr/bin/veskor is not installed"

# The command answers and ends; an unknown word starts nothing.
out=$(env -i HOME="$WORK/home" PATH=/usr/bin:/bin veskor --version) || fail "--version failed"
[ "$out" = "Veskor（浏览器版）$VERSION" ] || fail "--version said '$out'"
out=$(env -i HOME="$WORK/home" PATH=/usr/bin:/bin veskor --help) || fail "--help failed"
grep -q "^用法：veskor" <<<"$out" || fail "--help said '$out'"
set +e
err=$(env -i HOME="$WORK/home" PATH=/usr/bin:/bin timeout 10 veskor foo 2>&1 >/dev/null)
status=$?
set -e
[ "$status" = 2 ] || fail "veskor foo ended with $status: $err"
grep -q "^不认识的参数：foo$" <<<"$err" || fail "veskor foo said '$err'"
[ -z "$(servers)" ] || fail "a server runs after --help, --version and foo: $(servers)"

# Upgraded while a server runs: the server is stopped.
start_server
dpkg -i "$NEW" >"$WORK/dpkg.log" 2>&1 || fail "upgrade: $(cat "$WORK/dpkg.log")"
[ "$(dpkg-query -W -f='${Version}' "$NAME")" = "$VERSION.1" ] || fail "not upgraded"
gone || fail "the server still runs after the upgrade: $(servers)"

# Purged while a server runs: the server is stopped, the files are gone.
start_server
dpkg --purge "$NAME" >"$WORK/dpkg.log" 2>&1 || fail "purge: $(cat "$WORK/dpkg.log")"
INSTALLED=""
gone || fail "the server still runs after the purge: $(servers)"
grep -qF "~/.local/share/app.ostrel.reredizevid/" "$WORK/dpkg.log" ||
  fail "the purge did not say where the users' data stays: $(cat "$WORK/dpkg.log")"
[ ! -e "$EXE" ] && [ ! -e /usr/bin/veskor ] || fail "files left after the purge"
if dpkg-query -W -f='${Status}' "$NAME" 2>/dev/null | grep -q " installed"; then fail "still installed"; fi
[ -z "$(servers)" ] || fail "servers left: $(servers)"

echo "package lifecycle: installed $VERSION, upgraded to $VERSION.1 and purged; no server left"
