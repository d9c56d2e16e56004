// Feeds arbitrary bytes to the proxy's readers of one connection: the framer (heads, pipelining,
// bodies; the first byte sets the piece size, so heads break anywhere), CONNECT targets, upstream
// answer heads and bridge query bodies. Nothing may crash, and what the framer holds stays bounded.

#include <cstddef>
#include <cstdint>

#include <QUrlQuery>

#include "platform/cef/http_request_head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  if (size == 0) return 0;
  const int piece = 1 + data[0] % 64;
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
  RequestFramer framer;
  HttpHeadLimits limits;
  limits.authorizedBody = 4096;
  for (int at = 0; at < bytes.size(); at += piece) {
    framer.append(bytes.mid(at, piece));
    for (;;) {
      HttpRequestHead head;
      QByteArray body;
      int status = 0;
      const RequestFramer::Step step = framer.next("Basic dTpw", limits, &head, &body, &status);
      if (step == RequestFramer::Step::NeedMore) break;
      if (step == RequestFramer::Step::Refused) {
        if (status != 400 && status != 431) __builtin_trap();
        return 0;
      }
      if (!head.bodyTooLarge && body.size() != head.contentLength) __builtin_trap();
      QByteArray host;
      quint16 port = 0;
      if (parseConnectTarget(head.target, &host, &port) && (port == 0 || host.isEmpty())) __builtin_trap();
      const int q = head.target.indexOf('?');
      if (q >= 0) (void)QUrlQuery(QString::fromLatin1(head.target.mid(q + 1))).queryItemValue("c").toInt();
      QString text;
      if (decodeQueryBody(body, &text) && text.size() * 2 != body.size()) __builtin_trap();
    }
    if (framer.buffered() > HttpHeadLimits::kMaxHeadBytes + 4 + piece + limits.authorizedBody) __builtin_trap();
  }
  const QByteArray head = rewriteResponseHead(bytes.left(4096));
  if (!head.endsWith("Connection: close\r\n\r\n")) __builtin_trap();
  return 0;
}
