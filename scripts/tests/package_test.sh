#!/usr/bin/env bash
# The desktop package as a user gets it: built (with quick compression),
# listed, unpacked with dpkg -x into a scratch root and started from there
# in the personal mode; its menu entry checked with desktop-file-validate.
#   package_test.sh BUILD_DIR
# Exit 77 (skipped) when a tool or the fetched files are missing.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BUILD=${1:?usage: package_test.sh BUILD_DIR}

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"
command -v desktop-file-validate >/dev/null || skip "desktop-file-validate is not installed (scripts/setup)"
command -v curl >/dev/null || skip "curl is not installed"
[ -f "$ROOT/models/ppocr/rec_logits.onnx" ] || skip "no OCR models (scripts/setup)"
[ -f "$ROOT/engine/onnxruntime/linux-x64/lib/libonnxruntime.so.1" ] || skip "no ONNX Runtime"
[ -f "$ROOT/engine/pdfium/linux-x64/lib/libpdfium.so" ] || skip "no PDFium"

WORK=$(mktemp -d)
SERVER_PID=""
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

NAME=ostrel-reredizevid-browser
VERSION=$(sed -n 's/.*kPersonalVersion = "\([^"]*\)".*/\1/p' "$ROOT/server/src/sessions/version.h")
DEB=$(bash "$ROOT/scripts/make_package" "$BUILD" "$WORK/out" --fast)
# The name the updater saves a downloaded package under.
[ "$(basename "$DEB")" = "${NAME}_${VERSION}_amd64.deb" ] || fail "package named $(basename "$DEB")"
[ "$(dpkg-deb -f "$DEB" Package)" = "$NAME" ] || fail "package field"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "version field"
[ "$(dpkg-deb -f "$DEB" Architecture)" = amd64 ] || fail "architecture field"
dpkg-deb -f "$DEB" Depends | grep -q "libc6" || fail "no dependencies: $(dpkg-deb -f "$DEB" Depends)"

LIST=$(dpkg-deb -c "$DEB" | awk '{print $6}')
LIB=./usr/lib/$NAME
SHARE=./usr/share/$NAME
for path in ./usr/bin/veskor "$LIB/ostrel" "$LIB/libostrel_image_codecs.so" \
  "$LIB/lib/libonnxruntime.so.1" "$LIB/pdfium/libpdfium.so" \
  "$SHARE/models/ppocr/ch_PP-OCRv4_det_infer.onnx" "$SHARE/models/ppocr/rec_logits.onnx" \
  "$SHARE/web/app/index.html" "$SHARE/web/shim.js" \
  ./usr/share/applications/app.ostrel.reredizevid.desktop \
  ./usr/share/icons/hicolor/scalable/apps/app.ostrel.reredizevid.svg; do
  grep -qxF "$path" <<<"$LIST" || fail "$path is not in the package"
done
if [ -d "$ROOT/models/ner" ]; then
  grep -q "^$SHARE/models/ner/." <<<"$LIST" || fail "models/ner is not in the package"
fi
# Only the package's own folders, nothing of the build.
if grep -v -e "^\./usr/bin/" -e "^\./usr/lib/$NAME/" -e "^\./usr/share/$NAME/" \
  -e "^\./usr/share/applications/" -e "^\./usr/share/icons/" -e "^\./usr/share/doc/$NAME/" \
  -e "^\./usr/share/man/man1/veskor\.1\.gz$" -e "^\./usr/share/man/$" -e "^\./usr/share/man/man1/$" \
  -e "^\./$" -e "^\./usr/$" -e "^\./usr/lib/$" -e "^\./usr/share/$" -e "^\./usr/share/doc/$" \
  <<<"$LIST"; then
  fail "files outside the package's folders"
fi
if grep -q "^$SHARE/web/app/tests/" <<<"$LIST"; then fail "the front end's tests are packaged"; fi
if grep -q "^$SHARE/web/addin/" <<<"$LIST"; then fail "the Office add-in is packaged"; fi
for path in ./usr/share/doc/$NAME/copyright ./usr/share/doc/$NAME/changelog.gz \
  ./usr/share/man/man1/veskor.1.gz; do
  grep -qxF "$path" <<<"$LIST" || fail "$path is not in the package"
