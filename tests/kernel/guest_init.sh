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
# Started as root, qvtouch serves the device as nobody, without capabilities.
rights() {
  grep -q "^Uid:	65534	65534	65534	65534$" /proc/$QVTOUCH/status &&
    grep -q "^CapEff:	0000000000000000$" /proc/$QVTOUCH/status &&
    grep -q "^CapBnd:	0000000000000000$" /proc/$QVTOUCH/status &&
    grep -q "^NoNewPrivs:	1$" /proc/$QVTOUCH/status
}
check qvtouch-without-rights rights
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

# --- the client writes control reports; the kernel turns them into events. Each node is read until
# the last event of the client's (the move's -3) has come; the readers' files are named, since one
# exists only once its reader has started.
i=0
for n in $NODES; do
  qs_guest_tool events $n 600000 >/tmp/ev$i.txt &
  EV_READERS="$EV_READERS $!"
  EV_FILES="$EV_FILES /tmp/ev$i.txt"
  i=$((i + 1))
done
all_ready() { for f in $EV_FILES; do grep -q ready $f 2>/dev/null || return 1; done; }
waitfor 600 all_ready
check client-send qs_guest_tool send
wait_events() { cat $EV_FILES | grep -qx "EV_KEY 30 0" && cat $EV_FILES | grep -qx "EV_REL 1 -3"; }
waitfor 600 wait_events
kill $EV_READERS 2>/dev/null
wait $EV_READERS 2>/dev/null
cat $EV_FILES >/tmp/events.txt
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
for n in $NODES; do [ "$n" != "$KEYBOARD" ] && MOUSE=$n; done

# --- what the player sends arrives whole and in order. Each reader ends on the last event its step
# sends (F12 up for the keyboard, a move of -77 for the mouse) or after a generous bound ("timeout").
# "EV_KEY a b;..." of a recorded file, wheel steps in high resolution left out.
sequence() { grep -E '^EV_(KEY|REL) ' "$1" | grep -v '^EV_REL 11 ' | tr '\n' ';'; }
has() { case "$1" in *"$2"*) return 0 ;; esac; return 1; }
reader() { qs_guest_tool until "$1" 90 "$2" "$3" "$4" >"$5" & READER=$!; waitfor 100 grep -q ready "$5"; }

# A writer runs while qvtouch stands still (the kernel keeps only 32 reports for it and drops the rest
# while the writes succeed); qvtouch goes on once the writer has ended or waits for the device in poll.
writer_waits_or_ended() { grep -qE "^(played|text )" "$1" || grep -qE "^(7|271) " /proc/$2/syscall 2>/dev/null; }
stalled() {
  out=$1; shift
  kill -STOP $QVTOUCH
  "$@" >"$out" 2>&1 &
  WRITER=$!
  waitfor 600 writer_waits_or_ended "$out" $WRITER || echo "QS-INFO the writer neither ended nor waited"
  kill -CONT $QVTOUCH
  wait $WRITER
}

