#pragma once
// Custom answers to resource requests, and the stream readers they are commonly built from.

#include <QByteArray>

#include "platform/cef/cef_base.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_string.h"

class CefCallback : public virtual CefBase {
 public:
  virtual void Continue() = 0;
  virtual void Cancel() = 0;
};

class CefCookie;

// Serves one request: ProcessRequest, then GetResponseHeaders, then ReadResponse until it returns
// false. The engine calls it on the IO thread.
class CefResourceHandler : public virtual CefBase {
 public:
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) = 0;
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                  CefString& redirectUrl) = 0;
  virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) = 0;
  virtual bool CanGetCookie(const CefCookie& cookie) { return true; }
  virtual bool CanSetCookie(const CefCookie& cookie) { return true; }
  virtual void Cancel() = 0;
};

class CefStreamReader : public virtual CefBase {
 public:
  static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);
  static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);

  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  virtual int Seek(int64 offset, int whence) = 0;
  virtual int64 Tell() = 0;
  virtual int Eof() = 0;
  virtual bool MayBlock() = 0;
};

// Answers a request with the bytes of a stream reader, status 200 (or the given one), the given MIME
// type and headers.
class CefStreamResourceHandler : public CefResourceHandler {
 public:
  CefStreamResourceHandler(const CefString& mime_type, CefRefPtr<CefStreamReader> stream);
  CefStreamResourceHandler(int status_code, const CefString& status_text, const CefString& mime_type,
                           CefResponse::HeaderMap header_map, CefRefPtr<CefStreamReader> stream);

  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length, CefString& redirectUrl) override;
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override;
  void Cancel() override {}

 private:
  int status_code_;
  CefString status_text_;
  CefString mime_type_;
  CefResponse::HeaderMap header_map_;
  CefRefPtr<CefStreamReader> stream_;

  IMPLEMENT_REFCOUNTING(CefStreamResourceHandler);
};
