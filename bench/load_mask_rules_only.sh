#!/usr/bin/env bash
# bench/load_mask.sh against a server without models: the figures of the rules
# alone. Same arguments and overrides.
RULES_ONLY=1 exec bash "$(dirname "$0")/load_mask.sh" "$@"
