/*
 * Turns the raw list buffer the library fills into readable entries. DeviceList always holds
 * exactly kSize bytes, count() caps the 16-bit count the library wrote, and entry() and
 * recordBytes() cut one fixed-size record at its offset. fromRecord copies such a record into a
 * zeroed struct and turns each fixed-width field into a text.
 */
#include "device/device_list_entry.h"

#include <cstring>

namespace {

// 8-bit text up to the first zero byte or the end of the field, as UTF-8.
QString narrowText(const char* field, size_t size) {
  const void* zero = std::memchr(field, 0, size);
  // With no zero byte the whole field is the text, so a field filled to its last byte stops at its
  // own end and never runs into the next field.
  const size_t n = zero ? size_t(static_cast<const char*>(zero) - field) : size;
  return QString::fromUtf8(field, int(n));
}

QString wideText(const uint8_t (&field)[usb::kWideFieldBytes]) {
  return QString::fromStdU16String(usb::wideFieldText(field));
}

// Pads to at least four digits, so 0x2A gives "002A"; a value above 0xFFFF keeps all its digits.
QString hex4(quint32 value) { return QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0')); }

}  // namespace

DeviceListEntry DeviceListEntry::fromRecord(const char* record, int size) {
  usb::DeviceListEntryRecord r;
  // Zeroing first makes a short or null input read as zeros, and the copy is capped at the
  // struct's size, so longer input is never copied past it.
  std::memset(&r, 0, sizeof r);
  if (record && size > 0) std::memcpy(&r, record, size_t(qMin(size, int(sizeof r))));

  DeviceListEntry e;
  e.name_ = narrowText(r.name, sizeof r.name);
  e.modelId_ = narrowText(r.modelId, sizeof r.modelId);
  e.versionNum_ = narrowText(r.versionNum, sizeof r.versionNum);
  e.serial_ = narrowText(r.serial, sizeof r.serial);
  e.mask_ = narrowText(r.mask, sizeof r.mask);
  e.vendorId_ = r.vendorId;
  e.productId_ = r.productId;
  e.devicePath_ = wideText(r.devicePath);
  e.deviceId_ = wideText(r.deviceId);
  // Reads 18 bytes from the model id on, across the field boundaries, stopping at the first zero
  // byte; the static_assert keeps that span inside the record.
  constexpr size_t kModelAndVersion = 18;
  static_assert(offsetof(usb::DeviceListEntryRecord, modelId) + kModelAndVersion <= sizeof r, "inside the record");
  e.modelAndVersion_ =
      narrowText(reinterpret_cast<const char*>(&r) + offsetof(usb::DeviceListEntryRecord, modelId), kModelAndVersion);
  return e;
}

QString DeviceListEntry::vendorProductKey() const { return hex4(vendorId_) + hex4(productId_); }

DeviceEntry DeviceListEntry::toDeviceEntry() const {
  return DeviceEntry(name_, serial_, modelAndVersion_, deviceId_, devicePath_, mask_);
}

DeviceList::DeviceList() : bytes_(kSize, '\0') {}

DeviceList::DeviceList(const QByteArray& bytes) : bytes_(bytes) {
  // A longer buffer is cut to kSize and a shorter one is padded with zeros, so every record offset
  // stays inside the buffer.
  if (bytes_.size() != kSize) {
    bytes_.truncate(kSize);
    bytes_.append(QByteArray(kSize - bytes_.size(), '\0'));
  }
}

int DeviceList::reportedCount() const {
  uint16_t count = 0;
  std::memcpy(&count, bytes_.constData() + offsetof(usb::DeviceListRecord, count), sizeof count);
  return count;
}

int DeviceList::count() const { return qMin(reportedCount(), kCapacity); }

namespace {
size_t recordOffset(int index) {
  // Records sit back to back after the count, so record 2 starts two entry sizes past the start of
  // the entries.
  return offsetof(usb::DeviceListRecord, entries) + size_t(index) * usb::kDeviceListEntrySize;
}
}  // namespace

DeviceListEntry DeviceList::entry(int index) const {
  // An out-of-range index gives a default entry instead of reading past the buffer.
  if (index < 0 || index >= kCapacity) return DeviceListEntry();
  return DeviceListEntry::fromRecord(bytes_.constData() + recordOffset(index), usb::kDeviceListEntrySize);
}

QByteArray DeviceList::recordBytes(int index) const {
  if (index < 0 || index >= kCapacity) return QByteArray();
  return bytes_.mid(int(recordOffset(index)), usb::kDeviceListEntrySize);
}
