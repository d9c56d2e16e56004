/*
 * Turns the query strings and JSON bodies that pages send to the bridge into plain structs,
 * cutting long texts and refusing malformed ones before the rest of the program sees them. The
 * hello and frame-error parsers reset their output first, so a false return leaves default values.
 */
#include "platform/cef/bridge_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "platform/cef/cef_types.h"

namespace cef_internal {

BridgeParams::BridgeParams(const QByteArray& query) : params_(QString::fromLatin1(query)) {}

// toInt() gives 0 for a missing key or text that is not a number, e.g. 'c=12&q=x' gives 12 for "c"
// and 0 for "q".
int BridgeParams::number(const char* key) const { return params_.queryItemValue(QLatin1String(key)).toInt(); }

bool parseBridgeHello(const QByteArray& body, BridgeHello* out) {
  *out = BridgeHello();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  // Both a parse error and a valid document that is not an object are refused.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject o = doc.object();
  out->isMain = o.value("m").toBool();
  out->url = o.value("u").toString().left(kMaxBridgeUrlLength);
  // A main-frame hello ignores any "p", so framePath stays empty. A missing "m" reads as false,
  // which treats the sender as a sub-frame.
  if (!out->isMain) out->framePath = o.value("p").toString().left(kMaxBridgeFramePathLength);
  return true;
}

BridgeCall parseBridgeCall(const QByteArray& body) {
  BridgeCall call;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  // A non-object body leaves isObject false, function 0 and no arguments. An object with no
  // numeric "n" still gives function 0.
  if (!doc.isObject()) return call;
  const QJsonObject o = doc.object();
  call.isObject = true;
  call.function = o.value("n").toInt();
  call.arguments = o.value("a").toArray();
  return call;
}

bool parseBridgeFrameError(const QByteArray& body, BridgeFrameError* out) {
  *out = BridgeFrameError();
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) return false;
  const QJsonObject o = doc.object();
  const QString name = o.value("e").toString();
  // Shape check: 5 to 64 characters beginning with ERR_, so 'ERR_X' passes at exactly 5.
  if (name.size() < 5 || name.size() > 64 || !name.startsWith(QLatin1String("ERR_"))) return false;
  // Only capitals, digits and '_' are allowed, so 'ERR_timed_out' is refused.
  for (QChar c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  if (name == QLatin1String("ERR_HTTP_RESPONSE_CODE_FAILURE")) return false;
  static const struct {
    const char* name;
    ErrorCode code;
  } known[] = {{"ERR_FAILED", ERR_FAILED},
               {"ERR_ABORTED", ERR_ABORTED},
               {"ERR_INVALID_ARGUMENT", ERR_INVALID_ARGUMENT},
               {"ERR_FILE_NOT_FOUND", ERR_FILE_NOT_FOUND},
               {"ERR_TIMED_OUT", ERR_TIMED_OUT},
               {"ERR_ACCESS_DENIED", ERR_ACCESS_DENIED},
               {"ERR_CONNECTION_REFUSED", ERR_CONNECTION_REFUSED},
               {"ERR_NAME_NOT_RESOLVED", ERR_NAME_NOT_RESOLVED},
               {"ERR_INTERNET_DISCONNECTED", ERR_INTERNET_DISCONNECTED},
               {"ERR_INVALID_URL", ERR_INVALID_URL},
               {"ERR_DISALLOWED_URL_SCHEME", ERR_DISALLOWED_URL_SCHEME},
               {"ERR_UNKNOWN_URL_SCHEME", ERR_UNKNOWN_URL_SCHEME}};
  // A well-formed name that is not in the table still passes, with ERR_FAILED. For example,
  // 'ERR_SSL_PROTOCOL_ERROR' gives code ERR_FAILED and text 'net::ERR_SSL_PROTOCOL_ERROR'.
  out->code = ERR_FAILED;
  for (const auto& k : known)
    if (name == QLatin1String(k.name)) out->code = k.code;
  out->text = "net::" + name;
  out->url = o.value("u").toString().left(kMaxBridgeUrlLength);
  return true;
}

}  // namespace cef_internal
