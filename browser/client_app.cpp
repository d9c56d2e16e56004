/*
 * Implements the application object's callbacks. The browser-process callbacks do next to nothing,
 * while each render-process callback is handed to the set of render delegates that is built when
 * the render thread is created. Notifications reach every delegate. GetLoadHandler,
 * OnBeforeNavigation and OnProcessMessageReceived stop at the first delegate that answers. Until
 * OnRenderThreadCreated runs, the set is empty, so earlier callbacks reach no delegate.
 */
#include "browser/client_app.h"

#include "browser/performance_test.h"

ClientApp::ClientApp() {}

// The engine here has no plug-ins to switch on, and keeps cookies for http and https pages by itself:
// no engine switch and no cookie schemes are set.
void ClientApp::OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) {}

void ClientApp::OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) {}

// Leaves the print handler null, so GetPrintHandler reports none.
void ClientApp::OnContextInitialized() { print_handler_ = nullptr; }

void ClientApp::CreateRenderDelegates(RenderDelegateSet& delegates) {
  // The delegates come from performance_test::CreateBridgeRenderDelegate alone.
  performance_test::CreateBridgeRenderDelegate(delegates);
}

void ClientApp::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
  // This must come before the loop, because the set is empty until now; being a std::set, adding a
  // pointer it already holds keeps one copy.
  CreateRenderDelegates(render_delegates_);
  for (const auto& d : render_delegates_) d->OnRenderThreadCreated(this, extra_info);
}

void ClientApp::OnWebKitInitialized() {
  for (const auto& d : render_delegates_) d->OnWebKitInitialized(this);
}

void ClientApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  for (const auto& d : render_delegates_) d->OnBrowserCreated(this, browser);
}

void ClientApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (const auto& d : render_delegates_) d->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> ClientApp::GetLoadHandler() {
  // The first non-null handler wins. The set is ordered by pointer, not by insertion, so with
  // several delegates which one answers first is not fixed.
  for (const auto& d : render_delegates_)
    if (CefRefPtr<CefLoadHandler> handler = d->GetLoadHandler(this)) return handler;
  return nullptr;
}

bool ClientApp::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, NavigationType navigation_type, bool is_redirect) {
  // Returning true cancels the navigation; the first delegate that does so ends the loop, and
  // later delegates never see it.
  for (const auto& d : render_delegates_)
    if (d->OnBeforeNavigation(this, browser, frame, request, navigation_type, is_redirect)) return true;
  return false;
}

void ClientApp::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) {
  for (const auto& d : render_delegates_) d->OnContextCreated(this, browser, frame, context);
}

void ClientApp::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
  for (const auto& d : render_delegates_) d->OnContextReleased(this, browser, frame, context);
}

void ClientApp::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                                    CefRefPtr<CefV8StackTrace> stackTrace) {
  for (const auto& d : render_delegates_) d->OnUncaughtException(this, browser, frame, context, exception, stackTrace);
}

void ClientApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefDOMNode> node) {
  for (const auto& d : render_delegates_) d->OnFocusedNodeChanged(this, browser, frame, node);
}

bool ClientApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                         CefRefPtr<CefProcessMessage> message) {
  // True means a delegate handled the message, and the remaining delegates are not asked.
  for (const auto& d : render_delegates_)
    if (d->OnProcessMessageReceived(this, browser, source_process, message)) return true;
  return false;
}
