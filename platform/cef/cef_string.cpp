/*
 * Converts between the engine's UTF-16 strings and UTF-8, UTF-16, wide and Qt text, always stored
 * as a QString. A CefString normally writes into its own QString. When it is built from a
 * cef_string_t pointer, target_ points at that field's QString instead, so every later assignment,
 * From call or clear goes to the field. Copies and moves read through the source's target_ and
 * produce a string that is not attached to anything.
 */
#include "platform/cef/cef_string.h"

namespace {

// UTF-16 text as it is: no byte order mark is read into it or taken out of it.
QString fromUtf16(const char16_t* p, size_t n) { return QString(reinterpret_cast<const QChar*>(p), int(n)); }
QString fromUtf8(const char* p, size_t n) { return QString::fromUtf8(p, int(n)); }

}  // namespace

cef_string_t::cef_string_t(const char* utf8) { *this = utf8; }
cef_string_t::cef_string_t(const std::string& utf8) { *this = utf8; }
cef_string_t::cef_string_t(const QString& text) { *this = text; }
cef_string_t& cef_string_t::operator=(const char* utf8) {
  // A null pointer gives an empty QString instead of a read through address zero.
  str = utf8 ? fromUtf8(utf8, std::char_traits<char>::length(utf8)) : QString();
  return *this;
}
cef_string_t& cef_string_t::operator=(const std::string& utf8) {
  str = fromUtf8(utf8.data(), utf8.size());
  return *this;
}
cef_string_t& cef_string_t::operator=(const QString& text) {
  str = text;
  return *this;
}

CefString::CefString() : target_(&own_) {}
// Copying an attached string yields a detached one: the text is taken into own_, and the copy no
// longer writes the field.
CefString::CefString(const CefString& other) : own_(*other.target_), target_(&own_) {}
// The source is left as it was; its text is copied, not taken.
CefString::CefString(CefString&& other) noexcept : own_(*other.target_), target_(&own_) {}
CefString::CefString(const char* utf8) : target_(&own_) {
  if (utf8) own_ = fromUtf8(utf8, std::char_traits<char>::length(utf8));
}
CefString::CefString(const std::string& utf8) : own_(fromUtf8(utf8.data(), utf8.size())), target_(&own_) {}
CefString::CefString(const char16_t* utf16) : target_(&own_) {
  if (utf16) own_ = fromUtf16(utf16, std::char_traits<char16_t>::length(utf16));
}
CefString::CefString(const std::u16string& utf16) : own_(fromUtf16(utf16.data(), utf16.size())), target_(&own_) {}
CefString::CefString(const wchar_t* wide) : target_(&own_) {
  if (wide) own_ = QString::fromWCharArray(wide);
}
CefString::CefString(const std::wstring& wide)
    : own_(QString::fromWCharArray(wide.data(), int(wide.size()))), target_(&own_) {}
CefString::CefString(const QString& text) : own_(text), target_(&own_) {}
CefString::CefString(const cef_string_t* value) : target_(&own_) {
  if (value) own_ = value->str;
}
// A null field falls back to own_, so the object still works as an ordinary empty string.
CefString::CefString(cef_string_t* field) : target_(field ? &field->str : &own_) {}

CefString& CefString::operator=(const CefString& other) {
  // Assignment writes through target_, which is how CefString(&settings.field) = value reaches the
  // field.
  if (this != &other) *target_ = *other.target_;
  return *this;
}
CefString& CefString::operator=(CefString&& other) noexcept {
  if (this != &other) *target_ = *other.target_;
  return *this;
}

QString CefString::ToQString() const { return *target_; }
std::u16string CefString::ToString16() const {
  return std::u16string(reinterpret_cast<const char16_t*>(target_->utf16()), size_t(target_->size()));
}
std::string CefString::ToString() const { return target_->toStdString(); }
std::wstring CefString::ToWString() const { return target_->toStdWString(); }

bool CefString::FromString(const std::string& utf8) {
  *target_ = fromUtf8(utf8.data(), utf8.size());
  return true;
}
bool CefString::FromWString(const std::wstring& wide) {
  *target_ = QString::fromWCharArray(wide.data(), int(wide.size()));
  return true;
}
bool CefString::FromString16(const std::u16string& utf16) {
  *target_ = fromUtf16(utf16.data(), utf16.size());
  return true;
}
bool CefString::FromASCII(const char* ascii) {
  // Each byte keeps only its low seven bits, so 0xE9 becomes 0x69 ('i'); a null pointer leaves the
  // string empty.
  target_->clear();
  for (const char* p = ascii; p && *p; ++p) target_->append(QChar(char16_t(static_cast<unsigned char>(*p) & 0x7F)));
  return true;
}
