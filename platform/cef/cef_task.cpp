/*
 * Runs tasks on the engine's UI or IO thread by queuing them onto a TaskContext object that lives
 * in that thread. Every thread id other than TID_IO counts as the UI thread. engine() holds the
 * shared state. The UI context is made on first use, and the IO context comes from ensureIoThread.
 */
#include <QCoreApplication>
#include <QTimer>

#include "platform/cef/cef_task.h"
#include "platform/cef/engine.h"

namespace cef_internal {

Engine& engine() {
  static Engine* e = new Engine;  // lives to the end of the process: engine threads may still post
  return *e;
}

namespace {

QThread* uiThread() {
  Engine& e = engine();
  // Fixed on the first call: the application's thread if an application exists, else the calling
  // thread.
  if (!e.uiThread) {
    if (QCoreApplication::instance())
      e.uiThread = QCoreApplication::instance()->thread();
    else
      e.uiThread = QThread::currentThread();
  }
  return e.uiThread;
}

TaskContext* contextFor(CefThreadId thread) {
  Engine& e = engine();
  if (thread == TID_IO) {
    ensureIoThread();
    return e.ioContext;
  }
  QMutexLocker lock(&e.lock);
  if (!e.uiContext) {
    e.uiContext = new TaskContext;
    e.uiContext->moveToThread(uiThread());
  }
  return e.uiContext;
}

}  // namespace

bool onThread(CefThreadId thread) {
  if (thread == TID_IO) {
    Engine& e = engine();
    // False until the IO thread exists.
    return e.ioThread && QThread::currentThread() == e.ioThread;
  }
  return QThread::currentThread() == uiThread();
}

bool postTo(CefThreadId thread, std::function<void()> fn) {
  TaskContext* context = contextFor(thread);
  // A missing IO context makes the post fail with false.
  if (!context) return false;
  // A queued call runs in the context's thread, and calls posted from one thread run in the order
  // they were posted.
  return QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace cef_internal

using namespace cef_internal;

bool CefCurrentlyOn(CefThreadId thread_id) { return onThread(thread_id); }

bool CefPostTask(CefThreadId thread_id, CefRefPtr<CefTask> task) {
  if (!task) return false;
  return postTo(thread_id, [task] { task->Execute(); });
}

bool CefPostTask(CefThreadId thread_id, std::function<void()> task) {
  if (!task) return false;
  return postTo(thread_id, std::move(task));
}

bool CefPostDelayedTask(CefThreadId thread_id, CefRefPtr<CefTask> task, int64 delay_ms) {
  if (!task) return false;
  // Zero or negative delays post at once.
  if (delay_ms <= 0) return CefPostTask(thread_id, task);
  // The timer must be started in the target thread.
  return postTo(thread_id, [task, delay_ms, thread_id] {
    Engine& e = engine();
    QObject* context = thread_id == TID_IO ? static_cast<QObject*>(e.ioContext) : static_cast<QObject*>(e.uiContext);
    // With the context as receiver, the timer's callback runs in the context's thread.
    QTimer::singleShot(int(delay_ms), context, [task] { task->Execute(); });
  });
}
