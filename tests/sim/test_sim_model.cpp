// The simulator's device model and device world, in process: what a device keeps, what it refuses,
// how the list is laid out and what survives a restart through the state file.

#include "sim/sim_device.h"
#include "sim/sim_input_reader.h"
#include "sim/sim_world.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace usbsim;

namespace {

// The base identity for the device-model tests: interface 1 and two collections. Tests that need
// another model copy it and replace only modelId, so vendor, product and serial stay as set here.
DeviceIdentity mouseIdentity() {
  DeviceIdentity id;
  id.name = QStringLiteral("Mouse");
  id.modelId = QStringLiteral("25A7FA60");
  id.serial = QStringLiteral("S1");
  id.vendorId = 0x258A;
  id.productId = 0x0027;
  id.interfaceNumber = 1;
  id.collections = QStringList{QStringLiteral("05"), QStringLiteral("07")};
  return id;
}

// Narrows each int to uint8_t, keeping its low eight bits, so the tables can write byte values as
// plain literals. Every value used here lies in 0..255.
std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

}  // namespace

// fromHex takes either one run of two-digit pairs, or tokens split by spaces or commas, each one
// or two digits with an optional 0x. For example, ' 5 0 ff 10 ' gives 05 00 ff 10. An empty text
// succeeds with no bytes. An odd-length run ('abc'), a bare prefix and non-hex digits are refused.
TEST(SimHex, ParsesSeparatedAndRunForms) {
  struct Case {
    const char* text;
    bool ok;
    QByteArray expected;
  } cases[] = {
      {"0a0b", true, QByteArray("\x0a\x0b", 2)},
      {"0x05,0xbb,7f", true, QByteArray("\x05\xbb\x7f", 3)},
      {" 5 0 ff 10 ", true, QByteArray("\x05\x00\xff\x10", 4)},
      {"", true, QByteArray()},
      {"abc", false, QByteArray()},
      {"0x", false, QByteArray()},
      {"zz", false, QByteArray()},
      {"12g", false, QByteArray()},
  };
  // The bytes are compared only for texts that should be accepted, so a refused parse is held only
  // to its false return.
  for (const Case& c : cases) {
    QByteArray out;
    EXPECT_EQ(fromHex(QString::fromLatin1(c.text), &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.expected) << c.text;
    }
  }
}

