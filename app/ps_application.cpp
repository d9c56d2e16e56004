#include "app/ps_application.h"

#include <xcb/xcb.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "app/application.h"
#include "app/session_end.h"
#include "app/window.h"

// The losses of the focus by the program's windows, in the order Qt reads them (the ones it ignores left out).
class PsApplication::FocusLossCounter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, long*) override {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_focus_out_event_t*>(message);
    if ((event->response_type & 0x7F) == XCB_FOCUS_OUT && event->detail != XCB_NOTIFY_DETAIL_POINTER) ++count;
    return false;
  }
  quint64 count = 0;
};

PsApplication::PsApplication(int& argc, char** argv)
    : QApplication(argc, argv), focusLosses(std::make_unique<FocusLossCounter>()) {
  // Whatever Qt computes once the application exists, its folder stays out.
  removeLibraryPath(applicationDirPath());
  installNativeEventFilter(focusLosses.get());
}

void PsApplication::keepMenuThroughEarlierFocusLoss(QWidget* menu) {
  menuFromOutside = menu;
  lossesBeforeMenu = focusLosses->count;
}

bool PsApplication::notify(QObject* receiver, QEvent* event) {
  // Qt closes its menus on this event before any filter sees it.
  if (event->type() == QEvent::ApplicationDeactivate && menuFromOutside && menuFromOutside->isVisible() &&
      focusLosses->count == lossesBeforeMenu)
    return true;
  return QApplication::notify(receiver, event);
}

void PsApplication::keepPluginsOutOfOwnFolder() {
  // Qt adds the executable's folder to its plugin paths while the application object is made, and
  // takes out only paths it knew before: so the folder is made known (through QT_PLUGIN_PATH, put
  // back at once), then left out of the paths the program sets. The system's paths stay.
  const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
  if (own.isEmpty()) return;
  const bool had = qEnvironmentVariableIsSet("QT_PLUGIN_PATH");
  const QByteArray saved = qgetenv("QT_PLUGIN_PATH");
  qputenv("QT_PLUGIN_PATH", QFile::encodeName(own) + (saved.isEmpty() ? QByteArray() : ":" + saved));
  QStringList paths = libraryPaths();
  if (had)
    qputenv("QT_PLUGIN_PATH", saved);
  else
    qunsetenv("QT_PLUGIN_PATH");
  paths.removeAll(own);
  setLibraryPaths(paths);
}

PsApplication::~PsApplication() {
  if (eventFilter) removeNativeEventFilter(eventFilter.get());
  removeNativeEventFilter(focusLosses.get());
}

void PsApplication::installNativeFilter() {
  if (eventFilter) removeNativeEventFilter(eventFilter.get());
  eventFilter = std::make_unique<_PsEventFilter>();
  installNativeEventFilter(eventFilter.get());
  // Logging off or shutting down ends the program (modified page files are not written on this path).
  if (!sessionEnd) sessionEnd = std::make_unique<SessionEndWatcher>([] { appQuit(); });
}

// Qt handles the frameless window's own events; the filter looks only at the main window's own native
// window (never at others, not even before the main window has one): once mapped, its place is checked
// against the server's; its destruction from outside ends the program.
bool _PsEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*) {
  Window* main = appMainWindow();
  if (!main || !main->nativeWindow() || eventType != "xcb_generic_event_t" || !message) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
    const auto* mapped = static_cast<const xcb_map_notify_event_t*>(message);
    // Checked once Qt has passed on the notices read with this one (a place it read too early among them).
    if (mapped->window == xcb_window_t(main->nativeWindow()))
      QMetaObject::invokeMethod(main, [main = QPointer<Window>(main)] { if (main) main->takePlaceFromServer(); },
                                Qt::QueuedConnection);
  }
  if ((event->response_type & 0x7F) == XCB_DESTROY_NOTIFY) {
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (destroyed->window == xcb_window_t(main->nativeWindow())) appQuit();
  }
  return false;
}
