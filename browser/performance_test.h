#pragma once
// The render side of the page bridge: installs "setMessageCallback" in every script context, keeps
// the page's registrations, and calls the registered function when a named message arrives. It also
// hosts the render half of the message router ("cefQuery", "cefQueryCancel").

#include <map>
#include <string>
#include <utility>

#include "browser/client_app.h"
#include "platform/cef/cef_message_router.h"
#include "platform/cef/cef_v8.h"

namespace performance_test {

// (message name as UTF-8, browser identifier) -> (context of the registration, registered function).
typedef std::map<std::pair<std::string, int>, std::pair<CefRefPtr<CefV8Context>, CefRefPtr<CefV8Value>>>
    MessageCallbackTable;

// One per render process; used on the render thread only.
extern MessageCallbackTable MessageCallbackMap;

// The message names a page can receive, in the order they are compared.
extern const char* const kAcceptedMessageNames[13];

class V8Handler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  IMPLEMENT_REFCOUNTING(V8Handler);
};

class RenderDelegate : public ClientApp::RenderDelegate {
 public:
  void OnWebKitInitialized(CefRefPtr<ClientApp> app) override;
  void OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

  CefRefPtr<CefMessageRouterRendererSide> router;

 private:
  IMPLEMENT_REFCOUNTING(RenderDelegate);
};

void CreateBridgeRenderDelegate(ClientApp::RenderDelegateSet& delegates);

// Copies a value list into a script array: bool, int, double, string and nested lists keep their
// kind, everything else becomes null.
void CopyListToV8Array(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Value> array);
void CopyListItemToV8(CefRefPtr<CefV8Value> array, int index, CefRefPtr<CefListValue> list);

}  // namespace performance_test
