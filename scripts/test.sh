#!/usr/bin/env bash
# Installs what is needed, builds and runs every test: the full build under Xvfb, the tests that need
# no display again under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
export QTWEBENGINE_DISABLE_SANDBOX=1
# The kernel test is the only proof on a real kernel: here it fails, never skips, when qemu cannot run.
export QS_KERNEL_TEST_REQUIRED=1
jobs=$(nproc)

echo "== build and test"
scripts/build.sh
# The X server's own messages are kept, and shown if a test fails, so a display fault can be told apart.
# -noreset: by default the server resets when its last client leaves, and drops a client still connecting
# at that moment, which one test's program starting as another's ends would be.
(cd build && xvfb-run -a -e "$PWD/xvfb-server.log" -s "-screen 0 1600x1000x24 -noreset" \
  ctest --output-on-failure -j "$jobs" -LE fuzz) || { echo "== X server messages"; cat build/xvfb-server.log; exit 1; }

echo "== sanitizer build, tests without display"
cmake -S . -B build-asan -G Ninja -DQS_SANITIZE=ON -DQS_GUI=OFF -DQS_BENCH=OFF >/dev/null
cmake --build build-asan
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$jobs" -LE "gui|fuzz|kernel")

echo "== fuzzers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQS_FUZZ=ON -DQS_GUI=OFF -DQS_BENCH=OFF >/dev/null
cmake --build build-fuzz
(cd build-fuzz && ctest --output-on-failure -j "$jobs" -L fuzz)
