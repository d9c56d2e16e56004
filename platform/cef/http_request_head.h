#pragma once
// The readers of what the page side sends: an HTTP request head as the resource proxy receives it,
// and the page bridge's web channel messages. Both are outside input and bounds-checked here.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

namespace cef_internal {

struct HttpRequestHead {
  QByteArray method, target, version;
  QList<QPair<QByteArray, QByteArray>> headers;
  qint64 contentLength = 0;
  bool keepAlive = true;
  bool authorized = false;
  // The announced body is larger than allowed: the request is answered without reading it.
  bool bodyTooLarge = false;
  QByteArray header(const QByteArray& name) const;
};

struct HttpHeadLimits {
  static constexpr int kMaxHeaders = 200;
  qint64 authorizedBody = 0;
  qint64 anonymousBody = 64 * 1024;
};

// Reads the head (without its closing blank line). False for a malformed head: a bad request line,
// folded or nameless headers, too many headers, a Transfer-Encoding, a bad or conflicting
// Content-Length.
bool parseHttpRequestHead(const QByteArray& head, const QByteArray& expectedAuthorization, const HttpHeadLimits& limits,
                          HttpRequestHead* out);

// A message the page writes into the bridge's inbox: "a,<context>", "c,<context>,<seq>,<function>,
// <request>" or "q,<context>,<seq>,<function>,<request>,<persistent>,<onSuccess>,<onFailure>,<text>".
struct InboxMessage {
  QChar kind;
  QVector<int> fields;
  QString text;
};
bool parseInboxMessage(const QString& message, InboxMessage* out);

}  // namespace cef_internal
