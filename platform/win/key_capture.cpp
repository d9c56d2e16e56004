/*
 * Stands in for a Windows low-level keyboard hook on X11. SetWindowsHookExW grabs the keyboard for
 * the program's shown window over a separate xcb connection. A socket notifier drains that
 * connection's key events, translates X key codes to set-1 scan codes, and calls the hook
 * procedure with KBDLLHOOKSTRUCT data and WM_KEY/WM_SYSKEY messages. One KeyCapture, parented to
 * the application, holds the connection, procedure, window and idle timer, and only one capture is
 * active at a time. A capture ends on a matching unhook, when the window is hidden, after the idle
 * limit with no keys, at application quit, or through endKeyboardCapture.
 */
#include "platform/win/key_capture.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include "platform/cef/cef_logging.h"
#include "platform/win/window.h"

namespace {

// If no key arrives within 60000 ms of the start or of the last key, the capture ends.
constexpr int kDefaultIdleLimitMs = 60000;

// Set-1 scan codes of the evdev keys whose codes differ (the extended ones); below 89 they agree.
struct Extended {
  uint16_t evdev;
  uint8_t scan;
};
// Each entry maps an evdev code to a set-1 scan code sent with the extended flag; for example,
// evdev 96 gives scan 0x1C, extended.
const Extended kExtended[] = {
    {96, 0x1C},  {97, 0x1D},  {98, 0x35},  {99, 0x37},  {100, 0x38}, {102, 0x47}, {103, 0x48},
    {104, 0x49}, {105, 0x4B}, {106, 0x4D}, {107, 0x4F}, {108, 0x50}, {109, 0x51}, {110, 0x52},
    {111, 0x53}, {125, 0x5B}, {126, 0x5C}, {127, 0x5D},
};

// The scan code of an X key code (evdev + 8); 0 for keys without one.
bool scanCodeOf(xcb_keycode_t keycode, DWORD* scan, bool* extended) {
  // X key codes are evdev codes plus 8. For example, key code 38 gives evdev 30, which is sent as
  // scan 30, not extended.
  const int evdev = int(keycode) - 8;
  *extended = false;
  if (evdev > 0 && evdev < 89) {
    *scan = DWORD(evdev);
    return true;
  }
  if (evdev == 119) {  // Pause
    *scan = 0x45;
    return true;
  }
  for (const Extended& e : kExtended)
    if (e.evdev == evdev) {
      *scan = e.scan;
      *extended = true;
      return true;
    }
  // Codes not listed return false and leave *scan unchanged, so deliver drops the key.
  return false;
}

class KeyCapture : public QObject {
 public:
  static KeyCapture& instance() {
    static KeyCapture* capture = new KeyCapture(QCoreApplication::instance());
    return *capture;
  }

  HHOOK start(HOOKPROC procedure) {
    // Any capture already running is ended first, so a new start replaces it rather than stacking
    // a second grab.
    end();
    QWidget* window = shownWindow();
    if (!window || !connect()) return nullptr;
    const xcb_window_t id = xcb_window_t(window->winId());
    // owner_events 0 reports every key to the grab window. The two async modes let keyboard and
    // pointer processing continue during the grab.
    xcb_grab_keyboard_cookie_t cookie =
        xcb_grab_keyboard(connection_, 0, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // This call blocks until the server answers; the reply is null on error.
    xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(connection_, cookie, nullptr);
    const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    free(reply);
    if (!grabbed) {
      LOG(INFO) << "Application Error: the keyboard cannot be captured";
      return nullptr;
    }
    // The state is set only after the grab has succeeded, so a failed start leaves the capture
    // inactive.
    procedure_ = procedure;
    window_ = window;
    window_->installEventFilter(this);
    altDown_ = false;
    idle_.start(idleLimitMs_);
    // The handle is the new serial number (1 for the first capture), which is never null. A stale
    // handle therefore cannot end a later capture.
    return reinterpret_cast<HHOOK>(++serial_);
  }

  BOOL stop(HHOOK hook) {
    // A handle from an earlier capture returns FALSE and leaves the current capture running.
    if (!procedure_ || reinterpret_cast<uintptr_t>(hook) != serial_) return FALSE;
    end();
    return TRUE;
  }

  void end() {
    // end is a no-op when the capture is not active. The connection stays open so the next start
    // can reuse it.
    if (!procedure_) return;
    procedure_ = nullptr;
    idle_.stop();
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
    if (connection_) {
      // xcb buffers requests, so the ungrab is flushed at once rather than waiting for the next
      // request.
      xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
      xcb_flush(connection_);
    }
  }

  bool active() const { return procedure_ != nullptr; }
  void expireIdle() {
    // This ends the capture only while the idle timer is still running, acting as if it had timed
    // out.
    if (idle_.isActive()) end();
  }
  int idleLimitMs_ = kDefaultIdleLimitMs;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Returning false lets the Hide event still reach the window after the capture ends.
    if (watched == window_ && event->type() == QEvent::Hide) end();
    return false;
  }

