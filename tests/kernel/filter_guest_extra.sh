# The mouse-button filter on the real kernel, as an extra step of the kernel test's guest (run while
# qvtouch runs): qs_mouse_filter grabs a uinput-made mouse with side buttons, its clone passes on the
# movement and the middle click, and the mapped side button types Ctrl+C through the virtual device.
#
#   QS_KERNEL_GUEST_EXTRA_BINARIES=build/tools-bin/qs_mouse_filter \
#   QS_KERNEL_GUEST_EXTRA_SCRIPT=tests/kernel/filter_guest_extra.sh \
#   QS_KERNEL_VERBOSE=1 tests/kernel/run_kernel_test.sh build/bin build/tests-bin/qs_guest_tool

echo '<map><key scancode="64" flag="10" type="Keyboard" playtype="1" playcount="1"><v value="Ctrl+C"/></key></map>' > /tmp/map.xml
qs_mouse_filter /tmp/map.xml >/tmp/filter.txt 2>/tmp/filter.err &
FILTER=$!
waitfor 100 grep -q "filter started" /tmp/filter.txt && ok filter-started || { fail filter-started; cat /tmp/filter.txt /tmp/filter.err; }
qs_guest_tool mouse "Test Mouse" "w,w,w,w,w,w,w,side,m,middle,w" >/tmp/mouse.txt &
MOUSE=$!
nodes2() { [ $(qs_guest_tool find "Test Mouse" | wc -l) -ge 2 ]; }
waitfor 50 nodes2 && ok clone-made || fail "clone-made: $(qs_guest_tool find 'Test Mouse')"
i=0
WATCHED="$(qs_guest_tool find "Test Mouse") $KEYBOARD"
for n in $WATCHED; do
  e=$(basename $n)
  phys=$(cat /sys/class/input/$e/device/phys 2>/dev/null)
  case $phys in qs-interception/*) CLONE_EVENTS=/tmp/fev$i.txt ;; esac
  echo "QS-INFO node $n phys=$phys $(qs_guest_tool grabbed $n)"
  qs_guest_tool events $n 2500 >/tmp/fev$i.txt &
  i=$((i + 1))
done
wait $MOUSE
sleep 2.6
i=0
for n in $WATCHED; do
  echo "QS-INFO events of $n:"; sed 's/^/QS-INFO   /' /tmp/fev$i.txt
  i=$((i + 1))
done
sed 's/^/QS-INFO filter: /' /tmp/filter.txt
sed 's/^/QS-INFO filter-err: /' /tmp/filter.err | grep -v "PASS" | head -20
kill $FILTER; wait $FILTER; echo "QS-INFO filter exit $?"
check clone-passes-movement grep -qx "EV_REL 0 7" "$CLONE_EVENTS"
check clone-passes-middle grep -qx "EV_KEY 274 1" "$CLONE_EVENTS"
check clone-swallows-side sh -c "! grep -q 'EV_KEY 275' $CLONE_EVENTS"
check side-types-ctrl-c sh -c "cat /tmp/fev*.txt | grep -qx 'EV_KEY 46 1'"
