#!/usr/bin/env bash
# Configures and builds into build/. --run builds only the program and what it needs to run; otherwise
# everything, tests and benchmarks included.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--run" ]; then
  cmake -S . -B build -G Ninja -DQS_TESTS=OFF >/dev/null
else
  cmake -S . -B build -G Ninja -DQS_TESTS=ON -DQS_BENCH=ON >/dev/null
fi
cmake --build build
