#!/usr/bin/env bash
# Formats every C++ file of the checkout with the project's .clang-format.
# With --check it changes nothing and fails, naming the files, when any file
# differs from what the formatter makes of it. The formatter's version is
# pinned (the one Debian ships, installed by scripts/setup): another version
# formats some constructs differently.
# Usage: format.sh [--check]
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
  echo "format.sh: $CLANG_FORMAT is not installed (scripts/setup installs it)" >&2
  exit 1
fi
# Tracked files and new ones not ignored (so not the build folders nor the
# e2e packages).
mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- \
  '*.cpp' '*.h' '*.cc' '*.hpp' | sort -zu)
existing=()
for f in "${files[@]}"; do
  [ -f "$f" ] && existing+=("$f")
done
if [ "${1:-}" = "--check" ]; then
  status=0
  report=$(printf '%s\0' "${existing[@]}" |
    xargs -0 -n 64 -P 2 "$CLANG_FORMAT" --dry-run -Werror 2>&1) || status=$?
  if [ "$status" != 0 ]; then
    # One line per file that differs; the formatter's own report lists
    # every changed line.
    bad=$(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$report" | sort -u)
    if [ -n "$bad" ]; then
      echo "These C++ files are not formatted (make format fixes them):"
      echo "$bad"
    else
      echo "$report"
    fi
    exit 1
  fi
  echo "${#existing[@]} C++ files formatted"
else
  printf '%s\0' "${existing[@]}" | xargs -0 -n 64 "$CLANG_FORMAT" -i
fi
