// The window calls over Qt widgets: handles, root windows, rectangles, placement, show commands and
// deferred moves.

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/win/window.h"

namespace {

// Pumps events in 10 ms slices for 50 ms, so geometry and show-state changes reach the widgets
// before a test reads them.
void settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Each test gets a top-level widget at (100, 120), 400×300, shown and settled, holding a child at
// (10, 20), 50×60.
class WindowCalls : public ::testing::Test {
 protected:
  // One QApplication serves every test; argc and argv are static because QApplication keeps
  // references to them while it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char arg0[] = "test_window_calls";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    top.reset(new QWidget);
    top->setGeometry(100, 120, 400, 300);
    child = new QWidget(top.get());
    child->setGeometry(10, 20, 50, 60);
    // The child gets a native window of its own instead of sharing its parent's.
    child->setAttribute(Qt::WA_NativeWindow);
    top->show();
    settle();
  }
  std::unique_ptr<QWidget> top;
  QWidget* child = nullptr;
};

// A handle maps back to its widget, and GA_ROOT climbs from the child to the top-level, which is
// its own root; a made-up handle and null are rejected.
TEST_F(WindowCalls, HandlesFindTheirWidgetsAndTheRoot) {
  HWND h = hwndFromWidget(child);
  EXPECT_EQ(widgetFromHwnd(h), child);
  EXPECT_TRUE(IsWindow(h));
  EXPECT_EQ(GetAncestor(h, GA_ROOT), hwndFromWidget(top.get()));
  EXPECT_EQ(GetAncestor(hwndFromWidget(top.get()), GA_ROOT), hwndFromWidget(top.get()));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(quintptr(0xdead))));
  EXPECT_EQ(GetAncestor(nullptr, GA_ROOT), nullptr);
  RECT r{};
  EXPECT_FALSE(GetWindowRect(nullptr, &r));
}

// The child's rectangle has its screen origin from mapToGlobal and its 50×60 size.
TEST_F(WindowCalls, RectanglesAreInScreenPixels) {
  RECT r{};
  ASSERT_TRUE(GetWindowRect(hwndFromWidget(child), &r));
  const QPoint at = child->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(r.left, at.x());
  EXPECT_EQ(r.top, at.y());
  EXPECT_EQ(r.right - r.left, 50);
  EXPECT_EQ(r.bottom - r.top, 60);
}

// Top-level positions are screen coordinates, while a child's (0, 0) lies in its parent; deferred
// moves apply only when the batch ends.
TEST_F(WindowCalls, SetWindowPosMovesTopLevelsOnScreenAndChildrenInTheirParent) {
  HWND root = hwndFromWidget(top.get());
  ASSERT_TRUE(SetWindowPos(root, nullptr, 30, 40, 500, 350, SWP_NOZORDER));
  settle();
  RECT r{};
  GetWindowRect(root, &r);
  EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), QRect(30, 40, 500, 350));
  HDWP batch = BeginDeferWindowPos(1);
  batch = DeferWindowPos(batch, hwndFromWidget(child), nullptr, 0, 0, 123, 45, SWP_NOZORDER);
  ASSERT_TRUE(batch);
  EXPECT_EQ(child->size(), QSize(50, 60));  // nothing moves before the batch ends
  EXPECT_TRUE(EndDeferWindowPos(batch));
  EXPECT_EQ(child->geometry(), QRect(0, 0, 123, 45));
  // A bad window ends the batch.
  HDWP bad = BeginDeferWindowPos(1);
  // A null window makes DeferWindowPos return null, and ending a null batch fails.
  EXPECT_EQ(DeferWindowPos(bad, nullptr, nullptr, 0, 0, 1, 1, 0), nullptr);
  EXPECT_FALSE(EndDeferWindowPos(nullptr));
}

TEST_F(WindowCalls, PlacementReportsTheShowStateAndRestoresToTheNormalRectangle) {
  HWND root = hwndFromWidget(top.get());
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  ASSERT_TRUE(GetWindowPlacement(root, &p));
  EXPECT_EQ(p.showCmd, UINT(SW_SHOWNORMAL));
  ShowWindow(root, SW_SHOWMAXIMIZED);
  settle();
  ASSERT_TRUE(GetWindowPlacement(root, &p));
  EXPECT_EQ(p.showCmd, UINT(SW_SHOWMAXIMIZED));
  // A normal rectangle set while maximised does not show until SW_RESTORE, when the window takes
  // 50, 60, 320×200.
  p.rcNormalPosition = RECT{50, 60, 50 + 320, 60 + 200};
  ASSERT_TRUE(SetWindowPlacement(root, &p));
  EXPECT_TRUE(top->isMaximized());  // still maximised until restored
  ShowWindow(root, SW_RESTORE);
  settle();
  EXPECT_FALSE(top->isMaximized());
  RECT r{};
  GetWindowRect(root, &r);
  EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), QRect(50, 60, 320, 200));
  // ShowWindow returns whether the window was visible before the call.
  EXPECT_TRUE(ShowWindow(root, SW_SHOWMINNOACTIVE));  // it was visible
  settle();
  ASSERT_TRUE(GetWindowPlacement(root, &p));
  EXPECT_EQ(p.showCmd, UINT(SW_SHOWMINIMIZED));
  // Hiding needs no settle: isVisible is false straight away.
  ShowWindow(root, SW_HIDE);
  EXPECT_FALSE(top->isVisible());
}

}  // namespace
