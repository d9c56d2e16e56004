#pragma once
// The update side's fixed waits (the update check's 200 ms with events served, the updater copy's
// 100 ms retries) go through here, so tests can run them at once and see them.
//
// Test seam: QS_UPDATE_WAIT=answer makes a wait that has a condition end when the condition holds (at
// most 10 s) and a plain wait return at once.

#include <functional>

using UpdateWaitFunction = std::function<void(int milliseconds, const std::function<bool()>& done)>;

// Waits on the calling thread while it serves its events; `done`, when given, is what the wait is
// for, and the wait ends as soon as it holds.
void updateWait(int milliseconds, const std::function<bool()>& done = {});
// Replaces the wait (empty: the real one again).
void setUpdateWaitFunction(UpdateWaitFunction wait);
