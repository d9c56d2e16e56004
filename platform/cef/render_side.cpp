/*
 * Emulates the render process on the UI thread, keeping one script context per document that the
 * page bridge announces with a hello. Each context holds the page's native functions and the
 * replies it still owes. bridgeHello creates a context and runs the application's render
 * callbacks, then returns the globals. bridgeCall, bridgeQuery and bridgeCancel are run in the
 * page's sequence order through submit, and releaseContext answers any call still open with 410.
 * Process messages between the two emulated sides go through deliver, which runs them one at a
 * time and in the order they were sent.
 */
#include "platform/cef/render_side.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <deque>
#include <map>

#include "platform/cef/bridge_registry.h"
#include "platform/cef/bridge_request.h"
#include "platform/cef/browser_impl.h"
#include "platform/cef/engine.h"
#include "platform/cef/v8_impl.h"

namespace cef_internal {
namespace {

// Bounds on what a page can make the render side hold.
constexpr int kMaxWaitingRequests = 100000;
// Script contexts one browser may hold; beyond, its oldest frame context goes.
constexpr int kMaxContextsPerBrowser = 256;

// Every live context keyed by id; ids only grow, so iteration follows creation order.
struct RenderState {
  std::map<int, CefRefPtr<V8ContextImpl>> contexts;
  int nextContextId = 1;
};

// Allocated once and never deleted, so the state is still usable during static destruction at
// exit.
RenderState& state() {
  static RenderState* s = new RenderState;
  return *s;
}

// Null when the application has no app object or no render handler; callers skip the callback
// then.
CefRefPtr<CefRenderProcessHandler> renderHandler() {
  Engine& e = engine();
  return e.app ? e.app->GetRenderProcessHandler() : nullptr;
}

// Null for an unknown id and for a context already invalidated, so callers treat both as gone.
CefRefPtr<V8ContextImpl> liveContext(int id) {
  auto it = state().contexts.find(id);
  if (it == state().contexts.end() || !it->second->valid()) return nullptr;
  return it->second;
}

// Releasing twice is harmless: the second call sees an invalid context and returns.
void releaseContext(CefRefPtr<V8ContextImpl> context) {
  if (!context || !context->valid()) return;
  if (CefRefPtr<CefRenderProcessHandler> handler = renderHandler())
    handler->OnContextReleased(context->GetBrowser(), context->GetFrame(), context.get());
  // Taken out before invalidation so the 410 replies below run after the context has left the
  // registry and the map. The clear leaves the moved-from map empty for certain.
  auto pending = std::move(context->pendingCalls);
  context->pendingCalls.clear();
  context->invalidate();
  BridgeRegistry::instance().removeContext(context->id());
  state().contexts.erase(context->id());
  // A page still waiting on a call is not left hanging.
  for (auto& call : pending) call.second(410, "{}");
}

// Runs the page's requests of one context in the order the page made them (they may arrive on
// different connections out of order).
bool submit(CefRefPtr<V8ContextImpl> context, int seq, std::function<void()> fn) {
  // The accepted window is nextSeq..nextSeq+kMaxWaitingRequests. An old sequence, a duplicate, or
  // a full queue is refused, and the caller answers 400 where it can.
  if (seq < context->nextSeq || seq > context->nextSeq + kMaxWaitingRequests ||
      int(context->waiting.size()) >= kMaxWaitingRequests || context->waiting.count(seq))
    return false;
  context->waiting[seq] = std::move(fn);
  // Example: with nextSeq 5, seq 7 waits; seq 5 then runs, nextSeq becomes 6, and 7 keeps waiting
  // until 6 arrives, after which 6 and 7 run. valid() is checked each turn because a request may
  // release the context.
  while (context->valid() && !context->waiting.empty() && context->waiting.begin()->first == context->nextSeq) {
    std::function<void()> next = std::move(context->waiting.begin()->second);
    context->waiting.erase(context->waiting.begin());
    ++context->nextSeq;
    next();
  }
  return true;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

}  // namespace

// Guarded by the engine flag, so the two start-up callbacks run once even though both browser
// creation and hello call this.
void startRenderSide() {
  Engine& e = engine();
  if (e.renderSideStarted) return;
  e.renderSideStarted = true;
  if (CefRefPtr<CefRenderProcessHandler> handler = renderHandler()) {
    handler->OnRenderThreadCreated(CefListValue::Create());
    handler->OnWebKitInitialized();
  }
}

void renderBrowserCreated(CefRefPtr<CefBrowser> browser) {
  startRenderSide();
  if (CefRefPtr<CefRenderProcessHandler> handler = renderHandler()) handler->OnBrowserCreated(browser);
}

// Contexts are released first, so the application sees OnContextReleased for each document before
// OnBrowserDestroyed.
void renderBrowserClosing(CefRefPtr<CefBrowser> browser) {
  releaseBrowserContexts(browser->GetIdentifier());
  if (CefRefPtr<CefRenderProcessHandler> handler = renderHandler()) handler->OnBrowserDestroyed(browser);
}

void releaseBrowserContexts(int browserId) {
  std::vector<CefRefPtr<V8ContextImpl>> gone;
  for (auto& entry : state().contexts)
    if (entry.second->GetBrowser()->GetIdentifier() == browserId) gone.push_back(entry.second);
  for (auto& c : gone) releaseContext(c);
}

// Answers 410 for an unknown or closed browser before checking the body (400). On success it
// answers 200 with {"c": context id, "g": [{"k": name, "v": encoded value}]}.
void bridgeHello(int browserId, const QString& origin, const QByteArray& body, BridgeReply reply) {
  CefRefPtr<BrowserImpl> browser = browserById(browserId);
  BridgeHello hello;
  const bool readable = parseBridgeHello(body, &hello);
  if (!browser || browser->closed()) {
    reply(410, "{}");
    return;
  }
  if (!readable) {
    reply(400, "{}");
    return;
  }
  const bool isMain = hello.isMain;
  const QString url = hello.url;
  const QString path = hello.framePath;

  // A new document replaces the one its frame had (and, in the main frame, every frame's).
  std::vector<CefRefPtr<V8ContextImpl>> replaced;
  for (auto& entry : state().contexts) {
    CefRefPtr<V8ContextImpl> c = entry.second;
    if (c->GetBrowser()->GetIdentifier() != browserId) continue;
    // The "/" suffix keeps path "0/1" from matching "0/10", while still catching its children such
    // as "0/1/2".
    if (isMain || c->framePath == path || c->framePath.startsWith(path + "/")) replaced.push_back(c);
  }
  for (auto& c : replaced) releaseContext(c);
  // Contexts are kept in creation order (ids grow): the first frame context found is the oldest.
  int count = 0;
  CefRefPtr<V8ContextImpl> oldestFrame;
  for (auto& entry : state().contexts) {
    if (entry.second->GetBrowser()->GetIdentifier() != browserId) continue;
    ++count;
    if (!oldestFrame && !entry.second->isMain) oldestFrame = entry.second;
  }
  // The count includes the main context. Once a browser holds 256, one sub-frame context is
  // dropped to make room; the main context is never chosen.
  if (count >= kMaxContextsPerBrowser && oldestFrame) releaseContext(oldestFrame);

  startRenderSide();
  const int id = state().nextContextId++;
  CefRefPtr<CefFrame> frame =
      isMain ? browser->GetMainFrame() : CefRefPtr<CefFrame>(new FrameImpl(browser, int64(browserId) * 1000000 + id, false, id, url));
  CefRefPtr<V8ContextImpl> context = new V8ContextImpl(id, browser.get(), frame, origin);
  context->framePath = path;
  context->url = url;
  context->isMain = isMain;
  state().contexts[id] = context;
  BridgeRegistry::instance().addContext(id, browserId, origin);
  if (CefRefPtr<CefRenderProcessHandler> handler = renderHandler())
    handler->OnContextCreated(browser.get(), frame, context.get());
  // The application's OnContextCreated may have released the context already; the page is then
  // told it is gone.
  if (!context->valid()) {
    reply(410, "{}");
    return;
  }
  // What the context's global object got becomes the page's globals.
  QJsonArray globals;
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  std::vector<CefString> keys;
  global->GetKeys(keys);
  for (const CefString& k : keys) globals.append(QJsonObject{{"k", k.ToQString()}, {"v", context->encode(global->GetValue(k))}});
  reply(200, json(QJsonObject{{"c", id}, {"g", globals}}));
}

// Replies with 410 when the context is gone, 400 when submit refuses the sequence, otherwise 200
// with {"r": value}, {"x": exception text} or an undefined result.
void bridgeCall(int contextId, int seq, const QByteArray& body, BridgeReply reply) {
  CefRefPtr<V8ContextImpl> context = liveContext(contextId);
  if (!context) {
    reply(410, "{}");
    return;
  }
  // Only a new sequence records its reply, so a duplicate refused with 400 leaves the first
  // request's reply in place for releaseContext to answer.
  const bool fresh = seq >= context->nextSeq && !context->waiting.count(seq) && !context->pendingCalls.count(seq);
  if (fresh) context->pendingCalls[seq] = reply;
  const bool accepted = submit(context, seq, [context, body, reply, seq] {
    // Once the call runs, it answers itself and no longer needs the 410 that releaseContext would
    // send.
    context->pendingCalls.erase(seq);
    const BridgeCall call = parseBridgeCall(body);
    const QJsonObject undefinedResult{{"r", QJsonObject{{"u", 1}}}};
    CefRefPtr<CefV8Value> fn = call.isObject ? context->nativeFunction(call.function) : nullptr;
    // An unknown id, a non-object body, or a function without a handler answers undefined rather
    // than an error.
    if (!fn || !fn->GetFunctionHandler()) {
      reply(200, json(undefinedResult));
      return;
    }
    CefV8ValueList args;
    for (const QJsonValue& v : call.arguments) args.push_back(context->decode(v));
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // Entering makes this context current for the handler, so code that calls
    // CefV8Context::GetCurrentContext sees it.
    context->Enter();
    const bool handled = fn->GetFunctionHandler()->Execute(fn->GetFunctionName(), context->GetGlobal(), args, retval,
                                                            exception);
    context->Exit();
    if (handled && !exception.empty())
      reply(200, json(QJsonObject{{"x", exception.ToQString()}}));
    else if (handled && retval)
      reply(200, json(QJsonObject{{"r", context->encode(retval)}}));
    else
      reply(200, json(undefinedResult));
  });
  if (!accepted) {
    if (fresh) context->pendingCalls.erase(seq);
    reply(400, "{}");
  }
}

// Has no reply: a gone context, or a function that is not a query router, drops the request
// silently. The success and failure ids are page functions, and 0 or less stands for none.
void bridgeQuery(int contextId, int seq, int function, int requestId, bool persistent, int successFn, int failureFn,
                 const QString& request) {
  CefRefPtr<V8ContextImpl> context = liveContext(contextId);
  if (!context) return;
  submit(context, seq, [=] {
    CefRefPtr<CefV8Value> fn = context->nativeFunction(function);
    auto* router = fn ? dynamic_cast<RouterFunctionHandler*>(fn->GetFunctionHandler().get()) : nullptr;
    if (!router || router->kind() != RouterFunctionHandler::Kind::Query) return;
    CefRefPtr<CefV8Value> ok = successFn > 0 ? CefRefPtr<CefV8Value>(V8ValueImpl::pageFunction(context, successFn).get()) : nullptr;
    CefRefPtr<CefV8Value> fail = failureFn > 0 ? CefRefPtr<CefV8Value>(V8ValueImpl::pageFunction(context, failureFn).get()) : nullptr;
    router->query(context, requestId, CefString(request), persistent, ok, fail);
  });
}

// Cancels through any router function, whichever its kind.
void bridgeCancel(int contextId, int seq, int function, int requestId) {
  CefRefPtr<V8ContextImpl> context = liveContext(contextId);
  if (!context) return;
  submit(context, seq, [=] {
    CefRefPtr<CefV8Value> fn = context->nativeFunction(function);
    auto* router = fn ? dynamic_cast<RouterFunctionHandler*>(fn->GetFunctionHandler().get()) : nullptr;
    if (router) router->cancel(context, requestId);
  });
}

// Looks the id up directly instead of through liveContext; releaseContext itself ignores a context
// that is already invalid.
void bridgeRelease(int contextId) {
  auto it = state().contexts.find(contextId);
  if (it != state().contexts.end()) releaseContext(it->second);
}

// A second attach is ignored. The wake pushes events already queued for the long poll out now.
void bridgeAttachChannel(int contextId, int browserId) {
  CefRefPtr<V8ContextImpl> context = liveContext(contextId);
  if (!context || context->channelAttached()) return;
  context->attachChannel();
  // Whatever still waits for the long poll goes out now; the page orders events by number.
  BridgeRegistry::instance().wakePoll(contextId);
}

bool channelContextOk(int contextId, int browserId) {
  // Only documents with the bridge keep the channel's transport, and a context exists only for a
  // document whose security origin (the engine's Origin of its hello) gets the bridge.
  CefRefPtr<V8ContextImpl> context = liveContext(contextId);
  // True only for the browser's own main-frame context whose origin is allowed.
  return context && context->isMain && context->GetBrowser()->GetIdentifier() == browserId &&
         isAllowedOrigin(context->origin);
}

namespace {

// Messages between the two sides are handed over at once when the sender is on the UI thread (both
// sides live there), and posted otherwise. A delivery never nests inside another: one sent while
// another runs goes right after it, before the thread returns to its loop, unless messages posted
// from other threads still wait (then it is posted behind them, so every message keeps its order).
int g_deliveryDepth = 0;
// Counts tasks posted to the UI thread and not yet run; while it is above zero, even UI-thread
// senders post, so they queue behind those tasks.
std::atomic<int> g_postedDeliveries{0};
std::deque<std::function<void()>> g_nextDeliveries;

// Drains deliveries queued by the running ones, each after the one before, within the same depth.
void runDeliveries(const std::function<void()>& first) {
  ++g_deliveryDepth;
  first();
  while (!g_nextDeliveries.empty()) {
    const std::function<void()> next = std::move(g_nextDeliveries.front());
    g_nextDeliveries.pop_front();
    next();
  }
  --g_deliveryDepth;
}

void deliver(std::function<void()> fn) {
  // Example: a message sent from inside a delivery is queued and runs right after it; one sent
  // from another thread is posted, and every UI-thread send posts too until that task runs.
  if (onThread(TID_UI) && g_postedDeliveries == 0) {
    if (g_deliveryDepth > 0)
      g_nextDeliveries.push_back(std::move(fn));
    else
      runDeliveries(fn);
    return;
  }
  ++g_postedDeliveries;
  const bool posted = postTo(TID_UI, [fn] {
    --g_postedDeliveries;
    runDeliveries(fn);
  });
  // A failed post leaves the count where it was, so UI-thread senders do not keep posting for a
  // task that will never run.
  if (!posted) --g_postedDeliveries;
}

}  // namespace

void deliverToRenderer(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
  // The closed check happens when the message runs, not when it is sent, so a browser closed in
  // between gets nothing.
  deliver([browser, message] {
    auto* impl = dynamic_cast<BrowserImpl*>(browser.get());
    if (!impl || impl->closed()) return;
    if (CefRefPtr<CefRenderProcessHandler> handler = renderHandler())
      handler->OnProcessMessageReceived(browser, PID_BROWSER, message);
  });
}

void deliverToBrowser(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message) {
  deliver([browser, message] {
    auto* impl = dynamic_cast<BrowserImpl*>(browser.get());
    if (!impl || impl->closed()) return;
    if (CefRefPtr<CefClient> client = impl->GetClient()) client->OnProcessMessageReceived(browser, PID_RENDERER, message);
  });
}

// Searches every context of the browser, the main one included, by frame identifier; null when
// none matches.
CefRefPtr<CefFrame> contextFrame(int browserId, int64 frameId) {
  for (auto& entry : state().contexts) {
    CefRefPtr<CefFrame> f = entry.second->GetFrame();
    if (entry.second->GetBrowser()->GetIdentifier() == browserId && f && f->GetIdentifier() == frameId) return f;
  }
  return nullptr;
}

// Counts sub-frame contexts only; the main context is excluded.
int contextCount(int browserId) {
  int n = 0;
  for (auto& entry : state().contexts)
    if (entry.second->GetBrowser()->GetIdentifier() == browserId && !entry.second->isMain) ++n;
  return n;
}

std::vector<int64> contextFrameIds(int browserId) {
  std::vector<int64> ids;
  for (auto& entry : state().contexts)
    if (entry.second->GetBrowser()->GetIdentifier() == browserId && !entry.second->isMain)
      ids.push_back(entry.second->GetFrame()->GetIdentifier());
  return ids;
}

// Does nothing for a gone context; the script reaches the page as an event.
void runScriptInContext(int contextId, const QString& code) {
  if (CefRefPtr<V8ContextImpl> context = liveContext(contextId)) context->queueScript(code);
}

// A snapshot of every context, for tests.
std::vector<cef_test::ContextInfo> contextInfos() {
  std::vector<cef_test::ContextInfo> out;
  for (auto& entry : state().contexts) {
    cef_test::ContextInfo info;
    info.id = entry.first;
    info.browserId = entry.second->GetBrowser()->GetIdentifier();
    info.origin = entry.second->origin;
    info.framePath = entry.second->framePath;
    info.isMain = entry.second->isMain;
    info.url = entry.second->url;
    info.channel = entry.second->channelAttached();
    out.push_back(info);
  }
  return out;
}

}  // namespace cef_internal
