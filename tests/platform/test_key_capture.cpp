// The keyboard capture over a real X server (a private Xvfb): keys sent with XTest while capturing reach the hook
// procedure with their scan codes and no other window; once the capture ends, by whatever cause, keys
// reach the focused window again.

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <vector>

#include "platform/win/key_capture.h"
#include "tests/support/x_display.h"

namespace {

// One recorded hook call: message, scan code and flags, all three compared so whole sequences can
// be checked against an expected vector.
struct Posted {
  WPARAM message;
  DWORD scanCode;
  DWORD flags;
  bool operator==(const Posted& o) const { return message == o.message && scanCode == o.scanCode && flags == o.flags; }
};
// Global because the hook procedure is a plain function with no context; SetUp clears it before
// each test.
std::vector<Posted> posted;

// Records every call and returns 1; the tests then check that the same keys reached no other
// window.
LRESULT record(int, WPARAM wParam, LPARAM lParam) {
  const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
  posted.push_back({wParam, info->scanCode, info->flags});
  return 1;
}

// X keycodes are the evdev numbers plus 8, so 30 + 8 = 38 for A.
constexpr xcb_keycode_t kKeyA = 38;      // evdev 30
constexpr xcb_keycode_t kKeyUp = 111;    // evdev 103, extended
constexpr xcb_keycode_t kLeftAlt = 64;   // evdev 56

class KeyCaptureTest : public ::testing::Test {
 protected:
  // Runs once per suite; argc and argv are static because QApplication keeps referring to them.
  // DISPLAY must point at the private server before the application is created, or Qt would
  // connect to the shared one.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_key_capture";
    static char* argv[] = {name, nullptr};
    // A display of its own: the test grabs the keyboard, moves the focus and sends keys, which must not
    // reach the tests that share the common display.
    static XDisplay* display = new XDisplay(false);
    ASSERT_TRUE(display->ok());
    qputenv("DISPLAY", display->name().toLocal8Bit());
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    // A QCoreApplication made elsewhere would have no widgets, so the fixture needs a
    // QApplication.
    ASSERT_TRUE(qobject_cast<QApplication*>(QCoreApplication::instance()));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(pumpUntil([&] { return own.isVisible() && own.windowHandle() && own.windowHandle()->isExposed(); }));
    // Another program's window, holding the keyboard focus.
    x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    other = xcb_generate_id(x);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_EXPOSURE;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, other, screen->root, 300, 0, 100, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(x, other);
    xcb_flush(x);
    // Focus is set only after the Expose event, since an X server refuses focus on a window that
    // is not yet viewable.
    ASSERT_TRUE(waitOther(XCB_EXPOSE));
    xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, other, XCB_CURRENT_TIME);
    xcb_flush(x);
    posted.clear();
  }

  void TearDown() override {
    // Ends any capture a test left behind, so it cannot swallow the next test's keys.
    endKeyboardCapture();
    if (x) xcb_disconnect(x);
  }

  // Polls done, giving Qt up to 10 ms per pass, and gives up with false once ms (5000 by default)
  // have passed.
  static bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  void tap(xcb_keycode_t key) {
    xcb_test_fake_input(x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(x);
  }

  // Waits (bounded) for an event of the type on the other window; keys it saw are counted.
  bool waitOther(uint8_t type) {
    return pumpUntil([&] {
      while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
        // Clearing the top bit drops the flag X sets on events sent by another client, leaving the
        // plain event type.
        const uint8_t t = e->response_type & 0x7F;
        free(e);
        if (t == XCB_KEY_PRESS) ++otherKeys;
        if (t == type) return true;
      }
      return false;
    });
  }

  // A round trip through the server and our event loop: everything sent before it has been delivered.
  void settle() {
    // The focus reply forces a round trip, so the server has handled every earlier request,
    // including the faked keys; the processEvents passes and the drain then count what reached
    // either side.
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
      if ((e->response_type & 0x7F) == XCB_KEY_PRESS) ++otherKeys;
      free(e);
    }
  }

  QWidget own;
  xcb_connection_t* x = nullptr;
  xcb_window_t other = 0;
  int otherKeys = 0;
};

