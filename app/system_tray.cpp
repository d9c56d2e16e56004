#include "app/system_tray.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QWidget>

#include "common/app_globals.h"

SystemTray::SystemTray(QWidget* parent) : QSystemTrayIcon(parent) {
  setIcon(QIcon(QStringLiteral(":/image/tray")));
  trayMenu = new QMenu(parent);
  setContextMenu(trayMenu);
  setVisible(true);
  openEntry = new QAction(this);
  exitEntry = new QAction(this);

  // The menu's language is the one the settings page chose, read once.
  QSettings conf(appDirPath() + "conf.ini", QSettings::IniFormat);
  conf.setIniCodec("UTF-8");
  const bool english = conf.value("info/Language").toString() == QLatin1String("en");
  openEntry->setText(english ? QStringLiteral("OPEN") : QString::fromUtf8("打开"));
  exitEntry->setText(english ? QStringLiteral("EXIT") : QString::fromUtf8("退出"));

  trayMenu->addAction(openEntry);
  trayMenu->addSeparator();
  trayMenu->addAction(exitEntry);
  setContextMenu(trayMenu);
  setToolTip(QStringLiteral("TQ604 Pro Wired and wireless dual mode mouse"));

  connect(openEntry, &QAction::triggered, this, &SystemTray::doshowWidget);
  connect(exitEntry, &QAction::triggered, this, &SystemTray::docloseApp);
}

SystemTray::~SystemTray() {
  delete trayMenu;
  delete openEntry;
  delete exitEntry;
}

void SystemTray::doshowWidget() {
  if (trayMode() == QLatin1String("EnableTray")) emit showWidget();
}

void SystemTray::docloseApp() { emit closeApp(); }
