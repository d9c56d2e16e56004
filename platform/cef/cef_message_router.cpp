/*
 * Connects page JavaScript to handlers in the browser process through process messages. In each
 * render context RendererRouter installs a query function and a cancel function on the global
 * object; a query is recorded under its context and request ids and sent under the query message
 * name. BrowserRouter offers it to its handlers in order until one takes it, and that handler
 * answers through a QueryCallback, whose answer is carried on the UI thread back to the page under
 * the same message name, calling onSuccess or onFailure. Both sides forget a query when it fails,
 * is cancelled, or succeeds without being persistent.
 */
#include "platform/cef/cef_message_router.h"

#include <QMutex>
#include <map>
#include <vector>

#include "platform/cef/engine.h"
#include "platform/cef/v8_impl.h"

namespace {

using cef_internal::onThread;
using cef_internal::postTo;
using cef_internal::RouterFunctionHandler;
using cef_internal::V8ContextImpl;

// Answer kinds of the browser side's message to the render side.
constexpr int kAnswerSuccess = 1;
// Sent by cancel() when notifyRenderer is true; the render side then forgets the request without
// calling either function.
constexpr int kAnswerFailure = 2;
constexpr int kAnswerCanceled = 3;
// A 1025th unanswered query of one browser evicts that browser's oldest one; see
// RendererRouter::query.
constexpr int kMaxPendingQueriesPerBrowser = 1024;
// The failure code a page gets for a query dropped by that bound.
constexpr int kDroppedQueryCode = -2;

class BrowserRouter;

// Live browser-side routers by id, so a late answer finds out its router is gone (UI thread).
std::map<int, BrowserRouter*>& liveRouters() {
  // Never destroyed: routers held by process-wide objects go after the static objects of this file.
  static auto* routers = new std::map<int, BrowserRouter*>;
  return *routers;
}

// Keeps the router id rather than a pointer, so an answer arriving after the router is destroyed
// finds nothing in liveRouters and is dropped.
class QueryCallback : public CefMessageRouterBrowserSide::Callback {
 public:
  QueryCallback(int routerId, int64 queryId, bool persistent)
      : routerId_(routerId), queryId_(queryId), persistent_(persistent) {}
  void Success(const CefString& response) override;
  void Failure(int error_code, const CefString& error_message) override;
  // The query ended without an answer (cancelled, page gone).
  void close() { closed_ = true; }

 private:
  void deliver(bool success, const CefString& text, int code);
  const int routerId_;
  const int64 queryId_;
  const bool persistent_;
  // Atomic because Success and Failure may run off the UI thread; deliver moves the remaining work
  // onto it.
  std::atomic<bool> closed_{false};
  IMPLEMENT_REFCOUNTING(QueryCallback);
};

class BrowserRouter : public CefMessageRouterBrowserSide {
 public:
  explicit BrowserRouter(const CefMessageRouterConfig& config)
      : queryMessage_(config.js_query_function.ToQString() + "Msg"),
        cancelMessage_(config.js_cancel_function.ToQString() + "Msg") {
    // Ids are never reused, so a late answer meant for a destroyed router cannot reach a newer
    // one.
    static int nextId = 1;
    id_ = nextId++;
    liveRouters()[id_] = this;
  }
  ~BrowserRouter() override {
    liveRouters().erase(id_);
    // Closed callbacks ignore any later Success or Failure; the handlers get no OnQueryCanceled
    // here.
    for (auto& q : queries_) q.second.callback->close();
  }

