#pragma once
// The simulated devices as the library presents them: the listed records (one per collection, in the
// Windows path form), lookup by path, the read channel registration and the state file. Not locked:
// the library's entry points serialise every call.

#include "sim/sim_device.h"
#include "device/usb_interface.h"

#include <QString>
#include <QVector>
#include <memory>

namespace usbsim {

struct ListedRecord {
  int device = -1;  // index into devices()
  QString collection;
  QString path;
  QString deviceId;
  bool bootLoader = false;
};

struct ReadChannel {
  QString path;
  uint32_t readId = 0;
};

class SimWorld {
 public:
  SimWorld();

  // Devices from a JSON file ({"devices":[...], "reportedCount": n} or a bare array). False with a
  // reason when the file cannot be read or parsed; the world is then empty.
  bool loadDevicesFile(const QString& path, QString* error);
  bool loadDevicesJson(const QByteArray& json, QString* error);
  // One keyboard and one mouse-family device.
  void loadDefaultDevices();

  // Where every device's state is written after each change; an existing file is read first.
  void setStatePath(const QString& path);
  QString statePath() const { return statePath_; }
  bool saveState() const;

  int deviceCount() const { return devices_.size(); }
  SimDevice& device(int index) { return *devices_[index]; }
  const SimDevice& device(int index) const { return *devices_[index]; }

  // The records the device list shows now (boot loaders replace their device's collections).
  QVector<ListedRecord> records() const;
  // Fills a zeroed device list; at most 50 records, count as reported.
  void fillDeviceList(usb::DeviceListRecord* list) const;
  // A count to report instead of the real one (negative: the real count).
  void setReportedCount(int count) { reportedCount_ = count; }

  // The device a path names (case-insensitive, as on the original platform), or null.
  SimDevice* deviceForPath(const QString& path);
  // Whether any device presents this vendor and product now.
  bool presents(uint32_t vendorId, uint32_t productId) const;

  void setReadChannels(const QVector<ReadChannel>& channels) { channels_ = channels; }
  const QVector<ReadChannel>& readChannels() const { return channels_; }

  static QString pathFor(const DeviceIdentity& id, int deviceIndex, const QString& collection);
  static QString deviceIdFor(const DeviceIdentity& id, int deviceIndex, const QString& collection);
  static QString bootLoaderPath(int deviceIndex);

 private:
  void addDevice(const DeviceIdentity& identity, const QJsonObject& properties, const QJsonObject& memory);
  void loadStateFile();

  QVector<std::shared_ptr<SimDevice>> devices_;
  QString statePath_;
  // Whether the state file of an earlier run is applied over the devices: always for the built-in
  // devices, for a devices file only when it asks ("resumeState": true).
  bool resumeState_ = true;
  int reportedCount_ = -1;
  QVector<ReadChannel> channels_;
};

}  // namespace usbsim
