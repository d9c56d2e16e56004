// The tray icon's menu language and its show and exit actions; the menu of the running program as a
// desktop's panel shows it, through a language change; the menu against the focus moving.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/ps_application.h"
#include "app/system_tray.h"
#include "common/app_globals.h"
#include "qs_build_config.h"
#include "resources/resources_init.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/session_child.h"

namespace {

// Set for a child run: the application folder whose tray menu it reports.
const char* const kMenuOfFolder = "QS_TEST_TRAY_MENU_OF";

// The entries of the tray menu the program makes for an application folder, "-" for a separator.
int reportMenu(int argc, char** argv) {
  QApplication app(argc, argv);
  initResources();
  setAppDirPath(QString::fromLocal8Bit(qgetenv(kMenuOfFolder)) + "/");
  QWidget window;
  SystemTray tray(&window);
  QStringList entries;
  for (const QAction* entry : tray.menu()->actions()) entries << (entry->isSeparator() ? "-" : entry->text());
  std::fputs(entries.join('|').toUtf8().constData(), stdout);
  return 0;
}

// The menu speaks the pages' language: the settings view's choice kept in conf.ini ("zh" or "en"),
// otherwise the session's. Each case is a process of its own (this program again), started in a session
// of that language with the application folder given, which reports the menu its tray icon made.
TEST(SystemTray, MenuTextsFollowThePagesLanguage) {
  struct Case {
    const char* conf;  // null: no conf.ini
    const char* session;
    const char* menu;
  };
  const Case cases[] = {
      {"[info]\nLanguage=en\n", "zh_CN.UTF-8", "OPEN|-|EXIT"},
      {"[info]\nLanguage=zh\n", "en_US.UTF-8", "打开|-|退出"},
      // Not a choice the settings view makes: the session decides.
      {"[info]\nLanguage=EN\n", "en_US.UTF-8", "OPEN|-|EXIT"},
      {"[info]\nLanguage=EN\n", "zh_CN.UTF-8", "打开|-|退出"},
      {"[info]\nLanguage=system\n", "en_US.UTF-8", "OPEN|-|EXIT"},
      {"[info]\nLanguage=system\n", "zh_TW.UTF-8", "打开|-|退出"},
      {"[info]\nLanguage=de\n", "en_GB.UTF-8", "OPEN|-|EXIT"},
      {"[info]\nSkin=dark\n", "de_DE.UTF-8", "OPEN|-|EXIT"},
      {"[other]\nLanguage=en\n", "zh_CN.UTF-8", "打开|-|退出"},
      {nullptr, "en_US.UTF-8", "OPEN|-|EXIT"},
      {nullptr, "zh_CN.UTF-8", "打开|-|退出"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conf ? c.conf : "no conf.ini") + " in " + c.session);
    const SessionChildRun run = runSelfInSession(c.session, c.conf, kMenuOfFolder);
    ASSERT_TRUE(run.ended) << "the child did not end or its folder could not be made";
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.output.trimmed().toStdString(), c.menu);
  }
}

TEST(SystemTray, OpeningFollowsTheTrayModeAndExitAlwaysWorks) {
  struct Case {
    const char* mode;
    int shows;
  };
  const Case cases[] = {{"EnableTray", 1}, {"DisableTray", 0}, {"", 0}, {"enabletray", 0}};
  for (const Case& c : cases) {
    setTrayMode(c.mode);
    QWidget window;
    SystemTray tray(&window);
    int shows = 0, exits = 0;
    QObject::connect(&tray, &SystemTray::showWidget, [&] { ++shows; });
    QObject::connect(&tray, &SystemTray::closeApp, [&] { ++exits; });
    tray.openAction()->trigger();
    tray.exitAction()->trigger();
    EXPECT_EQ(shows, c.shows) << c.mode;
    EXPECT_EQ(exits, 1) << c.mode;
    EXPECT_EQ(tray.toolTip(), "TQ604 Pro Wired and wireless dual mode mouse");
    EXPECT_FALSE(tray.icon().isNull());
  }
}

// A desktop panel that shows tray icons over the session bus (the StatusNotifier protocol, as GNOME's
// and KDE's panels do): the program's icon registers with it, and the panel reads the icon's menu.
class StatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

 public:
  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

 public slots:
  Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service) { items_ << service; }
  Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

 private:
  QStringList items_;
};

// One menu item of the layout and those under it: labels in order, "-" for a separator.
void readMenu(const QDBusArgument& item, QStringList* entries) {
  int id = 0;
  QVariantMap properties;
  item.beginStructure();
  item >> id >> properties;
  if (properties.value("type").toString() == "separator")
    *entries << "-";
  else if (properties.contains("label"))
    *entries << properties.value("label").toString();
  item.beginArray();
  while (!item.atEnd()) {
    QDBusVariant child;
    item >> child;
    readMenu(child.variant().value<QDBusArgument>(), entries);
  }
  item.endArray();
  item.endStructure();
}

