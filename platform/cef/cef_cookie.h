#pragma once
// The cookie store of the browsers.

#include <vector>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_string.h"

class CefCookie {
 public:
  CefString name;
  CefString value;
  CefString domain;
  CefString path;
};

class CefCompletionCallback : public virtual CefBase {
 public:
  virtual void OnComplete() = 0;
};

class CefCookieManager : public virtual CefBase {
 public:
  static CefRefPtr<CefCookieManager> GetGlobalManager(CefRefPtr<CefCompletionCallback> callback = nullptr);

  // The schemes whose pages keep cookies ("http" and "https" always do).
  virtual void SetSupportedSchemes(const std::vector<CefString>& schemes,
                                   CefRefPtr<CefCompletionCallback> callback = nullptr) = 0;
};
