#!/usr/bin/env bash
# A longer fuzzing campaign than CI's: builds the fuzzers and runs each for SECONDS (default 600),
# JOBS at a time (default 2), keeping the corpora in build-fuzz/fuzz-corpus between campaigns.
# Prints the executions each target reached and stops with an error when one of them found a crash
# (the crashing input is left in build-fuzz/fuzz-crashes/<target>/).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SECONDS_PER_TARGET:-${1:-600}}
jobs=${JOBS:-2}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQS_FUZZ=ON -DQS_GUI=OFF -DQS_BENCH=OFF >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/fuzz-logs build-fuzz/fuzz-crashes

run_one() {
  local bin=$1 name
  name=$(basename "$bin")
  mkdir -p "build-fuzz/fuzz-corpus/$name" "build-fuzz/fuzz-crashes/$name"
  # The seeds CTest gives the target, if any, join its corpus (CTest prints each argument in quotes).
  local seeds
  seeds=$(cd build-fuzz && ctest -N -V -R "^${name}\$" 2>/dev/null | sed -n 's/.*Test command: //p' | \
          tr ' ' '\n' | tr -d '"' | grep -E '^/' | grep -v "fuzz-bin\|fuzz-corpus" || true)
  # A fuzzer with a leak pass in CTest (<name>_leaks) fuzzes as there: fast, without leak checks, and
  # its corpus and seeds then run once with its own leak settings.
  local fast=() no_leaks=() status=0
  if (cd build-fuzz && ctest -N -R "^${name}_leaks\$" | grep -q "Total Tests: 1"); then
    fast=(env ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=1)
    no_leaks=(-detect_leaks=0)
  fi
  "${fast[@]}" "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 "${no_leaks[@]}" \
    -artifact_prefix="build-fuzz/fuzz-crashes/$name/" "build-fuzz/fuzz-corpus/$name" $seeds \
    >"build-fuzz/fuzz-logs/$name.log" 2>&1 || status=1
  if [ ${#no_leaks[@]} -gt 0 ]; then
    echo "== leak pass" >>"build-fuzz/fuzz-logs/$name.log"
    "$bin" -runs=0 -rss_limit_mb=2048 -artifact_prefix="build-fuzz/fuzz-crashes/$name/" \
      "build-fuzz/fuzz-corpus/$name" $seeds >>"build-fuzz/fuzz-logs/$name.log" 2>&1 || status=1
  fi
  return $status
}
export -f run_one
export seconds
status=0
ls build-fuzz/fuzz-bin/* | xargs -P "$jobs" -I{} bash -c 'run_one {}' || status=1
for log in build-fuzz/fuzz-logs/*.log; do
  name=$(basename "$log" .log)
  runs=$(grep -a "stat::number_of_executed_units" "$log" | awk '{print $2}')
  found=$(ls "build-fuzz/fuzz-crashes/$name" 2>/dev/null | wc -l)
  printf '%-26s %12s executions  %s\n' "$name" "${runs:-?}" "$([ "$found" -gt 0 ] && echo "FOUND $found" || echo "nothing found")"
done
exit $status
