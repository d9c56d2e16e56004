#pragma once
// The end of the user's session reaches the program as SIGTERM or SIGHUP. The handlers only write the
// signal's number into a pipe; the main thread reads it and ends the program the ordinary way.

#include <QObject>
#include <functional>

class QSocketNotifier;

class SessionEndWatcher : public QObject {
  Q_OBJECT
 public:
  // onEnd runs on the thread of this object once per signal received.
  explicit SessionEndWatcher(std::function<void()> onEnd, QObject* parent = nullptr);
  ~SessionEndWatcher() override;

 private:
  void readSignal();

  std::function<void()> onEnd_;
  QSocketNotifier* notifier_ = nullptr;
};
