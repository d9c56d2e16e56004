// The window, view and tray functions through the real program's pages: pop-up views, history, the
// login page, tray mode and messages between pages; the end of the session by signal; an automatic
// start on a desktop without a tray.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_windows.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kSettingsPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/settings.html");
const QString kDevicePage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/devices.html");

// Sends one query; resolves to {answer:"success"|"failure", text, code} or {answer:"none"}. Messages
// from the program are collected in window.__messages.
const QString kPageHelper = pageQueryHelper(R"(
  window.__messages = window.__messages || [];
  window.setMessageCallback('onBrowserMsg', args => { window.__messages.push(String(args[0])); return true; });
)");

void pause(DevToolsClient& devtools, const DevToolsTarget& page) {
  devtools.evaluate(page, "new Promise(r => setTimeout(r, 50))");
}

class WindowViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_window_views");
    runner = new ProgramRunner();
    process = runner->start().release();
    devtools = new DevToolsClient(runner->devToolsPort());
  }
  static void TearDownTestSuite() {
    stopProgram(process);
    delete process;
    delete devtools;
    delete runner;
  }
  void SetUp() override {
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, kPageHelper).toBool());
  }
  QJsonObject query(const DevToolsTarget& target, const QJsonObject& request, int waitMs = 3000) {
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return devtools->evaluate(target, QString("window.__query(%1, %2)").arg(text).arg(waitMs), waitMs + 5000).toObject();
  }
  QJsonObject query(const QJsonObject& request, int waitMs = 3000) { return query(page, request, waitMs); }
  int pagesAt(const QString& url) {
    int n = 0;
    for (const DevToolsTarget& t : devtools->targets()) n += t.url == url;
    return n;
  }
  bool waitPagesAt(const QString& url, int count) {
    for (int i = 0; i < 100; ++i) {
      if (pagesAt(url) == count) return true;
      pause(*devtools, page);
    }
    return false;
  }

  static ProgramRunner* runner;
  static QProcess* process;
  static DevToolsClient* devtools;
  DevToolsTarget page;
};
ProgramRunner* WindowViews::runner;
QProcess* WindowViews::process;
DevToolsClient* WindowViews::devtools;

TEST_F(WindowViews, TrayAndMessageFunctionsAnswerExactly) {
  struct Case {
    QJsonObject request;
    const char* answer;
    const char* text;
  };
  const Case cases[] = {
      {{{"FuncName", "TrayFun"}, {"TrayFunName", "EnableTray"}}, "success", ""},
      {{{"FuncName", "TrayFun"}, {"TrayFunName", "DisableTray"}}, "success", ""},
      {{{"FuncName", "TrayFun"}, {"TrayFunName", "disabletray"}}, "success", ""},
      {{{"FuncName", "TrayFun"}}, "success", ""},
      {{{"FuncName", "TrayFun"}, {"TrayFunName", QJsonArray{1, 2}}}, "success", ""},
      {{{"FuncName", "ShowMsgBox"}, {"Message", "Saved"}}, "success", ""},
      {{{"FuncName", "ShowMsgBox"}}, "success", ""},
      {{{"FuncName", "SendMsgToMainBrowser"}, {"url", "http://nowhere/"}, {"msg", "x"}}, "success",
       "SendMsgToMainBrowser success"},
      {{{"FuncName", "SendMsgToMainBrowser"}, {"url", "http://nowhere/"}}, "none", nullptr},
      {{{"FuncName", "SendMsgToMainBrowser"}, {"msg", "x"}}, "none", nullptr},
  };
  for (const Case& c : cases) {
    const QJsonObject r = query(c.request);
    const QString request = QString::fromUtf8(QJsonDocument(c.request).toJson(QJsonDocument::Compact));
    EXPECT_EQ(r.value("answer").toString(), c.answer) << request.toStdString();
    if (c.text) EXPECT_EQ(r.value("text").toString(), c.text) << request.toStdString();
  }
}

