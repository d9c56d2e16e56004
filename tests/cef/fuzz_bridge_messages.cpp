// Feeds arbitrary bytes to the readers of what a page's bridge sends on its transport: a request's
// query numbers (the text up to the first newline) and, with the rest as the body, the hello and
// call messages and a query's UTF-16LE text. Nothing may crash, and what is read keeps to its limits.

#include <cstddef>
#include <cstdint>

#include "platform/cef/bridge_request.h"
#include "platform/cef/http_request_head.h"
#include "tests/support/qt_json_leak.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cef_internal;
  const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
  const int newline = bytes.indexOf('\n');
  const QByteArray query = newline < 0 ? bytes : bytes.left(newline);
  const QByteArray body = newline < 0 ? QByteArray() : bytes.mid(newline + 1);

  const BridgeParams params(query);
  for (const char* key : {"c", "q", "r", "p", "s", "f", "n"})
    if (params.number(key) != 0 && !query.contains(key)) __builtin_trap();

  BridgeHello hello;
  if (parseBridgeHello(body, &hello)) {
    if (hello.url.size() > kMaxBridgeUrlLength || hello.framePath.size() > kMaxBridgeFramePathLength) __builtin_trap();
    if (hello.isMain && !hello.framePath.isEmpty()) __builtin_trap();
  } else if (hello.isMain || !hello.url.isEmpty() || !hello.framePath.isEmpty()) {
    __builtin_trap();
  }

  const BridgeCall call = parseBridgeCall(body);
  if (!call.isObject && (call.function != 0 || !call.arguments.isEmpty())) __builtin_trap();

  QString text;
  const bool decoded = decodeQueryBody(body, &text);
  if (decoded != (body.size() % 2 == 0)) __builtin_trap();
  if (decoded) {
    if (text.size() * 2 != body.size()) __builtin_trap();
    for (int i = 0; i < text.size(); ++i) {
      const quint16 unit = text.at(i).unicode();
      if (uchar(body[2 * i]) != (unit & 0xFF) || uchar(body[2 * i + 1]) != (unit >> 8)) __builtin_trap();
    }
  }
  return 0;
}
