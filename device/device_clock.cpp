#include "device/device_clock.h"

#include <QByteArray>
#include <QFile>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {
// Test seam for runs of the whole program: QS_DEVICE_CLOCK=instant skips the pauses.
bool instantClock() {
  static const bool instant = qgetenv("QS_DEVICE_CLOCK") == "instant";
  return instant;
}

// Test seam for runs of the whole program: QS_DEVICE_CLOCK=held:FILE holds every pause on a timer
// while FILE exists, "FILE.waiting" marking that one is held, so a test can keep a device in its pause.
QString heldGate() {
  static const QString gate = [] {
    const QByteArray value = qgetenv("QS_DEVICE_CLOCK");
    return value.startsWith("held:") ? QString::fromLocal8Bit(value.mid(5)) : QString();
  }();
  return gate;
}
}  // namespace

DeviceClock::~DeviceClock() = default;

void DeviceClock::sleepFor(std::chrono::milliseconds duration) {
  if (!instantClock()) std::this_thread::sleep_for(duration);
}

void DeviceClock::runAfter(std::chrono::milliseconds duration, QObject* context, std::function<void()> then) {
  if (instantClock()) {
    QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
    return;
  }
  const QString gate = heldGate();
  if (!gate.isEmpty() && QFile::exists(gate)) {
    QFile(gate + QStringLiteral(".waiting")).open(QIODevice::WriteOnly);
    auto* check = new QTimer(context);
    QObject::connect(check, &QTimer::timeout, context, [check, gate, duration, context, then] {
      if (QFile::exists(gate)) return;
      check->deleteLater();
      QFile::remove(gate + QStringLiteral(".waiting"));
      QTimer::singleShot(int(duration.count()), Qt::PreciseTimer, context, then);
    });
    check->start(10);
    return;
  }
  // A precise timer: a coarse one may fire a little early, and the pause is a least wait.
  QTimer::singleShot(int(duration.count()), Qt::PreciseTimer, context, std::move(then));
}

namespace {
DeviceClock g_realClock;
std::atomic<DeviceClock*> g_clock{nullptr};
}  // namespace

DeviceClock& deviceClock() {
  DeviceClock* clock = g_clock.load();
  return clock ? *clock : g_realClock;
}

void setDeviceClock(DeviceClock* clock) { g_clock.store(clock); }