  bool AddHandler(Handler* handler, bool first) override {
    // A null or already registered handler is refused; first puts it ahead of the others in the
    // order onQuery offers queries.
    if (!handler || std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) return false;
    if (first)
      handlers_.insert(handlers_.begin(), handler);
    else
      handlers_.push_back(handler);
    return true;
  }
  bool RemoveHandler(Handler* handler) override {
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end()) return false;
    // The handler's queries are cancelled first, so it gets OnQueryCanceled for each and the page
    // is told; the handler is searched for again afterwards because those calls may have changed
    // handlers_.
    cancel([handler](const Query& q) { return q.handler == handler; }, true);
    handlers_.erase(std::find(handlers_.begin(), handlers_.end(), handler));
    return true;
  }
  void CancelPending(CefRefPtr<CefBrowser> browser, Handler* handler) override {
    // A null browser or handler matches any, so CancelPending(nullptr, nullptr) cancels every
    // query.
    cancel([&](const Query& q) { return (!browser || q.browser->IsSame(browser)) && (!handler || q.handler == handler); },
           true);
  }
  int GetPendingCount(CefRefPtr<CefBrowser> browser, Handler* handler) override {
    int n = 0;
    for (auto& q : queries_)
      if ((!browser || q.second.browser->IsSame(browser)) && (!handler || q.second.handler == handler)) ++n;
    return n;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // notifyRenderer is false: the browser is closing, so nothing is sent to its page.
    cancel([&](const Query& q) { return q.browser->IsSame(browser); }, false);
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser) override {
    cancel([&](const Query& q) { return q.browser->IsSame(browser); }, false);
  }
  void OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) override {
    // A new document in the main frame ends every query of the browser.
    if (frame && frame->IsMain()) cancel([&](const Query& q) { return q.browser->IsSame(browser); }, false);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    if (!browser || !message) return false;
    const QString name = message->GetName().ToQString();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    if (name == queryMessage_) {
      // A message under the query name but with wrong arguments is still reported as handled, and
      // dropped.
      if (args->GetSize() < 4 || args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_INT ||
          args->GetType(2) != VTYPE_STRING || args->GetType(3) != VTYPE_BOOL)
        return true;
      onQuery(browser, args->GetInt(0), args->GetInt(1), args->GetString(2), args->GetBool(3),
              args->GetSize() > 4 ? int64(args->GetDouble(4)) : 0);
      return true;
    }
    if (name == cancelMessage_) {
      if (args->GetSize() < 2) return true;
      const int contextId = args->GetInt(0), requestId = args->GetInt(1);
      cancel([&](const Query& q) {
        // A negative requestId cancels every query of the context, as the render side sends when a
        // context is released.
        return q.browser->IsSame(browser) && q.contextId == contextId && (requestId < 0 || q.requestId == requestId);
      }, false);
      return true;
    }
    return false;
  }

  // An answer through a callback (UI thread).
  void answer(int64 queryId, bool success, const CefString& text, int code) {
    auto it = queries_.find(queryId);
    if (it == queries_.end()) return;
    // Copied because sendToRenderer still needs the query after a failed or non-persistent one is
    // erased.
    Query q = it->second;
    // A persistent query stays after success to receive further answers; any failure ends a query.
    if (!success || !q.persistent) queries_.erase(it);
    sendToRenderer(q, success ? kAnswerSuccess : kAnswerFailure, text, code);
  }

 private:
  struct Query {
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
    int contextId = 0;
    int requestId = 0;
    bool persistent = false;
    Handler* handler = nullptr;
    CefRefPtr<QueryCallback> callback;
  };

  void onQuery(CefRefPtr<CefBrowser> browser, int contextId, int requestId, const CefString& request, bool persistent,
               int64 frameId) {
    // Query ids start at 1 and are unique within this router; handlers see them in OnQuery and
    // OnQueryCanceled.
    const int64 queryId = nextQueryId_++;
    Query q;
    q.browser = browser;
    q.frame = frameId ? browser->GetFrame(frameId) : nullptr;
    if (!q.frame) q.frame = browser->GetMainFrame();
    q.contextId = contextId;
    q.requestId = requestId;
    q.persistent = persistent;
    q.callback = new QueryCallback(id_, queryId, persistent);
    queries_[queryId] = q;
    // Iterates over a copy because OnQuery may add or remove handlers; handlers removed meanwhile
    // are skipped.
    const std::vector<Handler*> handlers = handlers_;
    for (Handler* h : handlers) {
      if (std::find(handlers_.begin(), handlers_.end(), h) == handlers_.end()) continue;
      auto it = queries_.find(queryId);
      // The handler is recorded before OnQuery so a cancellation during the call reaches it; the
      // lookup repeats each time because a synchronous answer may already have erased the query.
      if (it != queries_.end()) it->second.handler = h;
      // The first handler that returns true owns the query, and the rest are not asked.
      if (h->OnQuery(browser, q.frame, queryId, request, persistent, q.callback.get())) return;
      it = queries_.find(queryId);
      if (it != queries_.end()) it->second.handler = nullptr;
    }
    // Nobody took it.
    auto it = queries_.find(queryId);
    // A query already erased, for instance by a synchronous failure, gets no second answer.
    if (it != queries_.end()) {
      it->second.callback->close();
      queries_.erase(it);
      // The page's onFailure receives code -1 with this message.
      sendToRenderer(q, kAnswerFailure, CefString("Unhandled request"), -1);
    }
  }

  template <typename Match>
  void cancel(Match match, bool notifyRenderer) {
    // Matches are collected first, because OnQueryCanceled may change queries_ while the loop
    // runs.
    std::vector<std::pair<int64, Query>> gone;
    for (auto& q : queries_)
      if (match(q.second)) gone.push_back(q);
    for (auto& g : gone) {
      queries_.erase(g.first);
      g.second.callback->close();
      if (g.second.handler) g.second.handler->OnQueryCanceled(g.second.browser, g.second.frame, g.first);
      if (notifyRenderer) sendToRenderer(g.second, kAnswerCanceled, CefString(), 0);
    }
  }

  void sendToRenderer(const Query& q, int kind, const CefString& text, int code) {
    // Every answer kind goes under the query message name; the kind in argument 2 tells them
    // apart.
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(CefString(queryMessage_));
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // Arguments are context id, request id, kind, text and code, which
    // RendererRouter::OnProcessMessageReceived reads at the same positions.
    args->SetInt(0, q.contextId);
    args->SetInt(1, q.requestId);
    args->SetInt(2, kind);
    args->SetString(3, text);
    args->SetInt(4, code);
    q.browser->SendProcessMessage(PID_RENDERER, message);
  }

  int id_;
  QString queryMessage_, cancelMessage_;
  std::vector<Handler*> handlers_;
  std::map<int64, Query> queries_;
  int64 nextQueryId_ = 1;
  IMPLEMENT_REFCOUNTING(BrowserRouter);
};

