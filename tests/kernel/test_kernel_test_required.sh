#!/usr/bin/env bash
# The kernel test skips (77) when qemu cannot run, except where it is required: with
# QS_KERNEL_TEST_REQUIRED=1 it fails and says why, and scripts/test.sh (which .ci/run runs) requires it.
#
#   test_kernel_test_required.sh SOURCE_DIR
set -uo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAILED: $*"; status=1; }

# A qemu that is there but cannot run, found before any real one.
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "qemu: cannot run" >&2\nexit 1\n' >"$work/bin/qemu-system-x86_64"
chmod +x "$work/bin/qemu-system-x86_64"
run() { env -u QS_KERNEL_TEST_REQUIRED "$@" PATH="$work/bin:$PATH" "$src/tests/kernel/run_kernel_test.sh" /none /none /none; }

out=$(run 2>&1)
code=$?
echo "not required: exit $code: $out"
[ $code -eq 77 ] || fail "a local run without qemu should skip (77), got $code"
grep -q "^SKIPPED: qemu-system-x86_64 cannot run here" <<<"$out" || fail "a skip should say why"

out=$(run QS_KERNEL_TEST_REQUIRED=1 2>&1)
code=$?
echo "required: exit $code: $out"
[ $code -ne 0 ] && [ $code -ne 77 ] || fail "a required run without qemu should fail, got $code"
grep -q "^FAILED: the kernel test is required .*qemu-system-x86_64 cannot run here" <<<"$out" ||
  fail "a required run should say why it failed"

# CI runs scripts/test.sh, which must require the kernel test before it runs the tests.
req=$(grep -n '^export QS_KERNEL_TEST_REQUIRED=1$' "$src/scripts/test.sh" | cut -d: -f1 | head -1)
tests=$(grep -n 'ctest ' "$src/scripts/test.sh" | cut -d: -f1 | head -1)
grep -q 'scripts/test.sh' "$src/.ci/run" || fail ".ci/run does not run scripts/test.sh"
[ -n "$req" ] && [ -n "$tests" ] && [ "$req" -lt "$tests" ] ||
  fail "scripts/test.sh does not export QS_KERNEL_TEST_REQUIRED=1 before running the tests"

[ $status -eq 0 ] && echo "PASSED"
exit $status