// A bare line gives an unaddressed report with readId 0. 'id: bytes' gives an addressed report
// whose id is read as hexadecimal, with or without 0x. Comment and blank lines return false. So do
// an id wider than 32 bits ('1ffffffff' has nine digits), an id with no bytes after the colon, and
// a bad byte.
TEST(SimInput, ParsesReportLines) {
  struct Case {
    const char* line;
    bool ok;
    bool addressed;
    uint32_t id;
    QByteArray bytes;
  } cases[] = {
      {"05 00 ff 10", true, false, 0, QByteArray("\x05\x00\xff\x10", 4)},
      {"25A7FA60: 0500ff10", true, true, 0x25A7FA60, QByteArray("\x05\x00\xff\x10", 4)},
      {"0x10:1", true, true, 0x10, QByteArray("\x01", 1)},
      {"# comment", false, false, 0, {}},
      {"   ", false, false, 0, {}},
      {"xyz: 01", false, false, 0, {}},
      {"1ffffffff: 01", false, false, 0, {}},
      {"25A7FA60:", false, false, 0, {}},
      {"05 0g", false, false, 0, {}},
  };
  for (const Case& c : cases) {
    InputReport r;
    EXPECT_EQ(parseInputLine(QString::fromLatin1(c.line), &r, nullptr), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(r.addressed, c.addressed) << c.line;
    EXPECT_EQ(r.readId, c.id) << c.line;
    EXPECT_EQ(r.bytes, c.bytes) << c.line;
  }
}

TEST(SimDeviceModel, PropertiesAndMemoryKeepWhatWasWrittenWithinTheBlock) {
  SimDevice d(mouseIdentity());
  const auto data = bytes({1, 2, 3});
  // Property 40 gets 3 bytes and is read back into an 8-byte buffer. The five bytes beyond what
  // was written come back as zero.
  ASSERT_TRUE(d.writeProperty(40, data.data(), 3));
  uint8_t out[8] = {};
  ASSERT_TRUE(d.readProperty(40, out, 8));
  EXPECT_EQ(0, std::memcmp(out, "\x01\x02\x03\0\0\0\0\0", 8));

  // A shorter write replaces only its bytes.
  const auto one = bytes({9});
  // Property 40 still holds 3 bytes afterwards, 09 02 03, so a shorter write does not shrink the
  // stored length.
  ASSERT_TRUE(d.writeProperty(40, one.data(), 1));
  EXPECT_EQ(d.property(40), QByteArray("\x09\x02\x03", 3));

  // Memory never written reads as zero, so reading 0x0F..0x13 around the 3 bytes at 0x10 gives 00
  // 01 02 03 00.
  ASSERT_TRUE(d.writeMemory(0x10, data.data(), 3));
  uint8_t mem[5] = {};
  ASSERT_TRUE(d.readMemory(0x0F, mem, 5));
  EXPECT_EQ(0, std::memcmp(mem, "\0\x01\x02\x03\0", 5));

  // Each pair is refused by all three calls. The pairs are a negative length, a length over 2048,
  // a negative address, and 0xFFFFFFFF with 2 bytes, whose second byte would sit at 0x100000000,
  // past the 32-bit address space.
  struct Bad {
    int64_t address;
    int length;
  } bad[] = {{0, -1}, {0, 2049}, {-1, 1}, {0xFFFFFFFFll, 2}};
  // 4096 bytes is large enough for every length tried, so only the device's own checks can refuse.
  std::vector<uint8_t> big(4096, 0xAA);
  for (const Bad& b : bad) {
    EXPECT_FALSE(d.writeMemory(b.address, big.data(), b.length)) << b.address << "/" << b.length;
    EXPECT_FALSE(d.readMemory(b.address, big.data(), b.length)) << b.address << "/" << b.length;
    EXPECT_FALSE(d.w1Write(b.address, big.data(), b.length, 7)) << b.address << "/" << b.length;
  }
  // Properties keep the same limits: 2049 bytes and a negative length are refused.
  EXPECT_FALSE(d.writeProperty(1, big.data(), 2049));
  EXPECT_FALSE(d.readProperty(1, big.data(), -1));
  // The last byte of the address space is writable.
  EXPECT_TRUE(d.writeMemory(0xFFFFFFFFll, big.data(), 1));
}

// w1Write journals every command with its address. Only command 7 stores the bytes; 9 counts a
// restart, 4 counts a poll, and 3 counts neither.
TEST(SimDeviceModel, W1CommandsAreJournalledAndOnlySevenWritesMemory) {
  SimDevice d(mouseIdentity());
  const auto data = bytes({1, 2});
  // restarts and polls are running totals over the table, so the 1 set by command 9 and by command
  // 4 stays 1 in the later rows.
  struct Case {
    uint32_t command;
    int restarts;
    int polls;
    bool memoryWritten;
  } cases[] = {{7, 0, 0, true}, {9, 1, 0, false}, {4, 1, 1, false}, {3, 1, 1, false}};
  int address = 0;
  for (const Case& c : cases) {
    // Each command uses its own address, 0x100 apart. Memory left zero by a non-writing command
    // cannot then be confused with an earlier row's bytes.
    address += 0x100;
    ASSERT_TRUE(d.w1Write(address, data.data(), 2, c.command));
    EXPECT_EQ(d.restarts(), c.restarts) << c.command;
    EXPECT_EQ(d.polls(), c.polls) << c.command;
    uint8_t out[2] = {};
    d.readMemory(address, out, 2);
    EXPECT_EQ(out[0] == 1 && out[1] == 2, c.memoryWritten) << c.command;
    EXPECT_EQ(d.journal().last().command, c.command);
    EXPECT_EQ(d.journal().last().address, uint32_t(address));
  }
  // Writing kMaxJournal + 10 more commands shows the journal stops growing at kMaxJournal entries.
  for (int i = 0; i < SimDevice::kMaxJournal + 10; ++i) d.w1Write(0, data.data(), 2, 4);
  EXPECT_EQ(d.journal().size(), SimDevice::kMaxJournal);
}

// A mouse answers its DPI properties from the memory its DPI settings are written to: the stage in
// use, each stage's steps of 50 (the wide-sensor models store them halved and flag a further halving),
// its colour. A keyboard's memory is only memory.
TEST(SimDeviceModel, MouseDpiPropertiesFollowItsMemory) {
  // Stage entries are four bytes apart: 0x10 lands in property 51 and 0x28 in 57, and the later
  // models' rows write 0x0C and read 50. The colour at 0x2C fills bytes 5..7 of property 50. 0x2C
  // + 32 = 0x4C lies beyond the eighth stage's colour, so nothing is set.
  struct Case {
    const char* model;
    uint32_t address;
    std::vector<uint8_t> data;
    int property;
    QByteArray expected;  // the property afterwards; empty: not set
  } cases[] = {
      {"25A7FA60", 0x04, bytes({2}), 48, QByteArray("\x02", 1)},
      {"25A7FA60", 0x10, bytes({0x18, 0x18, 0}), 51, QByteArray("\x01\x18\0\x18\0\0\0\0", 8)},
      {"25A7FA60", 0x28, bytes({0xF0, 0x20, 0}), 57, QByteArray("\x02\xf0\0\x20\0\0\0\0", 8)},
      {"25A7FA60", 0x2C, bytes({0xFF, 0x80, 0x00}), 50, QByteArray("\0\0\0\0\0\xff\x80\0", 8)},
      {"25A7FA60", 0x2C + 4 * 8, bytes({1, 2, 3}), 58, QByteArray()},  // past the eighth stage
      {"25A7FA91", 0x0C, bytes({0x50, 0x50, 1}), 50, QByteArray("\x01\xa0\0\xa0\0\0\0\0", 8)},
      {"25A7FA91", 0x0C, bytes({0x20, 0x20, 0}), 50, QByteArray("\x01\x20\0\x20\0\0\0\0", 8)},
      {"25A7FA93", 0x0C, bytes({0x50, 0x50, 1}), 50, QByteArray("\x01\x40\x01\x40\x01\0\0\0", 8)},
      {"258A1001", 0x04, bytes({2}), 48, QByteArray()},
  };
  // With the flag byte set, 0x50 reads back as 0xA0 on 25A7FA91 and as 0x140 (little-endian 40 01)
  // on 25A7FA93. Without the flag, 25A7FA91 keeps 0x20. Model 258A1001 sets no property from its
  // memory.
  for (const Case& c : cases) {
    DeviceIdentity id = mouseIdentity();
    id.modelId = QString::fromLatin1(c.model);
    // Each row gets a fresh device of its model, so only that row's single command-7 write shapes
    // the property.
    SimDevice d(id);
    ASSERT_TRUE(d.w1Write(c.address, c.data.data(), int(c.data.size()), 7));
    // Compared as hex so that a mismatch prints readable bytes.
    EXPECT_EQ(d.property(c.property).toHex(), c.expected.toHex()) << c.model << " at " << c.address;
  }
}

// Drives the ROM path as a caller would: enter the boot loader, erase, write in chunks, check,
// finish. A 4001-byte payload makes the last chunk a single byte.
TEST(SimDeviceModel, FirmwareUpdateRunsThroughTheBootLoader) {
  SimDevice d(mouseIdentity());
  std::vector<uint8_t> payload(4001);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i * 7);
  // The expected check value is computed on the test's side from the whole payload, for checkRom
  // to compare against.
  const uint32_t check = SimDevice::romCheckValue(payload.data(), payload.size());

  // Nothing ROM-related works outside the boot loader.
  EXPECT_FALSE(d.eraseRom());
  // reset also refuses mode 3, and mode 2 when its second argument is nonzero.
  EXPECT_FALSE(d.writeRom(payload.data(), 10, 0));
  EXPECT_FALSE(d.reset(3, 0));
  EXPECT_FALSE(d.reset(2, 1));

  ASSERT_TRUE(d.reset(SimDevice::kResetModeBootLoader, 0));
  EXPECT_TRUE(d.inBootLoader());
  // Even in the boot loader, writeRom needs an erase first.
  EXPECT_FALSE(d.writeRom(payload.data(), 10, 0)) << "not erased yet";
  ASSERT_TRUE(d.eraseRom());
  // Offsets 0, 2000 and 4000 with lengths 2000, 2000 and 1 cover all 4001 bytes.
  for (int offset = 0; offset <= 4000; offset += 2000) {
    const int len = std::min<int>(2000, int(payload.size()) - offset);
    ASSERT_TRUE(d.writeRom(payload.data() + offset, len, offset));
  }
  // Offset 65201 with 2000 bytes would end at byte 67201, one past 67200, so the write is refused.
  EXPECT_FALSE(d.writeRom(payload.data(), 2000, 67200 - 1999)) << "beyond the image";
  // checkRom needs both the length and the value. A wrong value with the right length fails, and
  // the right value over only 4000 bytes fails.
  EXPECT_FALSE(d.checkRom(4001, check + 1));
  EXPECT_FALSE(d.checkRom(4000, check));
  ASSERT_TRUE(d.checkRom(4001, check));
  // Finishing after a good check leaves the boot loader and counts one update.
  d.finishUpdateRom();
  EXPECT_FALSE(d.inBootLoader());
  EXPECT_EQ(d.firmwareUpdates(), 1);

  // Finishing without a good check leaves the count alone.
  d.reset(1, 0);
  d.eraseRom();
  d.finishUpdateRom();
  EXPECT_EQ(d.firmwareUpdates(), 1);
}

