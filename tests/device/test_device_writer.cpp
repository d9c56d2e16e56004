// The device writer against the real simulator library: for each protocol family, the bytes,
// properties, addresses, counts and commands a setting becomes on the device, the pauses on the
// way, and the writes that must not happen.

#include "device/device_data_handler.h"
#include "tests/device/device_test_app.h"
#include "tests/device/sim_fixture.h"
#include "tests/support/sim_state.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace {

QCoreApplication& app() { return deviceTestApp("test_device_writer"); }

const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["05","07"]}]})";

const QString kKeyboard = "258A1001";
const QString kMouse = "25A7FA60";

QString profileFor(const QString& id, const QString& keys) {
  return QString(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><Conf><Key Index="1" Value="x"/><Key Index="2" Value="%1"/></Conf>
<Mode Index="0">%2</Mode></Configuration>)")
      .arg(id, keys);
}

class DeviceWriter : public SimFixture {
 protected:
  void SetUp() override {
    app();
    SimFixture::SetUp();
    shellHooks().fileTextMap = [this] { return files; };
    startSim(kDevices);
    handler = std::make_unique<device_data_handler>(nullptr);
    for (const char* v : {"M1.0", "M2.0", "M4.0", "K1.0", "K2.0", "W1.0", "K4.0"})
      handler->loadDriverXml(QString(":/drive/") + v);
    deviceMap = handler->deviceFunctions()->buildDeviceMap();
    ASSERT_EQ(deviceMap.keys(), (QStringList{kKeyboard, kMouse}));
    files.insert(dir.filePath("profiles/keyboard.xml"), profileFor(kKeyboard, ""));
  }
  void TearDown() override {
    handler.reset();
    shellHooks().fileTextMap = nullptr;
    SimFixture::TearDown();
  }

  bool write(const QString& device, const QString& driver, const QString& index, const QString& task,
             const QString& type, const QString& count = "1", const QString& delay = "0", const QString& manner = "0") {
    return handler->writeDevice(device, driver, index, task, type, count, delay, manner);
  }

  // The mouse's command journal as "address:data" texts.
  QStringList journal() { return commandJournal("M1"); }
  QString property(int number, const char* device = "K1") {
    return deviceState(device).value("properties").toObject().value(QString::number(number)).toString();
  }
  // `length` bytes of device memory from `address` as hex (never-written bytes read 00).
  QString memory(uint address, int length, const char* device = "K1") {
    return simulatorMemory(deviceState(device), address, length);
  }
  // A fresh simulator: the devices file only, no state from earlier writes.
  void restart(const QByteArray& devices) {
    QFile::remove(path("state.json"));
    startSim(devices);
  }
  void fail(const char* entries) { hook<void (*)(const char*)>("usbsim_set_fail")(entries); }

  QMap<QString, QString> files;
  std::unique_ptr<device_data_handler> handler;
};

QString zeros(int bytes) { return QString(bytes * 2, '0'); }

