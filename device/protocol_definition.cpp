/*
 * Parses a protocol definition XML text with pugixml into one shared, read-only Rows object and
 * answers attribute lookups on its Key rows. parse builds the document and two hash tables, keyed
 * by each row's Index and Task attribute text. Every lookup method goes through attributeOfRow,
 * which picks one table and reads one attribute of the row it finds. Copies share the same Rows
 * through the shared pointer. A failed parse, or clear, leaves no rows, so every lookup then
 * returns an empty string.
 */
#include "device/protocol_definition.h"

#include <pugixml.hpp>

#include <QByteArray>
#include <QHash>

namespace {

// The buffer is passed with its explicit length, so it needs no terminating null. The result
// converts to true only when the parse succeeded.
bool parseInto(pugi::xml_document& doc, const QByteArray& utf8) {
  return bool(doc.load_buffer(utf8.constData(), size_t(utf8.size())));
}

}  // namespace

// The parsed document and, per looked-up attribute, its first row for each value.
struct ProtocolDefinition::Rows {
  pugi::xml_document doc;
  QHash<QString, pugi::xml_node> byIndex;
  QHash<QString, pugi::xml_node> byTask;

  void index() {
    // Only Key children of the Driver root are indexed. A well-formed text without Driver still
    // parses and leaves both tables empty.
    for (pugi::xml_node row : doc.child("Driver").children("Key")) {
      for (auto [name, table] : {std::pair<const char*, QHash<QString, pugi::xml_node>*>{"Index", &byIndex},
                                 std::pair<const char*, QHash<QString, pugi::xml_node>*>{"Task", &byTask}}) {
        const pugi::xml_attribute a = row.attribute(name);
        if (!a) continue;
        const QString value = QString::fromUtf8(a.value());
        // On a duplicate value the first row in document order is kept. The stored nodes point
        // into doc, so the tables are only valid while the doc in the same Rows lives.
        if (!table->contains(value)) table->insert(value, row);
      }
    }
  }
};

ProtocolDefinition::ProtocolDefinition() = default;
ProtocolDefinition::~ProtocolDefinition() = default;
ProtocolDefinition::ProtocolDefinition(const ProtocolDefinition&) = default;
ProtocolDefinition& ProtocolDefinition::operator=(const ProtocolDefinition&) = default;

bool ProtocolDefinition::parse(const QString& text) {
  // Resetting first means any failure below leaves an empty definition rather than the previous
  // one.
  rows_.reset();
  if (text.isEmpty()) return false;
  auto rows = std::make_shared<Rows>();
  if (!parseInto(rows->doc, text.toUtf8())) return false;
  rows->index();
  rows_ = std::move(rows);
  return true;
}

void ProtocolDefinition::clear() { rows_.reset(); }

bool ProtocolDefinition::isEmpty() const { return !rows_; }

// Parses into a throwaway document. A missing Driver or Version reads as an empty value, so the
// result is empty.
QString ProtocolDefinition::versionOf(const QByteArray& text) {
  pugi::xml_document doc;
  if (text.isEmpty() || !parseInto(doc, text)) return QString();
  return QString::fromUtf8(doc.child("Driver").attribute("Version").value());
}

// For example "7" and "042" pass, while "1000", "-1" and "" fail.
bool ProtocolDefinition::isIndexText(const QString& text) {
  if (text.isEmpty() || text.size() > 3) return false;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

QString ProtocolDefinition::attributeOfRow(By by, const QString& value, const char* wanted) const {
  if (!rows_) return QString();
  // Matching is exact text, so "042" and "42" are different keys.
  const QHash<QString, pugi::xml_node>& table = by == By::Index ? rows_->byIndex : rows_->byTask;
  const auto it = table.constFind(value);
  // A found row that lacks the wanted attribute gives the same empty string as a missing row.
  return it == table.constEnd() ? QString() : QString::fromUtf8(it.value().attribute(wanted).value());
}

QString ProtocolDefinition::keyLength(const QString& key) const {
  bool hasDigit = false;
  // For example "Enter" is looked up by Task and "12" by Index. "F1" holds a digit but is not
  // index text, so it finds nothing.
  for (const QChar c : key) hasDigit = hasDigit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
  if (!hasDigit) return attributeOfRow(By::Task, key, "Length");
  return isIndexText(key) ? attributeOfRow(By::Index, key, "Length") : QString();
}

QStringList ProtocolDefinition::keyAddrLength(const QString& index) const {
  if (!isIndexText(index)) return {};
  const QString addr = attributeOfRow(By::Index, index, "Addr");
  const QString length = attributeOfRow(By::Index, index, "Length");
  if (addr.isEmpty() || length.isEmpty()) return {};
  return {addr, length};
}

QString ProtocolDefinition::taskAddr(const QString& task) const { return attributeOfRow(By::Task, task, "Addr"); }

QString ProtocolDefinition::taskCode(const QString& task, bool keyModifiers) const {
  QString name = task;
  if (keyModifiers) {
    // Without keyModifiers the bare name is looked up as it stands.
    if (task == QLatin1String("Alt")) name = QStringLiteral("Left Alt");
    else if (task == QLatin1String("Ctrl")) name = QStringLiteral("Left Ctrl");
    else if (task == QLatin1String("Shift")) name = QStringLiteral("Left Shift");
    else if (task == QLatin1String("Win")) name = QStringLiteral("Left Windows");
  }
  return attributeOfRow(By::Task, name, "Code");
}
