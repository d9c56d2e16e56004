#include "device/device_clock.h"

#include <QByteArray>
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