TEST_F(WindowViews, PopUpViewsOpenOnceCloseAndOpenAgain) {
  const QJsonObject open{{"FuncName", "OpenView"}, {"Url", kSettingsPage}, {"width", 360}, {"height", "300"}};
  // The start page's own button opens the settings view.
  ASSERT_TRUE(devtools->evaluate(page, "document.getElementById('settings-button').click(), true").toBool());
  DevToolsTarget view = devtools->waitForPage(kSettingsPage, 10000);
  ASSERT_FALSE(view.id.isEmpty());
  EXPECT_EQ(query(open).value("answer").toString(), "none");
  EXPECT_EQ(pagesAt(kSettingsPage), 1);
  // The view's page has the bridge: its tray switch reaches the program, its size is the asked one.
  ASSERT_TRUE(devtools->evaluate(view, kPageHelper).toBool());
  EXPECT_EQ(query(view, {{"FuncName", "TrayFun"}, {"TrayFunName", "EnableTray"}}).value("answer").toString(),
            "success");
  // The engine passes the window's size on to the page's renderer in its own time.
  EXPECT_TRUE(pageUntil(*devtools, view, "window.innerWidth === 360 && window.innerHeight === 300"))
      << devtools->evaluate(view, "[window.innerWidth, window.innerHeight].join('x')").toString().toStdString();
  // It offers the tray behaviour and the language.
  EXPECT_EQ(devtools->evaluate(view, "[document.getElementById('tray-open').checked,"
                                     " document.getElementById('language-setting').hidden,"
                                     " document.getElementById('language-choice').options.length]")
                .toArray(),
            (QJsonArray{true, false, 3}));
  // Everything fits the view: nothing is cut off or scrolled away.
  EXPECT_EQ(devtools->evaluate(view, "document.body.scrollHeight <= window.innerHeight &&"
                                     " document.body.scrollWidth <= window.innerWidth")
                .toBool(),
            true) << devtools->evaluate(view, "document.body.scrollHeight").toInt();

  // Messages between pages reach the page recorded under the address, and nothing else.
  EXPECT_EQ(query({{"FuncName", "SendMsgToMainBrowser"}, {"url", kSettingsPage}, {"msg", "to the view"}})
                .value("text")
                .toString(),
            "SendMsgToMainBrowser success");
  QJsonArray received;
  for (int i = 0; i < 40 && received.isEmpty(); ++i) {
    pause(*devtools, view);
    received = devtools->evaluate(view, "window.__messages").toArray();
  }
  EXPECT_EQ(received, QJsonArray{"to the view"});
  EXPECT_EQ(devtools->evaluate(page, "window.__messages").toArray(), QJsonArray{});

  // The view's close button closes the view; the main page is served as before and gets its messages.
  // Clicked after the evaluation has returned: the view goes away with its page.
  ASSERT_TRUE(devtools->evaluate(view, "setTimeout(() => document.getElementById('view-close').click(), 0), true").toBool());
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 0));
  EXPECT_EQ(query({{"FuncName", "goforward"}}).value("text").toString(), "goforward");
  query({{"FuncName", "SendMsgToMainBrowser"}, {"url", kStartPage}, {"msg", "to the start page"}});
  for (int i = 0; i < 40 && received.size() < 1; ++i) {
    pause(*devtools, page);
    received = devtools->evaluate(page, "window.__messages").toArray();
  }
  EXPECT_EQ(devtools->evaluate(page, "window.__messages").toArray(), QJsonArray{"to the start page"});

  // With no view current, closing does nothing; opening again makes a new view.
  EXPECT_EQ(query({{"FuncName", "CloseView"}}).value("answer").toString(), "none");
  EXPECT_EQ(query(open).value("answer").toString(), "none");
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 1));
  EXPECT_EQ(query({{"FuncName", "CloseView"}}).value("answer").toString(), "none");
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 0));
  EXPECT_EQ(pagesAt(kStartPage), 1);

  // Closed by the window manager, a view can be opened again.
  EXPECT_EQ(query(open).value("answer").toString(), "none");
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 1));
  EXPECT_EQ(actOnWindows(process->processId(), kSettingsPage, WindowAction::Close), 1);
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 0));
  EXPECT_EQ(query(open).value("answer").toString(), "none");
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 1));
  EXPECT_EQ(query({{"FuncName", "CloseView"}}).value("answer").toString(), "none");
  EXPECT_TRUE(waitPagesAt(kSettingsPage, 0));
  EXPECT_EQ(query({{"FuncName", "goforward"}}).value("text").toString(), "goforward");
}

