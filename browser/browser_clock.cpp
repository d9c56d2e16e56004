/*
 * Every fixed wait goes through one replaceable function kept behind a lock; when none is set, the
 * calling thread really sleeps.
 */
#include "browser/browser_clock.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace {

std::mutex& sleepLock() {
  static std::mutex m;
  return m;
}
BrowserSleepFunction& sleepFunction() {
  static BrowserSleepFunction f;
  return f;
}

}  // namespace

void browserSleep(int milliseconds) {
  BrowserSleepFunction f;
  {
    std::lock_guard<std::mutex> lock(sleepLock());
    // The function is copied out under the lock and called after the lock is released, so a long
    // wait never blocks a concurrent replacement; zero or negative waits do nothing.
    f = sleepFunction();
  }
  if (f)
    f(milliseconds);
  else if (milliseconds > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void setBrowserSleepFunction(BrowserSleepFunction sleep) {
  std::lock_guard<std::mutex> lock(sleepLock());
  sleepFunction() = std::move(sleep);
}
