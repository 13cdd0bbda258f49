#!/usr/bin/env bash
# Runs a fuzzer for a bounded time over a copy of its seed corpus.
# Usage: run_fuzz.sh <fuzzer> <seed dir> <work dir> <seconds> <max input length>
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4 max_len=$5
mkdir -p "$work/corpus" "$work/artifacts"
# -timeout: one input taking longer than 10 s counts as a hang;
# -rss_limit_mb: a run over 2 GiB counts as a memory fault. Leaks are
# reported by AddressSanitizer at the end of each input.
"$fuzzer" "$work/corpus" "$seeds" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" 2>&1 | tail -n 25
