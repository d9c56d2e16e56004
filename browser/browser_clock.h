#pragma once
// The browser host's fixed waits go through here, so tests can run them at once and see them.

#include <functional>

using BrowserSleepFunction = std::function<void(int milliseconds)>;

// Waits on the calling thread.
void browserSleep(int milliseconds);
// Replaces the wait (empty: a real sleep again).
void setBrowserSleepFunction(BrowserSleepFunction sleep);
