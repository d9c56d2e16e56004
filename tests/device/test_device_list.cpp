// The device list reader: counts, field bounds and the texts the shell and the device map read.

#include "device/device_list_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Every byte, padding included, starts at zero, so unset fields read as empty texts and the count
// as zero.
std::unique_ptr<usb::DeviceListRecord> emptyList() {
  auto list = std::make_unique<usb::DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  return list;
}

// The raw bytes of the whole record, the form DeviceList reads.
QByteArray bytesOf(const usb::DeviceListRecord& list) {
  return QByteArray(reinterpret_cast<const char*>(&list), int(sizeof list));
}

// Copies at most the field's size and adds no terminator: a text that fills its field stays
// unterminated, and a shorter one ends at the list's zeroed bytes.
void put(char* field, size_t size, const char* text) { std::memcpy(field, text, std::min(size, std::strlen(text))); }


TEST(DeviceListReader, CountIsBoundedByTheRecordsTheListHolds) {
  struct Case {
    int reported;
    int count;
  } cases[] = {{0, 0}, {3, 3}, {50, 50}, {51, 50}, {0xFFFF, 50}};
  for (const Case& c : cases) {
    auto list = emptyList();
    list->count = uint16_t(c.reported);
    const DeviceList reader(bytesOf(*list));
    EXPECT_EQ(reader.reportedCount(), c.reported);
    EXPECT_EQ(reader.count(), c.count);
  }
  // Too short or too long input is read as a list of the proper size.
  EXPECT_EQ(DeviceList(QByteArray("\x05", 1)).count(), 5);
  // Empty input reads as an all-zero list, and input longer than kDeviceListSize is cut to that
  // size.
  EXPECT_EQ(DeviceList(QByteArray()).count(), 0);
  EXPECT_EQ(DeviceList(QByteArray(usb::kDeviceListSize + 100, '\x01')).bytes().size(), usb::kDeviceListSize);
  EXPECT_EQ(DeviceList().bytes(), QByteArray(usb::kDeviceListSize, '\0'));
}

TEST(DeviceListReader, ReadsEveryFieldAtItsOffset) {
  auto list = emptyList();
  list->count = 2;
  usb::DeviceListEntryRecord& e = list->entries[1];
  // The name is read as UTF-8, so the two escaped bytes come back as the one character the check
  // builds with fromUtf8.
  put(e.name, sizeof e.name, "Gaming Mouse \xc3\xa9");
  put(e.modelId, sizeof e.modelId, "25A7FA60");
  put(e.versionNum, sizeof e.versionNum, "10");
  put(e.serial, sizeof e.serial, "SN42");
  put(e.mask, sizeof e.mask, "02");
  // vendorId 1 and productId 0x2A give vendorProductKey "0001002A": each printed as four
  // upper-case hex digits, vendor first.
  e.vendorId = 0x1;
  e.productId = 0x2A;
  usb::setWideFieldText(e.devicePath, u"\\\\?\\hid#vid_258a&pid_2060&mi_01&col05#x");
  usb::setWideFieldText(e.deviceId, u"HID\\VID_258A&PID_2060&MI_01&COL05\\X");

  const DeviceList reader(bytesOf(*list));
  const DeviceListEntry r = reader.entry(1);
  EXPECT_EQ(r.name(), QString::fromUtf8("Gaming Mouse \xc3\xa9"));
  EXPECT_EQ(r.modelId(), "25A7FA60");
  EXPECT_EQ(r.versionNum(), "10");
  EXPECT_EQ(r.serial(), "SN42");
  EXPECT_EQ(r.mask(), "02");
  EXPECT_EQ(r.vendorId(), 1u);
  EXPECT_EQ(r.productId(), 0x2Au);
  EXPECT_EQ(r.devicePath(), "\\\\?\\hid#vid_258a&pid_2060&mi_01&col05#x");
  EXPECT_EQ(r.deviceId(), "HID\\VID_258A&PID_2060&MI_01&COL05\\X");
  // The zero byte after "25A7FA60" ends the text, so the version field is not appended.
  EXPECT_EQ(r.modelAndVersion(), "25A7FA60") << "the model id ends at its zero byte";
  EXPECT_EQ(r.vendorProductKey(), "0001002A");
  EXPECT_EQ(r.toDeviceEntry(),
            DeviceEntry(r.name(), "SN42", "25A7FA60", r.deviceId(), r.devicePath(), "02"));
  // Entry 0 was left zeroed, so its name is empty even though the count includes it.
  EXPECT_EQ(reader.entry(0).name(), "");
}

TEST(DeviceListReader, UnterminatedFieldsEndAtTheirFieldsEnd) {
  auto list = emptyList();
  list->count = 1;
  usb::DeviceListEntryRecord& e = list->entries[0];
  // The wide fields are filled too, then rewritten just below.
  std::memset(&e, 'A', sizeof e);  // every byte set: no terminator anywhere
  // A path of 300 characters comes back as 255; the id of exactly 255 comes back whole.
  usb::setWideFieldText(e.devicePath, std::u16string(300, u'p'));
  usb::setWideFieldText(e.deviceId, std::u16string(255, u'i'));
  const DeviceListEntry r = DeviceList(bytesOf(*list)).entry(0);
  EXPECT_EQ(r.name(), QString(40, 'A'));
  EXPECT_EQ(r.modelId(), QString(14, 'A'));
  EXPECT_EQ(r.versionNum(), "AA");
  EXPECT_EQ(r.serial(), QString(14, 'A'));
  EXPECT_EQ(r.mask(), "AA");
  // With no terminator, the text runs on for 18 bytes instead of stopping at the model id's 14.
  EXPECT_EQ(r.modelAndVersion(), QString(18, 'A'));
  EXPECT_EQ(r.devicePath(), QString(255, 'p'));
  EXPECT_EQ(r.deviceId(), QString(255, 'i'));
  // Each id here is four 'A' bytes, printed with all eight hex digits, so the key is sixteen
  // digits long.
  EXPECT_EQ(r.vendorProductKey(), "4141414141414141") << "wide ids are not cut to four digits";
}

TEST(DeviceListReader, IndexesOutsideTheFiftyRecordsGiveEmptyEntries) {
  auto list = emptyList();
  // A count far past fifty, with only the last real record, index 49, filled.
  list->count = 0xFFFF;
  std::memset(&list->entries[49], 'B', sizeof list->entries[49]);
  const DeviceList reader(bytesOf(*list));
  EXPECT_EQ(reader.entry(49).name(), QString(40, 'B'));
  // Indexes below zero or from fifty up give empty entries instead of reading past the records.
  for (int index : {-1, 50, 51, 0xFFFF}) EXPECT_EQ(reader.entry(index).name(), "") << index;
  // A null record gives an empty entry whatever length is claimed.
  EXPECT_EQ(DeviceListEntry::fromRecord(nullptr, 100).name(), "");
  EXPECT_EQ(DeviceListEntry::fromRecord("Abc", 3).name(), "Abc") << "a short record reads as zero-filled";
}

}  // namespace
