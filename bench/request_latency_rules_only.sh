#!/usr/bin/env bash
# bench/request_latency.sh against a server without models: the figures of the rules
# alone. Same arguments and overrides.
RULES_ONLY=1 exec bash "$(dirname "$0")/request_latency.sh" "$@"
