#pragma once
// The readers of what the page side sends: an HTTP request head as the resource proxy receives it,
// and the page bridge's web channel messages. Both are outside input and bounds-checked here.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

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
  static constexpr int kMaxHeadBytes = 64 * 1024;
  qint64 authorizedBody = 0;
  qint64 anonymousBody = 64 * 1024;
};

// A host name in the one form hosts are compared in: lower case, without the trailing dot that
// names the same host to DNS ("Www.Example.com." is "www.example.com").
QString canonicalHost(const QString& host);
// Whether the host names this machine's loopback in any spelling the engine takes past the proxy
// ("LOCALHOST.", "a.localhost", "localhost6", "[::ffff:127.0.0.1]", ...).
bool isLoopbackHost(const QString& host);
// Whether the engine goes to the host directly, past the proxy: loopback, and the link-local
// addresses (169.254.0.0/16, fe80::/10) in any spelling.
bool bypassesProxy(const QString& host);

// Reads the head (without its closing blank line). False for a malformed head: a bad request line,
// folded or nameless headers, too many headers, a Transfer-Encoding, a bad or conflicting
// Content-Length.
bool parseHttpRequestHead(const QByteArray& head, const QByteArray& expectedAuthorization, const HttpHeadLimits& limits,
                          HttpRequestHead* out);

// Splits what a peer sends on one connection into requests: heads and the bodies they announce,
// pipelined or in pieces. Input is consumed in linear time; what it holds is bounded by what the
// current request needs (see wanted()).
class RequestFramer {
 public:
  enum class Step { NeedMore, Request, Refused };
  void append(const QByteArray& bytes);
  // Bytes held and not yet consumed.
  qint64 buffered() const { return in_.size() - pos_; }
  // How many more bytes the current request could use (at most a head's worth, or its body).
  qint64 wanted() const;
  // Inside a request (its head read, its body not yet whole).
  bool midRequest() const { return inBody_; }
  // The next request: its head and body (Request), a refusal with its status (Refused: the
  // connection ends), or NeedMore. A head announcing a body beyond the limit comes back at once with
  // bodyTooLarge set and no body.
  Step next(const QByteArray& expectedAuthorization, const HttpHeadLimits& limits, HttpRequestHead* head,
            QByteArray* body, int* status);
  // What is left after the last request (a tunnel's first bytes); the framer is empty afterwards.
  QByteArray takeRest();

 private:
  QByteArray in_;
  int pos_ = 0;
  int scan_ = 0;
  bool inBody_ = false;
  HttpRequestHead pending_;
};

// A CONNECT target "host:port": false unless the port is a number from 1 to 65535 and the host
// is not empty.
bool parseConnectTarget(const QByteArray& target, QByteArray* host, quint16* port);

// An upstream answer's head as the peer gets it: hop-by-hop headers dropped, lines ending in CRLF,
// and "Connection: close" added (forwarded answers end with their connection).
QByteArray rewriteResponseHead(const QByteArray& head);
// The status code of an answer's head ("HTTP/1.1 404 Not Found" gives 404); 0 when it has none.
int responseStatusCode(const QByteArray& head);

// A bridge query's body: the text as UTF-16LE. False for an odd length.
bool decodeQueryBody(const QByteArray& body, QString* text);

// A message the page hands to the bridge's channel object: "a,<context>", "c,<context>,<seq>,<function>,
// <request>" or "q,<context>,<seq>,<function>,<request>,<persistent>,<onSuccess>,<onFailure>,<text>".
struct InboxMessage {
  QChar kind;
  QVector<int> fields;
  QString text;
};
bool parseInboxMessage(const QString& message, InboxMessage* out);
// The messages of one text the page hands over, "<length>:<message>" each, in order; the list ends
// at the first part that is not so.
QStringList splitInboxMessages(const QString& messages);

}  // namespace cef_internal