 private:
  explicit KeyCapture(QObject* parent) : QObject(parent) {
    idle_.setSingleShot(true);
    // Ending on aboutToQuit releases the grab before the application goes away.
    QObject::connect(&idle_, &QTimer::timeout, this, [this] { end(); });
    if (QCoreApplication::instance())
      QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { end(); });
  }

  static QWidget* shownWindow() {
    // The active window is preferred; otherwise the first visible, non-minimised top-level window
    // that is not a popup or tooltip is used.
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && !w->isMinimized() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) return w;
    return nullptr;
  }

  bool connect() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    // The notifier is dropped before the disconnect because it watches the old connection's file
    // descriptor.
    if (connection_) {
      notifier_.reset();
      xcb_disconnect(connection_);
    }
    connection_ = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection_)) {
      xcb_disconnect(connection_);
      connection_ = nullptr;
      return false;
    }
    notifier_.reset(new QSocketNotifier(xcb_get_file_descriptor(connection_), QSocketNotifier::Read));
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    return true;
  }

  void readEvents() {
    // The loop drains every queued event, because the notifier fires on readability, not once per
    // event; each event is freed after use.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
      // The mask clears the top bit that marks events sent with SendEvent, so such key events are
      // handled like real ones.
      const uint8_t type = event->response_type & 0x7F;
      if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        deliver(key->detail, type == XCB_KEY_PRESS, key->time);
      }
      free(event);
    }
  }

  void deliver(xcb_keycode_t keycode, bool press, xcb_timestamp_t time) {
    if (!procedure_) return;
    // The idle timer restarts on every key event, including keys that are then dropped for lacking
    // a scan code.
    idle_.start(idleLimitMs_);
    KBDLLHOOKSTRUCT info{};
    bool extended = false;
    if (!scanCodeOf(keycode, &info.scanCode, &extended)) return;
    const bool alt = info.scanCode == 0x38;
    if (alt) altDown_ = press;
    info.flags = (extended ? LLKHF_EXTENDED : 0) | (press ? 0 : LLKHF_UP);
    info.time = time;
    // For example: Alt down gives WM_SYSKEYDOWN, a key pressed while Alt is held gives
    // WM_SYSKEYDOWN, Alt up gives WM_SYSKEYUP because it is the Alt release itself, and the other
    // key's later release gives WM_KEYUP.
    const bool sys = altDown_ || (alt && !press);
    const WPARAM message = press ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // info lives on the stack, so the procedure must not keep the pointer. The return value is
    // ignored, so the procedure cannot stop the key from reaching the window.
    procedure_(HC_ACTION, message, reinterpret_cast<LPARAM>(&info));
  }

  xcb_connection_t* connection_ = nullptr;
  std::unique_ptr<QSocketNotifier> notifier_;
  HOOKPROC procedure_ = nullptr;
  QPointer<QWidget> window_;
  QTimer idle_;
  uintptr_t serial_ = 0;
  bool altDown_ = false;
};

}  // namespace

// A non-null module handle is enough here: SetWindowsHookExW ignores its HINSTANCE argument.
HMODULE GetModuleHandleW(const wchar_t*) { return reinterpret_cast<HMODULE>(1); }

HHOOK SetWindowsHookExW(int idHook, HOOKPROC procedure, HINSTANCE, DWORD threadId) {
  // Only a global (threadId 0) low-level keyboard hook with a procedure is accepted, and only in a
  // widgets QApplication.
  if (idHook != WH_KEYBOARD_LL || !procedure || threadId != 0 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
    return nullptr;
  return KeyCapture::instance().start(procedure);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  // Checking for the application first keeps this call from creating the KeyCapture when there is
  // no application object.
  if (!QCoreApplication::instance()) return FALSE;
  return KeyCapture::instance().stop(hook);
}

void endKeyboardCapture() {
  if (QCoreApplication::instance()) KeyCapture::instance().end();
}

// The event is queued and TRUE is returned without waiting for it to be handled; an unknown window
// returns FALSE.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  QWidget* widget = widgetFromHwnd(window);
  if (!widget) return FALSE;
  QCoreApplication::postEvent(widget, new WindowMessageEvent(message, wParam, lParam));
  return TRUE;
}

namespace qs_win::testing {
// The new limit takes effect the next time the idle timer starts, at the next capture start or
// key.
void setKeyCaptureIdleLimit(int ms) { KeyCapture::instance().idleLimitMs_ = ms; }
void expireKeyCaptureIdle() { KeyCapture::instance().expireIdle(); }
bool keyCaptureActive() { return QCoreApplication::instance() && KeyCapture::instance().active(); }
}  // namespace qs_win::testing
