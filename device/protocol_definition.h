#pragma once
// One device protocol definition (the XML document of a protocol version: root `Driver`, one `Key`
// element per row) and the four row lookups the encoders and writers make on it.
//
// Rows are found by a plain scan in document order comparing attributes exactly, so the first
// matching row wins and no text from a page ever becomes a query. An index argument must be one to
// three decimal digits; anything else finds no row.

#include <QString>
#include <QStringList>
#include <memory>

namespace pugi {
class xml_document;
}

class ProtocolDefinition {
 public:
  ProtocolDefinition();
  ~ProtocolDefinition();
  ProtocolDefinition(const ProtocolDefinition&) = delete;
  ProtocolDefinition& operator=(const ProtocolDefinition&) = delete;

  // Replaces the document with the text; false (and an empty document) when it does not parse.
  bool parse(const QString& text);
  void clear();

  // The `Version` of a definition text's `Driver` root; empty when the text does not parse or has
  // no version (such a definition is not stored).
  static QString versionOf(const QByteArray& text);
  // Whether the text is an index a row can carry: one to three decimal digits.
  static bool isIndexText(const QString& text);

  // `Length` of the row: by `Index` when the key holds a digit, else by `Task`.
  QString keyLength(const QString& key) const;
  // [`Addr`, `Length`] of the row with that `Index`, or an empty list when either is missing.
  QStringList keyAddrLength(const QString& index) const;
  // `Addr` of the row with that `Task`.
  QString taskAddr(const QString& task) const;
  // `Code` of the row with that `Task`. With `keyModifiers` the bare modifiers "Alt", "Ctrl",
  // "Shift", "Win" are looked up as their left-hand keys (a key code instead of a modifier bit).
  QString taskCode(const QString& task, bool keyModifiers) const;

 private:
  QString attributeOfRow(const char* byAttribute, const QString& value, const char* wanted) const;

  std::unique_ptr<pugi::xml_document> doc_;
};
