#pragma once
// Every wait of the command player goes through this clock, so tests replace it and check the sequence
// of waits without sleeping. A wait ends early when the player is stopped or told to quit.

#include <condition_variable>
#include <functional>
#include <mutex>

class CommandClock {
 public:
  virtual ~CommandClock() = default;
  // Milliseconds since midnight, local time (the jitter of the player's key strokes is drawn from it).
  virtual int msecsSinceStartOfDay() const;
  // Waits ms milliseconds or until woken() is true; lock is held on entry and on return, and cv is
  // notified whenever woken() may have changed.
  virtual void sleep(int ms, std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                     const std::function<bool()>& woken);
};
