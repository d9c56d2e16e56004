#include "update/update_wait.h"

#include "common/app_globals.h"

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
  // A quit asked meanwhile ends the wait too: the event loops return at once from then on.
  while (!deadline.hasExpired() && !(until && until()) && !appQuitting()) {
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
  // A wait that is for something ends when it has come: waiting on changes nothing then.
  serveEventsFor(milliseconds, done);
}

void setUpdateWaitFunction(UpdateWaitFunction wait) { installed() = std::move(wait); }
