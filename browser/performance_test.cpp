/*
 * Bridges named process messages to script functions that a page registers. Each script context
 * gets a global setMessageCallback. A page calls it with a message name and a function, and the
 * pair is stored in MessageCallbackMap under that name and the browser's identifier. When a
 * message with an accepted name arrives for that browser, its argument list is copied into a
 * script array, and the function is called with it inside the registration's context. Releasing a
 * context drops its registrations, and every hook is forwarded to the router once
 * OnWebKitInitialized has created it.
 */
#include "browser/performance_test.h"

namespace performance_test {

MessageCallbackTable MessageCallbackMap;

const char* const kAcceptedMessageNames[13] = {
    "keyDown",        "mouseMove",    "devicesChanged",   "macroItem",          "currentPropChanged",
    "navStateChanged", "onDeviceData", "onBrowserMsg",     "onUpdateFirmware",   "OnRGBMusicData",
    "RefreshUpdateState", "RefreshDownState", "onSwitchVirtualDevice"};

bool V8Handler::Execute(const CefString& name, CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments,
                        CefRefPtr<CefV8Value>& retval, CefString& exception) {
  // A call not made as (string, function) registers nothing.
  if (arguments.size() == 2 && arguments[0]->IsString() && arguments[1]->IsFunction()) {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (context && context->GetBrowser()) {
      const std::pair<std::string, int> key(arguments[0]->GetStringValue().ToString(),
                                            context->GetBrowser()->GetIdentifier());
      // The first registration of a name in a browser stays until its context goes.
      if (MessageCallbackMap.find(key) == MessageCallbackMap.end())
        MessageCallbackMap.insert({key, {context, arguments[1]}});
    }
  }
  return false;
}

void RenderDelegate::OnWebKitInitialized(CefRefPtr<ClientApp> app) {
  // Until this runs, router is null, so the other hooks skip it.
  router = CefMessageRouterRendererSide::Create(CefMessageRouterConfig());
}

void RenderDelegate::OnContextCreated(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  if (router) router->OnContextCreated(browser, frame, context);
  // Each context gets a new handler; all of them share MessageCallbackMap.
  CefRefPtr<CefV8Handler> handler = new V8Handler;
  CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction("setMessageCallback", handler);
  context->GetGlobal()->SetValue("setMessageCallback", function, V8_PROPERTY_ATTRIBUTE_NONE);
}

void RenderDelegate::OnContextReleased(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) {
  if (router) router->OnContextReleased(browser, frame, context);
  if (MessageCallbackMap.empty()) return;
  // Erasing through the returned iterator keeps the walk valid. Every registration made in the
  // released context goes, whatever its name or browser.
  for (auto it = MessageCallbackMap.begin(); it != MessageCallbackMap.end();) {
    if (it->second.first->IsSame(context))
      it = MessageCallbackMap.erase(it);
    else
      ++it;
  }
}

bool RenderDelegate::OnProcessMessageReceived(CefRefPtr<ClientApp> app, CefRefPtr<CefBrowser> browser,
                                              CefProcessId source_process, CefRefPtr<CefProcessMessage> message) {
  if (router) router->OnProcessMessageReceived(browser, source_process, message);
  bool handled = false;
  if (MessageCallbackMap.empty()) return false;
  const std::string name = message->GetName().ToString();
  bool accepted = false;
  // The match is exact and case-sensitive: "onDeviceData" passes, "OnDeviceData" does not.
  for (const char* known : kAcceptedMessageNames)
    if (name == known) {
      accepted = true;
      break;
    }
  if (!accepted) return false;
  auto it = MessageCallbackMap.find({name, browser->GetIdentifier()});
  if (it == MessageCallbackMap.end()) return false;
  CefRefPtr<CefV8Context> context = it->second.first;
  CefRefPtr<CefV8Value> function = it->second.second;
  // Script values are made and called only inside an entered context, so Enter comes before the
  // array is built and Exit comes after the call.
  context->Enter();
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(int(args->GetSize()));
  CopyListToV8Array(args, array);
  CefV8ValueList arguments;
  arguments.push_back(array);
  // The function gets one argument, the whole list: message arguments (1, "a", [true]) arrive as
  // the single array [1, "a", [true]].
  CefRefPtr<CefV8Value> result = function->ExecuteFunction(nullptr, arguments);
  // Only a boolean result counts; any other result, or none, leaves the message unhandled.
  if (result && result->IsBool()) handled = result->GetBoolValue();
  context->Exit();
  return handled;
}

void CreateBridgeRenderDelegate(ClientApp::RenderDelegateSet& delegates) { delegates.insert(new RenderDelegate); }

void CopyListToV8Array(CefRefPtr<CefListValue> list, CefRefPtr<CefV8Value> array) {
  const int size = int(list->GetSize());
  for (int i = 0; i < size; ++i) CopyListItemToV8(array, i, list);
}

void CopyListItemToV8(CefRefPtr<CefV8Value> array, int index, CefRefPtr<CefListValue> list) {
  switch (list->GetType(index)) {
    case VTYPE_BOOL: array->SetValue(index, CefV8Value::CreateBool(list->GetBool(index))); break;
    case VTYPE_INT: array->SetValue(index, CefV8Value::CreateInt(list->GetInt(index))); break;
    case VTYPE_DOUBLE: array->SetValue(index, CefV8Value::CreateDouble(list->GetDouble(index))); break;
    case VTYPE_STRING: array->SetValue(index, CefV8Value::CreateString(list->GetString(index))); break;
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> sub = list->GetList(index);
      CefRefPtr<CefV8Value> subArray = CefV8Value::CreateArray(int(sub->GetSize()));
      CopyListToV8Array(sub, subArray);
      array->SetValue(index, subArray);
      break;
    }
    // Dictionaries, binaries, nulls and any other type become null, so the array keeps the list's
    // length and positions.
    default: array->SetValue(index, CefV8Value::CreateNull()); break;
  }
}

}  // namespace performance_test
