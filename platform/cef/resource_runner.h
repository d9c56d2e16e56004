#pragma once
// Drives one CefResourceHandler to its end on the IO thread: ProcessRequest, GetResponseHeaders, then
// ReadResponse until it is done, waiting for the handler's callbacks where it asks to.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <functional>

#include "platform/cef/cef_resource_handler.h"

namespace cef_internal {

struct ResourceResult {
  bool ok = false;  // false: the handler refused or cancelled the request
  int status = 200;
  QByteArray statusText = "OK";
  QByteArray mimeType;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray redirect;
  QByteArray body;
};

class ResourceRunner : public QObject {
  Q_OBJECT
 public:
  // Bodies larger than this are refused (the handler is cancelled).
  static constexpr qint64 kMaxBody = 512LL * 1024 * 1024;

  // Starts at once; done is called once, on the IO thread, then the runner deletes itself.
  static void run(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                  std::function<void(const ResourceResult&)> done, QObject* parent);

 private:
  ResourceRunner(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                 std::function<void(const ResourceResult&)> done, QObject* parent);
  void start();
  void headersReady();
  void readMore();
  void finish(bool ok);

  CefRefPtr<CefResourceHandler> handler_;
  CefRefPtr<CefRequest> request_;
  std::function<void(const ResourceResult&)> done_;
  ResourceResult result_;
  bool finished_ = false;
  bool headersDone_ = false;
};

}  // namespace cef_internal