done
dpkg-deb --ctrl-tarfile "$DEB" | tar -t | grep -qx "./prerm" || fail "no prerm"
dpkg-deb --ctrl-tarfile "$DEB" | tar -xO ./postrm | grep -q "app.ostrel.reredizevid/" ||
  fail "postrm does not say where the users' data stays"
# The PDF library without its symbol table.
dpkg-deb --fsys-tarfile "$DEB" | tar -xO "$LIB/pdfium/libpdfium.so" >"$WORK/libpdfium.so"
if readelf -S "$WORK/libpdfium.so" | grep -q '\.symtab'; then fail "libpdfium.so is not stripped"; fi
# The fetched files byte for byte.
cmp <(dpkg-deb --fsys-tarfile "$DEB" | tar -xO "$LIB/lib/libonnxruntime.so.1") \
  "$ROOT/engine/onnxruntime/linux-x64/lib/libonnxruntime.so.1" || fail "runtime library differs"

dpkg -x "$DEB" "$WORK/root"
DESKTOP=$WORK/root/usr/share/applications/app.ostrel.reredizevid.desktop
desktop-file-validate "$DESKTOP" || fail "desktop-file-validate"
grep -qx "Name=Veskor" "$DESKTOP" || fail "menu entry name"
grep -qx "Exec=veskor" "$DESKTOP" || fail "menu entry command"
[ -x "$WORK/root/usr/bin/veskor" ] || fail "the command is not executable"

# Started from the unpacked copy, as the menu entry would, in a world of its
# own; nothing of the checkout is reachable through the environment.
mkdir -p "$WORK/home" "$WORK/tmp"
env -i HOME="$WORK/home" TMPDIR="$WORK/tmp" PATH="$WORK/root/usr/bin:/usr/bin:/bin" \
  OSTREL_NO_BROWSER=1 veskor >"$WORK/server.log" 2>&1 &
SERVER_PID=$!
port=""
for _ in $(seq 300); do
  port=$(sed -n 's|^已启动：http://127.0.0.1:\([0-9]*\)/$|\1|p' "$WORK/server.log")
  [ -n "$port" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || fail "the personal mode did not start: $(cat "$WORK/server.log")"
grep -q "^Veskor（浏览器版）$VERSION$" "$WORK/server.log" || fail "start line: $(cat "$WORK/server.log")"
grep -q "^PDF 组件已加载$" "$WORK/server.log" || fail "PDFium from the package: $(cat "$WORK/server.log")"
health=$(curl -s --max-time 5 "http://127.0.0.1:$port/healthz")
[ "$health" = "ostrel-personal" ] || fail "/healthz answered '$health'"
# The front end from the package's folder: a launch page asked for with the
# record's secret, as a second start does, its key traded for the cookie.
record=$WORK/home/.local/share/app.ostrel.reredizevid/browser-instance.json
secret=$(sed -n 's/.*"key":"\([0-9a-f]*\)".*/\1/p' "$record")
launch=$(curl -s --max-time 5 -X POST -H "X-Ostrel-Instance: $secret" "http://127.0.0.1:$port/_launch")
[ -f "$launch" ] || fail "no launch page: '$launch'"
key=$(sed -n 's/.*?k=\([0-9a-f]*\).*/\1/p' "$launch")
cookie=$(curl -s --max-time 5 -o /dev/null -D - "http://127.0.0.1:$port/?k=$key" |
  sed -n 's/^Set-Cookie: ot_key=\([0-9a-f]*\);.*/\1/p')
[ -n "$cookie" ] || fail "the launch key was not taken"
page=$(curl -s --max-time 5 -b "ot_key=$cookie" "http://127.0.0.1:$port/")
grep -q "<html" <<<"$page" || fail "the index page: ${page:0:200}"
# The models load from the package too.
for _ in $(seq 300); do
  grep -q -e "识别模型已加载" -e "先只用规则识别" "$WORK/server.log" && break
  sleep 0.1
done
if grep -q "文字识别模型加载失败" "$WORK/server.log"; then
  fail "the OCR models did not load: $(cat "$WORK/server.log")"
fi

echo "package: $(basename "$DEB"), $(stat -c %s "$DEB") bytes (fast compression)," \
  "installed size $(dpkg-deb -f "$DEB" Installed-Size) KiB, $(grep -c . <<<"$LIST") entries"