TEST_F(DeviceWriter, MouseFamilySettingsLandAtTheirAddressesWithTheChecksumBehind) {
  struct Case {
    const char* name;
    QString index, task, type, count;
    bool ok;
    QStringList journal;
    std::vector<int> pauses;
  } cases[] = {
      {"mouse function", "61", "LeftClick", "MouseFunction", "1", true, {"60:010100", "63:53"}, {25, 25}},
      {"hot key", "61", "Ctrl+A", "HotKey", "1", true,
       {"100:04800100810400410400", "10a:400100c5", "60:050000", "63:50"}, {25, 300, 25, 300, 25, 25}},
      {"macro", "62", "按下(A)延迟(20)弹起(A)", "Macro", "2", true,
       {"49f:02810400001441040000", "4a9:0570", "64:060102", "67:4c"}, {25, 25, 25, 25}},
      // A wait with no action before it has no record to go with: an empty macro.
      {"macro without a play count", "61", "延迟(1)", "Macro", "0", true,
       {"31f:00000550", "60:060001", "63:4e"}, {25, 25, 25}},
      {"dpi", "50", "1|1600|1600", "DPI", "1", true, {"c:202000", "f:15"}, {25, 25}},
      {"dpi colour", "201", "00FF80", "DPIRGB", "1", true, {"2c:00ff80", "2f:d6"}, {25, 25}},
      {"lights", "42", "1,2,3,4,5,6", "Setting", "1", true, {"54:0102034f0451055006 4f", "5e:01"}, {25, 25}},
      {"report rate", "40", "2", "Setting", "1", true, {"0:02", "1:53"}, {25, 25}},
      // Below the buttons the macro's button number wraps to a byte, as the macro's address does.
      {"macro below the buttons", "50", "延迟(1)", "Macro", "1", true,
       {"1729f:00000550", "c:06f501", "f:59"}, {25, 25, 25}},
      // A button without a place in memory: nothing is written, not even the shortcut record.
      {"no address", "77", "Ctrl+A", "HotKey", "1", false, {}, {}},
      {"no row", "5", "LeftClick", "MouseFunction", "1", false, {}, {}},
      {"index not a number", "61 or 1", "LeftClick", "MouseFunction", "1", false, {}, {}},
      // A setting the device refuses leaves the checksum alone.
      {"refused setting", "61", "ModeShift", "MouseFunction", "1", false, {}, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(kDevices);
    clock.pauses.clear();
    c.journal.replaceInStrings(" ", "");
    EXPECT_EQ(write(kMouse, "W1.0", c.index, c.task, c.type, c.count), c.ok);
    EXPECT_EQ(journal(), c.journal);
    EXPECT_EQ(clock.taken(), c.pauses);
  }
}

TEST_F(DeviceWriter, MouseFamilyMacrosLongerThanTheirSpaceAreRefusedUntouched) {
  // Five entries an action and its wait, with the count before and the checksum behind.
  QString script;
  for (int i = 0; i < 38; ++i) script += "按下(A)弹起(A)";
  script += "按下(A)";  // 77 actions: 387 entries > 0x180
  EXPECT_FALSE(write(kMouse, "W1.0", "62", script, "Macro"));
  EXPECT_EQ(calls("dcW1WriteAddress"), 0);
  script.chop(QString("按下(A)").size());  // 76 actions: 382 entries fit
  EXPECT_TRUE(write(kMouse, "W1.0", "62", script, "Macro"));
  EXPECT_EQ(memory(0x49f, 1, "M1"), "4c") << "count byte: 76 actions";
}

TEST_F(DeviceWriter, DelaysAndModifierKeysKeepToTheirBytes) {
  // A delay above two bytes is the longest one, not its low bytes.
  EXPECT_TRUE(write(kKeyboard, "K1.0", "44", "延迟(70000)延迟(-5)", "Macro"));
  EXPECT_EQ(memory(0x1250, 9), "06ffff060000070100");
  handler->currentDeviceId = kMouse;
  const QVector<device_data_handler::MacroStep> steps{
      {"keyDown", "E7"}, {"keyDown", "E8"}, {"keyUp", "E8"}, {"delay", "70000"}};
  EXPECT_TRUE(handler->encodeAddressMacro(kMouse, "31f", steps, "1"));
  // E7 is the top modifier bit; E8 is no modifier and gives none.
  EXPECT_EQ(memory(0x31f, 17, "M1"), "03" "808000" "0005" "800000" "0005" "400000" "ffff" "8a");
}

// Pages may send a macro's steps with or without waits between them. Each device gets every action
// once, in order, with the waits the page gave: the mouse's records pair an action with the wait
// after it; the other devices' macros have a record of their own for each wait.
TEST_F(DeviceWriter, MacroStepsReachEveryDeviceAsGivenWithOrWithoutWaits) {
  struct Case {
    const char* name;
    QString script;
    QString mouse;   // the mouse's macro memory: count, records, checksum
    QString events;  // the other devices' macro events (their play count record follows)
  } cases[] = {
      {"alternating", "按下(A)延迟(100)弹起(A)延迟(100)按下(B)延迟(100)弹起(B)",
       "04" "8104000064" "4104000064" "8105000064" "4105000005" "8a",
       "840400" "066400" "040400" "066400" "840500" "066400" "040500"},
      {"no waits", "按下(A)弹起(A)按下(B)弹起(B)",
       "04" "8104000005" "4104000005" "8105000005" "4105000005" "a7",
       "840400" "040400" "840500" "040500"},
      {"waits in a row", "按下(A)延迟(100)延迟(50)弹起(A)",
       "02" "8104000096" "4104000005" "ee",
       "840400" "066400" "063200" "040400"},
      // The mouse has no record for a wait before anything happens.
      {"a wait first", "延迟(100)按下(A)弹起(A)",
       "02" "8104000005" "4104000005" "7f",
       "066400" "840400" "040400"},
      {"a wait last", "按下(A)弹起(A)延迟(100)",
       "02" "8104000005" "4104000064" "20",
       "840400" "040400" "066400"},
      {"waits past two bytes", "按下(A)延迟(40000)延迟(40000)弹起(A)",
       "02" "810400ffff" "4104000005" "86",
       "840400" "06409c" "06409c" "040400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mouse: at button 6's macro address, and nothing more up to the next button's.
    restart(kDevices);
    EXPECT_TRUE(write(kMouse, "W1.0", "66", c.script, "Macro"));
    EXPECT_EQ(memory(0xa9f, 0x180, "M1"), c.mouse + zeros(0x180 - c.mouse.size() / 2));
    // Keyboards and mice with macro slots in memory; the reference on the key counts the entries.
    const QString counted = c.events + "070100";
    struct Slot {
      const char* driver;
      uint address;
      QString bytes;
    } stores[] = {{"K1.0", 0x1250, counted}, {"M1.0", 0xa00, counted}, {"M2.0", 0xa00, c.events},
                 {"M4.0", 0xc00, c.events}};
    for (const Slot& s : stores) {
      SCOPED_TRACE(s.driver);
      restart(kDevices);
      EXPECT_TRUE(write(kKeyboard, s.driver, "44", c.script, "Macro"));
      EXPECT_EQ(memory(s.address, 200), s.bytes + zeros(200 - s.bytes.size() / 2));
      EXPECT_EQ(property(44).left(8), "040000" + QString("%1").arg(s.bytes.size() / 2, 2, 16, QChar('0')));
    }
    // Keyboards with macros in property slots.
    files.insert(dir.filePath("profiles/keyboard.xml"),
                 profileFor(kKeyboard, QString(R"xml(<Key Index="10" Name="Key10" PlayCount="1">
                                                      <Task Type="Macro" Value="%1"/></Key>)xml")
                                           .arg(c.script)));
    restart(kDevices);
    EXPECT_TRUE(write(kKeyboard, "K2.0", "10", "ignored", "ignored"));
    EXPECT_EQ(property(181), counted + zeros(200 - counted.size() / 2));
  }
}

TEST_F(DeviceWriter, LongListsGoOutTenEntriesAtATime) {
  QStringList entries;
  for (int i = 0; i < 25; ++i) entries << QString::number(i, 16);
  EXPECT_TRUE(handler->writeAddressChunks(kMouse, "100", entries.join(",")));
  EXPECT_EQ(journal(), (QStringList{"100:00010203040506070809", "10a:0a0b0c0d0e0f10111213", "114:1415161718"}));
  EXPECT_TRUE(clock.taken() == std::vector<int>(3, 25)) << "no pause of its own between the writes";
  // A macro without steps is still an empty macro with its end and checksum.
  EXPECT_TRUE(handler->encodeAddressMacro(kMouse, "200", {}, "1"));
  EXPECT_EQ(journal().last(), "200:00000550");
  // A refused write is a failure, not a success.
  fail("dcW1WriteAddress");
  EXPECT_FALSE(handler->writeAddressChunks(kMouse, "100", entries.join(",")));
  EXPECT_EQ(calls("dcW1WriteAddress"), 3 + 1 + 3);
}

TEST_F(DeviceWriter, OneRefusedChunkFailsTheWholeRecordOrList) {
  const auto failCall = [&](int n) { hook<void (*)(const char*, int)>("usbsim_set_fail_call")("dcW1WriteAddress", n); };
  // The record's first chunk refused, its second taken: the hot key did not land.
  failCall(1);
  EXPECT_FALSE(handler->writeShortcutRecord(kMouse, "100", "E0,04", 0));
  EXPECT_EQ(journal(), QStringList{"10a:400100c5"});
  restart(kDevices);
  failCall(1);
  EXPECT_FALSE(write(kMouse, "W1.0", "61", "Ctrl+A", "HotKey"));
  EXPECT_EQ(journal(), QStringList{"10a:400100c5"}) << "and the button is left as it was";
  restart(kDevices);
  failCall(1);
  QStringList entries;
  for (int i = 0; i < 25; ++i) entries << "1";
  EXPECT_FALSE(handler->writeAddressChunks(kMouse, "100", entries.join(",")));
  // The setting refused: its checksum is not written.
  restart(kDevices);
  failCall(1);
  EXPECT_FALSE(write(kMouse, "W1.0", "50", "1|1600|1600", "DPI"));
  EXPECT_EQ(calls("dcW1WriteAddress"), 1);
  EXPECT_TRUE(journal().isEmpty());
}

TEST_F(DeviceWriter, AFailedWriteOnTheWayIsAFailure) {
  fail("dcW1WriteAddress");
  EXPECT_FALSE(write(kMouse, "W1.0", "61", "Ctrl+A", "HotKey"));
  EXPECT_EQ(calls("dcW1WriteAddress"), 2) << "the record's two chunks, then nothing more";
  EXPECT_FALSE(write(kMouse, "W1.0", "62", "延迟(1)", "Macro"));
  EXPECT_FALSE(write(kMouse, "W1.0", "61", "LeftClick", "MouseFunction"));
  EXPECT_EQ(calls("dcW1WriteAddress"), 4) << "the macro's one chunk, the setting; never a checksum";
}

TEST_F(DeviceWriter, OtherDevicesGetTheirSettingsAsProperties) {
  struct Case {
    const char* name;
    QString driver, index, task, type, count, delay, manner;
    bool ok;
    int property;
    QString bytes;
  } cases[] = {
      {"M2.0 play fields", "M2.0", "61", "LeftClick", "MouseFunction", "2", "258", "1", true, 61, "0101000001020201"},
      {"M1.0 without", "M1.0", "61", "LeftClick", "MouseFunction", "2", "258", "1", true, 61, "01010000"},
      {"index 45", "K1.0", "45", "18", "pLights", "1", "0", "0", true, 45, "12" + zeros(9)},
      {"nothing to write", "K1.0", "44", "x", "Unknown", "1", "0", "0", true, 44, zeros(8)},
      {"dpi", "M2.0", "50", "2|1600|800|FF0000", "DPI", "1", "0", "0", true, 50, "0220001000ff0000"},
      {"hot key", "K1.0", "44", "Ctrl+Shift+A", "HotKey", "1", "0", "0", true, 44, "02030400"},
      {"no definition", "K9.0", "44", "A", "HotKey", "1", "0", "0", false, 44, ""},
      {"empty index", "K1.0", "", "A", "HotKey", "1", "0", "0", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(kDevices);
    EXPECT_EQ(write(kKeyboard, c.driver, c.index, c.task, c.type, c.count, c.delay, c.manner), c.ok);
    EXPECT_EQ(property(c.property), c.bytes);
  }
  // Without its profile a keyboard gets nothing.
  files.clear();
  restart(kDevices);
  EXPECT_FALSE(write(kKeyboard, "K1.0", "44", "A", "HotKey"));
  EXPECT_EQ(calls("dcWriteProperty"), 0);
}

// A DPI stage goes to the device only when its bytes hold it: one byte of steps of 50 in a mouse's
// memory (before its model's halving), two in a property. Anything else is refused and nothing written.
TEST_F(DeviceWriter, DpiStagesBeyondTheirBytesAreRefusedUnwritten) {
  const QByteArray mice = R"({"devices":[
    {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
     "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
    {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
     "vendorId":"258a","productId":"2060","interface":1,"collections":["05","07"]},
    {"name":"Wide","modelId":"25A7FA91","version":"10","serial":"M2","mask":"02",
     "vendorId":"258a","productId":"2091","interface":1,"collections":["05","07"]},
    {"name":"Wider","modelId":"25A7FA93","version":"10","serial":"M3","mask":"02",
     "vendorId":"258a","productId":"2093","interface":1,"collections":["05","07"]}]})";
  struct Case {
    const char* device;
    const char* serial;
    QString driver, task;
    bool ok;
    QString written;  // the stage's memory at 0x0c and its check byte, or property 50
  } cases[] = {
      {"25A7FA60", "M1", "W1.0", "1|12750|12750", true, "ffff0057"},
      {"25A7FA60", "M1", "W1.0", "1|12800|12800", false, zeros(4)},
      {"25A7FA60", "M1", "W1.0", "1|13000|13000", false, zeros(4)},
      {"25A7FA60", "M1", "W1.0", "1|99999|99999", false, zeros(4)},
      {"25A7FA60", "M1", "W1.0", "2|1600|13000", false, zeros(4)},
      {"25A7FA60", "M1", "W1.0", "1|-50|-50", false, zeros(4)},
      {"25A7FA60", "M1", "W1.0", "1|1600|13000", true, "20200015"},  // one value for both axes
      {"25A7FA91", "M2", "W1.0", "1|12700|12700", true, "7f7f0156"},
      {"25A7FA91", "M2", "W1.0", "1|12800|12800", false, zeros(4)},
      {"25A7FA93", "M3", "W1.0", "1|12600|12600", true, "3f3f01d6"},
      {"25A7FA93", "M3", "W1.0", "1|13000|13000", false, zeros(4)},
      {"258A1001", "K1", "M2.0", "1|3276750|3276750", true, "01ffffffffffffff"},
      {"258A1001", "K1", "M2.0", "1|3276800|3276800", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString("%1 %2").arg(c.device, c.task).toStdString());
    restart(mice);
    deviceMap = handler->deviceFunctions()->buildDeviceMap();
    EXPECT_EQ(write(c.device, c.driver, "50", c.task, "DPI"), c.ok);
    if (c.driver == "M2.0")
      EXPECT_EQ(property(50, c.serial), c.written);
    else
      EXPECT_EQ(memory(0x0c, 4, c.serial), c.written);
  }
}

TEST_F(DeviceWriter, MacrosGoToTheFirstFreeAddressSlotAndClearAllWhenTheLastIsTaken) {
  const QString macro = "按下(A)延迟(100)弹起(A)";
  const QString image = "84040006640004040007010" "0" + zeros(188);
  // Slots 0 and 1 taken: slot 2.
  {
    QByteArray devices(kDevices);
    devices.replace("\"collections\":[\"05\"]}", "\"collections\":[\"05\"],\"memory\":{\"0x1250\":\"01\",\"0x1318\":\"02\"}}");
    restart(devices);
    EXPECT_TRUE(write(kKeyboard, "K1.0", "44", macro, "Macro"));
    EXPECT_EQ(property(44), "0400020c");
    EXPECT_EQ(memory(0x13E0, 200), image);
  }
  // Every slot taken: all are cleared and slot 0 takes it.
  {
    QString memoryJson;
    for (int i = 0; i < 10; ++i) memoryJson += QString("%1\"0x%2\":\"ff\"").arg(i ? "," : "").arg(0x1250 + 200 * i, 0, 16);
    QByteArray devices(kDevices);
    devices.replace("\"collections\":[\"05\"]}", "\"collections\":[\"05\"],\"memory\":{" + memoryJson.toUtf8() + "}}");
    restart(devices);
    EXPECT_TRUE(write(kKeyboard, "K1.0", "44", macro, "Macro"));
    EXPECT_EQ(property(44), "0400000c");
    EXPECT_EQ(memory(0x1250, 200), image);
    EXPECT_EQ(memory(0x1958, 200), zeros(200));
  }
  // Every slot refusing the write: a failure, and the key keeps what it had.
  restart(kDevices);
  fail("dcWriteAddress");
  EXPECT_FALSE(write(kKeyboard, "K1.0", "44", macro, "Macro"));
  EXPECT_EQ(calls("dcWriteAddress"), 10) << "each slot tried once";
  EXPECT_EQ(property(44), "");
  // Every slot taken and refusing: cleared once, tried once more, then a failure.
  {
    QString memoryJson;
    for (int i = 0; i < 10; ++i) memoryJson += QString("%1\"0x%2\":\"ff\"").arg(i ? "," : "").arg(0x1250 + 200 * i, 0, 16);
    QByteArray devices(kDevices);
    devices.replace("\"collections\":[\"05\"]}", "\"collections\":[\"05\"],\"memory\":{" + memoryJson.toUtf8() + "}}");
    restart(devices);
    fail("dcWriteAddress");
    EXPECT_FALSE(write(kKeyboard, "K1.0", "44", macro, "Macro"));
    EXPECT_EQ(calls("dcWriteAddress"), 10) << "the ten refused clears; the slots stay taken and the store ends";
  }
  // A macro longer than a slot touches no slot.
  restart(kDevices);
  QString longMacro;
  for (int i = 0; i < 34; ++i) longMacro += "按下(A)弹起(A)";  // 204 entries
  EXPECT_FALSE(write(kKeyboard, "K1.0", "44", longMacro, "Macro"));
  EXPECT_EQ(calls("dcReadAddress") + calls("dcWriteAddress") + calls("dcWriteProperty"), 0);
}

TEST_F(DeviceWriter, PropertySlotsFillUpwardsAndStartOverWhenTheLastIsTaken) {
  ASSERT_TRUE(handler->driverDoc.parse(handler->driverXmlMap.value("K2.0")));
  handler->currentDeviceId = kKeyboard;
  const QString payload = device_data_handler::padBytes({"0x84", "04"}, 200).join(",");
  {
    QByteArray devices(kDevices);
    devices.replace("\"collections\":[\"05\"]}",
                    "\"collections\":[\"05\"],\"properties\":{\"181\":\"01\",\"182\":\"01\",\"183\":\"01\",\"184\":\"01\",\"185\":\"01\"}}");
    restart(devices);
    EXPECT_EQ(handler->storeMacroInPropertySlot(payload), "5");
    EXPECT_EQ(property(186), "8404" + zeros(198));
  }
  {
    QByteArray devices(kDevices);
    devices.replace("\"collections\":[\"05\"]}", "\"collections\":[\"05\"],\"properties\":{\"181\":\"01\",\"200\":\"01\"}}");
    restart(devices);
    EXPECT_EQ(handler->storeMacroInPropertySlot(payload), "0");
    EXPECT_EQ(property(181), "8404" + zeros(198));
    EXPECT_EQ(property(200), zeros(200));
  }
  // Refused writes and an area other than 181 are failures, never a slot number.
  restart(kDevices);
  fail("dcWriteProperty");
  EXPECT_TRUE(handler->storeMacroInPropertySlot(payload).isNull());
  restart(kDevices);
  ASSERT_TRUE(handler->driverDoc.parse("<Driver Version=\"K2.0\"><Key Task=\"MacroData\" Code=\"182\" Length=\"4000\"/></Driver>"));
  EXPECT_TRUE(handler->storeMacroInPropertySlot(payload).isNull());
  EXPECT_EQ(calls("dcReadProperty") + calls("dcWriteProperty"), 0);
}

TEST_F(DeviceWriter, K2KeysAreWrittenFromTheProfileWithTheirPlayRecord) {
  files.insert(dir.filePath("profiles/keyboard.xml"), profileFor(kKeyboard, R"xml(
    <Key Index="10" Name="Key10" PlayWay="1" PlayType="2" PlayCount="3" PlayDelay="300" PlayLight="FF8000"
         PlayVoices="1" PlayJitters="0"><Task Type="Macro" Value="按下(A)弹起(A)"/></Key>
    <Key Index="11" Name="Key11"><Task Type="HotKey" Value="Ctrl+A"/></Key>
    <Key Index="43" Name="KeyLights" Length="3"><Task Type="x" Value="y"/></Key>)xml"));
  EXPECT_TRUE(write(kKeyboard, "K2.0", "10", "ignored", "ignored"));
  EXPECT_EQ(property(10), "01120" "32c0100ff800001" "00" "0400090" "0");
  EXPECT_EQ(property(181), "840400040400070300" + zeros(191));
  EXPECT_TRUE(write(kKeyboard, "K2.0", "11", "ignored", "ignored"));
  EXPECT_EQ(property(11), "01" + zeros(10) + "02010400");
  EXPECT_TRUE(write(kKeyboard, "K2.0", "12", "ignored", "ignored"));
  EXPECT_EQ(property(12), zeros(15));
  EXPECT_TRUE(write(kKeyboard, "K2.0", "43", "1,2,3", "ignored"));
  EXPECT_EQ(property(43), "010203");
  // Index 5 skips the profile and takes the default branch.
  EXPECT_TRUE(write(kKeyboard, "K2.0", "5", "A", "HotKey"));
  EXPECT_EQ(property(5), "02000400");
  // A mouse-family device without a profile gets nothing, where zeros would have wiped the key.
  EXPECT_FALSE(write(kMouse, "K2.0", "10", "A", "HotKey"));
  EXPECT_EQ(property(10, "M1"), "");
}

TEST_F(DeviceWriter, K3KeysAreOneBlockAndRefuseWhatDoesNotFit) {
  QStringList many;
  for (int i = 0; i < 39; ++i) many << "01";
  files.insert(dir.filePath("profiles/keyboard.xml"), profileFor(kKeyboard, QString(R"xml(
    <Key Index="10" Name="Key10" Lod="2" PlayWay="1" PlayDelay="300"><Task Type="HotKey" Value="A"/></Key>
    <Key Index="11" Name="Key11"><Task Type="Unknown" Value=""/></Key>
    <Key Index="12" Name="Key12" Lod="0"><Task Type="pLight" Value="%1"/></Key>
    <Key Index="13" Name="Key13" Lod="0"><Task Type="pLight" Value="%2"/></Key>)xml")
                                                                .arg(many.join(","), many.mid(1).join(","))));
  EXPECT_TRUE(write(kKeyboard, "K3.0", "10", "", ""));
  EXPECT_EQ(property(10), "0101012c010101" "02000400" + zeros(34));
  EXPECT_TRUE(write(kKeyboard, "K3.0", "11", "", ""));
  EXPECT_EQ(property(11), zeros(45));
  EXPECT_FALSE(write(kKeyboard, "K3.0", "12", "", ""));
  EXPECT_EQ(property(12), "");
  EXPECT_TRUE(write(kKeyboard, "K3.0", "13", "", ""));
  EXPECT_EQ(property(13), "01000100" "00" "00ff" + QString("01").repeated(38));
  EXPECT_FALSE(write(kKeyboard, "K3.0", "5", "A", "HotKey"));
  EXPECT_EQ(calls("dcWriteProperty"), 3);
  // The K3.0 writer also serves a mouse-family id, and needs its profile.
  EXPECT_FALSE(write(kMouse, "K3.0", "10", "A", "HotKey"));
}

TEST_F(DeviceWriter, K4KeysAreFifteenEntryRecords) {
  EXPECT_FALSE(write(kKeyboard, "K4.0", "10", "A", "HotKey")) << "no K4.0 definition is built in";
  QString k4 = handler->driverXmlMap.value("K2.0");
  k4.replace("Version=\"K2.0\"", "Version=\"K4.0\"");
  handler->driverXmlMap.insert("K4.0", k4);
  EXPECT_TRUE(write(kKeyboard, "K4.0", "10", "A", "HotKey", "2", "300", "1"));
  EXPECT_EQ(property(10), "0101022c01" + zeros(6) + "02000400");
  EXPECT_TRUE(write(kKeyboard, "K4.0", "11", "233", "MultiMedia"));
  EXPECT_EQ(property(11), "e9");
  EXPECT_TRUE(write(kKeyboard, "K4.0", "12", "1|800|800", "DPI"));
  EXPECT_EQ(property(12), zeros(15));
}

TEST_F(DeviceWriter, TheProfileIsTheFirstCachedFileThatNamesTheDevice) {
  files.clear();
  files.insert("/b/second.xml", profileFor(kKeyboard, R"xml(<Key Index="11"><Task Type="HotKey" Value="B"/></Key>)xml"));
  files.insert("/a/first.xml", profileFor(kKeyboard, R"xml(<Key Index="11"><Task Type="HotKey" Value="A"/></Key>)xml"));
  files.insert("/0/broken.xml", "<Configuration><Conf>");
  files.insert("/1/other.xml", profileFor("258a1001", ""));
  EXPECT_EQ(handler->findProfileByDeviceId(kKeyboard), files.value("/a/first.xml"));
  EXPECT_TRUE(handler->findProfileByDeviceId("258A9999").isNull());
  EXPECT_TRUE(write(kKeyboard, "K2.0", "11", "", ""));
  EXPECT_EQ(property(11), "01" + zeros(10) + "02000400");
}

TEST_F(DeviceWriter, KeyColoursLandInTheLightingBlockTheDeviceKeeps) {
  const auto lighting = [&]() { return QByteArray::fromHex(deviceState("K1").value("lighting").toString().toLatin1()); };
  const auto rgb = [&](const QByteArray& block, int position) { return block.mid(8 + 3 * position, 3).toHex(); };

  EXPECT_TRUE(handler->writeKeyRgb(kKeyboard, "K1.0", {"ESC#FF0000", "NUMPERIOD#0000FF", "A#00FF00", "S#00FF00"}));
  QByteArray block = lighting();
  ASSERT_EQ(block.size(), 1024);
  EXPECT_EQ(block.left(8).toHex(), "0502bbaa0700f801");
  EXPECT_EQ(rgb(block, 0), "ff0000");
  EXPECT_EQ(rgb(block, 124), "0000ff");
  EXPECT_EQ(rgb(block, 64), "00ff00");

  // Keys lit before and absent now go dark; the others keep their colour.
  EXPECT_TRUE(handler->writeKeyRgb(kKeyboard, "K1.0", {"S#0000FF", "ESC#12", "F1#1", "#FFFFFF", "NOKEY#FFFFFF", "A#1#2"}));
  block = lighting();
  EXPECT_EQ(rgb(block, 64), "000000");
  EXPECT_EQ(rgb(block, 65), "0000ff");
  EXPECT_EQ(rgb(block, 124), "000000");
  EXPECT_EQ(rgb(block, 0), "120000") << "a two-character colour is the red part";
  EXPECT_EQ(rgb(block, 2), "000000") << "F1 counts as lit, nothing changes";
  EXPECT_EQ(rgb(block, 125), "000000") << "an empty cell has no key";
  EXPECT_EQ(rgb(block, 1), "000000") << "nor any unknown name";
  EXPECT_EQ(block.mid(8 + 3 * 126), QByteArray(1024 - 8 - 3 * 126, '\0'));

  // Without a definition nothing is sent; a refused send is a failure.
  const int sent = calls("dcNotifyRGBDevice");
  EXPECT_FALSE(handler->writeKeyRgb(kKeyboard, "K4.0", {"ESC#FFFFFF"}));
  EXPECT_FALSE(handler->writeKeyRgb(kKeyboard, "", {"ESC#FFFFFF"}));
  EXPECT_EQ(calls("dcNotifyRGBDevice"), sent);
  fail("dcNotifyRGBDevice");
  EXPECT_FALSE(handler->writeKeyRgb(kKeyboard, "K1.0", {"ESC#FFFFFF"}));
  EXPECT_FALSE(handler->writeKeyRgb("258A9999", "K1.0", {"ESC#FFFFFF"}));
}

}  // namespace
