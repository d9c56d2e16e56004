#pragma once
// The engine's string: UTF-16 text. Converts to and from UTF-8 std::string, std::wstring and QString.
// A CefString may also be attached to a cef_string_t field of a settings record, so that
// CefString(&settings.user_agent) = "..." writes the field.
// The text is held as a QString, so copies along the bridge (a page's answer passes through several
// CefStrings on its way) share one buffer instead of copying it.

#include <QString>
#include <string>

struct cef_string_t {
  QString str;

  cef_string_t() = default;
  cef_string_t(const char* utf8);
  cef_string_t(const std::string& utf8);
  cef_string_t(const QString& text);
  cef_string_t& operator=(const char* utf8);
  cef_string_t& operator=(const std::string& utf8);
  cef_string_t& operator=(const QString& text);
  size_t length() const { return str.size(); }
};

class CefString {
 public:
  CefString();
  CefString(const CefString& other);
  CefString(CefString&& other) noexcept;
  CefString(const char* utf8);
  CefString(const std::string& utf8);
  CefString(const char16_t* utf16);
  CefString(const std::u16string& utf16);
  CefString(const wchar_t* wide);
  CefString(const std::wstring& wide);
  CefString(const QString& text);
  CefString(const cef_string_t* value);
  // Attaches to the field: reads and writes go to it.
  CefString(cef_string_t* field);
  ~CefString() = default;

  CefString& operator=(const CefString& other);
  CefString& operator=(CefString&& other) noexcept;
  CefString& operator=(const char* utf8) { return *this = CefString(utf8); }
  CefString& operator=(const std::string& utf8) { return *this = CefString(utf8); }
  CefString& operator=(const std::u16string& utf16) { return *this = CefString(utf16); }
  CefString& operator=(const std::wstring& wide) { return *this = CefString(wide); }
  CefString& operator=(const QString& text) { return *this = CefString(text); }

  std::string ToString() const;
  std::wstring ToWString() const;
  std::u16string ToString16() const;
  QString ToQString() const;
  operator std::string() const { return ToString(); }
  operator std::wstring() const { return ToWString(); }

  bool FromString(const std::string& utf8);
  bool FromWString(const std::wstring& wide);
  bool FromString16(const std::u16string& utf16);
  bool FromASCII(const char* ascii);

  const char16_t* c_str() const { return reinterpret_cast<const char16_t*>(target_->utf16()); }
  size_t length() const { return target_->size(); }
  size_t size() const { return target_->size(); }
  bool empty() const { return target_->isEmpty(); }
  void clear() { target_->clear(); }
  int compare(const CefString& other) const { return QString::compare(*target_, *other.target_, Qt::CaseSensitive); }

  bool operator==(const CefString& o) const { return *target_ == *o.target_; }
  bool operator!=(const CefString& o) const { return *target_ != *o.target_; }
  bool operator<(const CefString& o) const { return *target_ < *o.target_; }
  bool operator==(const char* o) const { return *this == CefString(o); }
  bool operator!=(const char* o) const { return !(*this == CefString(o)); }

 private:
  QString own_;
  QString* target_;
};
