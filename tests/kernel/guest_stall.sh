# A virtual device that stops answering, a step of the guest's init (run while qvtouch runs, after the
# filter's own step): qvtouch stands still (stopped) while the mouse-button filter plays two clicks of
# the mapped side button. Movement and the unmapped middle button keep coming out of the filter's copy
# of the mouse, the device's silence costs one wait and one line, each run ends once; once qvtouch goes
# on, the reports written meanwhile reach the kernel's devices, nothing stays pressed and the button
# plays as before.

qs_mouse_filter /tmp/map.xml >/tmp/stall.txt 2>/tmp/stall.err &
STALL_FILTER=$!
waitfor 100 grep -q "filter started" /tmp/stall.txt || { fail "stall-filter-started"; cat /tmp/stall.txt /tmp/stall.err; }
qs_guest_tool mouse "Stall Mouse" "@/tmp/stall.go,side,@/tmp/stall.next,side,m,middle,@/tmp/stall.again,side" \
  /tmp/stall.end >/tmp/stall-mouse.txt &
STALL_MOUSE=$!
stall_nodes() { [ $(qs_guest_tool find "Stall Mouse" | wc -l) -ge 2 ]; }
waitfor 50 stall_nodes || fail "stall-clone: $(qs_guest_tool find 'Stall Mouse')"
for n in $(qs_guest_tool find "Stall Mouse"); do
  case $(cat /sys/class/input/$(basename $n)/device/phys 2>/dev/null) in qs-interception/*) STALL_CLONE=$n ;; esac
done
# The clone's reader ends on the middle button's release (the movement before it passes on at once,
# the button through the filter's thread); the virtual keyboard's on Ctrl's third release (the two
# clicks played while qvtouch stood still, then the one after).
qs_guest_tool until $STALL_CLONE 120 EV_KEY 274 0 >/tmp/stall-clone.txt &
CLONE_READER=$!
qs_guest_tool until $KEYBOARD 240 EV_KEY 29 0 3 >/tmp/stall-keys.txt &
KEYS_READER=$!
stall_readers() { grep -q ready /tmp/stall-clone.txt 2>/dev/null && grep -q ready /tmp/stall-keys.txt 2>/dev/null; }
waitfor 600 stall_readers || echo "QS-INFO a reader did not start"

runs_ended() { [ "$(grep -c 'WAIT PASS' /tmp/stall.err)" -ge "$1" ]; }
kill -STOP $QVTOUCH
touch /tmp/stall.go
# The first click's run ends when the device has not passed its first report on; the second click,
# the movement and the middle click come after that.
waitfor 900 runs_ended 1 || echo "QS-INFO the first run did not end"
touch /tmp/stall.next
wait $CLONE_READER
waitfor 900 runs_ended 2 || echo "QS-INFO the second run did not end"
stood_still() { grep -q '^State:.*T' /proc/$QVTOUCH/status; }
check stall-qvtouch-stood-still stood_still
check stall-movement-flows grep -qx "EV_REL 0 7" /tmp/stall-clone.txt
middle_passes() { grep -qx "EV_KEY 274 1" /tmp/stall-clone.txt && grep -qx "EV_KEY 274 0" /tmp/stall-clone.txt; }
check stall-middle-passes middle_passes
kill -CONT $QVTOUCH

released_twice() { [ "$(grep -cx 'EV_KEY 29 0' /tmp/stall-keys.txt)" -ge 2 ]; }
waitfor 900 released_twice || echo "QS-INFO the reports written while qvtouch stood still did not arrive"
touch /tmp/stall.again
wait $KEYS_READER
touch /tmp/stall.end
wait $STALL_MOUSE
kill $STALL_FILTER
wait $STALL_FILTER
sed 's/^/QS-INFO stall: /' /tmp/stall.txt
grep -E "commandExec|WAIT PASS|stopOutputNow" /tmp/stall.err | sed 's/^/QS-INFO stall-log: /'
K=$(sequence /tmp/stall-keys.txt)
echo "QS-INFO stall keys: $K"
one_time_out() { [ "$(grep -c '^failed: the virtual device did not pass the report on$' /tmp/stall.txt)" -eq 1 ]; }
check stall-one-wait-one-line one_time_out
each_run_once() { [ "$(grep -c 'the virtual device did not take a report, the run stops' /tmp/stall.err)" -eq 2 ]; }
check stall-each-run-ends-once each_run_once
qs_guest_tool typed /tmp/stall-keys.txt >/tmp/stall-typed.txt
check stall-keys-released grep -qx "held: none" /tmp/stall-typed.txt
plays_again() { case "$K" in *"EV_KEY 29 1;EV_KEY 46 1;EV_KEY 46 0;EV_KEY 29 0;") return 0 ;; esac; return 1; }
check stall-plays-again plays_again
