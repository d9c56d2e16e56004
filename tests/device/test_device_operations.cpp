// Device operations by device key against the real simulator library: what reaches the library (the
// call log), what the device keeps (the state file), and the results the callers get.

#include "device/device_functions.h"
#include "tests/device/sim_fixture.h"

#include <QJsonArray>

namespace {

// The simulator's device list. The map keys on modelId. Only the mouse has stored properties.
// Property 52 "0020003000000000" reads back as DPI 1600 by 2400 in steps of 50 (0x20 × 50, 0x30 ×
// 50), and property 7 reads back as 50 by 100.
const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["05","07"],
   "properties":{"40":"01","48":"02","52":"0020003000000000","7":"00010002",
                 "42":"010203ff0080040506","43":"0506","44":"0001"}}]})";

const QString kKeyboard = QStringLiteral("258A1001");
const QString kMouse = QStringLiteral("25A7FA60");
// A key missing from the devices file, so it never enters the device map.
const QString kAbsent = QStringLiteral("258A9999");

class DeviceOperations : public SimFixture {
 protected:
  // The order matters: the simulator is started before DeviceFunctions is built, so buildDeviceMap
  // sees both devices.
  void SetUp() override {
    SimFixture::SetUp();
    // No desktop: the mouse settings read as the configuration gives them when a read fails.
    qunsetenv("DISPLAY");
    // GLib's in-memory GSettings backend, so the system mouse values come only from defaults and
    // nothing is kept between runs.
    qputenv("GSETTINGS_BACKEND", "memory");
    startSim(kDevices);
    functions = std::make_unique<DeviceFunctions>();
    deviceMap = functions->buildDeviceMap();
    // QMap returns its keys sorted, and "258A1001" sorts before "25A7FA60" because '8' comes
    // before 'A'.
    ASSERT_EQ(deviceMap.keys(), (QStringList{kKeyboard, kMouse}));
  }
  void TearDown() override {
    // The fixture's DeviceFunctions is destroyed before the base class tears the simulator down.
    functions.reset();
    SimFixture::TearDown();
  }

  // An absent property yields an empty string, not zeros.
  QString property(const QString& stateKey, int number) {
    return deviceState(stateKey).value("properties").toObject().value(QString::number(number)).toString();
  }
  // Memory entries are keyed by eight-digit "0x" address text, for example "0x00000010".
  QString memory(const QString& stateKey, const char* address) {
    return deviceState(stateKey).value("memory").toObject().value(address).toString();
  }

  std::unique_ptr<DeviceFunctions> functions;
};

TEST_F(DeviceOperations, ResetUsesTheLibraryResetOnlyForKeysInTheMap) {
  EXPECT_TRUE(functions->resetDevice(kKeyboard));
  EXPECT_EQ(deviceState("K1").value("restarts").toInt(), 1);
  ASSERT_EQ(logLines("Reset").size(), 1);
  // Here the keyboard reset appears in the log as library reset mode 2 with argument 0, returning
  // 1.
  EXPECT_TRUE(logLines("Reset")[0].contains("mode=2 argument=0 => 1"));

  EXPECT_FALSE(functions->resetDevice(kAbsent));
  EXPECT_EQ(calls("Reset"), 1) << "no call for a key outside the map";

  // From here the simulator's Reset fails, so resetDevice reports false even for a mapped key.
  hook<void (*)(const char*)>("usbsim_set_fail")("Reset");
  EXPECT_FALSE(functions->resetDevice(kKeyboard));

  // A mouse-family device is reset by command 9 instead, after the 25 ms pause.
  EXPECT_TRUE(functions->writeCommand(kMouse, "0", "0", "1", 9));
  // Only the mouse write paused. The keyboard resets above took no pause.
  EXPECT_EQ(clock.taken(), std::vector<int>{25});
  EXPECT_EQ(deviceState("M1").value("restarts").toInt(), 1);
  const QJsonArray journal = deviceState("M1").value("commands").toArray();
  ASSERT_EQ(journal.size(), 1);
  EXPECT_EQ(journal[0].toObject().value("command").toInt(), 9);
  // The list "0" with count 1 becomes the single data byte 00.
  EXPECT_EQ(journal[0].toObject().value("data").toString(), "00");
}

