// The main window's states as the desktop sees them: the real program on a display of the test's own,
// with and without a window manager, driven through its page and through a second start.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <csignal>
#include <functional>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_display.h"
#include "tests/support/x_tray.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kSettingsView = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/settings.html");
const QString kTitle = QStringLiteral("Dorvalk-Cn");
constexpr int kScreenWidth = 1280, kScreenHeight = 800;

class WindowStates : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_window_states");
  }
  void SetUp() override {
    display = std::make_unique<XDisplay>(GetParam(), kScreenWidth, kScreenHeight);
    ASSERT_TRUE(display->ok()) << "no display of the test's own";
    startAgain();
  }
  void startAgain() {
    first = runner.start({}, {"DISPLAY=" + display->name()});
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, kPageWaitFloorMs);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    window = 0;
    for (int i = 0; i < 600 && !window; ++i, QThread::msleep(50)) window = display->findWindow(kTitle);
    ASSERT_NE(window, 0ul);
    ASSERT_TRUE(waitFor([&] { return display->mapState(window) == "IsViewable"; }));
  }
  void TearDown() override {
    for (QProcess* p : {first.get(), second.get()})
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
  }
  // Sends a request the program does not answer.
  void send(const QString& request) {
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{request}).toJson(QJsonDocument::Compact));
    devtools->evaluate(page, QString("window.cefQuery({request: %1[0]}), true").arg(literal));
  }
  // Polls observable state; a bounded wait for the desktop to apply a change, not a timing.
  template <typename F>
  bool waitFor(F done) {
    for (int i = 0; i < 600; ++i, QThread::msleep(50))
      if (done()) return true;
    return done();
  }
  void startSecond() {
    second = runner.start({}, {"DISPLAY=" + display->name()});
    ASSERT_TRUE(ProgramRunner::waitExit(*second, 60000));
  }
  QString state() {
    return display->mapState(window) + "/" + display->wmState(window) + "/" +
           devtools->evaluate(page, "document.visibilityState").toString();
  }

  ProgramRunner runner;
  std::unique_ptr<XDisplay> display;
  std::unique_ptr<QProcess> first, second;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
  unsigned long window = 0;
};

// The title bar's maximise fills the work area of the screen (here the whole screen: no panels) and
// restore gives back the geometry from before.
TEST_P(WindowStates, MaximiseFillsTheWorkAreaAndRestoreGivesTheGeometryBack) {
  const QRect before = display->geometry(window);
  ASSERT_EQ(before.size(), QSize(500, 400));
  const QRect workArea(0, 0, kScreenWidth, kScreenHeight);

  for (int round = 0; round < 2; ++round) {
    send("maxsizeWindow");
    EXPECT_TRUE(waitFor([&] { return display->geometry(window) == workArea; }))
        << "maximised to " << display->geometry(window).width() << "x" << display->geometry(window).height();
    // The page fills the window, once the engine has passed the new size on to its renderer.
    const QString filled = QString("%1x%2").arg(kScreenWidth).arg(kScreenHeight);
    QString pageSize;
    EXPECT_TRUE(waitFor([&] {
      pageSize = devtools->evaluate(page, "[window.innerWidth, window.innerHeight].join('x')").toString();
      return pageSize == filled;
    })) << "the page is " << pageSize.toStdString();
    send("restoreWindow");
    EXPECT_TRUE(waitFor([&] { return display->geometry(window) == before; }))
        << "restored to " << display->geometry(window).x() << "," << display->geometry(window).y();
  }
}

