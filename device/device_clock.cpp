#include "device/device_clock.h"

#include <QByteArray>

#include <atomic>
#include <thread>

DeviceClock::~DeviceClock() = default;

void DeviceClock::sleepFor(std::chrono::milliseconds duration) {
  // Test seam for runs of the whole program: QS_DEVICE_CLOCK=instant skips the pauses.
  static const bool instant = qgetenv("QS_DEVICE_CLOCK") == "instant";
  if (!instant) std::this_thread::sleep_for(duration);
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