// Each collection of a device becomes its own record. Ids given as strings are hexadecimal, with
// or without 0x, and numbers are decimal: 9610 is 0x258A. A collection list holding one empty text
// gives one record with no &col part, and a device with no interface gets no mi_ part.
TEST(SimWorldList, RecordsFollowTheCollectionsInTheWindowsPathForm) {
  SimWorld w;
  QString error;
  ASSERT_TRUE(w.loadDevicesJson(R"({"devices":[
      {"name":"Mouse","modelId":"25A7FA60","serial":"S1","version":"10","mask":"02",
       "vendorId":"258a","productId":"0027","interface":1,"collections":["05","07"]},
      {"name":"NoCol","vendorId":9610,"productId":"0x13","collections":[""]}]})",
                                &error))
      << error.toStdString();
  const auto records = w.records();
  ASSERT_EQ(records.size(), 3);
  // The path uses lower-case hex and the device id upper case. The interface appears as two digits
  // (mi_01) and the collection text as given.
  EXPECT_TRUE(records[0].path.startsWith(QStringLiteral("\\\\?\\hid#vid_258a&pid_0027&mi_01&col05#")));
  EXPECT_TRUE(records[0].path.endsWith(QStringLiteral("#{4d1e55b2-f16f-11cf-88cb-001111000030}")));
  EXPECT_TRUE(records[0].deviceId.startsWith(QStringLiteral("HID\\VID_258A&PID_0027&MI_01&COL05\\")));
  EXPECT_TRUE(records[1].path.contains(QStringLiteral("&col07#")));
  EXPECT_TRUE(records[2].path.startsWith(QStringLiteral("\\\\?\\hid#vid_258a&pid_0013#")));
  EXPECT_FALSE(records[2].path.contains(QStringLiteral("&col")));

  // Any collection's path reaches the same device, in any case.
  EXPECT_EQ(w.deviceForPath(records[0].path), w.deviceForPath(records[1].path.toUpper()));
  EXPECT_EQ(w.deviceForPath(QString()), nullptr);
  EXPECT_EQ(w.deviceForPath(QStringLiteral("\\\\?\\hid#nothing")), nullptr);

  // The record is zeroed first, so any byte fillDeviceList leaves alone reads as zero.
  auto list = std::make_unique<usb::DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  w.fillDeviceList(list.get());
  // Entries follow records() in the same order.
  EXPECT_EQ(int(list->count), 3);
  EXPECT_STREQ(list->entries[0].modelId, "25A7FA60");
  EXPECT_EQ(QString::fromStdU16String(usb::wideFieldText(list->entries[1].devicePath)), records[1].path);
  EXPECT_EQ(uint32_t(list->entries[2].vendorId), 0x258Au);
  EXPECT_EQ(uint32_t(list->entries[2].productId), 0x13u);

  // In its boot loader the mouse is one record with the boot loader's identity.
  w.deviceForPath(records[0].path)->reset(1, 0);
  const auto boot = w.records();
  ASSERT_EQ(boot.size(), 2);
  EXPECT_TRUE(boot[0].path.startsWith(QStringLiteral("\\\\?\\hid#vid_258a&pid_ff12#")));
  EXPECT_TRUE(w.presents(0x258A, 0xFF12));
  EXPECT_FALSE(w.presents(0x258A, 0x0027));
  EXPECT_EQ(w.deviceForPath(records[0].path), nullptr);
  EXPECT_NE(w.deviceForPath(boot[0].path), nullptr);
}

