#!/usr/bin/env bash
# The layer check (see tools/check_layers.py and src/layers.txt).
exec python3 "$(dirname "$0")/check_layers.py" "$@"
