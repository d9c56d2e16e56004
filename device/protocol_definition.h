#pragma once
// One device protocol definition (the XML document of a protocol version: root `Driver`, one `Key`
// element per row) and the four row lookups the encoders and writers make on it.
//
// Rows are found by exact attribute value in tables built once when the text is parsed (the first
// row in document order wins), so no text from a page ever becomes a query and a lookup does not walk
// the document. An index argument must be one to three decimal digits; anything else finds no row.
//
// A parsed definition is read-only: copies share it, so a definition parsed once serves every write.

#include <QString>
#include <QStringList>
#include <memory>

class ProtocolDefinition {
 public:
  ProtocolDefinition();
  ~ProtocolDefinition();
  ProtocolDefinition(const ProtocolDefinition&);
  ProtocolDefinition& operator=(const ProtocolDefinition&);

  // Replaces the document with the text; false (and an empty document) when it does not parse.
  bool parse(const QString& text);
  void clear();
  bool isEmpty() const;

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
  struct Rows;
  enum class By { Index, Task };
  QString attributeOfRow(By by, const QString& value, const char* wanted) const;

  std::shared_ptr<const Rows> rows_;
};
