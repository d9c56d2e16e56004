/*
 * Drives one resource handler from request to body on the thread of its parent object. It calls
 * ProcessRequest, then takes the headers, then reads until the handler reports the end. Each wait
 * on the handler goes through a RunnerCallback, which resumes through the event loop. finish hands
 * over the result once and schedules the runner's deletion.
 */
#include "platform/cef/resource_runner.h"

#include <QPointer>
#include <atomic>

namespace cef_internal {
namespace {

// The handler's callback: always continues later through the event loop, so a handler that calls it
// from inside ProcessRequest or ReadResponse is not re-entered.
class RunnerCallback : public CefCallback {
 public:
  RunnerCallback(QObject* runner, std::function<void()> onContinue, std::function<void()> onCancel)
      : runner_(runner), onContinue_(std::move(onContinue)), onCancel_(std::move(onCancel)) {}
  void Continue() override { fire(onContinue_); }
  void Cancel() override { fire(onCancel_); }

 private:
  void fire(const std::function<void()>& fn) {
    // Only the first of Continue or Cancel acts; later calls on the same callback are ignored.
    if (used_.exchange(true)) return;
    QPointer<QObject> runner = runner_;
    // Queued, so the resume never runs inside the handler's call. The runner is checked again when
    // it runs, because it may have been deleted meanwhile.
    if (runner) QMetaObject::invokeMethod(runner, [runner, fn] {
        if (runner) fn();
      }, Qt::QueuedConnection);
  }
  QPointer<QObject> runner_;
  std::function<void()> onContinue_, onCancel_;
  std::atomic<bool> used_{false};
  IMPLEMENT_REFCOUNTING(RunnerCallback);
};

}  // namespace

void ResourceRunner::run(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                         std::function<void(const ResourceResult&)> done, QObject* parent) {
  auto* runner = new ResourceRunner(handler, request, std::move(done), parent);
  runner->start();
}

ResourceRunner::ResourceRunner(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                               std::function<void(const ResourceResult&)> done, QObject* parent)
    : QObject(parent), handler_(handler), request_(request), done_(std::move(done)) {}

void ResourceRunner::start() {
  CefRefPtr<CefCallback> callback = new RunnerCallback(this, [this] { headersReady(); }, [this] { finish(false); });
  // A false return means the handler refused the request, so the runner fails at once.
  if (!handler_->ProcessRequest(request_, callback)) finish(false);
}

void ResourceRunner::headersReady() {
  if (finished_ || headersDone_) return;
  headersDone_ = true;
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64 length = -1;
  CefString redirect;
  handler_->GetResponseHeaders(response, length, redirect);
  // Defaults fill in what the handler left out: a status of 0 or less becomes 200, and empty
  // status text becomes "OK".
  result_.status = response->GetStatus() > 0 ? response->GetStatus() : 200;
  const QByteArray text = response->GetStatusText().ToQString().toUtf8();
  result_.statusText = text.isEmpty() ? QByteArray("OK") : text;
  result_.mimeType = response->GetMimeType().ToQString().toUtf8();
  CefResponse::HeaderMap map;
  response->GetHeaderMap(map);
  for (const auto& h : map) result_.headers.append({h.first.ToQString().toUtf8(), h.second.ToQString().toUtf8()});
  result_.redirect = redirect.ToQString().toUtf8();
  // A redirect ends the run as a success with no body.
  if (!result_.redirect.isEmpty()) {
    finish(true);
    return;
  }
  readMore();
}

void ResourceRunner::readMore() {
  constexpr int kChunk = 64 * 1024;
  char buffer[kChunk];
  while (!finished_) {
    int got = 0;
    CefRefPtr<CefCallback> callback = new RunnerCallback(this, [this] { readMore(); }, [this] { finish(false); });
    // A false return is the handler's end of data, counted as success.
    if (!handler_->ReadResponse(buffer, kChunk, got, callback)) {
      finish(true);
      return;
    }
    // Returning true with nothing read means the handler will call the callback to resume reading.
    if (got <= 0) return;  // the handler continues through the callback
    if (result_.body.size() + qint64(got) > kMaxBody) {
      handler_->Cancel();
      finish(false);
      return;
    }
    result_.body.append(buffer, qMin(got, kChunk));
  }
}

void ResourceRunner::finish(bool ok) {
  if (finished_) return;
  finished_ = true;
  result_.ok = ok;
  // A failed run cancels the handler, whether the handler or the runner ended it.
  if (!ok) handler_->Cancel();
  auto done = std::move(done_);
  ResourceResult result = result_;
  // deleteLater defers deletion to the event loop, so done can still run after it.
  deleteLater();
  if (done) done(result);
}

}  // namespace cef_internal
