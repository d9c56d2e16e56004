#pragma once
// The Qt application base of the program: owns the process's native event filter and the watch for the
// end of the session.

#include <QAbstractNativeEventFilter>
#include <QApplication>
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

 private:
  std::unique_ptr<_PsEventFilter> eventFilter;
  std::unique_ptr<SessionEndWatcher> sessionEnd;
};
