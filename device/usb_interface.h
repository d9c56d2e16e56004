#pragma once
// The C interface of the USB interface library ("UsbInterface.dll" on the original platform,
// libUsbInterface.so here): the records it exchanges with the program and the signatures of its
// entry points. The program resolves the entry points by name at run time; any device library, the
// simulator in sim/ among them, exports them. Records keep the byte layout of the 32-bit original
// wherever they hold no pointer; the read set holds native pointers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace usb {

// Every property, memory and firmware transfer moves one block of this size.
constexpr int kDataBlockSize = 2048;
// One per-key lighting block.
constexpr int kLightingBlockSize = 1024;
// Records in a device list; the 16-bit count in front of them may claim more.
constexpr int kDeviceListCapacity = 50;
constexpr int kDeviceListEntrySize = 2105;
constexpr int kDeviceListSize = 2 + kDeviceListCapacity * kDeviceListEntrySize;  // 105,252
// UTF-16 units of a device path or device id field (the last one is the terminator when it fits).
constexpr int kWideFieldUnits = 255;
constexpr int kWideFieldBytes = kWideFieldUnits * 2;
// Read channels one registration can carry.
constexpr int kReadSetCapacity = 10;
constexpr int kUsageFilterEntries = 20;

#pragma pack(push, 1)

// One device list record. 8-bit texts end at their first zero byte or at the field's end. The
// UTF-16 fields start at odd offsets, so they are bytes here, read and written with the helpers below.
struct DeviceListEntryRecord {
  char name[40];
  char modelId[14];
  uint8_t unused54;
  char versionNum[2];
  char serial[14];
  char mask[2];
  uint32_t vendorId;
  uint32_t productId;
  uint8_t unused81[1004];
  uint8_t devicePath[kWideFieldBytes];
  uint8_t deviceId[kWideFieldBytes];
};

struct DeviceListRecord {
  uint16_t count;
  DeviceListEntryRecord entries[kDeviceListCapacity];
};

struct DeviceUsageFilterEntry {
  uint16_t usage;
  uint16_t usagePage;
};

struct DeviceUsageFilter {
  DeviceUsageFilterEntry entries[kUsageFilterEntries];
};

#pragma pack(pop)

static_assert(offsetof(DeviceListEntryRecord, name) == 0, "name offset");
static_assert(offsetof(DeviceListEntryRecord, modelId) == 40, "modelId offset");
static_assert(offsetof(DeviceListEntryRecord, versionNum) == 55, "versionNum offset");
static_assert(offsetof(DeviceListEntryRecord, serial) == 57, "serial offset");
static_assert(offsetof(DeviceListEntryRecord, mask) == 71, "mask offset");
static_assert(offsetof(DeviceListEntryRecord, vendorId) == 73, "vendorId offset");
static_assert(offsetof(DeviceListEntryRecord, productId) == 77, "productId offset");
static_assert(offsetof(DeviceListEntryRecord, devicePath) == 1085, "devicePath offset");
static_assert(offsetof(DeviceListEntryRecord, deviceId) == 1595, "deviceId offset");
static_assert(sizeof(DeviceListEntryRecord) == kDeviceListEntrySize, "device list entry size");
static_assert(offsetof(DeviceListRecord, entries) == 2, "device list entries offset");
static_assert(sizeof(DeviceListRecord) == kDeviceListSize, "device list size");
static_assert(sizeof(DeviceUsageFilter) == 80, "usage filter size");

// A UTF-16 field's text: up to the first zero unit or the end of the field.
inline std::u16string wideFieldText(const uint8_t (&field)[kWideFieldBytes]) {
  std::u16string text;
  for (int i = 0; i < kWideFieldUnits; ++i) {
    char16_t unit;
    std::memcpy(&unit, field + 2 * i, sizeof unit);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Fills a UTF-16 field: zero-padded, cut at the field's end (then without a terminator).
inline void setWideFieldText(uint8_t (&field)[kWideFieldBytes], const std::u16string& text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min(text.size(), size_t(kWideFieldUnits)) * sizeof(char16_t));
}

// Read channels handed to DeviceData: path k belongs to read id k. The 32-bit original packs ten
// 32-bit pointers and ten ids into 80 bytes; here the pointers are native, so the record is 120 bytes.
struct DeviceReadSet {
  const char16_t* paths[kReadSetCapacity];
  uint32_t readIds[kReadSetCapacity];
};
static_assert(offsetof(DeviceReadSet, readIds) == kReadSetCapacity * sizeof(void*), "read ids follow the paths");
static_assert(sizeof(DeviceReadSet) == 120, "read set size with 64-bit pointers");

// Device input: the received bytes and their count, on a thread of the library.
using ReadCallback = void (*)(const uint8_t* data, uint32_t length);

// Entry point signatures. Paths are NUL-terminated UTF-16; "byte" arguments are widened to 32 bits.
// Nonzero means success except where noted.
using DcNotifyRGBDeviceFn = int (*)(const char16_t* path, const uint8_t* block, int32_t length);
using DeviceDataFn = void (*)(const DeviceReadSet* set, ReadCallback callback, int32_t count);
using WriteRomFn = int (*)(const char16_t* path, const uint8_t* block, int32_t length, int32_t offset);  // 1 = success
using DeviceExistFn = int (*)(const char16_t* vidPid, const char16_t* path);
using DcDevicesFn = int (*)(uint8_t* list, const DeviceUsageFilter* filter);
using ResetFn = int (*)(const char16_t* path, uint32_t mode, uint32_t argument);
using DcReadAddressFn = int (*)(const char16_t* path, uint8_t* block, int32_t address, int32_t length);
using DcWriteAddressFn = int (*)(const char16_t* path, const uint8_t* block, int32_t address, int32_t length);
using DcW1WriteAddressFn = int (*)(const char16_t* path, const uint8_t* block, int32_t address, int32_t length,
                                   uint32_t command);
using DcReadPropertyFn = int (*)(const char16_t* path, uint8_t* block, uint32_t property, int32_t length);
using DcWritePropertyFn = int (*)(const char16_t* path, const uint8_t* block, uint32_t property, int32_t length);
using BootLoaderFn = int (*)(const char16_t* path);
using FinishUpdateRomFn = int (*)(const char16_t* path);
using CheckRomFn = int (*)(const char16_t* path, uint32_t length, uint32_t checkValue);
using EraseRomFn = int (*)(const char16_t* path);
// Resolved but never called by the program; their arguments are not fixed.
using UnusedEntryFn = int (*)();
// The companion library's one entry.
using DirDllEntryFn = int (*)(const char* a, const char* b, const char* c);

// The vendor/product text the boot loader is asked for.
constexpr char16_t kBootLoaderVidPid[] = u"Vid_258a&Pid_ff12";
constexpr uint32_t kBootLoaderVendor = 0x258A;
constexpr uint32_t kBootLoaderProduct = 0xFF12;

// Largest firmware image a device takes; the payload starts 0x108 bytes into it.
constexpr int kRomImageSize = 67200;

}  // namespace usb
