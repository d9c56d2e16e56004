#pragma once
// What a page's bridge sends on its transport, read apart from the engine's objects: the numbers in
// a request's query ("c", "q", "r", ...), and the JSON bodies of "hello" (a new document) and "call"
// (a native function called by the page). All of it is outside input.

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QUrlQuery>

namespace cef_internal {

// Bounds on what a hello can make the render side hold.
constexpr int kMaxBridgeUrlLength = 64 * 1024;
constexpr int kMaxBridgeFramePathLength = 1024;

class BridgeParams {
 public:
  explicit BridgeParams(const QByteArray& query);
  // The value of key as an int; 0 when missing or not a number.
  int number(const char* key) const;

 private:
  QUrlQuery params_;
};

struct BridgeHello {
  bool isMain = false;
  QString url;        // cut to kMaxBridgeUrlLength
  QString framePath;  // empty in the main frame; cut to kMaxBridgeFramePathLength
};
// False unless the body is a JSON object.
bool parseBridgeHello(const QByteArray& body, BridgeHello* out);

struct BridgeCall {
  bool isObject = false;  // without an object body there is no function to call
  int function = 0;       // "n": the native function's number in its context
  QJsonArray arguments;   // "a": the arguments as the bridge encodes values
};
BridgeCall parseBridgeCall(const QByteArray& body);

// "frameerror": a frame of the page could not be loaded and shows the engine's error page, which
// names the error ("ERR_CONNECTION_REFUSED").
struct BridgeFrameError {
  QString url;  // the frame's address, cut to kMaxBridgeUrlLength
  int code = 0;  // the error's number (ERR_FAILED for a name without one of its own here)
  QString text;  // "net::" + the error's name
};
// False unless the body is a JSON object with a network error's name ("ERR_" and capitals, digits,
// "_"). An HTTP status that failed is not one: the proxy tells those itself.
bool parseBridgeFrameError(const QByteArray& body, BridgeFrameError* out);

}  // namespace cef_internal
