/*
 * Reads the outside input the proxy handles: HTTP request heads, pipelined requests, CONNECT
 * targets, upstream answer heads and the bridge's length-prefixed inbox messages. RequestFramer
 * keeps one buffer with a read position (pos_) and a search position (scan_). Its next() finds a
 * head, hands it to parseHttpRequestHead and then waits for the body the head announces. Its
 * append() compacts the buffer before adding bytes. The host helpers put names in one canonical
 * form before deciding loopback or link-local routing.
 */
#include "platform/cef/http_request_head.h"

#include <QHostAddress>

namespace cef_internal {
namespace {

// Every byte is compared, even after a mismatch, and the differences are OR-ed together, so the
// time taken does not depend on where the credentials first differ. Only a difference in length
// returns early.
bool equalsConstantTime(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Only plain decimal digits are taken after trimming, at most 18 of them, so the value stays below
// 10^18 and fits qint64. Signs, inner spaces and empty text are refused.
bool parseNumber(const QByteArray& text, qint64* out) {
  const QByteArray t = text.trimmed();
  if (t.isEmpty() || t.size() > 18) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  *out = t.toLongLong();
  return true;
}

}  // namespace

// The first header of that name wins, matched case-insensitively. An absent header gives an empty
// array, which callers cannot tell apart from an empty value.
QByteArray HttpRequestHead::header(const QByteArray& name) const {
  for (const auto& h : headers)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return QByteArray();
}

bool parseHttpRequestHead(const QByteArray& head, const QByteArray& expectedAuthorization, const HttpHeadLimits& limits,
                          HttpRequestHead* out) {
  *out = HttpRequestHead();
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return false;
  // The request line must split on single spaces into exactly three parts. "GET  / HTTP/1.1", with
  // two spaces, splits into four parts (one of them empty) and is refused.
  const QList<QByteArray> parts = lines.first().trimmed().split(' ');
  if (parts.size() != 3) return false;
  out->method = parts[0];
  out->target = parts[1];
  out->version = parts[2];
  if (!out->version.startsWith("HTTP/1.") || out->method.isEmpty() || out->target.isEmpty()) return false;
  // Every line after the request line counts toward the header limit, blank ones included, and the
  // count is checked before any line is parsed.
  if (lines.size() - 1 > HttpHeadLimits::kMaxHeaders) return false;
  for (int i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    // Lines are split on LF alone, so a CRLF line keeps its CR until it is chopped here. A head
    // using bare LF is read the same way.
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    if (line[0] == ' ' || line[0] == '\t') return false;  // folded headers are not accepted
    const int colon = line.indexOf(':');
    // A value of colon <= 0 rejects both a line with no colon and a line whose name would be
    // empty.
    if (colon <= 0) return false;
    out->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  // Worked out before the length checks, because the body limit below depends on it.
  out->authorized = equalsConstantTime(out->header("Proxy-Authorization"), expectedAuthorization);
  if (!out->header("Transfer-Encoding").isEmpty()) return false;
  qint64 length = 0;
  int lengthHeaders = 0;
  for (const auto& h : out->headers) {
    if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
    qint64 value = 0;
    if (!parseNumber(h.second, &value)) return false;
    // Repeated Content-Length headers pass only when they all agree. The post-increment skips the
    // comparison for the first one, so 5 and 5 pass and 5 and 6 fail.
    if (lengthHeaders++ && value != length) return false;
    length = value;
  }
  // With the default limits, an anonymous peer may announce up to 64 KiB, and an authorized one
  // gets whatever the caller sets. A body that is too large is not an error: contentLength becomes
  // 0, so the framer consumes no body.
  const qint64 limit = out->authorized ? limits.authorizedBody : limits.anonymousBody;
  out->bodyTooLarge = length > limit;
  out->contentLength = out->bodyTooLarge ? 0 : length;
  // Both connection headers are joined, so a token in either one counts. HTTP/1.1 keeps the
  // connection unless "close" appears; HTTP/1.0 keeps it only with "keep-alive".
  const QByteArray connection = (out->header("Proxy-Connection") + "," + out->header("Connection")).toLower();
  out->keepAlive = out->version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
  return true;
}

void RequestFramer::append(const QByteArray& bytes) {
  // Consumed bytes are dropped only when more bytes arrive. scan_ shifts by the same amount, so
  // the search resumes at the same byte.
  if (pos_ > 0) {
    in_.remove(0, pos_);
    scan_ = qMax(0, scan_ - pos_);
    pos_ = 0;
  }
  in_.append(bytes);
}

qint64 RequestFramer::wanted() const {
  // While reading a head, the cap is the head limit plus the four terminator bytes, less what is
  // held. While reading a body, it is the missing body bytes: Content-Length 100 with 30 buffered
  // wants 70.
  return inBody_ ? pending_.contentLength - buffered() : HttpHeadLimits::kMaxHeadBytes + 4 - buffered();
}

RequestFramer::Step RequestFramer::next(const QByteArray& expectedAuthorization, const HttpHeadLimits& limits,
                                        HttpRequestHead* head, QByteArray* body, int* status) {
  if (!inBody_) {
    // Blank lines between requests are allowed.
    while (buffered() >= 2 && in_.at(pos_) == '\r' && in_.at(pos_ + 1) == '\n') {
      pos_ += 2;
      scan_ = qMax(scan_, pos_);
    }
    // The search goes on where the last one ended, so a head arriving byte by byte costs linear time.
    const int end = in_.indexOf("\r\n\r\n", qMax(pos_, scan_));
    if (end < 0) {
      // The search backs off three bytes, so a terminator split across appends ("\r\n\r" and then
      // "\n") is still found next time.
      scan_ = qMax(pos_, in_.size() - 3);
      if (buffered() > HttpHeadLimits::kMaxHeadBytes) {
        *status = 431;
        return Step::Refused;
      }
      return Step::NeedMore;
    }
    // A terminator found past the head limit is refused too, because one append may bring it in
    // together with an oversized head.
    if (end - pos_ > HttpHeadLimits::kMaxHeadBytes) {
      *status = 431;
      return Step::Refused;
    }
    const QByteArray text = in_.mid(pos_, end - pos_);
    pos_ = end + 4;
    scan_ = pos_;
    if (!parseHttpRequestHead(text, expectedAuthorization, limits, &pending_)) {
      *status = 400;
      return Step::Refused;
    }
    // From here on, calls return NeedMore until the body is whole. pending_ keeps the parsed head
    // between calls.
    inBody_ = true;
  }
  // An oversized body is never waited for: the head returns at once. pos_ stays put, so any bytes
  // after the head are read as the next head.
  if (!pending_.bodyTooLarge && buffered() < pending_.contentLength) return Step::NeedMore;
  *head = pending_;
  *body = pending_.bodyTooLarge ? QByteArray() : in_.mid(pos_, int(pending_.contentLength));
  if (!pending_.bodyTooLarge) pos_ += int(pending_.contentLength);
  scan_ = qMax(scan_, pos_);
  inBody_ = false;
  pending_ = HttpRequestHead();
  // When all input is consumed, the buffer is released at once instead of waiting for the next
  // append to compact it.
  if (pos_ == in_.size()) {
    in_.clear();
    pos_ = scan_ = 0;
  }
  return Step::Request;
}

QByteArray RequestFramer::takeRest() {
  const QByteArray rest = in_.mid(pos_);
  in_.clear();
  pos_ = scan_ = 0;
  inBody_ = false;
  return rest;
}

bool parseConnectTarget(const QByteArray& target, QByteArray* host, quint16* port) {
  // The last colon separates the port, so a host such as "[::1]:443" keeps its inner colons. A
  // value of colon <= 0 refuses an empty host.
  const int colon = target.lastIndexOf(':');
  if (colon <= 0) return false;
  const QByteArray digits = target.mid(colon + 1);
  // At most five digits are passed to toInt, so it cannot overflow. Port 0 and 65536 to 99999 fail
  // the range check.
  if (digits.isEmpty() || digits.size() > 5) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  const int value = digits.toInt();
  if (value < 1 || value > 65535) return false;
  *host = target.left(colon);
  *port = quint16(value);
  return true;
}

namespace {
bool isHopByHop(const QByteArray& name) {
  const QByteArray n = name.toLower();
  return n == "proxy-authorization" || n == "proxy-connection" || n == "connection" || n == "keep-alive" ||
         n == "te" || n == "trailer" || n == "upgrade" || n == "proxy-authenticate";
}
}  // namespace

// The status line (i == 0) is never dropped. Each kept line is re-ended with CRLF, and hop-by-hop
// headers are left out, so the added "Connection: close" is the only statement about the
// connection.
QByteArray rewriteResponseHead(const QByteArray& head) {
  const QList<QByteArray> lines = head.split('\n');
  QByteArray out;
  for (int i = 0; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    const int colon = line.indexOf(':');
    if (i > 0 && colon > 0 && isHopByHop(line.left(colon).trimmed())) continue;
    out += line + "\r\n";
  }
  return out + "Connection: close\r\n\r\n";
}

int responseStatusCode(const QByteArray& head) {
  // "HTTP/x.y" SP three digits (SP reason)
  const int end = head.indexOf('\n');
  const QByteArray line = end < 0 ? head : head.left(end);
  if (!line.startsWith("HTTP/")) return 0;
  const int space = line.indexOf(' ');
  // Three characters must follow the first space. The next character must be a space, a CR or the
  // end of the line, so "HTTP/1.1 2000" gives 0.
  if (space < 0 || line.size() < space + 4) return 0;
  const QByteArray code = line.mid(space + 1, 3);
  for (char c : code)
    if (c < '0' || c > '9') return 0;
  if (line.size() > space + 4 && line[space + 4] != ' ' && line[space + 4] != '\r') return 0;
  return code.toInt();
}

bool decodeQueryBody(const QByteArray& body, QString* text) {
  // Two bytes make each UTF-16 unit, low byte first: the bytes 0x41 0x00 give "A".
  if (body.size() % 2) return false;
  QString out(body.size() / 2, Qt::Uninitialized);
  const uchar* p = reinterpret_cast<const uchar*>(body.constData());
  for (int i = 0; i < out.size(); ++i) out[i] = QChar(quint16(p[2 * i] | (p[2 * i + 1] << 8)));
  *text = out;
  return true;
}

bool parseInboxMessage(const QString& message, InboxMessage* out) {
  *out = InboxMessage();
  if (message.size() < 3 || message[1] != ',') return false;
  const QChar kind = message[0];
  // The kind letter sets how many numbers follow: 7 for q, 4 for c and 1 for a. Any other letter
  // fails.
  const int wanted = kind == 'q' ? 7 : kind == 'c' ? 4 : kind == 'a' ? 1 : 0;
  if (!wanted) return false;
  int pos = 2;
  while (out->fields.size() < wanted) {
    int comma = message.indexOf(',', pos);
    // A query's seventh number must end in a comma because its text follows. For the other kinds,
    // the last number must run to the end, so "a,5" parses and "a,5," fails.
    const bool last = out->fields.size() + 1 == wanted;
    if (comma < 0) {
      // Only a query has text after its last number.
      if (!last || kind == 'q') return false;
      comma = message.size();
    } else if (last && kind != 'q') {
      return false;
    }
    bool ok = false;
    const int value = message.midRef(pos, comma - pos).toInt(&ok);
    // An empty field, as in "c,1,,2,3", fails here.
    if (!ok) return false;
    out->fields.push_back(value);
    pos = comma + 1;
  }
  out->kind = kind;
  if (kind == 'q') out->text = message.mid(pos);
  return true;
}

QStringList splitInboxMessages(const QString& messages) {
  QStringList out;
  for (int i = 0; i < messages.size();) {
    const int colon = messages.indexOf(QLatin1Char(':'), i);
    bool ok = false;
    // The length prefix must be 1 to 9 digits before a colon, which keeps it within int. A missing
    // colon, or a colon at i, stops the split. For example, "3:abc2:de" gives "abc" and "de".
    const int length = colon > i && colon - i <= 9 ? QStringView(messages).mid(i, colon - i).toInt(&ok) : -1;
    // A length that runs past the text ends the list, and the messages before it are kept.
    if (!ok || length < 0 || length > messages.size() - colon - 1) break;
    out << messages.mid(colon + 1, length);
    i = colon + 1 + length;
  }
  return out;
}

QString canonicalHost(const QString& host) {
  QString h = host.toLower();
  while (h.endsWith(QLatin1Char('.'))) h.chop(1);
  return h;
}

bool isLoopbackHost(const QString& host) {
  QString h = canonicalHost(host);
  // The brackets of an IPv6 literal are removed before QHostAddress parses it.
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  static const char* const names[] = {"localhost", "localhost.localdomain", "localhost6", "localhost6.localdomain6"};
  for (const char* name : names)
    if (h == QLatin1String(name)) return true;
  if (h.endsWith(QLatin1String(".localhost"))) return true;
  const QHostAddress address(h);
  if (address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) return true;
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  return mapped && QHostAddress(v4).isLoopback();
}

bool bypassesProxy(const QString& host) {
  if (isLoopbackHost(host)) return true;
  QString h = canonicalHost(host);
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  const QHostAddress address(h);
  // Link-local addresses are reached directly, in plain form or IPv4-mapped.
  if (address.isLinkLocal()) return true;
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  return mapped && QHostAddress(v4).isLinkLocal();
}

}  // namespace cef_internal
