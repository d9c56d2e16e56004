/*
 * Acts as a minimal system tray on an X display through xcb, so a test can watch a program dock
 * its icon and click it. The constructor creates an override-redirect tray window, claims the
 * _NET_SYSTEM_TRAY_S0 selection and announces it with MANAGER. It sets manager_ only if it really
 * owns the selection, and icon() then drains queued events to dock the window a dock request
 * names. click() injects pointer events with XTEST, pointerHeld() probes for a grab, and
 * shownMenu() looks for a shown popup menu of a given pid.
 */
#include "tests/support/x_tray.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kIconSize = 24;
// The value in data32[1] of a _NET_SYSTEM_TRAY_OPCODE message that asks to dock; data32[2] carries
// the icon window.
constexpr uint32_t kRequestDock = 0;

// Waits until the server has carried out what was sent before.
void sync(xcb_connection_t* c) { free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace

XTray::XTray(const QString& display, int screenWidth) {
  c_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(c_)) return;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  // One icon square near the top right: with a screen width of 1280 this is x 1232, y 12, 24 by
  // 24, and clickIcon aims at its center.
  place_ = QRect(screenWidth - 2 * kIconSize, kIconSize / 2, kIconSize, kIconSize);

  // The tray's own window, where the icons are shown; no window manager moves it.
  const xcb_window_t window = xcb_generate_id(c_);
  // The values follow the order of the mask bits: background pixel, override-redirect on, then
  // substructure notify.
  const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(place_.x()), int16_t(place_.y()),
                    kIconSize, kIconSize, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c_, window);
  // Never mapped: a grab asked for on it is refused as not viewable, or as already grabbed while another
  // client holds the pointer; it never takes the pointer itself.
  probe_ = xcb_generate_id(c_);
  xcb_create_window(c_, 0, probe_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    0, nullptr);

  const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S0");
  xcb_set_selection_owner(c_, window, selection, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection), nullptr);
  // Where another tray keeps the selection, manager_ stays unset and icon() returns 0.
  const bool owned = owner && owner->owner == window;
  free(owner);
  if (!owned) return;

  // Clients that watch for a tray learn of it from the manager message on the root window.
  xcb_client_message_event_t event = {};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = screen->root;
  event.type = atom("MANAGER");
  event.data.data32[0] = XCB_CURRENT_TIME;
  event.data.data32[1] = selection;
  event.data.data32[2] = window;
  xcb_send_event(c_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
  // A round trip, so the announcement has reached the server before the test starts the program.
  sync(c_);
  manager_ = window;
}

XTray::~XTray() {
  if (c_) xcb_disconnect(c_);
}

unsigned int XTray::atom(const char* name) const {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return value;
}

unsigned long XTray::icon() {
  if (!manager_) return 0;
  const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    // Masking bit 7 drops the flag the server sets on events sent by another client, which is how
    // a dock request arrives.
    if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
      if (m->type == opcode && m->data.data32[1] == kRequestDock && m->data.data32[2]) {
        icon_ = m->data.data32[2];
        const uint32_t size[] = {kIconSize, kIconSize};
        // The icon is moved to the tray window's origin, sized to the tray and shown; sync makes
        // this take effect before icon() returns.
        xcb_reparent_window(c_, icon_, manager_, 0, 0);
        xcb_configure_window(c_, icon_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(c_, icon_);
        sync(c_);
      }
    }
    free(e);
  }
  return icon_;
}

void XTray::click(const QPoint& point, int button) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  // Moves the pointer to the point on the root window, then presses and releases the button there;
  // sync waits until the server has carried out all three.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, int16_t(point.x()),
                      int16_t(point.y()), 0);
  xcb_test_fake_input(c_, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync(c_);
}

bool XTray::pointerHeld() const {
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
      c_,
      xcb_grab_pointer(c_, 0, probe_, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE,
                       XCB_CURRENT_TIME),
      nullptr);
  // Any other status, such as not viewable, means no other client holds the pointer; a missing
  // reply also counts as not held.
  const bool held = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
  // Should the server grant it after all, give it back at once.
  if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c_, XCB_CURRENT_TIME);
  free(reply);
  return held;
}

void XTray::clickAt(const QPoint& point) { click(point, 1); }

void XTray::clickIcon(int button) { click(place_.center(), button); }

QRect XTray::shownMenu(qint64 pid) const {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  const xcb_atom_t pidAtom = atom("_NET_WM_PID"), typeAtom = atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t popupMenu = atom("_NET_WM_WINDOW_TYPE_POPUP_MENU");
  QRect found;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen->root), nullptr);
  if (!tree) return found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  // Only direct children of the root are checked, and the loop stops at the first shown popup menu
  // whose _NET_WM_PID equals pid; an empty rectangle means there is none.
  for (int i = 0; i < xcb_query_tree_children_length(tree) && found.isEmpty(); ++i) {
    xcb_get_property_reply_t* p =
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    // The value length is in bytes, so 4 means a single 32-bit cardinal.
    const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                      *static_cast<const uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid);
    free(p);
    if (!ours) continue;
    p = xcb_get_property_reply(c_, xcb_get_property(c_, 0, children[i], typeAtom, XCB_ATOM_ATOM, 0, 16), nullptr);
    bool menu = false;
    if (p) {
      const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(p));
      // Up to 16 atoms are read; the byte length divided by 4 gives their count.
      for (int t = 0; t < xcb_get_property_value_length(p) / 4; ++t) menu = menu || types[t] == popupMenu;
    }
    free(p);
    if (!menu) continue;
    xcb_get_window_attributes_reply_t* a =
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, children[i]), nullptr);
    const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    if (!shown) continue;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, children[i]), nullptr);
    if (g) found = QRect(g->x, g->y, g->width, g->height);
    free(g);
  }
  free(tree);
  return found;
}