// 30 devices with two collections each make 60 records, yet the filled count is 50.
// setReportedCount then sets the count to 70, more than the records there are.
TEST(SimWorldList, CountIsBoundedByTheFiftyRecordsUnlessOverridden) {
  QString json = QStringLiteral("{\"devices\":[");
  // The comma goes before every device but the first, so the array stays valid JSON.
  for (int i = 0; i < 30; ++i)
    json += QStringLiteral("%1{\"name\":\"D%2\",\"vendorId\":\"1\",\"productId\":\"2\",\"collections\":[\"01\",\"02\"]}")
                .arg(i ? "," : "")
                .arg(i);
  json += QStringLiteral("]}");
  SimWorld w;
  ASSERT_TRUE(w.loadDevicesJson(json.toUtf8(), nullptr));
  auto list = std::make_unique<usb::DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  w.fillDeviceList(list.get());
  EXPECT_EQ(int(list->count), 50);
  w.setReportedCount(70);
  w.fillDeviceList(list.get());
  EXPECT_EQ(int(list->count), 70);
}

// A 60-character name fills all 40 bytes of its field and a 16-character model id fills 14. A
// 300-character collection makes the path fill all kWideFieldUnits, so none of these texts keeps a
// terminator.
TEST(SimWorldList, OverLongTextsFillTheirFieldsWithoutTerminator) {
  SimWorld w;
  const QString longName(60, QLatin1Char('N'));
  // A bare top-level array is accepted as the device list, without the "devices" object.
  ASSERT_TRUE(w.loadDevicesJson(QStringLiteral("[{\"name\":\"%1\",\"modelId\":\"0123456789ABCDEF\",\"serial\":\"%2\","
                                               "\"vendorId\":\"1\",\"productId\":\"2\",\"collections\":[\"%3\"]}]")
                                    .arg(longName, QString(20, QLatin1Char('S')), QString(300, QLatin1Char('c')))
                                    .toUtf8(),
                                nullptr));
  auto list = std::make_unique<usb::DeviceListRecord>();
  std::memset(list.get(), 0, sizeof *list);
  w.fillDeviceList(list.get());
  const usb::DeviceListEntryRecord& e = list->entries[0];
  EXPECT_EQ(0, std::memcmp(e.name, QByteArray(40, 'N').constData(), 40));
  EXPECT_EQ(0, std::memcmp(e.modelId, "0123456789ABCD", 14));
  // unused54 stays zero even with every text overlong.
  EXPECT_EQ(int(e.unused54), 0);
  EXPECT_EQ(usb::wideFieldText(e.devicePath).size(), size_t(usb::kWideFieldUnits)) << "the path fills its field";
}