// A page loaded into the maximised window (the same page again, or another) offers to restore it, and
// restoring gives back the geometry from before it was maximised.
TEST_P(WindowStates, APageLoadedIntoTheMaximisedWindowRestoresIt) {
  const QRect before = display->geometry(window);
  const QRect workArea(0, 0, kScreenWidth, kScreenHeight);
  const QString button = "document.getElementById('btn-max').title";
  const struct {
    const char* how;
    const char* script;
    QString address;
  } loads[] = {
      {"the same page again", "location.reload()", kStartPage},
      {"another page", "location.href = 'http://" QS_PAGE_HOST "/local/device/devices.html'",
       "http://" QS_PAGE_HOST "/local/device/devices.html"},
  };
  for (const auto& load : loads) {
    SCOPED_TRACE(load.how);
    devtools->evaluate(page, "document.getElementById('btn-max').click()");
    ASSERT_TRUE(waitFor([&] { return display->geometry(window) == workArea; }));
    // Started after this evaluation has answered; the old document is marked so it cannot answer for
    // the new one.
    devtools->evaluate(page, QString("window.__old = true, setTimeout(() => { %1; }, 0), true").arg(load.script));
    page = devtools->waitForPage(load.address, kPageWaitFloorMs);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(pageUntil(*devtools, page, "!window.__old && !!document.getElementById('btn-max')"));
    EXPECT_EQ(devtools->evaluate(page, button).toString().toStdString(), "Restore");
    devtools->evaluate(page, "document.getElementById('btn-max').click()");
    EXPECT_TRUE(waitFor([&] { return display->geometry(window) == before; }))
        << "restored to " << display->geometry(window).x() << "," << display->geometry(window).y() << " "
        << display->geometry(window).width() << "x" << display->geometry(window).height();
    EXPECT_EQ(devtools->evaluate(page, button).toString().toStdString(), "Maximise");
  }
}

// A second start shows the running instance's window normal and visible, however it was left.
TEST_P(WindowStates, SecondStartShowsTheWindowHoweverItWasLeft) {
  const bool withManager = GetParam();
  const QString shown = withManager ? "IsViewable/Normal/visible" : "IsViewable//visible";
  auto minimise = [&] {
    send(R"({"FuncName":"MinisizeWindow"})");
    return waitFor([&] { return state().endsWith("/hidden"); });
  };
  auto closeToTray = [&] {
    send(R"({"FuncName":"CloseX"})");
    return waitFor([&] { return state().startsWith("IsUnMapped"); });
  };
  // The user restores the window through the desktop (task bar or window list).
  auto restoreByDesktop = [&] {
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display->name());
    xdotool.setProcessEnvironment(env);
    xdotool.start("xdotool", {"windowactivate", QString::number(window)});
    xdotool.waitForFinished(5000);
    return waitFor([&] { return state() == "IsViewable/Normal/visible"; });
  };

  struct Case {
    const char* left;
    std::function<bool()> steps;
    bool needsManager;
  };
  const Case cases[] = {
      {"minimised", minimise, false},
      {"closed", closeToTray, false},
      {"minimised, then closed", [&] { return minimise() && closeToTray(); }, false},
      {"minimised, restored by the desktop, then closed",
       [&] { return minimise() && restoreByDesktop() && closeToTray(); }, true},
      {"minimised, restored by the desktop, minimised again",
       [&] { return minimise() && restoreByDesktop() && minimise(); }, true},
  };
  for (const Case& c : cases) {
    if (c.needsManager && !withManager) continue;
    ASSERT_TRUE(c.steps()) << c.left << ": " << state().toStdString();
    startSecond();
    EXPECT_EQ(second->exitCode(), 0) << c.left;
    EXPECT_TRUE(waitFor([&] { return state() == shown; })) << c.left << ": " << state().toStdString();
  }
}

// The window opens where the user left it: moved, then filling the screen; after a restart it fills the
// screen again, and restore puts it where it was moved to.
TEST_P(WindowStates, TheNextStartOpensTheWindowWhereTheUserLeftIt) {
  const QRect opened = display->geometry(window);
  send(QString("MoveWindow,%1,%2,%3,%4").arg(-opened.x() + 40).arg(-opened.y() + 30).arg(opened.width()).arg(opened.height()));
  const QRect moved(QPoint(40, 30), opened.size());
  ASSERT_TRUE(waitFor([&] { return display->geometry(window) == moved; }))
      << display->geometry(window).x() << "," << display->geometry(window).y();
  send("maxsizeWindow");
  const QRect workArea(0, 0, kScreenWidth, kScreenHeight);
  ASSERT_TRUE(waitFor([&] { return display->geometry(window) == workArea; }));

  ::kill(pid_t(first->processId()), SIGTERM);
  ASSERT_TRUE(ProgramRunner::waitExit(*first, 60000));
  startAgain();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitFor([&] { return display->geometry(window) == workArea; }))
      << "opened at " << display->geometry(window).width() << "x" << display->geometry(window).height();
  send("restoreWindow");
  EXPECT_TRUE(waitFor([&] { return display->geometry(window) == moved; }))
      << "restored to " << display->geometry(window).x() << "," << display->geometry(window).y();
}

