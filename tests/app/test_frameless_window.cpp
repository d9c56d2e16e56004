// The frameless main window on a display of its own (a private Xvfb, so the window and compositing
// managers started here disturb no other test): its hit test, its handle, its states with the shadow
// windows' rectangles and visibility, and a drag on a shadow.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QWindow>
#include <QScreen>
#include <csignal>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "app/frameless_geometry.h"
#include "app/ps_main_window.h"
#include "app/shadow_painter.h"
#include "app/window_shadows.h"
#include "resources/resources_init.h"
#include "tests/support/bound_process.h"

namespace {

// Bounded waits for the X server's answers; a wait that runs out fails the check that follows.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    usleep(5000);
  }
  return true;
}

// A helper program on the private display, ended by the test that started it.
class Helper {
 public:
  explicit Helper(const QString& program, const QStringList& args = {}) {
    process.setProgram(program);
    process.setArguments(args);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    process.waitForStarted(5000);
  }
  ~Helper() {
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(5000);
  }
  BoundProcess process;
};

// A window manager announces itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerRunning() {
  int screenIndex = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenIndex);
  bool running = false;
  if (!xcb_connection_has_error(c)) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenIndex; ++i) xcb_screen_next(&it);
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
      xcb_get_property_reply_t* prop = xcb_get_property_reply(
          c, xcb_get_property(c, 0, it.data->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      running = prop && xcb_get_property_value_length(prop) > 0;
      free(prop);
    }
    free(atom);
  }
  xcb_disconnect(c);
  return running;
}

QRect expectedStrip(int index, const QRect& main, int S) {
  const QRect frame = main.adjusted(-S, -S, S, S);
  switch (index) {
    case ShadowPainter::TopStrip: return QRect(frame.x() + S, frame.y(), frame.width() - 2 * S, S);
    case ShadowPainter::BottomStrip: return QRect(frame.x() + S, frame.bottom() + 1 - S, frame.width() - 2 * S, S);
    case ShadowPainter::RightStrip: return QRect(frame.right() + 1 - S, frame.y(), S, frame.height());
    default: return QRect(frame.x(), frame.y(), S, frame.height());
  }
}

struct Window {
  Window() {
    w.resize(640, 480);
    w.winId();
    handle = w.winId();
    w.setupFrameless();
    w.applyMinimumSize();
    w.showInitial();
  }
  bool shadowsFollow() {
    WindowShadows* s = w.shadows();
    if (!s->exists() || s->isHidden()) return false;
    for (int i = 0; i < 4; ++i) {
      if (!s->window(i)->isVisible()) return false;
      if (s->window(i)->geometry() != expectedStrip(i, w.frameGeometry(), s->size())) return false;
    }
    return true;
  }
  bool shadowsHidden() {
    WindowShadows* s = w.shadows();
    if (!s->isHidden()) return false;
    for (int i = 0; i < 4; ++i)
      if (s->window(i) && s->window(i)->isVisible()) return false;
    return true;
  }
  PsMainWindow w;
  WId handle = 0;
};

TEST(FramelessWindow, KeepsItsHandleAndIsClientAreaThroughout) {
  Window window;
  ASSERT_TRUE(waitFor([&] { return window.w.isVisible(); }));
  // Frameless from the start: setting up does not make a new native window.
  EXPECT_EQ(window.w.nativeWindow(), window.handle);
  EXPECT_TRUE(window.w.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(window.w.minimumSize(), QSize(500, 400));
  // First position: centred by the minimum size on the primary screen.
  const QSize screen = QGuiApplication::primaryScreen()->size();
  EXPECT_EQ(window.w.pos(), QPoint((screen.width() - 500) / 2, (screen.height() - 400) / 2));
  struct Case {
    QPoint point;
    int area;
  };
  const Case cases[] = {{{0, 0}, frameless::Client},     {{639, 479}, frameless::Client},
                        {{320, -1}, frameless::Top},      {{640, 240}, frameless::Right},
                        {{-1, 480}, frameless::BottomLeft}};
  for (const Case& c : cases) EXPECT_EQ(window.w.hitTest(c.point), c.area) << c.point.x() << "," << c.point.y();
}

TEST(FramelessWindow, WithoutACompositingManagerTheShadowsStayHidden) {
  ASSERT_FALSE(WindowShadows::compositingManagerRunning());
  Window window;
  ASSERT_TRUE(waitFor([&] { return window.w.isVisible(); }));
  EXPECT_TRUE(window.w.shadows()->exists());
  EXPECT_TRUE(window.shadowsHidden());
  window.w.move(100, 100);
  window.w.resize(700, 500);
  EXPECT_TRUE(window.shadowsHidden());
}

// The states and the shadows, with a compositing manager, with and without a window manager.
class WithCompositing : public ::testing::TestWithParam<bool> {};

TEST_P(WithCompositing, ShadowsFollowTheWindowThroughItsStates) {
  const bool windowManager = GetParam();
  std::unique_ptr<Helper> wm;
  if (windowManager) {
    wm = std::make_unique<Helper>("openbox");
    ASSERT_TRUE(waitFor([] { return windowManagerRunning(); }));
  }
  Helper compositor("xcompmgr");
  ASSERT_TRUE(waitFor([] { return WindowShadows::compositingManagerRunning(); }));

  Window window;
  ASSERT_TRUE(waitFor([&] { return window.shadowsFollow(); })) << "shown";

  window.w.move(200, 150);
  ASSERT_TRUE(waitFor([&] { return window.w.pos() == QPoint(200, 150) && window.shadowsFollow(); })) << "moved";
  window.w.resize(720, 520);
  ASSERT_TRUE(waitFor([&] { return window.w.size() == QSize(720, 520) && window.shadowsFollow(); })) << "resized";

  window.w.showMinimized();
  EXPECT_TRUE(waitFor([&] { return window.shadowsHidden(); })) << "minimised";
  window.w.showNormal();
  EXPECT_TRUE(waitFor([&] { return window.shadowsFollow(); })) << "restored from minimised";
  window.w.showMaximized();
  EXPECT_TRUE(waitFor([&] { return window.shadowsHidden(); })) << "maximised";
  window.w.showNormal();
  EXPECT_TRUE(waitFor([&] { return !(window.w.windowState() & Qt::WindowMaximized) && window.shadowsFollow(); }))
      << "restored from maximised";
  window.w.hide();
  EXPECT_TRUE(waitFor([&] { return window.shadowsHidden(); })) << "hidden";
  window.w.show();
  EXPECT_TRUE(waitFor([&] { return window.shadowsFollow(); })) << "shown again";
  // Without a window manager no one takes a system resize: the window resizes by hand (below).
  if (!windowManager) EXPECT_FALSE(window.w.windowHandle()->startSystemResize(Qt::RightEdge));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WithCompositing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "openbox" : "none"; });

