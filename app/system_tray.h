#pragma once
// The program's tray icon: its menu opens the main window or ends the program, and a click opens the
// window. Opening from the tray works only while the tray mode is "EnableTray". The menu speaks the
// pages' language, also after the user changes it while the program runs.

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;
class QWidget;

class SystemTray : public QSystemTrayIcon {
  Q_OBJECT
 public:
  // parent: the main window, which also owns the menu.
  explicit SystemTray(QWidget* parent);
  ~SystemTray() override;

  QMenu* menu() const { return trayMenu; }
  QAction* openAction() const { return openEntry; }
  QAction* exitAction() const { return exitEntry; }

 signals:
  void showWidget();
  void closeApp();

 public slots:
  void doshowWidget();
  void docloseApp();
  // Gives the menu the texts of the pages' language as it is now (the settings view's choice, else the
  // session's).
  void followLanguage();

 private:
  // Owned by the main window as well: whichever goes first takes it along.
  QPointer<QMenu> trayMenu;
  QAction* openEntry = nullptr;
  QAction* exitEntry = nullptr;
};