// A field of the wrong kind is refused, naming the device and the field, rather than read as something
// else (a number as an empty collection, a hexadecimal key as no property, half a byte as nothing).
TEST(SimWorldList, FieldsOfTheWrongKindAreRefusedByDeviceAndField) {
  struct Case {
    const char* device;  // fields besides the ids
    const char* message;
  };
  // Property keys must be decimal 0..255 and property values whole hex bytes in a string. Memory
  // keys must be addresses and memory values whole bytes. Collections must be an array of strings,
  // and interface an integer.
  const Case cases[] = {
      {R"("name":"Mouse","collections":[5])", "device Mouse: collections"},
      {R"("name":"Mouse","collections":"05")", "device Mouse: collections"},
      {R"("name":"Mouse","interface":"1")", "device Mouse: interface"},
      {R"("name":"Mouse","interface":1.5)", "device Mouse: interface"},
      {R"("name":"Mouse","properties":{"0x40":"01"})", "device Mouse: property key \"0x40\""},
      {R"("name":"Mouse","properties":{"4a":"01"})", "device Mouse: property key \"4a\""},
      {R"("name":"Mouse","properties":{"256":"01"})", "device Mouse: property key \"256\""},
      {R"("name":"Mouse","properties":{"40":"001"})", "device Mouse: property 40"},
      {R"("name":"Mouse","properties":{"40":"1"})", "device Mouse: property 40"},
      {R"("name":"Mouse","properties":{"40":1})", "device Mouse: property 40"},
      {R"("name":"Mouse","properties":{"40":"zz"})", "device Mouse: property 40"},
      {R"("name":"Mouse","memory":{"0x20":"abc"})", "device Mouse: memory at 0x20"},
      {R"("name":"Mouse","memory":{"here":"ab"})", "device Mouse: memory address \"here\""},
      {R"("collections":[1])", "device #2: collections"},
  };
  for (const Case& c : cases) {
    // A valid device comes first and the faulty one second. Each row thus shows that one bad
    // device refuses the whole file and leaves nothing loaded. An unnamed device is named by its
    // 1-based position, "#2".
    const QString json = QStringLiteral(R"({"devices":[{"name":"Fine","vendorId":"1","productId":"2"},)"
                                        R"({"vendorId":"1","productId":"3",%1}]})")
                             .arg(QString::fromUtf8(c.device));
    SimWorld w;
    QString error;
    EXPECT_FALSE(w.loadDevicesJson(json.toUtf8(), &error)) << c.device;
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.device << " -> " << error.toStdString();
    EXPECT_EQ(w.deviceCount(), 0) << c.device;
  }
  // The forms that are meant: decimal keys, whole bytes, separated bytes, collection texts.
  SimWorld w;
  QString error;
  EXPECT_TRUE(w.loadDevicesJson(R"({"devices":[{"name":"M","vendorId":"1","productId":"2","interface":0,
      "collections":["05",""],"properties":{"40":"01","51":"0x00 0x20, 1 2"},"memory":{"0x20":"abcd"}}]})",
                                &error))
      << error.toStdString();
  // Separated bytes with 0x prefixes and comma or space splits give 00 20 01 02 for property 51.
  EXPECT_EQ(w.device(0).property(51), QByteArray("\x00\x20\x01\x02", 4));
}

