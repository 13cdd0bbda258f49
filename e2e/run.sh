#!/usr/bin/env bash
# Runs one end-to-end test file: run.sh NODE TEST_FILE. Exits 77 (skipped)
# when the packages of e2e/ are not installed (scripts/setup installs them).
set -euo pipefail
node=$1
test_file=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "e2e: packages not installed; run scripts/setup" >&2
  exit 77
fi
if [ "$(basename "$test_file")" = browser.test.mjs ] || [ "$(basename "$test_file")" = personal_browser.test.mjs ]; then
  if [ ! -d "$here/node_modules/playwright-core" ]; then
    echo "e2e: playwright-core not installed; run scripts/setup" >&2
    exit 77
  fi
  if ! command -v chromium >/dev/null 2>&1 && [ -z "${OSTREL_CHROMIUM:-}" ]; then
    echo "e2e: chromium not installed; run scripts/setup" >&2
    exit 77
  fi
fi
cd "$here"
exec "$node" --test --test-reporter=spec "$test_file"
