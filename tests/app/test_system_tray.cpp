// The tray icon's menu language and its show and exit actions.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QWidget>

#include "app/system_tray.h"
#include "common/app_globals.h"
#include "resources/resources_init.h"

namespace {

TEST(SystemTray, MenuTextsFollowTheConfiguredLanguage) {
  struct Case {
    const char* conf;  // null: no conf.ini
    const char* open;
    const char* exit;
  };
  const Case cases[] = {
      {"[info]\nLanguage=en\n", "OPEN", "EXIT"},
      {"[info]\nLanguage=EN\n", "打开", "退出"},  // compared exactly
      {"[info]\nLanguage=zh\n", "打开", "退出"},
      {"[info]\nLanguage=de\n", "打开", "退出"},
      {"[info]\nSkin=dark\n", "打开", "退出"},
      {"[other]\nLanguage=en\n", "打开", "退出"},
      {nullptr, "打开", "退出"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    setAppDirPath(dir.path() + "/");
    if (c.conf) {
      QFile conf(dir.path() + "/conf.ini");
      ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
      conf.write(c.conf);
    }
    QWidget window;
    SystemTray tray(&window);
    const QList<QAction*> entries = tray.menu()->actions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0]->text(), QString::fromUtf8(c.open)) << (c.conf ? c.conf : "none");
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->text(), QString::fromUtf8(c.exit)) << (c.conf ? c.conf : "none");
    EXPECT_EQ(tray.toolTip(), "TQ604 Pro Wired and wireless dual mode mouse");
    EXPECT_FALSE(tray.icon().isNull());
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
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  initResources();
  return RUN_ALL_TESTS();
}