// Broken JSON, a device with no ids, a vendor id that is not hex, and a negative one are each
// refused with a message.
TEST(SimWorldList, MalformedDevicesFilesLeaveNoDevices) {
  const char* files[] = {"{", "[{\"name\":\"x\"}]", "[{\"vendorId\":\"zz\",\"productId\":\"1\"}]",
                         "[{\"vendorId\":-1,\"productId\":1}]"};
  for (const char* f : files) {
    SimWorld w;
    // The default devices are loaded first, so each row shows that a refused file also drops the
    // devices already there.
    w.loadDefaultDevices();
    QString error;
    EXPECT_FALSE(w.loadDevicesJson(f, &error)) << f;
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(w.deviceCount(), 0) << f;
  }
}

// Built-in device 1 is saved under key M100000001. Its properties are stored as full hex and each
// memory write is keyed by an eight-digit 0x address. The journalled commands are saved too.
// writeProperty adds no command, so the single entry is the w1Write.
TEST(SimWorldState, WritesSurviveARestartThroughTheStateFile) {
  QTemporaryDir dir;
  const QString state = dir.filePath(QStringLiteral("state.json"));
  const auto data = bytes({0xAB, 0xCD});
  {
    // The world is destroyed at the end of this block, so the file read below holds only what
    // saveState wrote.
    SimWorld w;
    w.loadDefaultDevices();
    w.setStatePath(state);
    SimDevice& mouse = w.device(1);
    ASSERT_TRUE(mouse.writeProperty(51, data.data(), 2));
    ASSERT_TRUE(mouse.w1Write(0x200, data.data(), 2, 7));
    ASSERT_TRUE(w.saveState());
  }
  QFile f(state);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QJsonObject saved = QJsonDocument::fromJson(f.readAll()).object();
  const QJsonObject mouseState = saved.value("devices").toObject().value("M100000001").toObject();
  // The built-in property 51 has 8 bytes. The 2-byte write replaces the first two, giving abcd
  // followed by the other six unchanged.
  EXPECT_EQ(mouseState.value("properties").toObject().value("51").toString(), QStringLiteral("abcd002000000000"))
      << "only the first two bytes replaced";
  EXPECT_EQ(mouseState.value("memory").toObject().value("0x00000200").toString(), QStringLiteral("abcd"));
  EXPECT_EQ(mouseState.value("commands").toArray().size(), 1);

  // Setting the state path on a fresh world with the built-in devices applies the saved file. The
  // property, the memory and the one-entry journal all come back.
  SimWorld again;
  again.loadDefaultDevices();
  again.setStatePath(state);
  EXPECT_EQ(again.device(1).property(51), QByteArray("\xab\xcd\x00\x20\0\0\0\0", 8));
  uint8_t out[2] = {};
  again.device(1).readMemory(0x200, out, 2);
  EXPECT_EQ(out[0], 0xAB);
  EXPECT_EQ(again.device(1).journal().size(), 1);
}

