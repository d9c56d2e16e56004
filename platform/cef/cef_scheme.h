#pragma once
// The program's own URL schemes: custom scheme registration at start-up and scheme handler factories.

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_resource_handler.h"
#include "platform/cef/cef_string.h"

class CefBrowser;
class CefFrame;

class CefSchemeRegistrar : public virtual CefBase {
 public:
  virtual bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                               bool is_display_isolated) = 0;
};

class CefSchemeHandlerFactory : public virtual CefBase {
 public:
  virtual CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                               const CefString& scheme_name, CefRefPtr<CefRequest> request) = 0;
};

// Scheme names are case-insensitive (the engine sees them in lower case). An empty domain serves the
// scheme's every host.
bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory);
bool CefClearSchemeHandlerFactories();
