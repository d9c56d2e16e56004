#include "app/ps_application.h"

#include <xcb/xcb.h>

#include "app/application.h"
#include "app/session_end.h"
#include "app/window.h"

PsApplication::PsApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Pages and packages write into the program's folder: Qt loads its plugins from the system's folders
  // (and QT_PLUGIN_PATH) only, never from there.
  removeLibraryPath(applicationDirPath());
}

PsApplication::~PsApplication() {
  if (eventFilter) removeNativeEventFilter(eventFilter.get());
}

void PsApplication::installNativeFilter() {
  if (eventFilter) removeNativeEventFilter(eventFilter.get());
  eventFilter = std::make_unique<_PsEventFilter>();
  installNativeEventFilter(eventFilter.get());
  // Logging off or shutting down ends the program (modified page files are not written on this path).
  if (!sessionEnd) sessionEnd = std::make_unique<SessionEndWatcher>([] { appQuit(); });
}

// Qt handles the frameless window's own events; the filter looks only at the main window's own native
// window (never at others, not even before the main window has one): its destruction from outside ends
// the program.
bool _PsEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
  Window* main = appMainWindow();
  if (!main || !main->nativeWindow() || eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (destroyed->window == xcb_window_t(main->nativeWindow())) appQuit();
  }
  return false;
}
