#!/usr/bin/env bash
# Repeats, after a red ctest run, the end of each failed test's output
# (failed_tests_tail.sh BUILD_DIR [LINES]). ctest prints a failed test's
# output when the test ends, often far above the summary, and a log cut to
# its last lines would show only which tests failed, not why.
set -uo pipefail
dir=${1:?build folder}
lines=${2:-60}
failed="$dir/Testing/Temporary/LastTestsFailed.log"
log="$dir/Testing/Temporary/LastTest.log"
[ -f "$failed" ] && [ -f "$log" ] || exit 0
while IFS=: read -r _ name; do
  [ -n "$name" ] || continue
  echo "==== the end of what $name printed"
  awk -v name="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Testing: " { inside = ($3 == name); out = 0; next }
    inside && /^Output:$/ { out = 1; getline; next }
    inside && out && /^<end of output>$/ { out = 0; next }
    inside && out { print }
  ' "$log" | tail -n "$lines"
done < "$failed"