// The user's choice of the settings view, "Open the window from the tray icon", holds after every close
// of the window as it does after a restart: off, neither a click on the tray icon nor its Open entry
// shows the window; on, they do.
TEST_P(WindowStates, TheTrayChoiceHoldsAfterEveryClose) {
  // The program looks for the tray as it starts, and keeps its choices in a folder of the test's own.
  XTray tray(display->name(), kScreenWidth);
  ASSERT_TRUE(tray.ok());
  ::kill(pid_t(first->processId()), SIGTERM);
  ASSERT_TRUE(ProgramRunner::waitExit(*first, 60000));
  runner.useOwnAppFolder();
  startAgain();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(waitFor([&] { return tray.icon() != 0; }));

  auto choose = [&](bool open) {
    ASSERT_TRUE(devtools->evaluate(page, "document.getElementById('settings-button').click(), true").toBool());
    const DevToolsTarget view = devtools->waitForPage(kSettingsView, 30000);
    ASSERT_FALSE(view.id.isEmpty());
    ASSERT_TRUE(pageUntil(*devtools, view, "!document.getElementById('tray-open').disabled"));
    if (devtools->evaluate(view, "document.getElementById('tray-open').checked").toBool() != open)
      devtools->evaluate(view, "document.getElementById('tray-open').click()");
    ASSERT_TRUE(pageUntil(*devtools, view, QString("document.getElementById('settings-status').textContent === %1")
                                               .arg(open ? "'The tray icon opens the window.'"
                                                         : "'The tray icon no longer opens the window.'")));
    // Clicked after the evaluation has answered: the view goes away with its page.
    devtools->evaluate(view, "setTimeout(() => document.getElementById('view-close').click(), 0), true");
  };
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "tray opens the window" : "tray does not open the window");
    choose(open);
    if (HasFatalFailure()) return;
    for (int close = 1; close <= 2; ++close) {
      SCOPED_TRACE("close " + std::to_string(close));
      if (display->mapState(window) != "IsViewable") {
        startSecond();
        ASSERT_TRUE(waitFor([&] { return display->mapState(window) == "IsViewable"; }));
      }
      send(R"({"FuncName":"CloseX"})");
      ASSERT_TRUE(waitFor([&] { return display->mapState(window) == "IsUnMapped"; }));
      // After the first close a click on the icon, after the second the Open entry of its menu. The
      // menu comes after the click and goes once it is left (by a click beside it) or its entry taken.
      const bool byIcon = close == 1;
      if (byIcon) {
        tray.clickIcon(1);
        // The window the click shows is on the screen and has the focus (taking it would close a menu
        // opened before) before the user goes on.
        if (open)
          ASSERT_TRUE(waitFor([&] {
            return display->mapState(window) == "IsViewable" && display->focusedWindow() == window;
          })) << "focus on " << display->focusedWindow();
      }
      tray.clickIcon(3);
      // The menu is shown and has taken the pointer: a click beside it reaches it.
      QRect menu;
      ASSERT_TRUE(waitFor([&] { return !(menu = tray.shownMenu(first->processId())).isEmpty(); }));
      ASSERT_TRUE(waitFor([&] { return tray.pointerHeld(); })) << "the menu has not taken the pointer";
      tray.clickAt(byIcon ? QPoint(5, kScreenHeight - 5) : QPoint(menu.center().x(), menu.top() + menu.height() / 5));
      ASSERT_TRUE(waitFor([&] { return tray.shownMenu(first->processId()).isEmpty(); }));
      if (open)
        EXPECT_TRUE(waitFor([&] { return display->mapState(window) == "IsViewable"; }));
      else
        EXPECT_EQ(display->mapState(window).toStdString(), "IsUnMapped");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowStates, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithWindowManager" : "WithoutWindowManager"; });

}  // namespace
