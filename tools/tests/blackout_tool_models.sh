#!/usr/bin/env bash
# blackout_tool finds the text as the server does: on a PDF whose three
# names only the name model finds (data/model_names.pdf, printed by
# LibreOffice from the text in make_model_names_pdf.sh), it blacks out all
# three, and without the models none of them.
#   blackout_tool_models.sh BLACKOUT_TOOL MODELS_DIR
# Exit 77 (skipped) without the name model (scripts/setup).
set -euo pipefail
TOOL=${1:?usage: blackout_tool_models.sh BLACKOUT_TOOL MODELS_DIR}
MODELS=${2:?usage: blackout_tool_models.sh BLACKOUT_TOOL MODELS_DIR}
PDF=$(dirname "${BASH_SOURCE[0]}")/data/model_names.pdf
[ -d "$MODELS/ner" ] || { echo "SKIP: no name model in $MODELS"; exit 77; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/no-models"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
names() {
  grep -c '^span [0-9]*\.\.[0-9]* 人名$' "$1" || true
}

OSTREL_MODELS=$MODELS "$TOOL" "$PDF" --pages >"$WORK/with.txt" 2>"$WORK/with.err" ||
  fail "with the models: $(cat "$WORK/with.err")"
[ "$(names "$WORK/with.txt")" = 3 ] || fail "with the models: $(cat "$WORK/with.txt")"
OSTREL_MODELS=$WORK/no-models "$TOOL" "$PDF" --pages >"$WORK/without.txt" 2>/dev/null ||
  fail "without the models"
[ "$(names "$WORK/without.txt")" = 0 ] || fail "the rules alone found names: $(cat "$WORK/without.txt")"

OSTREL_MODELS=$MODELS "$TOOL" "$PDF" "$WORK/out.pdf" 2>"$WORK/out.err" || fail "$(cat "$WORK/out.err")"
grep -q "^3 处已涂黑，输出 pdf$" "$WORK/out.err" || fail "$(cat "$WORK/out.err")"
echo "blackout_tool: the model's three names blacked out"