// No window manager answers the system resize: the window resizes by hand on the edge of the shadow.
TEST(FramelessWindow, ADragOnAShadowResizesTheWindowByHand) {
  Helper compositor("xcompmgr");
  ASSERT_TRUE(waitFor([] { return WindowShadows::compositingManagerRunning(); }));
  Window window;
  ASSERT_TRUE(waitFor([&] { return window.shadowsFollow(); }));
  window.w.setGeometry(300, 200, 640, 480);
  ASSERT_TRUE(waitFor([&] { return window.w.geometry() == QRect(300, 200, 640, 480) && window.shadowsFollow(); }));

  struct Case {
    int strip;
    QPoint local;  // where the drag starts on the shadow
    QPoint delta;
    QRect result;
  };
  const int S = window.w.shadows()->size();
  const Case cases[] = {
      // The right shadow's middle: the right edge.
      {ShadowPainter::RightStrip, {S / 2, 240}, {60, 40}, {300, 200, 700, 480}},
      // Its top end: the top-right corner.
      {ShadowPainter::RightStrip, {S / 2, 2}, {-40, -30}, {300, 170, 660, 510}},
      // The bottom shadow: the bottom edge only.
      {ShadowPainter::BottomStrip, {100, S / 2}, {25, 35}, {300, 170, 660, 545}},
      // The left shadow's bottom end: the bottom-left corner, kept at the minimum size.
      {ShadowPainter::LeftStrip, {S / 2, 545 + 2 * S - 2}, {400, -400}, {460, 170, 500, 400}},
  };
  for (const Case& c : cases) {
    ShadowWindow* shadow = window.w.shadows()->window(c.strip);
    const QPoint global = shadow->mapToGlobal(c.local);
    QMouseEvent press(QEvent::MouseButtonPress, c.local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shadow, &press);
    QMouseEvent move(QEvent::MouseMove, c.local + c.delta, global + c.delta, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(shadow, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, c.local + c.delta, global + c.delta, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(shadow, &release);
    EXPECT_TRUE(waitFor([&] { return window.w.geometry() == c.result && window.shadowsFollow(); }))
        << "strip " << c.strip << ": " << window.w.geometry().x() << "," << window.w.geometry().y() << " "
        << window.w.width() << "x" << window.w.height();
  }
}

// Starts a private X server and returns its display number (-1 when none could be started).
int startPrivateDisplay(pid_t* server) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    bindToParent();
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset",
           nullptr);
    _exit(127);
  }
  close(fds[1]);
  *server = pid;
  char text[16] = {};
  ssize_t n = 0, got;
  while (n < ssize_t(sizeof text) - 1 && (got = read(fds[0], text + n, sizeof text - 1 - n)) > 0) {
    n += got;
    if (memchr(text, '\n', n)) break;
  }
  close(fds[0]);
  return n > 0 ? atoi(text) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pid_t server = 0;
  const int display = startPrivateDisplay(&server);
  if (display < 0) {
    std::fprintf(stderr, "no private X server\n");
    return 1;
  }
  qputenv("DISPLAY", ":" + QByteArray::number(display));
  qputenv("QT_QPA_PLATFORM", "xcb");
  int result = 1;
  {
    QApplication app(argc, argv);
    initResources();
    result = RUN_ALL_TESTS();
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  return result;
}
