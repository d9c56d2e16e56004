// Feeds arbitrary bytes to the readers of the page side's input: the proxy's request head, the
// bridge's inbox messages (one, and a text of them) and frame errors, and an upstream answer's
// status. Nothing may crash, and what is accepted keeps to the limits.

#include <cstddef>
#include <cstdint>

#include "platform/cef/bridge_request.h"
#include "platform/cef/http_request_head.h"
#include "tests/support/qt_json_leak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  HttpHeadLimits limits;
  limits.authorizedBody = 1 << 20;
  HttpRequestHead head;
  if (parseHttpRequestHead(bytes, "Basic dTpw", limits, &head)) {
    if (head.contentLength < 0 || head.contentLength > limits.authorizedBody) __builtin_trap();
    if (head.headers.size() > HttpHeadLimits::kMaxHeaders) __builtin_trap();
  }
  InboxMessage message;
  if (parseInboxMessage(QString::fromUtf8(bytes), &message)) {
    const int wanted = message.kind == 'q' ? 7 : message.kind == 'c' ? 4 : 1;
    if (message.fields.size() != wanted) __builtin_trap();
  }
  const QString text = QString::fromUtf8(bytes);
  int taken = 0;
  for (const QString& part : splitInboxMessages(text)) taken += part.size() + 2;
  if (taken > text.size()) __builtin_trap();
  const int status = responseStatusCode(bytes);
  if (status != 0 && (status < 0 || status > 999)) __builtin_trap();
  BridgeFrameError frameError;
  if (parseBridgeFrameError(bytes, &frameError)) {
    if (!frameError.text.startsWith("net::ERR_") || frameError.url.size() > kMaxBridgeUrlLength) __builtin_trap();
  }
  return 0;
}
