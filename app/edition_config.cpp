/*
 * Reads two XML tables with pugixml. loadEditionConfig picks the edition table row whose Name
 * matches the root's name and adds this host's MAC and IPv4 addresses; HidCodeTable maps key names
 * to HID codes. Both loaders call initResources first and read the whole file through readWhole.
 */
#include "app/edition_config.h"

#include "common/app_trace.h"
#include "resources/resources_init.h"

#include <QDebug>
#include <QFile>
#include <pugixml.hpp>

namespace {

bool readWhole(const QString& path, QByteArray* bytes) {
  QFile file(path);
  // Both a missing file and one that cannot be opened give false.
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
    return false;
  }
  *bytes = file.readAll();
  return true;
}

QString attributeText(const pugi::xml_attribute& a) { return QString::fromUtf8(a.value()); }

}  // namespace

bool loadEditionConfig(EditionConfig* config, const QString& tablePath, QString* tableText) {
  initResources();
  QByteArray xml;
  if (!readWhole(tablePath, &xml)) {
    qCDebug(appTrace) << "edition table missing:" << tablePath;
    return false;
  }
  // The whole table text goes to the trace log before it is parsed.
  qCDebug(appTrace).noquote() << QString::fromUtf8(xml);

  pugi::xml_document doc;
  // A parse failure returns before clear, so config and trayMode keep their earlier values.
  if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()))) {
    return false;
  }
  config->clear();
  const pugi::xml_node root = doc.child("root");
  const QString rootName = attributeText(root.attribute("name"));
  // The comparison is exact and case-sensitive; a missing root or name attribute gives an empty
  // name, which also turns the tray on.
  if (rootName != QLatin1String("Halvex") && rootName != QLatin1String("Murquin Vq7")) {
    setTrayMode(QStringLiteral("EnableTray"));
  }
  // From the first client row on, every following element counts as a row, whatever its name.
  pugi::xml_node row = root.child("client");
  // Text and comment nodes are skipped; an element of any name whose Name matches ends the search.
  for (; row; row = row.next_sibling()) {
    if (row.type() == pugi::node_element && attributeText(row.attribute("Name")) == rootName) {
      break;
    }
  }
  // The text is handed back even when no row matches.
  if (tableText) {
    *tableText = QString::fromUtf8(xml);
  }
  if (!row) {
    return true;
  }
  for (const pugi::xml_attribute& a : row.attributes()) {
    config->insert(QString::fromUtf8(a.name()), attributeText(a));
  }
  // These are inserted after the row's attributes, so they replace row attributes of the same
  // names.
  config->insert(QStringLiteral("MacAddress"), macAddress());
  config->insert(QStringLiteral("IpAddress"), ipAddress());
  return true;
}

QString macAddress(const QList<QNetworkInterface>& interfaces) {
  for (const QNetworkInterface& nif : interfaces) {
    // The first interface in list order that is not loop-back wins, even one whose hardware
    // address is empty.
    if (!nif.flags().testFlag(QNetworkInterface::IsLoopBack)) {
      return nif.hardwareAddress();
    }
  }
  return QString();
}

QString macAddress() { return macAddress(QNetworkInterface::allInterfaces()); }

QString ipAddress(const QList<QHostAddress>& addresses) {
  const QHostAddress localHost(QHostAddress::LocalHost);
  for (const QHostAddress& address : addresses) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol && address != localHost) {
      return address.toString();
    }
  }
  return QString();
}

QString ipAddress() { return ipAddress(QNetworkInterface::allAddresses()); }

bool HidCodeTable::load(const QString& path) {
  initResources();
  QByteArray xml;
  if (!readWhole(path, &xml)) {
    return false;
  }
  pugi::xml_document doc;
  // A table that does not parse counts as empty (pugixml would keep what it read before the error):
  // no rows, still a successful load.
  if (!doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size()))) {
    doc.reset();
  }
  for (const pugi::xml_node& key : doc.child("keyboard").children()) {
    if (key.type() != pugi::node_element) {
      continue;
    }
    // Names are upper-cased here but not in getHidCode, so lookups must use upper case; a row
    // without a value attribute is stored under "".
    codes_.insert(attributeText(key.attribute("value")).toUpper(), attributeText(key.attribute("hidCode")));
  }
  return true;
}

QString HidCodeTable::getHidCode(const QString& name) const { return codes_.value(name); }
