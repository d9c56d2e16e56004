#include "platform/cef/cef_string.h"

namespace {

std::u16string fromQString(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}
std::u16string fromUtf8(const char* p, size_t n) { return fromQString(QString::fromUtf8(p, int(n))); }

}  // namespace

cef_string_t::cef_string_t(const char* utf8) { *this = utf8; }
cef_string_t::cef_string_t(const std::string& utf8) { *this = utf8; }
cef_string_t::cef_string_t(const QString& text) { *this = text; }
cef_string_t& cef_string_t::operator=(const char* utf8) {
  str = utf8 ? fromUtf8(utf8, std::char_traits<char>::length(utf8)) : std::u16string();
  return *this;
}
cef_string_t& cef_string_t::operator=(const std::string& utf8) {
  str = fromUtf8(utf8.data(), utf8.size());
  return *this;
}
cef_string_t& cef_string_t::operator=(const QString& text) {
  str = fromQString(text);
  return *this;
}

CefString::CefString() : target_(&own_) {}
CefString::CefString(const CefString& other) : own_(*other.target_), target_(&own_) {}
CefString::CefString(CefString&& other) noexcept : own_(*other.target_), target_(&own_) {}
CefString::CefString(const char* utf8) : target_(&own_) {
  if (utf8) own_ = fromUtf8(utf8, std::char_traits<char>::length(utf8));
}
CefString::CefString(const std::string& utf8) : own_(fromUtf8(utf8.data(), utf8.size())), target_(&own_) {}
CefString::CefString(const char16_t* utf16) : target_(&own_) {
  if (utf16) own_ = utf16;
}
CefString::CefString(const std::u16string& utf16) : own_(utf16), target_(&own_) {}
CefString::CefString(const wchar_t* wide) : target_(&own_) {
  if (wide) own_ = fromQString(QString::fromWCharArray(wide));
}
CefString::CefString(const std::wstring& wide)
    : own_(fromQString(QString::fromWCharArray(wide.data(), int(wide.size())))), target_(&own_) {}
CefString::CefString(const QString& text) : own_(fromQString(text)), target_(&own_) {}
CefString::CefString(const cef_string_t* value) : target_(&own_) {
  if (value) own_ = value->str;
}
CefString::CefString(cef_string_t* field) : target_(field ? &field->str : &own_) {}

CefString& CefString::operator=(const CefString& other) {
  if (this != &other) *target_ = *other.target_;
  return *this;
}
CefString& CefString::operator=(CefString&& other) noexcept {
  if (this != &other) *target_ = *other.target_;
  return *this;
}

QString CefString::ToQString() const {
  return QString::fromUtf16(target_->data(), int(target_->size()));
}
std::string CefString::ToString() const { return ToQString().toStdString(); }
std::wstring CefString::ToWString() const { return ToQString().toStdWString(); }

bool CefString::FromString(const std::string& utf8) {
  *target_ = fromUtf8(utf8.data(), utf8.size());
  return true;
}
bool CefString::FromWString(const std::wstring& wide) {
  *target_ = CefString(wide).ToString16();
  return true;
}
bool CefString::FromString16(const std::u16string& utf16) {
  *target_ = utf16;
  return true;
}
bool CefString::FromASCII(const char* ascii) {
  target_->clear();
  for (const char* p = ascii; p && *p; ++p) target_->push_back(char16_t(static_cast<unsigned char>(*p) & 0x7F));
  return true;
}
