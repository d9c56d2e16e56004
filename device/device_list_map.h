#pragma once
// The maps the library's device list gives: the devices the page lists, the read channels, and the
// page's JSON text of the listed ones. What a record gives depends on its bytes alone, so mapping a
// new list reuses every record the previous list already held, wherever it stood: after a device
// comes or goes only its own records are read.

#include "device/device_list_entry.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <vector>

class DeviceListMap {
 public:
  using DeviceMap = QMap<QString, QJsonObject>;

  // Maps `list` in place of the list mapped before.
  void map(const DeviceList& list);

  const DeviceMap& listed() const { return listed_; }
  const DeviceMap& readable() const { return readable_; }
  // The listed devices as the page's compact JSON array, in key order ("" when there are none).
  QString listedText() const;

 private:
  struct Record {
    enum Role { Skipped, Listed, Channel };
    QByteArray bytes;
    Role role = Skipped;
    QString key;
    QJsonObject info;
    QByteArray text;  // `info` as compact JSON, for listed devices
  };
  static Record mapRecord(const DeviceListEntry& entry, const QByteArray& bytes);

  std::vector<Record> records_;
  DeviceMap listed_;
  DeviceMap readable_;
  QMap<QString, QByteArray> texts_;
};
