/*
 * Connects to the display named by the environment, walks the root window's direct children and
 * keeps those whose _NET_WM_PID equals the process's. Among them it picks windows by exact
 * _NET_WM_NAME, or, with no title, by being viewable. Each pick is counted and then, depending on
 * the action, destroyed or sent a WM_DELETE_WINDOW client message. The atoms are interned once per
 * call, before the walk. The connection ends only after a round trip, so the destroy and close
 * requests have been carried out before the client goes.
 */
#include "tests/support/x_windows.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Interns with only_if_exists 0, so a missing atom is created. A request that fails yields
// XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
  const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(reply);
  return value;
}

// Ends a connection once the server has carried out all its requests. A busy server (many programs on
// one display) may drop what a client wrote just before hanging up; the reply to a last request comes
// only after the earlier ones were done.
void disconnectWhenDone(xcb_connection_t* c) {
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

}  // namespace

int actOnWindows(qint64 pid, const QString& title, WindowAction action) {
  int screenIndex = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenIndex);
  // A display that can't be reached counts as no windows: 0 is returned before anything is walked.
  if (xcb_connection_has_error(c)) return 0;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps the roots iterator to the screen xcb_connect picked. For example, screenIndex 1 skips
  // the first root.
  for (int i = 0; i < screenIndex; ++i) xcb_screen_next(&it);
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), deleteWindow = atom(c, "WM_DELETE_WINDOW");
  const xcb_atom_t name = atom(c, "_NET_WM_NAME"), utf8 = atom(c, "UTF8_STRING");
  const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
  int found = 0;
  // Only direct children of the root are looked at. Deeper windows are never matched.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, it.data->root), nullptr);
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* p =
          xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
      // The PID must be exactly one 32-bit value. pid is cut to 32 bits for the comparison.
      const bool ours = p && xcb_get_property_value_length(p) == 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(p)) == uint32_t(pid);
      free(p);
      if (!ours) continue;
      if (title.isEmpty()) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (!shown) continue;
      } else {
        // The length is counted in 32-bit units, so at most 4096 bytes of the name are read. A
        // longer name is compared cut.
        p = xcb_get_property_reply(c, xcb_get_property(c, 0, children[i], name, utf8, 0, 1024), nullptr);
        const QString text = p ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p)),
                                                   xcb_get_property_value_length(p))
                               : QString();
        free(p);
        if (text != title) continue;
      }
      ++found;
      // Every match is counted first. Count stops at the next line, Destroy also stops there, and
      // only Close goes on to the message.
      if (action == WindowAction::Destroy) xcb_destroy_window(c, children[i]);
      if (action != WindowAction::Close) continue;
      // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, as a window manager sends. With
      // an empty event mask it goes to the client that made the window.
      xcb_client_message_event_t event = {};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = children[i];
      event.type = protocols;
      event.data.data32[0] = deleteWindow;
      event.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(c, 0, children[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
    free(tree);
  }
  disconnectWhenDone(c);
  return found;
}

