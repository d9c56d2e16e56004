#pragma once
// The edition settings and the key code table, both read from built-in resources. The application
// object keeps the results and delegates its loaders here.

#include "common/app_globals.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QNetworkInterface>
#include <QString>

// Reads the edition table (":/file/confxml" unless a test names another file). The root's name selects
// the row whose Name equals it exactly; that row's attributes, plus "MacAddress" and "IpAddress", become
// config. Sets trayMode to "EnableTray" unless the root name is "Halvex" or "Murquin Vq7". When the
// table is missing or does not parse, config and trayMode stay as they were and the result is false;
// a root name that matches no row leaves config empty (trayMode already set) and gives true.
// tableText, when given, receives the table's text.
bool loadEditionConfig(EditionConfig* config, const QString& tablePath = QStringLiteral(":/file/confxml"),
                       QString* tableText = nullptr);

// The hardware address of the first interface that is not a loop-back one ("" when there is none).
QString macAddress();
QString macAddress(const QList<QNetworkInterface>& interfaces);
// The first IPv4 address that is not 127.0.0.1 ("" when there is none).
QString ipAddress();
QString ipAddress(const QList<QHostAddress>& addresses);

// Key names (upper-cased `value` of the key code table) to HID codes (`hidCode` as written).
class HidCodeTable {
 public:
  // Reads the table (":/drive/Define" unless a test names another file). False when the file is missing
  // or cannot be opened; a table that does not parse adds nothing but still gives true. Codes read
  // earlier are kept; a later row with the same key replaces an earlier one.
  bool load(const QString& path = QStringLiteral(":/drive/Define"));
  // The code stored under exactly name (case-sensitive), or "".
  QString getHidCode(const QString& name) const;
  const QMap<QString, QString>& codes() const { return codes_; }

 private:
  QMap<QString, QString> codes_;
};
