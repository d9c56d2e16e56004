#pragma once
// The fixed pauses of device access (the 25 ms before a W1 command write, the firmware steps) go
// through this clock, so tests can run them instantly and check the sequence.

#include <chrono>
#include <functional>

class QObject;

class DeviceClock {
 public:
  virtual ~DeviceClock();
  // Blocks the calling thread for the duration.
  virtual void sleepFor(std::chrono::milliseconds duration);
  // Runs `then` on the thread of `context` once the duration has passed, leaving that thread free
  // meanwhile; call it on that thread. Dropped when `context` goes first.
  virtual void runAfter(std::chrono::milliseconds duration, QObject* context, std::function<void()> then);
};

// The process-wide clock: the real one unless a test installed its own.
DeviceClock& deviceClock();
// Installs a clock (not owned); nullptr restores the real one.
void setDeviceClock(DeviceClock* clock);
