// The tray icon's menu language and its show and exit actions.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QWidget>
#include <cstdio>

#include "app/system_tray.h"
#include "common/app_globals.h"
#include "resources/resources_init.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsSet(kMenuOfFolder)) return reportMenu(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  initResources();
  return RUN_ALL_TESTS();
}
