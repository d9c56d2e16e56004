#include "device/device_list_map.h"

#include "device/device_functions.h"

#include <QJsonDocument>
#include <algorithm>

namespace {

const QString kEnableRead = QStringLiteral("EnableRead");
const QString kDisableRead = QStringLiteral("DisableRead");
// Keys of devices the page never sees.
const QStringList kExcludedKeys{QStringLiteral("258A0013"), QStringLiteral("258A0012"), QStringLiteral("258A0016")};

}  // namespace

DeviceListMap::Record DeviceListMap::mapRecord(const DeviceListEntry& e, const QByteArray& bytes) {
  Record r;
  r.bytes = bytes;
  QString vendorProduct, collection;
  DeviceFunctions::pathIdentity(e.devicePath(), &vendorProduct, &collection);
  if (collection.isEmpty()) return r;

  const QString key = e.modelId().isEmpty() ? vendorProduct : e.modelId();
  const bool mouse = DeviceFunctions::isMouseFamily(key);
  if (collection == QLatin1String("07") && mouse)
    r.role = Record::Listed;
  else if (collection == QLatin1String("05") && mouse)
    r.role = Record::Channel;
  else if (!key.isEmpty() && !kExcludedKeys.contains(key))
    r.role = Record::Listed;
  else
    return r;

  // In the object's own (sorted) key order, so each insert lands at its end.
  QJsonObject info;
  info.insert(QStringLiteral("DeviceId"), e.deviceId());
  info.insert(QStringLiteral("DevicePath"), e.devicePath());
  info.insert(QStringLiteral("LastVersionNum"), e.versionNum());
  info.insert(QStringLiteral("Mask"), e.mask());
  if (r.role == Record::Channel) {
    info.insert(QStringLiteral("ReadDevice"), kEnableRead);
    info.insert(QStringLiteral("ReadDeviceID"), key);
  } else {
    info.insert(QStringLiteral("ReadDevice"), kDisableRead);
  }
  info.insert(QStringLiteral("Sn"), e.serial());
  info.insert(QStringLiteral("Version"), key);
  r.key = key;
  r.info = info;
  if (r.role == Record::Listed) r.text = QJsonDocument(info).toJson(QJsonDocument::Compact);
  return r;
}

void DeviceListMap::map(const DeviceList& list) {
  std::vector<Record> records;
  // The count is 16-bit but only 50 records exist: DeviceList::count() never passes them.
  const int count = list.count();
  records.reserve(size_t(count));
  for (int k = 0; k < count; ++k) {
    const QByteArray bytes = list.recordBytes(k);
    const Record* known = nullptr;
    // Records mostly keep their place; one that comes or goes moves those after it.
    if (size_t(k) < records_.size() && records_[size_t(k)].bytes == bytes) known = &records_[size_t(k)];
    for (size_t i = 0; !known && i < records_.size(); ++i)
      if (records_[i].bytes == bytes) known = &records_[i];
    records.push_back(known ? *known : mapRecord(list.entry(k), bytes));
  }

  // Later records of one key replace earlier ones.
  listed_.clear();
  readable_.clear();
  texts_.clear();
  // How often each collection of a model is listed: as often as devices of the model are connected.
  QMap<QString, QMap<QString, int>> seen;
  for (const Record& r : records) {
    if (r.role == Record::Listed) {
      listed_.insert(r.key, r.info);
      texts_.insert(r.key, r.text);
      ++seen[r.key][r.info.value(QStringLiteral("DevicePath")).toString().section(QLatin1Char('#'), 1, 1)];
    } else if (r.role == Record::Channel) {
      readable_.insert(r.key, r.info);
    }
  }
  // Devices of one model share one entry, and a write or a flash reaches only one of them: the entry
  // says how many there are, so the page can say so first. A lone device's entry stays as it was.
  for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
    const int devices = *std::max_element(it->cbegin(), it->cend());
    if (devices < 2) continue;
    QJsonObject& info = listed_[it.key()];
    info.insert(QStringLiteral("Connected"), devices);
    texts_[it.key()] = QJsonDocument(info).toJson(QJsonDocument::Compact);
  }
  records_ = std::move(records);
}

QString DeviceListMap::listedText() const {
  // The compact text of an array is its elements' compact texts between brackets, joined by commas.
  QByteArray array;
  for (const QByteArray& text : texts_) array += (array.isEmpty() ? '[' : ',') + text;
  return array.isEmpty() ? QStringLiteral("") : QString::fromUtf8(array + ']');
}
