#!/usr/bin/env bash
# Runs a fuzzer for a bounded time over a copy of its seed corpus.
# Usage: run_fuzz.sh <fuzzer> <seed dir> <work dir> <seconds> <max input length>
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 seconds=$4 max_len=$5
mkdir -p "$work/corpus" "$work/artifacts"
# AddressSanitizer's settings for many small inputs. Freed memory stays with
# the allocator instead of going back to the system every few seconds: each
# return was a madvise with its TLB shootdown, and the pages it gave back
# were faulted in again by the next inputs. The quarantine of freed blocks
# is 64 MB instead of 256: one input allocates far less, so a use after
# free within an input is still caught, while the memory cycled through
# (and missed in cache and TLB on every allocation) is a quarter. Reports
# keep the 10 innermost frames of where a block was allocated and freed;
# rerun the artifact for more. The leak check is unchanged.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_release_to_os_interval_ms=-1:quarantine_size_mb=64:malloc_context_size=10"
# -timeout: one input taking longer than 10 s counts as a hang;
# -rss_limit_mb: a run over 2 GiB counts as a memory fault. Leaks are
# reported by AddressSanitizer at the end of each input.
"$fuzzer" "$work/corpus" "$seeds" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" 2>&1 | tail -n 25
