#pragma once
// The engine's threads: UI and the emulated render thread are the Qt main thread; IO is the thread of
// the resource proxy. Tasks posted to a thread run there in order.

#include <functional>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_types.h"

class CefTask : public virtual CefBase {
 public:
  virtual void Execute() = 0;
};

bool CefCurrentlyOn(CefThreadId thread_id);
bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task);
bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64 delay_ms);
// The same with a plain function; the layer wraps it in a task.
bool CefPostTask(CefThreadId thread_id, std::function<void()> task);