void QueryCallback::Success(const CefString& response) {
  // A persistent callback may succeed any number of times until closed; a non-persistent one
  // closes on its first answer, and exchange lets only one caller through.
  if (closed_) return;
  if (!persistent_ && closed_.exchange(true)) return;
  deliver(true, response, 0);
}

void QueryCallback::Failure(int error_code, const CefString& error_message) {
  // Failure ends the query for both kinds, and only the first call gets through.
  if (closed_.exchange(true)) return;
  deliver(false, error_message, error_code);
}

void QueryCallback::deliver(bool success, const CefString& text, int code) {
  const int routerId = routerId_;
  const int64 queryId = queryId_;
  // Captures the ids by value and looks the router up only when the lambda runs, since the router
  // may be gone by then.
  auto run = [routerId, queryId, success, text, code] {
    auto it = liveRouters().find(routerId);
    if (it != liveRouters().end()) it->second->answer(queryId, success, text, code);
  };
  if (onThread(TID_UI))
    run();
  else
    postTo(TID_UI, run);
}

// ---- render side ----

class RendererRouter;

// The native handler behind both page functions; its kind selects query or cancel behaviour.
class RouterFunction : public RouterFunctionHandler {
 public:
  RouterFunction(RendererRouter* router, Kind kind) : router_(router), kind_(kind) {}
  Kind kind() const override { return kind_; }
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;
  void query(CefRefPtr<V8ContextImpl> context, int requestId, const CefString& request, bool persistent,
             CefRefPtr<CefV8Value> onSuccess, CefRefPtr<CefV8Value> onFailure) override;
  void cancel(CefRefPtr<V8ContextImpl> context, int requestId) override;
  // Called by ~RendererRouter; afterwards every entry point does nothing, since page functions may
  // outlive the router.
  void detach() { router_ = nullptr; }

