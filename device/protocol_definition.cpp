#include "device/protocol_definition.h"

#include <pugixml.hpp>

#include <QByteArray>

namespace {

bool parseInto(pugi::xml_document& doc, const QByteArray& utf8) {
  return bool(doc.load_buffer(utf8.constData(), size_t(utf8.size())));
}

pugi::xml_node rowWith(const pugi::xml_document& doc, const char* attribute, const QByteArray& value) {
  for (pugi::xml_node row : doc.child("Driver").children("Key")) {
    const pugi::xml_attribute a = row.attribute(attribute);
    if (a && value == a.value()) return row;
  }
  return pugi::xml_node();
}

}  // namespace

ProtocolDefinition::ProtocolDefinition() : doc_(std::make_unique<pugi::xml_document>()) {}
ProtocolDefinition::~ProtocolDefinition() = default;

bool ProtocolDefinition::parse(const QString& text) {
  doc_->reset();
  if (text.isEmpty()) return false;
  if (parseInto(*doc_, text.toUtf8())) return true;
  doc_->reset();
  return false;
}

void ProtocolDefinition::clear() { doc_->reset(); }

QString ProtocolDefinition::versionOf(const QByteArray& text) {
  pugi::xml_document doc;
  if (text.isEmpty() || !parseInto(doc, text)) return QString();
  return QString::fromUtf8(doc.child("Driver").attribute("Version").value());
}

bool ProtocolDefinition::isIndexText(const QString& text) {
  if (text.isEmpty() || text.size() > 3) return false;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QString ProtocolDefinition::attributeOfRow(const char* byAttribute, const QString& value, const char* wanted) const {
  const pugi::xml_node row = rowWith(*doc_, byAttribute, value.toUtf8());
  return row ? QString::fromUtf8(row.attribute(wanted).value()) : QString();
}

QString ProtocolDefinition::keyLength(const QString& key) const {
  bool hasDigit = false;
  for (const QChar c : key) hasDigit = hasDigit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
  if (!hasDigit) return attributeOfRow("Task", key, "Length");
  return isIndexText(key) ? attributeOfRow("Index", key, "Length") : QString();
}

QStringList ProtocolDefinition::keyAddrLength(const QString& index) const {
  if (!isIndexText(index)) return {};
  const pugi::xml_node row = rowWith(*doc_, "Index", index.toUtf8());
  const QString addr = QString::fromUtf8(row.attribute("Addr").value());
  const QString length = QString::fromUtf8(row.attribute("Length").value());
  if (addr.isEmpty() || length.isEmpty()) return {};
  return {addr, length};
}

QString ProtocolDefinition::taskAddr(const QString& task) const { return attributeOfRow("Task", task, "Addr"); }

QString ProtocolDefinition::taskCode(const QString& task, bool keyModifiers) const {
  QString name = task;
  if (keyModifiers) {
    if (task == QLatin1String("Alt")) name = QStringLiteral("Left Alt");
    else if (task == QLatin1String("Ctrl")) name = QStringLiteral("Left Ctrl");
    else if (task == QLatin1String("Shift")) name = QStringLiteral("Left Shift");
    else if (task == QLatin1String("Win")) name = QStringLiteral("Left Windows");
  }
  return attributeOfRow("Task", name, "Code");
}