// The devices file says what the devices are; a state file from an earlier run is applied over it only
// when the file asks for that. The built-in devices always continue from the state file.
TEST(SimWorldState, TheDevicesFileWinsOverAnEarlierStateUnlessItAsksToResume) {
  QTemporaryDir dir;
  const QString state = dir.filePath(QStringLiteral("state.json"));
  // The devices file sets property 51 to 01 02. The first run overwrites it with ab cd and saves.
  const QByteArray devices = R"("devices":[{"name":"M","serial":"S1","vendorId":"1","productId":"2",
      "properties":{"51":"0102"}}])";
  {
    SimWorld w;
    ASSERT_TRUE(w.loadDevicesJson("{" + devices + "}", nullptr));
    w.setStatePath(state);
    const auto data = bytes({0xAB, 0xCD});
    ASSERT_TRUE(w.device(0).writeProperty(51, data.data(), 2));
    ASSERT_TRUE(w.saveState());
  }
  struct Case {
    QByteArray file;
    QByteArray expected;
  };
  // Without resumeState, or with it false, a later run sees 01 02 from the file even though the
  // state file exists. Only true brings back ab cd.
  const Case cases[] = {
      {"{" + devices + "}", QByteArray("\x01\x02", 2)},
      {"{" + devices + R"(,"resumeState":false})", QByteArray("\x01\x02", 2)},
      {"{" + devices + R"(,"resumeState":true})", QByteArray("\xab\xcd", 2)},
  };
  for (const Case& c : cases) {
    SimWorld w;
    ASSERT_TRUE(w.loadDevicesJson(c.file, nullptr));
    w.setStatePath(state);
    EXPECT_EQ(w.device(0).property(51), c.expected) << c.file.toStdString();
  }
}

