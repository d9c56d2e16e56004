/*
 * Declares abstract request and response interfaces, each made through a static Create and held by
 * CefRefPtr, with getter and setter pairs for every field.
 */
#pragma once
// A resource request and the response headers a resource handler gives back.

#include <map>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_string.h"
#include "platform/cef/cef_types.h"

class CefRequest : public virtual CefBase {
 public:
  // A multimap lets one header name appear several times, ordered by name.
  typedef std::multimap<CefString, CefString> HeaderMap;

  // The shown implementation starts with method "GET", flags 0 and every other field empty.
  static CefRefPtr<CefRequest> Create();

  virtual bool IsReadOnly() = 0;
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
  virtual int GetFlags() = 0;
  virtual void SetFlags(int flags) = 0;
  virtual CefString GetFirstPartyForCookies() = 0;
  virtual void SetFirstPartyForCookies(const CefString& url) = 0;
};

class CefResponse : public virtual CefBase {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;

  static CefRefPtr<CefResponse> Create();

  virtual bool IsReadOnly() = 0;
  virtual int GetStatus() = 0;
  virtual void SetStatus(int status) = 0;
  virtual CefString GetStatusText() = 0;
  virtual void SetStatusText(const CefString& statusText) = 0;
  virtual CefString GetMimeType() = 0;
  virtual void SetMimeType(const CefString& mimeType) = 0;
  // Gives one value for the name, or an empty string when the name is absent.
  virtual CefString GetHeader(const CefString& name) = 0;
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
};