// Worked cases: count and entry number must agree. "1,2" with count 3 is refused. In "1fz,,0x7"
// the entries keep their leading hex digits, giving 1f 00 07. Count "10" is hex, so 16 entries
// pass and 10 entries fail. 2049 commas make 2050 entries, matching count 0x802, and are still
// refused.
TEST_F(DeviceOperations, WriteCommandWritesExactlyTheListOrNothing) {
  struct Case {
    QString key;
    const char* address;
    QString list;
    const char* count;
    int command;
    bool result;
    bool called;
    const char* memoryAt;  // where a command 7 write lands
    const char* bytes;
  } cases[] = {
      {kMouse, "0x10", "1,2", "2", 7, true, true, "0x00000010", "0102"},
      {kMouse, "0x10", "1,2", "3", 7, false, false, nullptr, nullptr},
      {kMouse, "40", "1fz,,0x7", "3", 7, true, true, "0x00000040", "1f0007"},
      {kMouse, "100", "1,2,3,4,5,6,7,8,9,a,b,c,d,e,f,10", "10", 7, true, true, "0x00000100",
       "0102030405060708090a0b0c0d0e0f10"},
      {kMouse, "100", "1,2,3,4,5,6,7,8,9,10", "10", 7, false, false, nullptr, nullptr},
      {kMouse, "0", QString(2049, QLatin1Char(',')), "802", 7, false, false, nullptr, nullptr},
      {kKeyboard, "0", "5", "1", 7, true, true, nullptr, nullptr},
      {kAbsent, "0", "5", "1", 7, false, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    const int before = calls("dcW1WriteAddress");
    // Pauses are counted per case, so each case sees only its own.
    const size_t pauses = clock.taken().size();
    EXPECT_EQ(functions->writeCommand(c.key, c.address, c.list, c.count, c.command), c.result)
        << c.address << " " << c.count;
    EXPECT_EQ(calls("dcW1WriteAddress") - before, c.called ? 1 : 0) << c.address << " " << c.count;
    // Only mouse-family writes that go out wait.
    EXPECT_EQ(clock.taken().size() - pauses, c.called && c.key == kMouse ? 1u : 0u) << c.address;
    // Cases without an address skip the memory check. The keyboard write lands in K1, not M1.
    if (c.memoryAt) {
      EXPECT_EQ(memory("M1", c.memoryAt), QString(c.bytes)) << c.address;
    }
  }
}

// The property number is decimal text cut to its low 8 bits: 318 becomes 0x13E, kept as 0x3E,
// which is 62. Each value is cut to a byte the same way, so "1ff" becomes ff.
TEST_F(DeviceOperations, PropertyWritesTakeWholeHexEntriesAndCheckTheKey) {
  EXPECT_TRUE(functions->writeProperty(kMouse, "60", "0x05,0xbb,7f", "3"));
  EXPECT_EQ(property("M1", 60), "05bb7f");
  EXPECT_TRUE(functions->writeProperty(kMouse, "61", "1fz,,2", "3"));
  // Property entries must be whole hex numbers, unlike address entries, where "1fz" keeps its
  // leading 1f.
  EXPECT_EQ(property("M1", 61), "000002") << "entries that are no number and empty entries write 0";
  EXPECT_TRUE(functions->writeProperty(kMouse, "318", "1ff", "1"));
  EXPECT_EQ(property("M1", 62), "ff") << "low 8 bits of the number and of the value";

  const int before = calls("dcWriteProperty");
  EXPECT_FALSE(functions->writeProperty(kAbsent, "60", "01", "1"));
  EXPECT_FALSE(functions->writeProperty(kMouse, "60", "01,02", "3"));
  // Neither these mismatched or oversized lists nor the absent key reaches dcWriteProperty.
  EXPECT_FALSE(functions->writeProperty(kMouse, "60", QString(2048, QLatin1Char(',')), "2049"));
  EXPECT_EQ(calls("dcWriteProperty"), before);

  // The list form does not check the key: the library gets an empty path and refuses.
  EXPECT_FALSE(functions->writePropertyList(kAbsent, 63, 1, "01"));
  EXPECT_EQ(calls("dcWriteProperty"), before + 1);
  EXPECT_TRUE(logLines("dcWriteProperty").last().startsWith("dcWriteProperty path= property=63"));
  EXPECT_TRUE(functions->writePropertyList(kMouse, 63, 2, "0x0a,b"));
  EXPECT_EQ(property("M1", 63), "0a0b");
  // The list has two entries but the count says 3, so the write is refused.
  EXPECT_FALSE(functions->writePropertyList(kMouse, 63, 3, "0x0a,b"));

  const quint8 bytes[] = {1, 2, 3};
  EXPECT_TRUE(functions->writePropertyBytes(kMouse, "64", bytes, 3));
  EXPECT_EQ(property("M1", 64), "010203");
  const int afterBytes = calls("dcWriteProperty");
  // Too many bytes, a negative length, a null buffer or an unknown key each return false before
  // any library call.
  EXPECT_FALSE(functions->writePropertyBytes(kMouse, "64", bytes, 2049));
  EXPECT_FALSE(functions->writePropertyBytes(kMouse, "64", bytes, -1));
  EXPECT_FALSE(functions->writePropertyBytes(kMouse, "64", nullptr, 2));
  EXPECT_FALSE(functions->writePropertyBytes(kAbsent, "64", bytes, 3));
  EXPECT_EQ(calls("dcWriteProperty"), afterBytes);

  EXPECT_FALSE(functions->isPropertyEmpty(kMouse, 64, 3));
  EXPECT_TRUE(functions->clearProperty(kMouse, 64, 3));
  EXPECT_EQ(property("M1", 64), "000000");
  EXPECT_TRUE(functions->isPropertyEmpty(kMouse, 64, 3));
  const int reads = calls("dcReadProperty");
  // A length of 5000 is refused before any read, so both calls report false.
  EXPECT_FALSE(functions->isPropertyEmpty(kMouse, 64, 5000));
  EXPECT_FALSE(functions->clearProperty(kMouse, 64, 5000));
  EXPECT_EQ(calls("dcReadProperty"), reads);
}

TEST_F(DeviceOperations, AddressWritesTakeLeadingHexDigits) {
  EXPECT_TRUE(functions->writeAddressList(kMouse, "0x20", "2", "1fz,0x7"));
  EXPECT_EQ(memory("M1", "0x00000020"), "1f07");
  EXPECT_FALSE(functions->isAddressEmpty(kMouse, "20", "2"));
  // 0x22 to 0x25 were never written and read as zero bytes, so they count as empty.
  EXPECT_TRUE(functions->isAddressEmpty(kMouse, "22", "4"));
  EXPECT_TRUE(functions->clearAddress(kMouse, "0x20", "2"));
  EXPECT_TRUE(functions->isAddressEmpty(kMouse, "20", "2"));
  EXPECT_FALSE(functions->writeAddressList(kMouse, "0x20", "3", "1,2"));
  EXPECT_FALSE(functions->writeAddressList(kAbsent, "0x20", "1", "1")) << "empty path, refused by the library";
  // An out-of-range length reports "not empty" rather than empty.
  EXPECT_FALSE(functions->isAddressEmpty(kMouse, "20", "2049"));
}

TEST_F(DeviceOperations, ReadsFormatTheBlockAndPickTheDpiProperty) {
  EXPECT_EQ(functions->readPropertyHex(kMouse, "52", "8"), "0x00,0x20,0x00,0x30,0x00,0x00,0x00,0x00");
  // A length of 0 or 3000 gives an empty text. An unknown key instead gives zeros of the asked
  // length.
  EXPECT_EQ(functions->readPropertyHex(kMouse, "52", "0"), "");
  EXPECT_EQ(functions->readPropertyHex(kMouse, "52", "3000"), "");
  EXPECT_EQ(functions->readPropertyHex(kAbsent, "52", "2"), "0x00,0x00");

  // Slot text to property read: "2" reads 52 and "0" reads 50, while "52" and "7" are read as they
  // stand.
  struct Case {
    const char* slot;
    int property;
    const char* json;
  } cases[] = {
      {"2", 52, R"({"DpiXVal":"1600","DpiYVal":"2400"})"},
      {"52", 52, R"({"DpiXVal":"1600","DpiYVal":"2400"})"},
      {"7", 7, R"({"DpiXVal":"50","DpiYVal":"100"})"},
      {"0", 50, R"({"DpiXVal":"0","DpiYVal":"0"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(functions->readDpiValue(kMouse, c.slot), QString(c.json)) << c.slot;
    // Every DPI read asks the library for 8 bytes.
    EXPECT_TRUE(logLines("dcReadProperty").last().contains(QStringLiteral(" property=%1 length=8 ").arg(c.property)))
        << logLines("dcReadProperty").last().toStdString();
  }
}

TEST_F(DeviceOperations, ArgumentsOfTheWrongFormCountAsZero) {
  // Texts that are no number read as 0: property 0, length 0, count 0, address 0.
  EXPECT_EQ(functions->readPropertyHex(kMouse, "abc", "xyz"), "");
  EXPECT_EQ(functions->readPropertyHex(kMouse, "40", "-3"), "");
  // A slot that is not a number becomes 0, which reads property 50. The mouse has no property 50,
  // so both values are 0.
  EXPECT_EQ(functions->readDpiValue(kMouse, "slot"), R"({"DpiXVal":"0","DpiYVal":"0"})");
  EXPECT_TRUE(logLines("dcReadProperty").last().contains(" property=50 ")) << "a slot that is no number is slot 0";
  const int writes = calls("dcW1WriteAddress") + calls("dcWriteProperty") + calls("dcWriteAddress");
  // Count "zz", "one" or "-1" gives 0, which never matches the one entry, so nothing is written.
  EXPECT_FALSE(functions->writeCommand(kMouse, "0", "01", "zz", 7)) << "count 0, one entry";
  EXPECT_FALSE(functions->writeProperty(kMouse, "40", "01", "one"));
  EXPECT_FALSE(functions->writeAddressList(kMouse, "0", "-1", "01"));
  EXPECT_EQ(calls("dcW1WriteAddress") + calls("dcWriteProperty") + calls("dcWriteAddress"), writes);
  EXPECT_TRUE(functions->writeCommand(kMouse, "not an address", "01", "1", 7));
  EXPECT_EQ(memory("M1", "0x00000000"), "01");
  // Ten hex digits overflow 32 bits, so the address falls back to 0 and overwrites the earlier
  // byte there.
  EXPECT_TRUE(functions->writeCommand(kMouse, "ffffffffff", "02", "1", 7)) << "an address beyond 32 bits reads as 0";
  EXPECT_EQ(memory("M1", "0x00000000"), "02");
}

TEST_F(DeviceOperations, MouseConfigJoinsDeviceAndSystemValues) {
  const QString system = QStringLiteral(
      "defaultMouseAccel:0,defaultScrollLinesX:0,defaultMouseSpeed:5,defaultMouseDoubleClick:0,"
      "defaultScrollLinesY:3");
  // Traced from kDevices: reporVal is property 40 = 1 and curDpi is property 48 = 2. The DPI comes
  // from property 52. lightVal prints property 42 byte by byte in hex without padding, so ff 00 80
  // appears as "ff080". jittersVal comes from property 43 and soundVal from property 44.
  EXPECT_EQ(functions->getMouseConfig(kMouse),
            "reporVal:1,curDpi:2,DpiXVal:1600,DpiYVal:2400,lightVal:1,2,3,ff080,4,5,6,jittersVal:5,6,soundVal:0,1," +
                system);
  // The keyboard has no stored properties, so every device field is 0.
  EXPECT_EQ(functions->getMouseConfig(kKeyboard),
            "reporVal:0,curDpi:0,DpiXVal:0,DpiYVal:0,lightVal:0,0,0,000,0,0,0,jittersVal:0,0,soundVal:0,0," + system);
  EXPECT_EQ(functions->getKeyboardConfig(), "");
}

TEST_F(DeviceOperations, LightingGoesToKnownKeysOnly) {
  // A value-initialised block, all zero except its first byte. The log shows the full 1024 bytes
  // sent.
  DeviceFunctions::LightingBlock block{};
  block[0] = 0x05;
  EXPECT_TRUE(functions->notifyRgb(kMouse, block));
  EXPECT_FALSE(functions->notifyRgb(kAbsent, block));
  EXPECT_EQ(calls("dcNotifyRGBDevice"), 1);
  EXPECT_TRUE(logLines("dcNotifyRGBDevice")[0].contains(" length=1024 data=05"));
}

TEST_F(DeviceOperations, WithoutTheLibraryReadsGiveZerosAndWritesFail) {
  QTemporaryDir empty;
  // This must come before the DeviceFunctions below is constructed, so that it finds no library in
  // the empty folder.
  devices_handler::setLibraryFolder(empty.path());
  DeviceFunctions none;
  EXPECT_EQ(none.readPropertyHex(kMouse, "52", "2"), "0x00,0x00");
  EXPECT_EQ(none.readDpiValue(kMouse, "2"), R"({"DpiXVal":"0","DpiYVal":"0"})");
  EXPECT_TRUE(none.getMouseConfig(kMouse).startsWith(
      "reporVal:0,curDpi:0,DpiXVal:0,DpiYVal:0,lightVal:0,0,0,000,0,0,0,jittersVal:0,0,soundVal:0,0,"));
  EXPECT_FALSE(none.resetDevice(kMouse));
  EXPECT_FALSE(none.writeCommand(kMouse, "0", "0", "1", 4));
  EXPECT_FALSE(none.writeProperty(kMouse, "60", "01", "1"));
  EXPECT_FALSE(none.writePropertyList(kMouse, 60, 1, "01"));
  EXPECT_FALSE(none.writeAddressList(kMouse, "0", "1", "01"));
  // Without a library, reads come back as zeros, and zeros count as empty.
  EXPECT_TRUE(none.isPropertyEmpty(kMouse, 48, 1));
  EXPECT_TRUE(none.isAddressEmpty(kMouse, "0", "4"));
  EXPECT_FALSE(none.notifyRgb(kMouse, DeviceFunctions::LightingBlock{}));
  const QString path = deviceMap.value(kMouse).value("DevicePath").toString();
  EXPECT_FALSE(none.bootLoaderExists(path));
  EXPECT_FALSE(none.eraseRom(path));
  EXPECT_EQ(none.writeRom(path, devices_handler::DataBlock{}, 10, 0), 0);
  EXPECT_EQ(none.checkRom(path, 10, 0), 0);
  none.enterBootLoader(path);
  none.finishUpdateRom(path);
  EXPECT_EQ(none.readAddress(path, 0, 16), devices_handler::DataBlock{});
  // The fixture's own DeviceFunctions made no calls in this test, so any count here would come
  // from `none`.
  EXPECT_EQ(calls("Reset") + calls("dcReadProperty") + calls("dcW1WriteAddress"), 0)
      << "nothing reached the simulator";
}

TEST_F(DeviceOperations, FirmwarePrimitivesReachTheBootLoader) {
  const QString path = deviceMap.value(kMouse).value("DevicePath").toString();
  EXPECT_FALSE(functions->bootLoaderExists(path));
  functions->enterBootLoader(path);
  // Entering the boot loader makes the simulator list an extra device with key 258AFF12, found
  // below.
  EXPECT_TRUE(functions->bootLoaderExists(path));
  const DeviceList list = functions->getDevices();
  QString boot;
  for (int i = 0; i < list.count(); ++i)
    if (list.entry(i).vendorProductKey() == "258AFF12") boot = list.entry(i).devicePath();
  ASSERT_FALSE(boot.isEmpty());
  EXPECT_TRUE(functions->eraseRom(boot));
  devices_handler::DataBlock block{};
  block[0] = 7;
  block[1] = 9;
  EXPECT_EQ(functions->writeRom(boot, block, 2, 0), 1);
  EXPECT_EQ(functions->writeRom(boot, block, 2049, 2), 0);
  // The two bytes written sum to 16 (7 + 9): 15 gives 0, while 16 gives a nonzero result.
  EXPECT_EQ(functions->checkRom(boot, 2, 15), 0);
  EXPECT_NE(functions->checkRom(boot, 2, 16), 0);
  functions->finishUpdateRom(boot);
  // Finishing the update is recorded on the mouse, M1, not on the boot-loader entry.
  EXPECT_EQ(deviceState("M1").value("firmwareUpdates").toInt(), 1);
}

}  // namespace