// Runs the test's event loop (the panel answers the program from it) until done, for at most a minute.
bool serveUntil(const std::function<bool()>& done) {
  QElapsedTimer bound;
  bound.start();
  while (!done() && !bound.hasExpired(60000)) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Takes the X input focus from every window, as another program taking it does, through a connection
// of its own; returns once the server has done it.
void takeFocusAway() {
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  xcb_set_input_focus(other, XCB_INPUT_FOCUS_NONE, XCB_NONE, XCB_CURRENT_TIME);
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  xcb_disconnect(other);
}

// Counts the losses of the focus that Qt has read for one window.
class FocusOutCounter : public QAbstractNativeEventFilter {
 public:
  explicit FocusOutCounter(WId window) : window(window) { qApp->installNativeEventFilter(this); }
  ~FocusOutCounter() override { qApp->removeNativeEventFilter(this); }
  bool nativeEventFilter(const QByteArray&, void* message, long*) override {
    const auto* event = static_cast<const xcb_focus_out_event_t*>(message);
    if ((event->response_type & 0x7F) == XCB_FOCUS_OUT && event->event == xcb_window_t(window)) ++count;
    return false;
  }
  const WId window;
  int count = 0;
};

// The tray menu opens from outside the program's windows, often just after the window was closed. Qt
// counts a loss of the focus as the program going inactive a moment (100 ms) after it reads it, and then
// closes every menu: the menu opened in that moment, in a program busy past it, stays open. A loss of
// the focus after the menu opened closes it.
TEST(SystemTray, TheMenuOutlivesALossOfTheFocusBeforeIt) {
  QWidget window;
  window.resize(300, 200);
  window.show();
  SystemTray tray(&window);
  QMenu* menu = tray.menu();
  const auto inactive = [] { return QGuiApplication::applicationState() == Qt::ApplicationInactive; };
  for (const bool lossFirst : {true, false}) {
    SCOPED_TRACE(lossFirst ? "focus lost, then the menu opened" : "menu opened, then the focus lost");
    window.activateWindow();
    ASSERT_TRUE(serveUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle() && !inactive(); }));
    FocusOutCounter losses(window.winId());
    if (lossFirst) {
      takeFocusAway();
      ASSERT_TRUE(serveUntil([&] { return losses.count > 0; }));
    }
    menu->popup(QPoint(200, 200));  // as a right click on the icon does
    ASSERT_TRUE(menu->isVisible());
    if (lossFirst)
      QThread::msleep(300);  // busy past Qt's moment
    else
      takeFocusAway();
    ASSERT_TRUE(serveUntil(inactive));  // Qt closes its menus as it counts the program inactive
    EXPECT_EQ(menu->isVisible(), lossFirst);
    menu->hide();
  }
}

// The running program's tray menu follows the pages' language when the user changes it in the start
// page's Settings view, as the pages do, in a session of another language.
TEST(SystemTray, TheRunningProgramsMenuFollowsALanguageChange) {
  ProgramRunner runner;
  runner.useOwnAppFolder();
  QProcess bus;
  bus.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1",
                            "--address=unix:path=" + runner.workDir() + "/bus"});
  ASSERT_TRUE(bus.waitForStarted(60000)) << "no dbus-daemon";
  QByteArray address;
  while (!address.contains('\n') && bus.waitForReadyRead(60000)) address += bus.readAllStandardOutput();
  address = address.trimmed();
  ASSERT_FALSE(address.isEmpty());
  QDBusConnection panel = QDBusConnection::connectToBus(QString::fromUtf8(address), "panel");
  ASSERT_TRUE(panel.isConnected());
  StatusNotifierWatcher watcher;
  ASSERT_TRUE(panel.registerObject("/StatusNotifierWatcher", &watcher,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));
  ASSERT_TRUE(panel.registerService("org.kde.StatusNotifierWatcher"));

  std::unique_ptr<QProcess> program =
      runner.start({}, {"DBUS_SESSION_BUS_ADDRESS=" + QString::fromUtf8(address), "LANGUAGE=en_US", "LC_ALL=en_US.UTF-8",
                        "LC_MESSAGES=en_US.UTF-8", "LANG=en_US.UTF-8"});
  const auto menu = [&] {
    if (watcher.items().isEmpty()) return QString("no icon");
    QDBusMessage layout = QDBusMessage::createMethodCall(watcher.items().last(), "/MenuBar", "com.canonical.dbusmenu",
                                                         "GetLayout");
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = panel.call(layout, QDBus::BlockWithGui, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) return QString("no menu");
    QStringList entries;
    readMenu(reply.arguments().at(1).value<QDBusArgument>(), &entries);
    return entries.join('|');
  };
  EXPECT_TRUE(serveUntil([&] { return menu() == "OPEN|-|EXIT"; })) << menu().toStdString() << "\n"
                                                                    << runner.logText().toStdString();

  DevToolsClient devtools(runner.devToolsPort());
  DevToolsTarget page = devtools.waitForPage("http://" QS_PAGE_HOST "/local/Zerk/login.html", kPageWaitFloorMs);
  ASSERT_FALSE(page.id.isEmpty());
  devtools.evaluate(page, "setTimeout(() => document.getElementById('settings-button').click(), 0), true");
  page = devtools.waitForPage("http://" QS_PAGE_HOST "/local/Zerk/settings.html", kPageWaitFloorMs);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(pageUntil(devtools, page, "!document.getElementById('language-setting').hidden"));
  struct Step {
    const char* choice;  // as the Settings view offers it: "" is the session's language
    const char* menu;
  };
  const Step steps[] = {{"zh", "打开|-|退出"}, {"", "OPEN|-|EXIT"}, {"zh", "打开|-|退出"}, {"en", "OPEN|-|EXIT"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("chosen: ") + step.choice);
    devtools.evaluate(page, QString("(() => { const s = document.getElementById('language-choice'); s.value = '%1';"
                                    " s.dispatchEvent(new Event('change')); return true; })()")
                                .arg(step.choice));
    EXPECT_TRUE(serveUntil([&] { return menu() == QString::fromUtf8(step.menu); })) << menu().toStdString();
  }
  stopProgram(program.get());
  bus.terminate();
  bus.waitForFinished(60000);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kMenuOfFolder)) return reportMenu(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  PsApplication app(argc, argv);
  initResources();
  return RUN_ALL_TESTS();
}

#include "test_system_tray.moc"
