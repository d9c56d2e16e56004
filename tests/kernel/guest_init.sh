#!/bin/busybox sh
# The guest's init: loads the kernel's HID and input modules, runs qvtouch over the real /dev/uhid and
# checks what the kernel made of it. Every check prints "QS-OK <name>" or "QS-FAIL <name>: <why>"; the
# host side reads these lines from the serial console. "QS-END" closes the run.

/bin/busybox --install -s /bin
export PATH=/bin LD_LIBRARY_PATH=/lib
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp
mount -t tmpfs tmp /tmp

ok() { echo "QS-OK $*"; }
fail() { echo "QS-FAIL $*"; }
check() { name=$1; shift; if "$@"; then ok "$name"; else fail "$name"; fi; }
finish() { echo "QS-END"; sync; poweroff -f; }

# Polls for up to $1 tenths of a second until the command succeeds.
waitfor() {
  n=$1; shift
  while [ "$n" -gt 0 ]; do "$@" && return 0; sleep 0.1; n=$((n - 1)); done
  return 1
}

for m in hid hid-generic uhid uinput evdev; do
  insmod /modules/$m.ko || fail "module $m"
done
echo
check uhid-node test -c /dev/uhid
check uinput-node test -c /dev/uinput

# --- qvtouch over the real uhid
qvtouch >/tmp/qvtouch.log 2>&1 &
QVTOUCH=$!

hidraw_of_ours() {
  for h in /sys/class/hidraw/hidraw*; do
    grep -q "^HID_ID=....:0000001F:0000BA1C$" "$h/device/uevent" 2>/dev/null && { basename "$h"; return 0; }
  done
  return 1
}
waitfor 100 hidraw_of_ours >/dev/null || { fail "hidraw-node: no hidraw device 001F:BA1C"; cat /tmp/qvtouch.log; finish; }
HR=$(hidraw_of_ours)
ok "hidraw-node $HR"
check device-name grep -qx "HID_NAME=Kelm Inc. Virtual Input Device" /sys/class/hidraw/$HR/device/uevent
waitfor 50 test -c /dev/$HR || fail "hidraw-dev: /dev/$HR missing"

got=$(od -An -tx1 -v /sys/class/hidraw/$HR/device/report_descriptor | tr -d ' \n')
want=$(qs_guest_tool descriptor)
if [ "$got" = "$want" ] && [ ${#got} -eq 520 ]; then ok descriptor; else fail "descriptor: kernel has $got"; fi

waitfor 50 qs_guest_tool find "Kelm Inc. Virtual Input Device" >/dev/null
NODES=$(qs_guest_tool find "Kelm Inc. Virtual Input Device")
[ -n "$NODES" ] && ok "input-nodes $(echo $NODES)" || fail "input-nodes: none"
ids_ok=1
for n in $NODES; do
  e=$(basename $n)
  [ "$(cat /sys/class/input/$e/device/id/vendor)" = 001f ] || ids_ok=0
  [ "$(cat /sys/class/input/$e/device/id/product)" = ba1c ] || ids_ok=0
done
[ -n "$NODES" ] && [ $ids_ok = 1 ] && ok input-ids || fail "input-ids: not 001f:ba1c"

# --- the client writes control reports; the kernel turns them into events
i=0
for n in $NODES; do
  qs_guest_tool events $n 1500 >/tmp/ev$i.txt &
  i=$((i + 1))
done
all_ready() { for f in /tmp/ev*.txt; do grep -q ready $f 2>/dev/null || return 1; done; }
waitfor 50 all_ready
check client-send qs_guest_tool send
wait_events() { cat /tmp/ev*.txt | grep -q "EV_REL 1 -3"; }
waitfor 30 wait_events
sleep 1.6
cat /tmp/ev*.txt >/tmp/events.txt
check key-a-press grep -qx "EV_KEY 30 1" /tmp/events.txt
check key-a-release grep -qx "EV_KEY 30 0" /tmp/events.txt
check rel-x grep -qx "EV_REL 0 5" /tmp/events.txt
check rel-y grep -qx "EV_REL 1 -3" /tmp/events.txt

# --- feature reports through the kernel
qs_guest_tool feature /dev/$HR >/tmp/feature.txt
cat /tmp/feature.txt
check feature-1 grep -q "^feature 1: [0-9]* 20$" /tmp/feature.txt
check feature-2-set grep -q "^feature 2 set: 3$" /tmp/feature.txt
check feature-2 grep -q "^feature 2: [0-9]* 90 0$" /tmp/feature.txt

# --- the cost of the path: control report to event, against a uinput keyboard in the same run
i=0
for n in $NODES; do
  grep -qx "EV_KEY 30 1" /tmp/ev$i.txt && KEYBOARD=$n
  i=$((i + 1))
done
[ -n "$KEYBOARD" ] && qs_guest_tool bench $KEYBOARD ${QS_BENCH_ROUNDS:-2000} | sed 's/^/QS-INFO /'

# --- the mouse-button filter on a uinput-made mouse
. /bin/guest_filter.sh
[ -x /bin/kernel_guest_extra.sh ] && . /bin/kernel_guest_extra.sh

kill $QVTOUCH
wait $QVTOUCH
gone() { ! hidraw_of_ours >/dev/null; }
check device-removed waitfor 30 gone
finish
