/*
 * Declares one object that serves at once as the application, the browser-process handler and the
 * render-process handler, returning itself from both handler getters. Render behaviour is split
 * into RenderDelegate objects kept in a set. Their default methods do nothing and decline, so a
 * delegate overrides only what it needs. The set is filled in the render process and is readable
 * through renderDelegates(). Reference counting comes from the engine's macro.
 */
#pragma once
// The engine application object of every process: adjusts command lines, names the schemes that keep
// cookies, and in the render process hands every render callback to its render delegates.

#include <set>
#include <vector>

#include "platform/cef/cef_app.h"

class ClientApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  // One piece of render-process behaviour; each operation gets the application first, then the
  // arguments of the render-process callback of the same name.
  class RenderDelegate : public virtual CefBase {
   public:
    virtual void OnRenderThreadCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefListValue> extra_info) {}
    virtual void OnWebKitInitialized(CefRefPtr<ClientApp> app) {}
    virtual void OnBrowserCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {}
    virtual void OnBrowserDestroyed(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser) {}
    // Returning null by default makes ClientApp::GetLoadHandler move on to the next delegate.
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<ClientApp> app) { return nullptr; }
    // The default false lets the navigation go on and leaves the decision to later delegates; true
    // cancels it.
    virtual bool OnBeforeNavigation(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                                    NavigationType navigation_type, bool is_redirect) {
      return false;
    }
    virtual void OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
    virtual void OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {}
    virtual void OnUncaughtException(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                     CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) {}
    virtual void OnFocusedNodeChanged(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) {}
    // Return true only when the message was consumed; ClientApp then stops asking the other
    // delegates.
    virtual bool OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                          CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
      return false;
    }
  };

  // Ordered by pointer, so each delegate is held once and kept alive by its reference.
  typedef std::set<CefRefPtr<RenderDelegate>> RenderDelegateSet;

  ClientApp();

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString& process_type, CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
  // Both handler getters return this object, so the engine calls the same instance for browser and
  // render events, and its reference count keeps it alive while it is handed out.
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefBrowserProcessHandler
  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override {}
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {}
  // Null unless something sets print_handler_; OnContextInitialized clears it.
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return print_handler_; }

  // CefRenderProcessHandler
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                          NavigationType navigation_type, bool is_redirect) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> stackTrace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // A read-only view of the delegates; it stays empty until OnRenderThreadCreated has run in this
  // process.
  const RenderDelegateSet& renderDelegates() const { return render_delegates_; }

 private:
  // Static, so it fills the set it is given rather than the member; OnRenderThreadCreated calls it
  // with render_delegates_.
  static void CreateRenderDelegates(RenderDelegateSet& delegates);

  // Written only in OnRenderThreadCreated; every forwarding method reads it.
  RenderDelegateSet render_delegates_;
  CefRefPtr<CefPrintHandler> print_handler_;

  // Supplies the AddRef and Release pair that CefRefPtr relies on, so instances must be held in
  // CefRefPtr and never deleted directly.
  IMPLEMENT_REFCOUNTING(ClientApp);
};
