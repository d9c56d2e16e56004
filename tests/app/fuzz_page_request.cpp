// Feeds arbitrary text through what a page's query meets before a page function runs: the window
// commands of the query handler (with MoveWindow's numbers), the window's reading of the request,
// and the argument readers of the page functions. Nothing may crash or overflow, MoveWindow's
// numbers must be the ones the text spells, and a page function is chosen only by its "FuncName".

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/page_request.h"
#include "browser/window_commands.h"
#include "tests/support/qt_json_leak.h"

namespace {

// The numbers as a stream of C-locale integers separated by blanks or one comma each.
std::vector<int> spelledNumbers(const std::string& text) {
  std::vector<int> out;
  if (text.size() < 11) return out;
  size_t i = 11;
  while (out.size() < 5) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits = i;
    long long value = 0;
    bool overflow = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (!overflow) value = value * 10 + (text[i] - '0');
      if (value > 2147483648LL) overflow = true;
      ++i;
    }
    if (i == digits) break;
    if (negative) value = -value;
    if (overflow || value > INT_MAX || value < INT_MIN) break;
    out.push_back(int(value));
    if (i < text.size() && text[i] == ',') ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace window_test;
  const std::string text(reinterpret_cast<const char*>(data), size);
  switch (ClassifyQuery(text)) {
    case QueryKind::MoveWindow: {
      if (text.compare(0, 10, "MoveWindow") != 0) __builtin_trap();
      if (ParseMoveNumbers(text) != spelledNumbers(text)) __builtin_trap();
      return 0;
    }
    case QueryKind::MinimiseWindow:
      if (text != "{\"FuncName\":\"MinisizeWindow\"}") __builtin_trap();
      return 0;
    case QueryKind::Page: break;
  }
  const QString request = QString::fromUtf8(text.data(), int(text.size()));
  const PageRequest read = readPageRequest(request);
  if (read.kind == PageRequest::Kind::Maximise && !request.contains("maxsizeWindow")) __builtin_trap();
  if (read.kind != PageRequest::Kind::Function) return 0;
  if (!read.args.contains("FuncName") || read.funcName != read.args.value("FuncName").toString()) __builtin_trap();
  // Every argument as the page functions read it.
  for (auto it = read.args.cbegin(); it != read.args.cend(); ++it) {
    // Handlers name their keys in C strings: a key with a NUL is read up to it.
    const QByteArray key = it.key().toUtf8();
    const QVariant value = read.args.value(QString::fromUtf8(key.constData()));
    page_request::text(read.args, key.constData());
    const int n = page_request::number(read.args, key.constData());
    if (value.type() == QVariant::String) {
      bool ok = false;
      const qlonglong expected = value.toString().toLongLong(&ok);
      if (n != (ok && expected >= INT_MIN && expected <= INT_MAX ? expected : 0)) __builtin_trap();
    }
  }
  return 0;
}
