#pragma once
// The device list the USB interface library fills: a 16-bit count, then 50 records of 2,105 bytes.
// This is the program's one reader of it; every field is bounded by its record.

#include "device/device_entry.h"
#include "device/usb_interface.h"

#include <QByteArray>
#include <QString>

class DeviceListEntry {
 public:
  DeviceListEntry() = default;
  // Reads one record; input shorter than a record reads as if zero-filled.
  static DeviceListEntry fromRecord(const char* record, int size);

  const QString& name() const { return name_; }
  const QString& modelId() const { return modelId_; }
  const QString& versionNum() const { return versionNum_; }
  const QString& serial() const { return serial_; }
  const QString& mask() const { return mask_; }
  quint32 vendorId() const { return vendorId_; }
  quint32 productId() const { return productId_; }
  const QString& devicePath() const { return devicePath_; }
  const QString& deviceId() const { return deviceId_; }
  // The 18 bytes from the model id on (model id, one unread byte, version and the first serial byte)
  // read as one 8-bit text: the model-and-version text the shell keeps.
  const QString& modelAndVersion() const { return modelAndVersion_; }

  // Vendor and product id in upper-case hexadecimal, each at least four digits ("0001002A").
  QString vendorProductKey() const;
  // The application's device record: name, serial, model and version, device id, path, mask.
  DeviceEntry toDeviceEntry() const;

 private:
  QString name_;
  QString modelId_;
  QString versionNum_;
  QString serial_;
  QString mask_;
  quint32 vendorId_ = 0;
  quint32 productId_ = 0;
  QString devicePath_;
  QString deviceId_;
  QString modelAndVersion_;
};

class DeviceList {
 public:
  static constexpr int kSize = usb::kDeviceListSize;
  static constexpr int kCapacity = usb::kDeviceListCapacity;
  static constexpr int kEntrySize = usb::kDeviceListEntrySize;

  // An all-zero list (count 0), as the program hands it to the library.
  DeviceList();
  // Takes the bytes as given; missing bytes read as zero, extra bytes are ignored.
  explicit DeviceList(const QByteArray& bytes);

  const QByteArray& bytes() const { return bytes_; }
  // The list's own buffer, kSize bytes, for the library to fill.
  uint8_t* data() { return reinterpret_cast<uint8_t*>(bytes_.data()); }

  // The 16-bit count as the library wrote it.
  int reportedCount() const;
  // The records to read: the reported count, but never more than the 50 records the list holds.
  int count() const;
  // Record `index` (0-49); an empty entry outside that range.
  DeviceListEntry entry(int index) const;
  // The bytes of record `index` as the library wrote them (kEntrySize); empty outside 0-49.
  QByteArray recordBytes(int index) const;

 private:
  QByteArray bytes_;
};