TEST_F(WindowViews, HostileViewArgumentsAreHarmless) {
  const QString script = QStringLiteral("javascript:alert(1)");
  const QString local = QStringLiteral("file:///etc/hostname");
  const QJsonObject cases[] = {
      {{"FuncName", "OpenView"}, {"Url", kSettingsPage}},
      {{"FuncName", "OpenView"}, {"width", 10}, {"height", 10}},
      {{"FuncName", "OpenView"}, {"Url", ""}, {"width", 10}, {"height", 10}},
      {{"FuncName", "OpenView"}, {"Url", kSettingsPage + "?text"}, {"width", "wide"}, {"height", QJsonObject{}}},
      {{"FuncName", "OpenView"}, {"Url", script}, {"width", 100}, {"height", 100}},
      {{"FuncName", "OpenView"}, {"Url", local}, {"width", 100}, {"height", 100}},
      // Last of the views: once its page is there, the refused ones would have been there too.
      {{"FuncName", "OpenView"}, {"Url", kSettingsPage + "?huge"}, {"width", 1e12}, {"height", -1e12}},
      {{"FuncName", "LoginMain"}, {"Url", kDevicePage}, {"width", ""}, {"height", 400}},
      {{"FuncName", "LoginMain"}, {"Url", QJsonArray{}}, {"width", 500}, {"height", 400}},
  };
  for (const QJsonObject& request : cases)
    EXPECT_EQ(query(request, 200).value("answer").toString(), "none")
        << QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString();
  // The views of pages opened, each under its address; the script and the file did not.
  const qint64 pid = process->processId();
  auto waitWindows = [&](const QString& title, int count) {
    for (int i = 0; i < 200; ++i) {
      if (actOnWindows(pid, title, WindowAction::Count) == count) return true;
      pause(*devtools, page);
    }
    return false;
  };
  EXPECT_TRUE(waitWindows(kSettingsPage + "?huge", 1));
  for (const QString& opened : {kSettingsPage + "?text", kSettingsPage + "?huge"})
    EXPECT_EQ(actOnWindows(pid, opened, WindowAction::Count), 1) << opened.toStdString();
  // Without a size no view opens; a script or a file never opens one.
  for (const QString& refused : {kSettingsPage, script, local}) {
    EXPECT_EQ(actOnWindows(pid, refused, WindowAction::Count), 0) << refused.toStdString();
    EXPECT_EQ(pagesAt(refused), 0) << refused.toStdString();
  }
  // Close what opened: the current view by the page, the other as the window manager does.
  query({{"FuncName", "CloseView"}}, 100);
  EXPECT_TRUE(waitWindows(kSettingsPage + "?huge", 0));
  actOnWindows(pid, kSettingsPage + "?text", WindowAction::Close);
  EXPECT_TRUE(waitWindows(kSettingsPage + "?text", 0));
  EXPECT_EQ(query({{"FuncName", "goforward"}}).value("text").toString(), "goforward");
  EXPECT_EQ(process->state(), QProcess::Running);
}