TEST_F(KeyCaptureTest, KeysGoToTheHookWithScanCodesAndNowhereElse) {
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, record, GetModuleHandleW(nullptr), 0);
  ASSERT_NE(hook, nullptr);
  tap(kKeyA);
  tap(kKeyUp);
  xcb_test_fake_input(x, XCB_KEY_PRESS, kLeftAlt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  tap(kKeyA);
  xcb_test_fake_input(x, XCB_KEY_RELEASE, kLeftAlt, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_flush(x);
  ASSERT_TRUE(pumpUntil([] { return posted.size() >= 8; }));
  settle();
  // A, Up and Alt+A in order: each release has LLKHF_UP, Up also has LLKHF_EXTENDED, and while Alt
  // is held every message, Alt's own press included, becomes the SYS variant.
  const std::vector<Posted> expected = {
      {WM_KEYDOWN, 0x1E, 0},           {WM_KEYUP, 0x1E, LLKHF_UP},
      {WM_KEYDOWN, 0x48, LLKHF_EXTENDED}, {WM_KEYUP, 0x48, LLKHF_EXTENDED | LLKHF_UP},
      {WM_SYSKEYDOWN, 0x38, 0},        {WM_SYSKEYDOWN, 0x1E, 0},
      {WM_SYSKEYUP, 0x1E, LLKHF_UP},   {WM_SYSKEYUP, 0x38, LLKHF_UP},
  };
  EXPECT_EQ(posted, expected);
  EXPECT_EQ(otherKeys, 0);
  EXPECT_TRUE(UnhookWindowsHookEx(hook));
  EXPECT_FALSE(UnhookWindowsHookEx(hook));  // removing twice is harmless
}

// One way of ending a capture; PrintTo lets gtest show its name in failure messages instead of raw
// bytes.
struct Ending {
  const char* name;
  std::function<void(HHOOK, QWidget&)> end;
};
void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class CaptureEnds : public KeyCaptureTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(CaptureEnds, KeysAreOrdinaryAgain) {
  HHOOK first = SetWindowsHookExW(WH_KEYBOARD_LL, record, GetModuleHandleW(nullptr), 0);
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, record, GetModuleHandleW(nullptr), 0);  // one capture, not two
  ASSERT_NE(first, nullptr);
  ASSERT_NE(hook, nullptr);
  // The second install replaced the first, so the first handle no longer unhooks.
  EXPECT_FALSE(UnhookWindowsHookEx(first));
  tap(kKeyA);
  // Two records prove the capture was active before it is ended.
  ASSERT_TRUE(pumpUntil([] { return posted.size() >= 2; }));
  GetParam().end(hook, own);
  EXPECT_FALSE(qs_win::testing::keyCaptureActive());
  settle();
  posted.clear();
  otherKeys = 0;
  tap(kKeyA);
  // Waiting for the release means press and release both arrived, so exactly one key press is
  // counted.
  EXPECT_TRUE(waitOther(XCB_KEY_RELEASE));
  settle();
  EXPECT_EQ(otherKeys, 1);
  EXPECT_TRUE(posted.empty());
}

// The name generator gives test names such as Causes/CaptureEnds.KeysAreOrdinaryAgain/Removed.
INSTANTIATE_TEST_SUITE_P(
    Causes, CaptureEnds,
    ::testing::Values(Ending{"Removed", [](HHOOK h, QWidget&) { EXPECT_TRUE(UnhookWindowsHookEx(h)); }},
                      Ending{"PageChanged", [](HHOOK, QWidget&) { endKeyboardCapture(); }},
                      Ending{"NoKeyForAWhile", [](HHOOK, QWidget&) { qs_win::testing::expireKeyCaptureIdle(); }},
                      Ending{"WindowHidden", [](HHOOK, QWidget& w) { w.hide(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyCaptureTest, NoCaptureWithoutAShownWindow) {
  own.hide();
  // Lets the hide take effect before the capture is requested.
  QCoreApplication::processEvents();
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, record, GetModuleHandleW(nullptr), 0), nullptr);
  EXPECT_EQ(SetWindowsHookExW(2, record, GetModuleHandleW(nullptr), 0), nullptr);
}

}  // namespace