 private:
  RendererRouter* router_;
  Kind kind_;
  IMPLEMENT_REFCOUNTING(RouterFunction);
};

class RendererRouter : public CefMessageRouterRendererSide {
 public:
  explicit RendererRouter(const CefMessageRouterConfig& config)
      : config_(config),
        queryMessage_(config.js_query_function.ToQString() + "Msg"),
        cancelMessage_(config.js_cancel_function.ToQString() + "Msg"),
        queryFunction_(new RouterFunction(this, RouterFunctionHandler::Kind::Query)),
        cancelFunction_(new RouterFunction(this, RouterFunctionHandler::Kind::Cancel)) {}
  ~RendererRouter() override {
    queryFunction_->detach();
    cancelFunction_->detach();
  }

  int GetContextCount(CefRefPtr<CefBrowser> browser) override {
    int n = 0;
    for (auto& c : contexts_)
      if (!browser || c.second->GetBrowser()->IsSame(browser)) ++n;
    return n;
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // Contexts of another type get no functions and are not tracked.
    auto* impl = dynamic_cast<V8ContextImpl*>(context.get());
    if (!impl) return;
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    // The same two handler objects serve every context; Execute tells contexts apart through the
    // current context.
    global->SetValue(config_.js_query_function,
                     CefV8Value::CreateFunction(config_.js_query_function, queryFunction_.get()),
                     V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue(config_.js_cancel_function,
                     CefV8Value::CreateFunction(config_.js_cancel_function, cancelFunction_.get()),
                     V8_PROPERTY_ATTRIBUTE_NONE);
    contexts_[impl->id()] = impl;
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    auto* impl = dynamic_cast<V8ContextImpl*>(context.get());
    // A context that is not tracked, or already released, is ignored.
    if (!impl || !contexts_.erase(impl->id())) return;
    bool had = false;
    for (auto it = requests_.begin(); it != requests_.end();) {
      if (it->first.first == impl->id()) {
        it = forget(it);
        had = true;
      } else {
        ++it;
      }
    }
    // One cancel with request id -1 lets the browser side drop all queries of the context at once.
    if (had) sendCancel(browser, impl->id(), -1);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    if (!message || message->GetName().ToQString() != queryMessage_) return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // Answers that are too short, or for unknown requests, are consumed and ignored.
    if (args->GetSize() < 5) return true;
    auto it = requests_.find({args->GetInt(0), args->GetInt(1)});
    if (it == requests_.end()) return true;
    Request r = it->second;
    const int kind = args->GetInt(2);
    // A persistent request stays after success to receive more answers; any other answer ends it.
    if (kind != kAnswerSuccess || !r.persistent) forget(it);
    // If the context is no longer valid, the answer is dropped after the request is forgotten.
    if (!r.context->valid()) return true;
    CefV8ValueList values;
    // A kAnswerCanceled answer, or a missing function, calls nothing.
    if (kind == kAnswerSuccess && r.onSuccess) {
      // onSuccess is called with the response text.
      values.push_back(CefV8Value::CreateString(args->GetString(3)));
      r.onSuccess->ExecuteFunctionWithContext(r.context.get(), nullptr, values);
    } else if (kind == kAnswerFailure && r.onFailure) {
      // onFailure is called with the error code first, then the message.
      values.push_back(CefV8Value::CreateInt(args->GetInt(4)));
      values.push_back(CefV8Value::CreateString(args->GetString(3)));
      r.onFailure->ExecuteFunctionWithContext(r.context.get(), nullptr, values);
    }
    return true;
  }

  void query(CefRefPtr<V8ContextImpl> context, int requestId, const CefString& request, bool persistent,
             CefRefPtr<CefV8Value> onSuccess, CefRefPtr<CefV8Value> onFailure) {
    // Queries from invalid or untracked contexts are dropped with no answer.
    if (!context->valid() || !contexts_.count(context->id())) return;
    const std::pair<int, int> key{context->id(), requestId};
    // A second query with an id already pending in the same context is ignored.
    if (requests_.count(key)) return;
    // A page that never sees its queries answered holds at most so many per browser: the oldest
    // goes as if the page had cancelled it, and the page hears of it through its failure function.
    const int browserId = context->GetBrowser()->GetIdentifier();
    // The count is raised before the check: with 1024 pending, the new query makes 1025, forget on
    // the oldest brings it back to 1024, and the new request keeps that count.
    if (++pendingPerBrowser_[browserId] > kMaxPendingQueriesPerBrowser) {
      // order_ is sorted by sequence number, so the first entry of this browser is its oldest
      // request.
      for (auto it = order_.begin(); it != order_.end(); ++it) {
        auto r = requests_.find(it->second);
        if (r == requests_.end() || r->second.browserId != browserId) continue;
        const std::pair<int, int> oldest = it->second;
        // Copied before forget erases the map entry, keeping the context and functions alive for
        // the failure call.
        const Request dropped = r->second;
        CefRefPtr<CefBrowser> browser = dropped.context->GetBrowser();
        forget(r);
        sendCancel(browser, oldest.first, oldest.second);
        // onFailure gets kDroppedQueryCode, -2, with this message.
        if (dropped.onFailure && dropped.context->valid()) {
          CefV8ValueList values;
          values.push_back(CefV8Value::CreateInt(kDroppedQueryCode));
          values.push_back(CefV8Value::CreateString(CefString("Too many requests waiting for an answer")));
          dropped.onFailure->ExecuteFunctionWithContext(dropped.context.get(), nullptr, values);
        }
        break;
      }
    }
    const quint64 seq = nextSeq_++;
    requests_[key] = Request{context, persistent, onSuccess, onFailure, browserId, seq};
    // Kept in step with forget, which decrements it.
    ++context->openQueries;
    order_[seq] = key;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(CefString(queryMessage_));
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, context->id());
    args->SetInt(1, requestId);
    args->SetString(2, request);
    args->SetBool(3, persistent);
    // The 64-bit frame id travels as a double, which the browser side turns back into int64.
    args->SetDouble(4, double(context->GetFrame() ? context->GetFrame()->GetIdentifier() : 0));
    context->GetBrowser()->SendProcessMessage(PID_BROWSER, message);
  }
  void cancel(CefRefPtr<V8ContextImpl> context, int requestId) {
    // Unknown requests are ignored, so a second cancel of the same id sends nothing.
    auto it = requests_.find({context->id(), requestId});
    if (it == requests_.end()) return;
    forget(it);
    sendCancel(context->GetBrowser(), context->id(), requestId);
  }
  int nextNativeRequestId() { return nextNativeRequest_++; }

