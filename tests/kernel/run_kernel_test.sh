#!/usr/bin/env bash
# Boots Debian's own kernel under qemu (software emulation) with a small initramfs holding busybox, the
# kernel's HID and input modules and the project's binaries, runs the guest's checks and fails on any
# check that is missing or failed.
#
#   run_kernel_test.sh RUNTIME_DIR GUEST_TOOL FILTER_TOOL [EXPECTED_CHECKS_FILE]
#
# The kernel package comes from scripts/fetch-test-kernel.sh (run by scripts/install-deps.sh).
# Exit 77 (skipped) only when qemu cannot run at all, and not even then with QS_KERNEL_TEST_REQUIRED=1
# (set by scripts/test.sh): a run that must prove the real kernel fails with the reason instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runtime=$1
tool=$2
filter=$3
expected=${4:-$here/expected_checks.txt}

if ! command -v qemu-system-x86_64 >/dev/null || ! qemu-system-x86_64 -version >/dev/null 2>&1; then
  if [ "${QS_KERNEL_TEST_REQUIRED:-}" = 1 ]; then
    echo "FAILED: the kernel test is required (QS_KERNEL_TEST_REQUIRED=1) and qemu-system-x86_64 cannot run here (install qemu-system-x86)"
    exit 1
  fi
  echo "SKIPPED: qemu-system-x86_64 cannot run here (install qemu-system-x86)"
  exit 77
fi
kernel_deb=$("$here/../../scripts/fetch-test-kernel.sh" --path)
if [ ! -f "$kernel_deb" ]; then
  echo "FAILED: the test kernel is missing ($kernel_deb): run scripts/install-deps.sh"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only the kernel image and the five modules are unpacked.
dpkg-deb --fsys-tarfile "$kernel_deb" |
  tar -x -C "$work" --wildcards './boot/vmlinuz-*' \
    './lib/modules/*/kernel/drivers/hid/hid.ko' './lib/modules/*/kernel/drivers/hid/hid-generic.ko' \
    './lib/modules/*/kernel/drivers/hid/uhid.ko' './lib/modules/*/kernel/drivers/input/misc/uinput.ko' \
    './lib/modules/*/kernel/drivers/input/evdev.ko'
vmlinuz=$(ls "$work"/boot/vmlinuz-*)

root=$work/root
mkdir -p "$root"/{bin,lib,lib64,modules,proc,sys,dev,tmp}
cp /bin/busybox "$root/bin/busybox"
find "$work/lib/modules" -name '*.ko' -exec cp {} "$root/modules/" \;
cp "$here/guest_init.sh" "$root/init"
cp "$here/guest_filter.sh" "$root/bin/guest_filter.sh"
cp "$here/guest_stall.sh" "$root/bin/guest_stall.sh"
chmod +x "$root/init"

binaries=("$runtime/qvtouch" "$tool" "$filter")
for extra in ${QS_KERNEL_GUEST_EXTRA_BINARIES:-}; do binaries+=("$extra"); done
for b in "${binaries[@]}"; do
  cp "$b" "$root/bin/"
  # The shared libraries the binaries need, from the host, in one flat folder.
  ldd "$b" | awk '/=> \//{print $3} /^\t\/lib64/{print $1}' | while read -r lib; do
    cp -n "$lib" "$root/lib/" 2>/dev/null || true
  done
done
cp -n /lib64/ld-linux-x86-64.so.2 "$root/lib64/"
if [ -n "${QS_KERNEL_GUEST_EXTRA_SCRIPT:-}" ]; then
  cp "$QS_KERNEL_GUEST_EXTRA_SCRIPT" "$root/bin/kernel_guest_extra.sh"
  chmod +x "$root/bin/kernel_guest_extra.sh"
fi

(cd "$root" && find . | cpio -o -H newc --quiet) >"$work/initramfs.cpio"

console=$work/console.txt
timeout 400 qemu-system-x86_64 -accel tcg -m 1024 -smp 1 -kernel "$vmlinuz" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 panic=-1 quiet" -no-reboot -nographic -nic none </dev/null |
  tr -d '\r' >"$console" || true

if [ -n "${QS_KERNEL_VERBOSE:-}" ]; then cat "$console"; else grep "^QS-" "$console" || true; fi
status=0
if grep -q '^QS-FAIL' "$console"; then status=1; fi
while read -r check; do
  [ -z "$check" ] && continue
  if ! grep -q "^QS-OK $check\( \|$\)" "$console"; then
    echo "missing check: $check"
    status=1
  fi
done <"$expected"
if ! grep -q '^QS-END' "$console"; then
  echo "the guest did not finish; its console:"
  tail -40 "$console"
  status=1
fi
[ $status -eq 0 ] && echo "PASSED: every guest check passed"
exit $status
