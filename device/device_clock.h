#pragma once
// The fixed pauses of device access (the 25 ms before a W1 command write, the firmware steps) go
// through this clock, so tests can run them instantly and check the sequence.

#include <chrono>

class DeviceClock {
 public:
  virtual ~DeviceClock();
  // Blocks the calling thread for the duration.
  virtual void sleepFor(std::chrono::milliseconds duration);
};

// The process-wide clock: the real one unless a test installed its own.
DeviceClock& deviceClock();
// Installs a clock (not owned); nullptr restores the real one.
void setDeviceClock(DeviceClock* clock);