base="Pack my box with 5 dozen LIQUOR jugs; (a+b)*c=d-e_f! [x]{y}<z>? ~\`@#\$%^&|:\"',./ 0123456789 "
TEXT=$(printf '%s%s%s%s' "$base" "$base" "$base" "$base" | cut -c1-200)
{ echo "text $TEXT"; echo "KeybroadDown 45"; echo "KeybroadUp 45"; } >/tmp/text.task
reader "$KEYBOARD" EV_KEY 88 0 /tmp/text-events.txt
stalled /tmp/text-play.txt qs_guest_tool play /tmp/text.task
wait $READER
qs_guest_tool typed /tmp/text-events.txt >/tmp/text-typed.txt
echo "QS-INFO text typed: $(head -1 /tmp/text-typed.txt | cut -c1-60)... ($(head -1 /tmp/text-typed.txt | wc -c) bytes)"
text_whole() { [ ${#TEXT} -eq 200 ] && [ "$(head -1 /tmp/text-typed.txt)" = "$TEXT" ]; }
check text-200-whole text_whole
check text-keys-released grep -qx "held: none" /tmp/text-typed.txt

reader "$KEYBOARD" EV_KEY 88 0 /tmp/burst-events.txt
stalled /tmp/burst.txt qs_guest_tool burst 1000
{ echo "KeybroadDown 45"; echo "KeybroadUp 45"; } >/tmp/end.task
qs_guest_tool play /tmp/end.task >/dev/null 2>&1
wait $READER
qs_guest_tool typed /tmp/burst-events.txt >/tmp/burst-typed.txt
BURST=$(sed -n 's/^text //p' /tmp/burst.txt)
echo "QS-INFO burst: $(grep -c '^EV_KEY' /tmp/burst-events.txt) key events; $(grep 'failed' /tmp/burst.txt)"
burst_whole() { [ ${#BURST} -eq 500 ] && [ "$(head -1 /tmp/burst-typed.txt)" = "$BURST" ]; }
check burst-1000-in-order burst_whole
check burst-keys-released grep -qx "held: none" /tmp/burst-typed.txt

printf '%s\n' "mouse 01" "mouse 02" "WheelUp 01" "MouseDown 01" "moveXY 100,0" "moveXY 0,-40" "MouseUp 01" \
  "moveXY -77,0" >/tmp/mouse.task
reader "$MOUSE" EV_REL 0 -77 /tmp/mouse-events.txt
qs_guest_tool play /tmp/mouse.task >/tmp/mouse-play.txt 2>&1
wait $READER
M=$(sequence /tmp/mouse-events.txt)
echo "QS-INFO mouse: $M"
check left-click has "$M" "EV_KEY 272 1;EV_KEY 272 0;EV_KEY 273 1;"
check right-click has "$M" "EV_KEY 273 1;EV_KEY 273 0;EV_REL 8 1;"
check wheel-step has "$M" ";EV_REL 8 1;EV_KEY 272 1;"
check drag-held has "$M" "EV_KEY 272 1;EV_REL 0 100;EV_REL 1 40;EV_KEY 272 0;EV_REL 0 -77;"
check mouse-in-order [ "$M" = "EV_KEY 272 1;EV_KEY 272 0;EV_KEY 273 1;EV_KEY 273 0;EV_REL 8 1;EV_KEY 272 1;EV_REL 0 100;EV_REL 1 40;EV_KEY 272 0;EV_REL 0 -77;" ]
qs_guest_tool typed /tmp/mouse-events.txt >/tmp/mouse-typed.txt
check buttons-released grep -qx "held: none" /tmp/mouse-typed.txt

[ -n "$KEYBOARD" ] && qs_guest_tool bench $KEYBOARD ${QS_BENCH_ROUNDS:-2000} | sed 's/^/QS-INFO /'

# --- the mouse-button filter on a uinput-made mouse
. /bin/guest_filter.sh
. /bin/guest_stall.sh

# --- the cost of a mapped button on the real path: its release on a uinput mouse to the key event of
# the virtual keyboard, every report awaiting its echo, beside a uinput keyboard in the same run
echo '<map><key scancode="64" flag="10" type="KeybroadDown" playtype="3" playcount="1"><v value="04"/></key></map>' \
  >/tmp/bench-map.xml
qs_mouse_filter /tmp/bench-map.xml >/tmp/bench-filter.txt 2>&1 &
BENCH_FILTER=$!
if waitfor 100 grep -q "filter started" /tmp/bench-filter.txt; then
  qs_guest_tool macro "Bench Mouse" $KEYBOARD ${QS_BENCH_ROUNDS:-2000} | sed 's/^/QS-INFO /'
fi
kill $BENCH_FILTER
wait $BENCH_FILTER
[ -x /bin/kernel_guest_extra.sh ] && . /bin/kernel_guest_extra.sh

kill $QVTOUCH
wait $QVTOUCH
gone() { ! hidraw_of_ours >/dev/null; }
check device-removed waitfor 30 gone
finish
