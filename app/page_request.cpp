#include "app/page_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <limits>

PageRequest readPageRequest(const QString& text) {
  PageRequest request;
  if (text.contains("maxsizeWindow")) {
    request.kind = PageRequest::Kind::Maximise;
    return request;
  }
  if (text.contains("restoreWindow")) {
    request.kind = PageRequest::Kind::Restore;
    return request;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return request;
  QVariantMap args = doc.object().toVariantMap();
  if (!args.contains("FuncName")) return request;
  request.kind = PageRequest::Kind::Function;
  request.funcName = args.value("FuncName").toString();
  request.args = std::move(args);
  return request;
}

namespace page_request {

QString text(const QVariantMap& args, const char* key) { return args.value(key).toString(); }

int number(const QVariantMap& args, const char* key) {
  const QVariant value = args.value(key);
  // Converting a double the int range cannot hold is undefined: such a number reads as 0, as a
  // numeric text beyond the range does.
  if (value.type() == QVariant::Double) {
    const double d = value.toDouble();
    constexpr double low = double(std::numeric_limits<int>::min()) - 0.5;
    constexpr double high = double(std::numeric_limits<int>::max()) + 0.5;
    return d > low && d < high ? value.toInt() : 0;
  }
  bool ok = false;
  const qlonglong n = value.toLongLong(&ok);
  if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return 0;
  return int(n);
}

}  // namespace page_request
