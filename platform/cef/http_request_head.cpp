#include "platform/cef/http_request_head.h"

namespace cef_internal {
namespace {

bool equalsConstantTime(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (int i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool parseNumber(const QByteArray& text, qint64* out) {
  const QByteArray t = text.trimmed();
  if (t.isEmpty() || t.size() > 18) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  *out = t.toLongLong();
  return true;
}

}  // namespace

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
  const QList<QByteArray> parts = lines.first().trimmed().split(' ');
  if (parts.size() != 3) return false;
  out->method = parts[0];
  out->target = parts[1];
  out->version = parts[2];
  if (!out->version.startsWith("HTTP/1.") || out->method.isEmpty() || out->target.isEmpty()) return false;
  if (lines.size() - 1 > HttpHeadLimits::kMaxHeaders) return false;
  for (int i = 1; i < lines.size(); ++i) {
    QByteArray line = lines[i];
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    if (line[0] == ' ' || line[0] == '\t') return false;  // folded headers are not accepted
    const int colon = line.indexOf(':');
    if (colon <= 0) return false;
    out->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  }
  out->authorized = equalsConstantTime(out->header("Proxy-Authorization"), expectedAuthorization);
  if (!out->header("Transfer-Encoding").isEmpty()) return false;
  qint64 length = 0;
  int lengthHeaders = 0;
  for (const auto& h : out->headers) {
    if (h.first.compare("Content-Length", Qt::CaseInsensitive) != 0) continue;
    qint64 value = 0;
    if (!parseNumber(h.second, &value)) return false;
    if (lengthHeaders++ && value != length) return false;
    length = value;
  }
  const qint64 limit = out->authorized ? limits.authorizedBody : limits.anonymousBody;
  out->bodyTooLarge = length > limit;
  out->contentLength = out->bodyTooLarge ? 0 : length;
  const QByteArray connection = (out->header("Proxy-Connection") + "," + out->header("Connection")).toLower();
  out->keepAlive = out->version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
  return true;
}

bool parseInboxMessage(const QString& message, InboxMessage* out) {
  *out = InboxMessage();
  if (message.size() < 3 || message[1] != ',') return false;
  const QChar kind = message[0];
  const int wanted = kind == 'q' ? 7 : kind == 'c' ? 4 : kind == 'a' ? 1 : 0;
  if (!wanted) return false;
  int pos = 2;
  while (out->fields.size() < wanted) {
    int comma = message.indexOf(',', pos);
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
    if (!ok) return false;
    out->fields.push_back(value);
    pos = comma + 1;
  }
  out->kind = kind;
  if (kind == 'q') out->text = message.mid(pos);
  return true;
}

}  // namespace cef_internal
