#!/usr/bin/env bash
# Prints the program's terminal figures, then runs the in-process benchmarks when built.
set -euo pipefail
cd "$(dirname "$0")/.."
python3 bench/figures.py build/quillmarker
python3 bench/memory.py build/quillmarker
if [ -x build/quillmarker_bench ]; then
  build/quillmarker_bench
fi