// Last: it leaves the main view on another page.
TEST_F(WindowViews, TheLoginPageAndHistoryMoveTheMainView) {
  // The login page: the window hides, loads the page at the asked size, and shows again.
  // Sent twice without waiting (the page that asks goes away with the load): one login timer remains.
  const QJsonObject login{{"FuncName", "LoginMain"}, {"Url", kDevicePage}, {"width", "500"}, {"height", 400}};
  const QString text = QString::fromUtf8(QJsonDocument(login).toJson(QJsonDocument::Compact));
  ASSERT_TRUE(devtools->evaluate(page, QString("window.__query(%1, 10), window.__query(%1, 10), true").arg(text)).toBool());
  DevToolsTarget devices = devtools->waitForPage(kDevicePage, 10000);
  ASSERT_FALSE(devices.id.isEmpty());
  auto visibility = [&](const char* wanted) {
    QString state;
    for (int i = 0; i < 100 && state != wanted; ++i) {
      pause(*devtools, devices);
      state = devtools->evaluate(devices, "document.visibilityState").toString();
    }
    return state;
  };
  EXPECT_EQ(visibility("visible"), "visible");
  EXPECT_TRUE(pageUntil(*devtools, devices, "window.outerWidth === 500 && window.outerHeight === 400"))
      << devtools->evaluate(devices, "[window.outerWidth, window.outerHeight].join('x')").toString().toStdString();
  // Hidden by the close button, the window stays hidden: no earlier login timer brings it back.
  ASSERT_TRUE(devtools->evaluate(devices, kPageHelper).toBool());
  EXPECT_EQ(query(devices, {{"FuncName", "CloseX"}}).value("text").toString(), "modify conf sucess");
  EXPECT_EQ(visibility("hidden"), "hidden");
  devtools->evaluate(devices, "new Promise(r => setTimeout(r, 2500))", 8000);
  EXPECT_EQ(devtools->evaluate(devices, "document.visibilityState").toString(), "hidden");

  // History of the main view, asked from its pages.
  EXPECT_EQ(query(devices, {{"FuncName", "goback"}}).value("text").toString(), "goback");
  page = devtools->waitForPage(kStartPage, 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(devtools->evaluate(page, kPageHelper).toBool());
  EXPECT_EQ(query({{"FuncName", "goforward"}}).value("text").toString(), "goforward");
  EXPECT_FALSE(devtools->waitForPage(kDevicePage, 10000).id.isEmpty());
}

// The end of the session (SIGTERM, SIGHUP) ends the program the ordinary way.
TEST(SessionEnd, TerminationSignalsEndTheProgramCleanly) {
  ensureQtApp("test_window_views");
  for (int signal : {SIGTERM, SIGHUP}) {
    ProgramRunner runner;
    auto process = runner.start();
    DevToolsClient devtools(runner.devToolsPort());
    ASSERT_FALSE(devtools.waitForPage(kStartPage, 15000).id.isEmpty());
    ::kill(pid_t(process->processId()), signal);
    ASSERT_TRUE(ProgramRunner::waitExit(*process, 60000)) << signal;
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit) << signal;
    EXPECT_EQ(process->exitCode(), 0) << signal;
  }
}

// The main window's native window destroyed from outside ends the program; another of its windows
// does not.
TEST(SessionEnd, DestroyingTheMainWindowFromOutsideEndsTheProgram) {
  ensureQtApp("test_window_views");
  ProgramRunner runner;
  auto process = runner.start();
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(devtools.evaluate(page, "document.getElementById('settings-button').click(), true").toBool());
  ASSERT_FALSE(devtools.waitForPage(kSettingsPage, 10000).id.isEmpty());
  EXPECT_EQ(actOnWindows(process->processId(), kSettingsPage, WindowAction::Destroy), 1);
  ASSERT_TRUE(devtools.evaluate(page, kPageHelper).toBool());
  const QJsonObject answer =
      devtools.evaluate(page, R"(window.__query({FuncName: "goforward"}, 1000))", 6000).toObject();
  EXPECT_EQ(answer.value("text").toString(), "goforward");
  EXPECT_EQ(process->state(), QProcess::Running);

  EXPECT_EQ(actOnWindows(process->processId(), QString(), WindowAction::Destroy), 1);
  ASSERT_TRUE(ProgramRunner::waitExit(*process, 60000));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 0);
}

// Without a tray to bring it back, an automatic start shows the window.
TEST(AutomaticStart, WithoutATrayTheWindowIsShown) {
  ensureQtApp("test_window_views");
  ProgramRunner runner;
  auto process = runner.start({"-autostart"});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty());
  QString visibility;
  for (int i = 0; i < 40 && visibility != "visible"; ++i) {
    pause(devtools, page);
    visibility = devtools.evaluate(page, "document.visibilityState").toString();
  }
  EXPECT_EQ(visibility, "visible");
  stopProgram(process.get());
}

}  // namespace
