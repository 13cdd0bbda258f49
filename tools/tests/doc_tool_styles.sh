#!/usr/bin/env bash
# doc_tool takes the style names its usage gives (placeholder, partial,
# stars) in any letter case, and refuses another word with its usage.
#   doc_tool_styles.sh DOC_TOOL
set -euo pipefail
DOC_TOOL=${1:?usage: doc_tool_styles.sh DOC_TOOL}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
printf '电话 13812345678\n' >"$WORK/in.txt"
# No models: the rules alone find the number, which is all the styles need.
mkdir "$WORK/models"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
while read -r style want; do
  "$DOC_TOOL" mask "$WORK/in.txt" -o "$WORK/out.txt" --style "$style" --models "$WORK/models" \
    >/dev/null 2>"$WORK/err" || fail "--style $style refused: $(cat "$WORK/err")"
  got=$(cat "$WORK/out.txt")
  [ "$got" = "电话 $want" ] || fail "--style $style wrote '$got', want '电话 $want'"
done <<'CASES'
placeholder [手机号1]
Placeholder [手机号1]
partial 138****5678
Partial 138****5678
stars **********
STARS **********
CASES

set +e
"$DOC_TOOL" mask "$WORK/in.txt" -o "$WORK/bold.txt" --style bold --models "$WORK/models" 2>"$WORK/err"
status=$?
set -e
[ "$status" = 2 ] || fail "--style bold ended with $status"
grep -q "placeholder|partial|stars" "$WORK/err" || fail "--style bold said '$(cat "$WORK/err")'"
[ ! -e "$WORK/bold.txt" ] || fail "--style bold wrote a file"
echo "doc_tool styles: ok"
