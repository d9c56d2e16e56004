#pragma once
// The Qt application base of the program: owns the process's native event filter and the watch for the
// end of the session.

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <memory>

class SessionEndWatcher;

class _PsEventFilter : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
};

class PsApplication : public QApplication {
  Q_OBJECT
 public:
  PsApplication(int& argc, char** argv);
  ~PsApplication() override;

  // Pages and packages write into the program's folder, so Qt never looks for plugins there; called
  // before the application object is made, which loads the first plugins (platform, theme).
  static void keepPluginsOutOfOwnFolder();

  void installNativeFilter();

  // A menu opening from outside the program's windows (the tray's), often just after the window was
  // closed. Qt counts a loss of the focus as the program going inactive a moment after it reads it, and
  // then closes every menu: a loss read before the menu opened leaves it open, a later one closes it.
  void keepMenuThroughEarlierFocusLoss(QWidget* menu);

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  class FocusLossCounter;
  std::unique_ptr<FocusLossCounter> focusLosses;
  QPointer<QWidget> menuFromOutside;
  quint64 lossesBeforeMenu = 0;
  std::unique_ptr<_PsEventFilter> eventFilter;
  std::unique_ptr<SessionEndWatcher> sessionEnd;
};