// A reset, by the library's reset or by a mouse's reset command, forgets what was written since the
// device left the factory (as its devices file gives it), also across a resumed run; it is counted
// and journalled, and a boot loader switch or any other command changes nothing of it.
TEST(SimWorldState, AResetBringsTheDeviceBackToItsFactoryState) {
  QTemporaryDir dir;
  const QString state = dir.filePath(QStringLiteral("state.json"));
  // The factory state has property 40 as 01 and memory 0x0C holding 20 20. Property 185 and
  // lighting are not in the file.
  const QByteArray file = R"({"resumeState":true,"devices":[{"name":"M","modelId":"25A7FA60","serial":"S1",
      "vendorId":"1","productId":"2","properties":{"40":"01"},"memory":{"0x04":"01","0x0c":"2020"}}]})";
  const auto written = bytes({0xAB, 0xCD});
  const auto lighting = std::vector<uint8_t>(usb::kLightingBlockSize, 0x7F);
  // reset returns true when the case's action went as intended. resets tells whether the device
  // should then be back in its factory state.
  struct Case {
    const char* how;
    std::function<bool(SimDevice&)> reset;
    bool resets;
  };
  const auto zero = bytes({0});
  // The refused reset passes mode 2 with a nonzero second argument, which reset rejects. Its
  // lambda therefore inverts the result, and the device must keep its written state.
  const Case cases[] = {
      {"reset mode 2", [](SimDevice& d) { return d.reset(SimDevice::kResetModeRestart, 0); }, true},
      {"command 9", [&](SimDevice& d) { return d.w1Write(0, zero.data(), 1, SimDevice::kCommandReset); }, true},
      {"poll command", [&](SimDevice& d) { return d.w1Write(0, zero.data(), 1, SimDevice::kCommandPoll); }, false},
      {"refused reset", [](SimDevice& d) { return !d.reset(SimDevice::kResetModeRestart, 1); }, false},
  };
  for (const Case& c : cases) {
    // Each case starts with no state file, so its first run begins from the factory state.
    QFile::remove(state);
    {
      SimWorld w;
      ASSERT_TRUE(w.loadDevicesJson(file, nullptr));
      w.setStatePath(state);
      SimDevice& d = w.device(0);
      ASSERT_TRUE(d.writeProperty(40, written.data(), 2));
      // Property 185 is absent from the devices file, so after a reset it must vanish rather than
      // keep any bytes.
      ASSERT_TRUE(d.writeProperty(185, written.data(), 2));
      ASSERT_TRUE(d.w1Write(0x0C, written.data(), 2, SimDevice::kCommandMemoryWrite));
      ASSERT_TRUE(d.setLighting(lighting.data(), int(lighting.size())));
      ASSERT_TRUE(w.saveState());
    }
    // The next run resumes the written state; the factory state is still the devices file's.
    SimWorld w;
    ASSERT_TRUE(w.loadDevicesJson(file, nullptr));
    w.setStatePath(state);
    SimDevice& d = w.device(0);
    // This must hold before the reset, or a failed resume would pass for a working reset.
    ASSERT_EQ(d.property(185).toHex(), "abcd") << c.how;
    ASSERT_TRUE(c.reset(d)) << c.how;
    uint8_t stage[2] = {};
    ASSERT_TRUE(d.readMemory(0x0C, stage, 2));
    // Only an actual reset counts a restart. The poll and the refused reset leave the count at 0.
    EXPECT_EQ(d.restarts(), c.resets ? 1 : 0) << c.how;
    EXPECT_EQ(d.property(40).toHex(), c.resets ? "01" : "abcd") << c.how;
    EXPECT_EQ(d.property(185).toHex(), c.resets ? "" : "abcd") << c.how;
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(stage), 2).toHex(), c.resets ? "2020" : "abcd") << c.how;
    // The mouse answers its DPI from memory: the first stage is 32 steps of 50 again.
    EXPECT_EQ(d.property(50).left(2).toHex(), c.resets ? "0120" : "02ab") << c.how;
    // Lighting set by setLighting is cleared by a reset and kept otherwise.
    EXPECT_EQ(d.lighting().isEmpty(), c.resets) << c.how;
  }
}
