/*
 * Turns a page's request text into a PageRequest and supplies the readers that page functions use
 * for their arguments. readPageRequest looks for the window-command words first and only then
 * parses JSON, which must be an object with a FuncName member. number keeps results inside the int
 * range. plainFunctionName scans the raw text without parsing, and agrees with the full reading
 * wherever that reading finds a function.
 */
#include "app/page_request.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <limits>

PageRequest readPageRequest(const QString& text) {
  PageRequest request;
  // This is a plain substring test, so the word anywhere in the text, even inside a string value,
  // makes it a window command. Maximise is checked first, so a text naming both maximises.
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
  // Malformed JSON, or a top-level array or scalar, leaves the kind as None.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return request;
  QVariantMap args = doc.object().toVariantMap();
  if (!args.contains("FuncName")) return request;
  request.kind = PageRequest::Kind::Function;
  request.funcName = args.value("FuncName").toString();
  // The name was copied out before the map is moved in, and args still holds FuncName itself.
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
    // The bounds sit half a unit outside int because toInt rounds here. For example, -2147483648.4
    // passes and rounds into range, while 2147483647.5 fails and reads as 0.
    constexpr double low = double(std::numeric_limits<int>::min()) - 0.5;
    constexpr double high = double(std::numeric_limits<int>::max()) + 0.5;
    return d > low && d < high ? value.toInt() : 0;
  }
  bool ok = false;
  // Texts and booleans go through toLongLong. A missing key, a non-numeric text or a text beyond
  // 64 bits leaves ok false and gives 0.
  const qlonglong n = value.toLongLong(&ok);
  if (!ok || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return 0;
  return int(n);
}

QString plainFunctionName(const QString& text) {
  static const QString key = QStringLiteral("\"FuncName\"");
  // An escape could spell the member's name another way; the window commands win over any function.
  if (text.contains(QLatin1Char('\\')) || text.contains("maxsizeWindow") || text.contains("restoreWindow")) return {};
  int i = text.indexOf(key);
  // The key must appear exactly once; searching again from i + 1 finds any repeat.
  if (i < 0 || text.indexOf(key, i + 1) >= 0) return {};
  i += key.size();
  auto skipSpaces = [&] {
    while (i < text.size() && text.at(i).isSpace()) ++i;
  };
  skipSpaces();
  if (i >= text.size() || text.at(i) != ':') return {};
  ++i;
  skipSpaces();
  if (i >= text.size() || text.at(i) != '"') return {};
  const int start = ++i;
  const int end = text.indexOf(QLatin1Char('"'), start);
  // An empty name ("") makes end equal start and is refused, and a missing closing quote makes end
  // -1.
  if (end <= start) return {};
  return text.mid(start, end - start);
}

}  // namespace page_request
