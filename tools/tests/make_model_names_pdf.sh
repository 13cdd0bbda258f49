#!/usr/bin/env bash
# Regenerates tools/tests/data/model_names.pdf: three names in prose, with
# no title, label or other cue the rules go by, printed by LibreOffice
# (headless, with its own profile folder). Needs soffice (scripts/setup).
set -euo pipefail
data=$(cd "$(dirname "$0")" && pwd)/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$data"
cat >"$work/model_names.txt" <<'TXT'
会议纪要

昨天下午，欧阳明远和李思琪一起去了图书馆。
后来宋嘉禾也到了，三个人讨论到傍晚才离开。
TXT
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf \
  --outdir "$work" "$work/model_names.txt" >/dev/null 2>&1
cp "$work/model_names.pdf" "$data/model_names.pdf"
echo "wrote $data/model_names.pdf"
