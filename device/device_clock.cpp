#include "device/device_clock.h"

#include <atomic>
#include <thread>

DeviceClock::~DeviceClock() = default;

void DeviceClock::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {
DeviceClock g_realClock;
std::atomic<DeviceClock*> g_clock{nullptr};
}  // namespace

DeviceClock& deviceClock() {
  DeviceClock* clock = g_clock.load();
  return clock ? *clock : g_realClock;
}

void setDeviceClock(DeviceClock* clock) { g_clock.store(clock); }
