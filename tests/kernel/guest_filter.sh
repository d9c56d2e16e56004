# The mouse-button filter on the real kernel, a step of the guest's init (run while qvtouch runs):
# qs_mouse_filter grabs a uinput-made mouse with side buttons, its clone passes on the movement and the
# middle click, the mapped side button types Ctrl+C through the virtual device, and no reader of any
# mouse sees the side button.

# The task plays on the button's release: a task that plays on the press stops at the release, which
# on a busy machine can come before the player has sent anything.
echo '<map><key scancode="64" flag="10" type="Keyboard" playtype="3" playcount="1"><v value="Ctrl+C"/></key></map>' > /tmp/map.xml
qs_mouse_filter /tmp/map.xml >/tmp/filter.txt 2>/tmp/filter.err &
FILTER=$!
waitfor 100 grep -q "filter started" /tmp/filter.txt && ok filter-started || { fail filter-started; cat /tmp/filter.txt /tmp/filter.err; }
# The mouse plays once every reader below has opened its node (the go file).
qs_guest_tool mouse "Test Mouse" "@/tmp/mouse.go,side,m,middle,w" /tmp/mouse.end >/tmp/mouse.txt &
MOUSE=$!
nodes2() { [ $(qs_guest_tool find "Test Mouse" | wc -l) -ge 2 ]; }
waitfor 50 nodes2 && ok clone-made || fail "clone-made: $(qs_guest_tool find 'Test Mouse')"
i=0
WATCHED="$(qs_guest_tool find "Test Mouse") $KEYBOARD"
for n in $WATCHED; do
  e=$(basename $n)
  phys=$(cat /sys/class/input/$e/device/phys 2>/dev/null)
  case $phys in qs-interception/*) CLONE_EVENTS=/tmp/fev$i.txt ;; esac
  case $phys in qs-interception/*) role=clone ;; *) role=device ;; esac
  [ "$n" = "$KEYBOARD" ] && role=virtual && VIRTUAL_EVENTS=/tmp/fev$i.txt
  echo "$role $(qs_guest_tool grabbed $n) $n" | tee -a /tmp/nodes.txt | sed 's/^/QS-INFO node /'

  # Each reader ends on the last event it should get: Ctrl's release on the virtual keyboard, the middle
  # button's release on the clone. The grabbed mouse's own node should get none: it is read until the
  # others have had everything (the kernel hands the events on in the order the mouse sent them).
  case $role in
    virtual) qs_guest_tool until $n 90 EV_KEY 29 0 >/tmp/fev$i.txt & READERS="$READERS $!" ;;
    clone) qs_guest_tool until $n 90 EV_KEY 274 0 >/tmp/fev$i.txt & READERS="$READERS $!" ;;
    *) qs_guest_tool events $n 600000 >/tmp/fev$i.txt & SILENT="$SILENT $!" ;;
  esac
  OUTPUTS="$OUTPUTS /tmp/fev$i.txt"
  i=$((i + 1))
done
# By name: a reader's file exists only once its process has started.
readers_ready() { for f in $OUTPUTS; do grep -q ready $f 2>/dev/null || return 1; done; }
waitfor 600 readers_ready || echo "QS-INFO a reader did not start"
touch /tmp/mouse.go
for r in $READERS; do wait $r; done
kill $SILENT 2>/dev/null
wait $SILENT 2>/dev/null
touch /tmp/mouse.end
wait $MOUSE
i=0
for n in $WATCHED; do
  echo "QS-INFO events of $n:"; sed 's/^/QS-INFO   /' /tmp/fev$i.txt
  i=$((i + 1))
done
sed 's/^/QS-INFO filter: /' /tmp/filter.txt
sed 's/^/QS-INFO filter-err: /' /tmp/filter.err | grep -v "PASS" | head -20
kill $FILTER; wait $FILTER; echo "QS-INFO filter exit $?"
check mouse-grabbed grep -q "^device grabbed " /tmp/nodes.txt
check clone-free grep -q "^clone free " /tmp/nodes.txt
check virtual-device-free grep -q "^virtual free " /tmp/nodes.txt
check clone-passes-movement grep -qx "EV_REL 0 7" "$CLONE_EVENTS"
check clone-passes-middle grep -qx "EV_KEY 274 1" "$CLONE_EVENTS"
check clone-swallows-side sh -c "! grep -q 'EV_KEY 275' $CLONE_EVENTS"
# Ctrl goes down before C and up after it, and nothing stays pressed.
check side-types-ctrl-c [ "$(sequence $VIRTUAL_EVENTS)" = "EV_KEY 29 1;EV_KEY 46 1;EV_KEY 46 0;EV_KEY 29 0;" ]
check side-seen-nowhere sh -c "! cat /tmp/fev*.txt | grep -q '^EV_KEY 275 '"