 private:
  struct Request {
    CefRefPtr<V8ContextImpl> context;
    bool persistent = false;
    CefRefPtr<CefV8Value> onSuccess, onFailure;
    int browserId = 0;
    quint64 seq = 0;
  };
  using Requests = std::map<std::pair<int, int>, Request>;
  // Drops a request with its place in the order; returns the next one.
  Requests::iterator forget(Requests::iterator it) {
    // Undoes all bookkeeping of the request: the context's open count, its age entry, and the
    // browser's count, whose entry is erased at zero.
    --it->second.context->openQueries;
    order_.erase(it->second.seq);
    auto count = pendingPerBrowser_.find(it->second.browserId);
    if (count != pendingPerBrowser_.end() && --count->second <= 0) pendingPerBrowser_.erase(count);
    return requests_.erase(it);
  }
  // Arguments are the context id and the request id, or -1 for every request of the context.
  void sendCancel(CefRefPtr<CefBrowser> browser, int contextId, int requestId) {
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(CefString(cancelMessage_));
    message->GetArgumentList()->SetInt(0, contextId);
    message->GetArgumentList()->SetInt(1, requestId);
    browser->SendProcessMessage(PID_BROWSER, message);
  }

  CefMessageRouterConfig config_;
  QString queryMessage_, cancelMessage_;
  CefRefPtr<RouterFunction> queryFunction_, cancelFunction_;
  std::map<int, CefRefPtr<V8ContextImpl>> contexts_;
  Requests requests_;
  std::map<quint64, std::pair<int, int>> order_;  // requests by age
  std::map<int, int> pendingPerBrowser_;
  quint64 nextSeq_ = 1;
  // Ids for queries made by calling the function from the program's own code, apart from the page's.
  int nextNativeRequest_ = 1 << 30;
  IMPLEMENT_REFCOUNTING(RendererRouter);
};

