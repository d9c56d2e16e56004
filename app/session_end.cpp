/*
 * Handles SIGTERM and SIGHUP through a process-wide, non-blocking pipe: onSignal writes one byte
 * per signal, and a QSocketNotifier on the read end runs readSignal on the event loop. readSignal
 * drains every waiting byte and calls onEnd once per drain. The pipe is made only once, and the
 * watcher's destructor sets both signals back to their default action.
 */
#include "app/session_end.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int signal) {
  // errno is saved because write may change it inside whatever code the signal interrupted.
  const int saved = errno;
  const char byte = char(signal);
  if (signalPipe[1] >= 0) (void)::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

SessionEndWatcher::SessionEndWatcher(std::function<void()> onEnd, QObject* parent)
    : QObject(parent), onEnd_(std::move(onEnd)) {
  if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &SessionEndWatcher::readSignal);
  struct sigaction action = {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

SessionEndWatcher::~SessionEndWatcher() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

void SessionEndWatcher::readSignal() {
  char bytes[16];
  bool received = false;
  while (::read(signalPipe[0], bytes, sizeof bytes) > 0) received = true;
  if (received && onEnd_) onEnd_();
}
