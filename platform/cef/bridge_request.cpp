#include "platform/cef/bridge_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace cef_internal {

BridgeParams::BridgeParams(const QByteArray& query) : params_(QString::fromLatin1(query)) {}

int BridgeParams::number(const char* key) const { return params_.queryItemValue(QLatin1String(key)).toInt(); }

bool parseBridgeHello(const QByteArray& body, BridgeHello* out) {
  *out = BridgeHello();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject o = doc.object();
  out->isMain = o.value("m").toBool();
  out->url = o.value("u").toString().left(kMaxBridgeUrlLength);
  if (!out->isMain) out->framePath = o.value("p").toString().left(kMaxBridgeFramePathLength);
  return true;
}

BridgeCall parseBridgeCall(const QByteArray& body) {
  BridgeCall call;
  const QJsonDocument doc = QJsonDocument::fromJson(body);
  if (!doc.isObject()) return call;
  const QJsonObject o = doc.object();
  call.isObject = true;
  call.function = o.value("n").toInt();
  call.arguments = o.value("a").toArray();
  return call;
}

}  // namespace cef_internal
