#pragma once
// The emulated render process (on the Qt main thread): script contexts announced by the page bridge,
// their native functions, the render-process callbacks of the application, and delivery of process
// messages between the two sides.

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_test_seam.h"
#include "platform/cef/cef_values.h"

namespace cef_internal {

using BridgeReply = std::function<void(int status, const QByteArray& body)>;

// Requests of the page bridge (UI thread). hello and call answer through reply (JSON body).
void bridgeHello(int browserId, const QString& origin, const QByteArray& body, BridgeReply reply);
void bridgeCall(int contextId, int seq, const QByteArray& body, BridgeReply reply);
void bridgeQuery(int contextId, int seq, int function, int requestId, bool persistent, int successFn, int failureFn,
                 const QString& request);
void bridgeCancel(int contextId, int seq, int function, int requestId);
void bridgeRelease(int contextId);
// The main frame's context now takes its events over the browser's web channel.
void bridgeAttachChannel(int contextId, int browserId);
// Whether the context is alive, in the browser's main frame, of an origin with the bridge.
bool channelContextOk(int contextId, int browserId);

// Render-process start-up callbacks of the application (once per run).
void startRenderSide();
// Browser life on the render side (UI thread).
void renderBrowserCreated(CefRefPtr<CefBrowser> browser);
void renderBrowserClosing(CefRefPtr<CefBrowser> browser);
// Releases the contexts of the browser (main frame navigation, render process end).
void releaseBrowserContexts(int browserId);

// Delivers a process message to the render side of the browser (posted to the UI thread).
void deliverToRenderer(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);
// Delivers a process message to the browser's client (posted to the UI thread).
void deliverToBrowser(CefRefPtr<CefBrowser> browser, CefRefPtr<CefProcessMessage> message);

// Sub-frame lookups for the browser's frame list.
CefRefPtr<CefFrame> contextFrame(int browserId, int64 frameId);
int contextCount(int browserId);
std::vector<int64> contextFrameIds(int browserId);
// Runs a script in a sub-frame's document (through its bridge).
void runScriptInContext(int contextId, const QString& code);
std::vector<cef_test::ContextInfo> contextInfos();

}  // namespace cef_internal
