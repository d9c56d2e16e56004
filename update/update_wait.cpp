#include "update/update_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

UpdateWaitFunction& installed() {
  static UpdateWaitFunction wait;
  return wait;
}

void serveEventsFor(int milliseconds, const std::function<bool()>& until) {
  QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired() && !(until && until())) {
    QEventLoop loop;
    QTimer::singleShot(int(std::min<qint64>(deadline.remainingTime(), 20)), &loop, &QEventLoop::quit);
    loop.exec();
  }
}

}  // namespace

void updateWait(int milliseconds, const std::function<bool()>& done) {
  if (installed()) {
    installed()(milliseconds, done);
    return;
  }
  if (qgetenv("QS_UPDATE_WAIT") == "answer") {
    if (done) serveEventsFor(10000, done);
    return;
  }
  serveEventsFor(milliseconds, {});
}

void setUpdateWaitFunction(UpdateWaitFunction wait) { installed() = std::move(wait); }
