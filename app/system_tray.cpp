/*
 * Builds the tray icon with a menu of two entries, open and exit, whose texts follow the session's
 * language, and turns each entry's trigger into the showWidget or closeApp signal. The menu is
 * created with the main window as its parent, and each time it is about to show it asks the
 * application to keep it open through an earlier focus loss.
 */
#include "app/system_tray.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "app/ps_application.h"
#include "app/ui_language.h"
#include "common/app_globals.h"

SystemTray::SystemTray(QWidget* parent) : QSystemTrayIcon(parent) {
  setIcon(QIcon(QStringLiteral(":/image/tray")));
  trayMenu = new QMenu(parent);
  setContextMenu(trayMenu);
  setVisible(true);
  openEntry = new QAction(this);
  exitEntry = new QAction(this);

  // Must come after both actions exist, since it sets their texts; the entries are added to the
  // menu with those texts already in place.
  followLanguage();

  trayMenu->addAction(openEntry);
  trayMenu->addSeparator();
  trayMenu->addAction(exitEntry);
  setContextMenu(trayMenu);
  setToolTip(QStringLiteral("TQ604 Pro Wired and wireless dual mode mouse"));

  // The menu opens from the tray, often just after the window was closed.
  connect(trayMenu, &QMenu::aboutToShow, this, [this] {
    if (auto* app = qobject_cast<PsApplication*>(QCoreApplication::instance()))
      app->keepMenuThroughEarlierFocusLoss(trayMenu);
  });
  connect(openEntry, &QAction::triggered, this, &SystemTray::doshowWidget);
  connect(exitEntry, &QAction::triggered, this, &SystemTray::docloseApp);
}

SystemTray::~SystemTray() {
  // trayMenu is a QPointer: if the main window already deleted the menu, it is null here and
  // nothing is deleted twice.
  delete trayMenu;
  delete openEntry;
  delete exitEntry;
}

void SystemTray::doshowWidget() {
  if (trayMode() == QLatin1String("EnableTray")) emit showWidget();
}

void SystemTray::docloseApp() { emit closeApp(); }

void SystemTray::followLanguage() {
  // sessionLanguageCode gives only "zh" or "en", so every session that is not Chinese gets the
  // English texts.
  const bool english = sessionLanguageCode() != QLatin1String("zh");
  openEntry->setText(english ? QStringLiteral("OPEN") : QString::fromUtf8("打开"));
  exitEntry->setText(english ? QStringLiteral("EXIT") : QString::fromUtf8("退出"));
}
