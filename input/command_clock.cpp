#include "input/command_clock.h"

#include <QTime>
#include <chrono>

int CommandClock::msecsSinceStartOfDay() const { return QTime::currentTime().msecsSinceStartOfDay(); }

void CommandClock::sleep(int ms, std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         const std::function<bool()>& woken) {
  if (ms <= 0) return;
  cv.wait_for(lock, std::chrono::milliseconds(ms), woken);
}