bool RouterFunction::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                             CefRefPtr<CefV8Value>& retval, CefString& exception) {
  auto* context = dynamic_cast<V8ContextImpl*>(CefV8Context::GetCurrentContext().get());
  // With the router detached or no context of the implementation type, the call is reported as not
  // handled.
  if (!router_ || !context) return false;
  if (kind_ == Kind::Cancel) {
    // Bad arguments raise a JavaScript exception, while true still marks the call as handled.
    if (arguments.size() != 1 || !arguments[0]->IsInt()) {
      exception = "Invalid arguments; expecting a single integer";
      return true;
    }
    router_->cancel(context, arguments[0]->GetIntValue());
    retval = CefV8Value::CreateUndefined();
    return true;
  }
  if (arguments.size() != 1 || !arguments[0]->IsObject()) {
    exception = "Invalid arguments; expecting a single object";
    return true;
  }
  CefRefPtr<CefV8Value> arg = arguments[0];
  CefRefPtr<CefV8Value> request = arg->GetValue("request");
  if (!request->IsString()) {
    exception = "Invalid arguments; object member 'request' is required and must have type string";
    return true;
  }
  // Members that are not functions become null, and the matching answers are then not delivered to
  // the page.
  CefRefPtr<CefV8Value> ok = arg->GetValue("onSuccess"), fail = arg->GetValue("onFailure");
  CefRefPtr<CefV8Value> persistent = arg->GetValue("persistent");
  // The id returned to the page comes from nextNativeRequestId, starting at 1 << 30, and is what
  // the cancel function takes.
  const int id = router_->nextNativeRequestId();
  router_->query(context, id, request->GetStringValue(), persistent->IsBool() && persistent->GetBoolValue(),
                 ok->IsFunction() ? ok : nullptr, fail->IsFunction() ? fail : nullptr);
  retval = CefV8Value::CreateInt(id);
  return true;
}

void RouterFunction::query(CefRefPtr<V8ContextImpl> context, int requestId, const CefString& request, bool persistent,
                           CefRefPtr<CefV8Value> onSuccess, CefRefPtr<CefV8Value> onFailure) {
  // Only the query object forwards queries; the cancel one ignores them.
  if (router_ && kind_ == Kind::Query) router_->query(context, requestId, request, persistent, onSuccess, onFailure);
}

void RouterFunction::cancel(CefRefPtr<V8ContextImpl> context, int requestId) {
  if (router_) router_->cancel(context, requestId);
}

}  // namespace

// Each call makes a new router with its own id and message names.
CefRefPtr<CefMessageRouterBrowserSide> CefMessageRouterBrowserSide::Create(const CefMessageRouterConfig& config) {
  return new BrowserRouter(config);
}

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(const CefMessageRouterConfig& config) {
  return new RendererRouter(config);
}
