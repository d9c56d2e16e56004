// Encoders, shortcut records and the task builders that need no device: the byte list texts a
// setting becomes, over the real protocol definitions.

#include "device/device_data_handler.h"
#include "tests/device/device_test_app.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

QCoreApplication& app() { return deviceTestApp("test_setting_encoders"); }

// A handler with the built-in definitions and `version` parsed, as a write would leave it.
std::unique_ptr<device_data_handler> handlerFor(const QString& version) {
  app();
  auto h = std::make_unique<device_data_handler>(nullptr);
  for (const char* v : {"K1.0", "K2.0", "M1.0", "M2.0", "M4.0", "W1.0"}) h->loadDriverXml(QString(":/drive/") + v);
  EXPECT_TRUE(h->driverDoc.parse(h->driverXmlMap.value(version))) << version.toStdString();
  setCurrentDriverVersion(version);
  return h;
}

// numberToBytes gives the low byte, then the high byte, as unpadded hex, and writes a zero high
// byte as 0x00: 0x1234 gives 34 and 12, and 256 gives 00 and 1. padBytes appends 0x00 up to the
// count and never cuts. packetChecksum is 0x55 minus the byte sum, modulo 256: 0x10+0x20+0x30 is
// 0x60, and 0x55-0x60 wraps to 0xF5. Fields that do not parse add nothing, so ",zz," gives 0x55.
TEST(SettingEncoders, NumbersAndListsBecomeByteTexts) {
  EXPECT_EQ(device_data_handler::numberToBytes(8), (QStringList{"8", "0x00"}));
  EXPECT_EQ(device_data_handler::numberToBytes(255), (QStringList{"ff", "0x00"}));
  EXPECT_EQ(device_data_handler::numberToBytes(256), (QStringList{"00", "1"}));
  EXPECT_EQ(device_data_handler::numberToBytes(4096), (QStringList{"00", "10"}));
  EXPECT_EQ(device_data_handler::numberToBytes(0x145), (QStringList{"45", "1"}));
  EXPECT_EQ(device_data_handler::numberToBytes(0x1234), (QStringList{"34", "12"}));
  EXPECT_EQ(device_data_handler::numberToBytes(-3), (QStringList{"0", "0x00"}));
  EXPECT_EQ(device_data_handler::padBytes({"1"}, 3), (QStringList{"1", "0x00", "0x00"}));
  EXPECT_EQ(device_data_handler::padBytes({"1", "2"}, 1), (QStringList{"1", "2"}));
  EXPECT_EQ(device_data_handler::packetChecksum("0x10,0x20,0x30"), 0xF5);
  EXPECT_EQ(device_data_handler::packetChecksum("0x05,0x00,0x00"), 0x50);
  EXPECT_EQ(device_data_handler::packetChecksum(",zz,"), 0x55);
}

// A DPI entry divides each axis by 50 and then goes through numberToBytes, so 16000 becomes 320,
// which is 40 then 1. 120/50 truncates to 2, and text that is not a number becomes 0.
// encodeRepeatKey writes its third field in hex (100 becomes 64). encodeHotKey keeps at most three
// comma fields and turns empty or missing ones into 0x00.
TEST(SettingEncoders, DpiRepeatAndHotKeyEntries) {
  struct Case {
    QString got, expected;
  } cases[] = {
      {device_data_handler::encodeDpiEntry("2", "1600", "800", "FF0000"), "2,20,0x00,10,0x00,FF,00,00"},
      {device_data_handler::encodeDpiEntry("1", "1600", "800", ""), "1,20,0x00,20,0x00,FF,FF,FF"},
      {device_data_handler::encodeDpiEntry("3", "120", "49", ""), "3,2,0x00,0,0x00,FF,FF,FF"},
      {device_data_handler::encodeDpiEntry("2", "16000", "16000", "00ff80"), "2,40,1,40,1,00,ff,80"},
      // A colour that is not RRGGBB leaves the stage white.
      {device_data_handler::encodeDpiEntry("2", "800", "800", "FF00"), "2,10,0x00,10,0x00,FF,FF,FF"},
      {device_data_handler::encodeDpiEntry("2", "800", "800", "GG0000"), "2,10,0x00,10,0x00,FF,FF,FF"},
      {device_data_handler::encodeDpiEntry("2", "x", "", ""), "2,0,0x00,0,0x00,FF,FF,FF"},
      {device_data_handler::encodeRepeatKey("04", "3", "100"), "0x05,04,3,64"},
      {device_data_handler::encodeHotKey("04"), "0x02,0x00,04,0x00"},
      {device_data_handler::encodeHotKey("3,04"), "0x02,3,04,0x00"},
      {device_data_handler::encodeHotKey("3,04,05"), "0x02,3,04,05"},
      {device_data_handler::encodeHotKey("3,04,05,06"), "0x02,3,04,05"},
      {device_data_handler::encodeHotKey(""), "0x02,0x00,0x00,0x00"},
      {device_data_handler::encodeHotKey(",,04"), "0x02,0x00,04,0x00"},
  };
  // Each case calls its encoder while the array is built, so a failure names only the two texts.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// Each byte is written as two lower-case hex digits separated by spaces, which is the format of
// the expected records below.
QString recordText(const device_data_handler::ShortcutRecord& r) {
  QStringList out;
  for (quint8 b : r) out << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
  return out.join(' ');
}

// A record is 20 bytes: a step count, six three-byte steps and a checksum. In mode 0, E0 becomes
// modifier bit 01, shown as 80 01 00 when pressed and 40 01 00 when released. Key 04 becomes 81 04
// 00 and 41 04 00. The bytes before the checksum sum to 0x190, so 0x55-0x90 wraps to c5. Mode 7
// leaves every step zero, which gives a checksum of 55.
TEST(SettingEncoders, ShortcutRecordsHoldPressesThenReleasesInReverse) {
  struct Case {
    const char* keys;
    int mode;
    bool fits;
    const char* record;
  } cases[] = {
      {"E0,04", 0, true, "04 80 01 00 81 04 00 41 04 00 40 01 00 00 00 00 00 00 00 c5"},
      {"E0,04", 1, true, "04 80 01 00 81 04 00 41 04 00 40 01 00 00 00 00 00 00 00 c5"},
      {"E2,04,05", 2, true, "03 82 e2 04 00 00 00 42 e2 04 00 00 00 00 00 00 00 00 00 c2"},
      {"E0,04", 7, true, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 55"},
      // Three keys fill the record; a usage above the modifiers has no modifier bit.
      {"E7,E8,04", 0, true, "06 80 80 00 80 00 00 81 04 00 41 04 00 40 00 00 40 80 00 05"},
      {"E0,E1,E2,04", 0, false, ""},
      {"1,2,3,4,5,6", 2, true, "06 82 01 02 82 03 04 82 05 06 42 05 06 42 03 04 42 01 02 d9"},
      {"1,2,3,4,5,6,7", 2, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " mode " + std::to_string(c.mode));
    // The record starts zeroed, and the fit result is asserted before any bytes are compared, so a
    // case that does not fit never reaches a record check.
    device_data_handler::ShortcutRecord r{};
    ASSERT_EQ(device_data_handler::encodeShortcutRecord(c.keys, c.mode, &r), c.fits);
    if (c.fits) EXPECT_EQ(recordText(r), c.record);
  }
}

// Every case gets a fresh handler for its version, and each one must leave buildRefused false,
// even when the payload is empty. HotKey combinations OR the modifier bits: Ctrl 1, Alt 4 and Win
// 8 give d. Keyboard puts a lone modifier's bit in the key slot. GKey and DPI give an empty
// payload when a field is missing. LightRGB splits into two-character pieces, and LightMode writes
// 12 as hex c.
TEST(TaskBuilders, GenericPayloadsOverTheDefinitions) {
  struct Case {
    const char* version;
    const char* type;
    QString task;
    QString expected;
  } cases[] = {
      {"K1.0", "MouseFunction", "ScrollUp", "0x01,0x12,0x00,0x00"},
      {"K2.0", "MouseFunction", "ScrollUp", "0x01,0x11,0x00,0x00"},
      {"K1.0", "MouseFunction", "NoSuchFunction", ""},
      {"K1.0", "HotKey", "A", "0x02,0x00,04,0x00"},
      {"K1.0", "HotKey", "Ctrl", "0x02,0x00,E0,0x00"},
      {"K1.0", "HotKey", "Win", "0x02,0x00,E3,0x00"},
      {"K1.0", "Keyboard", "Win", "0x02,0x00,8,0x00"},
      {"K1.0", "Keyboard", "Ctrl", "0x02,0x00,1,0x00"},
      {"K1.0", "Keyboard", "A", "0x02,0x00,04,0x00"},
      {"K1.0", "HotKey", "Ctrl+C", "0x02,1,06,0x00"},
      {"K1.0", "HotKey", "Ctrl+Shift+A", "0x02,3,04,0x00"},
      {"K1.0", "HotKey", "Ctrl+Alt+Win+Delete", "0x02,d,4C,0x00"},
      {"K1.0", "Keyborad", "Ctrl+Shift+A", "0x02,3,04,0x00"},
      {"K1.0", "HotKey", "A+B+C+D", "0x02,04,05,06"},
      {"K1.0", "GKey", "A|3|100", "0x05,04,3,64"},
      {"K1.0", "GKey", "A|3", ""},
      {"K2.0", "MultiMedia", "E90000", "E90000"},
      {"K1.0", "DPI", "2|1600|800|FF0000", "2,20,0x00,10,0x00,FF,00,00"},
      {"K1.0", "DPI", "1|1600|800", "1,20,0x00,20,0x00,FF,FF,FF"},
      {"K1.0", "DPI", "1|1600", ""},
      {"K1.0", "DPIRGB", "00FF80", ""},
      {"K1.0", "LightRGB", "FF8000", "FF,80,00"},
      {"K1.0", "LightRGB", "FF8", "FF,8,"},
      {"K1.0", "LightMode", "12", "c"},
      {"K1.0", "pLights", "1,2,3", "1,2,3"},
      {"K1.0", "SwitchProfile", "2", "2"},
      {"K1.0", "Unknown", "2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.type + " " + c.task.toStdString());
    // handlerFor also resets the global current version, so no case depends on the one before it.
    auto h = handlerFor(c.version);
    EXPECT_EQ(h->buildTaskPayload(c.type, c.task, "1"), c.expected);
    EXPECT_FALSE(h->buildRefused);
  }
}

// With propertySlotFamily set, the K4 builder answers SwitchProfile, DPI, DPIRGB and Keyborad with
// "Clearn". HotKey still goes through the generic encoding. MultiMedia splits only a six-character
// value into pairs and returns other lengths unchanged.
TEST(TaskBuilders, TheK4BuilderClearsWhatItDoesNotKnow) {
  auto h = handlerFor("K2.0");
  h->propertySlotFamily = true;
  EXPECT_EQ(h->buildTaskPayloadK4("SwitchProfile", "1", "1"), "Clearn");
  EXPECT_EQ(h->buildTaskPayloadK4("DPI", "1|800|800", "1"), "Clearn");
  EXPECT_EQ(h->buildTaskPayloadK4("DPIRGB", "FF0000", "1"), "Clearn");
  EXPECT_EQ(h->buildTaskPayloadK4("Keyborad", "A", "1"), "Clearn");
  EXPECT_EQ(h->buildTaskPayloadK4("HotKey", "A", "1"), "0x02,0x00,04,0x00");
  EXPECT_EQ(h->buildTaskPayloadK4("MultiMedia", "E90000", "1"), "E9,00,00");
  EXPECT_EQ(h->buildTaskPayloadK4("MultiMedia", "E900", "1"), "E900");
}

// The DPI divisor and third byte depend on the model. 25A7FA60 turns 8000 into a0 (160, which is
// 8000/50), while 25A7FA93 turns it into 50. Setting needs six values, and five give an empty
// payload. Wheel and MultiMedia give nothing at these indexes.
TEST(TaskBuilders, MouseFamilySettingsByModelAndIndex) {
  struct Case {
    const char* device;
    const char* index;
    const char* type;
    QString task;
    QString expected;
  } cases[] = {
      {"25A7FA91", "50", "DPI", "1|1600|1600", "20,20,00"},
      {"25A7FA91", "50", "DPI", "1|8000|8000", "50,50,01"},
      {"25A7FA92", "50", "DPI", "2|7200|3600", "90,48,00"},
      {"25A7FA93", "50", "DPI", "1|8000|8000", "50,50,00"},
      {"25A7FA96", "50", "DPI", "1|12000|12000", "3c,3c,01"},
      {"25A7FA60", "50", "DPI", "1|8000|8000", "a0,a0,00"},
      {"25A7FA60", "50", "DPI", "1|8000", ""},
      {"25A7FA60", "201", "DPIRGB", "00FF80", "00,FF,80"},
      {"25A7FA60", "201", "DPIRGB", "", "FF,FF,FF"},
      {"25A7FA60", "40", "ReportRate", "2", "2"},
      {"25A7FA60", "48", "Slot", "3", "3"},
      {"25A7FA60", "42", "Setting", "1,2,3,4,5,6", "1,2,3,4f,4,51,5,50,6,4f"},
      {"25A7FA60", "42", "Setting", "1,2,3,4,5", ""},
      {"25A7FA60", "41", "Wheel", "3", ""},
      {"25A7FA60", "61", "MultiMedia", "E90000", ""},
      {"25A7FA60", "61", "MouseFunction", "LeftClick", "0x01,0x01,0x00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.device) + " " + c.index + " " + c.type + " " + c.task.toStdString());
    // Every case parses W1.0, so only the model and the index change what is built.
    auto h = handlerFor("W1.0");
    EXPECT_EQ(h->buildTaskPayloadAddr(c.device, c.index, c.type, c.task, "1"), c.expected);
  }
}

// Which steps survive depends on the version. K2.0 drops the mouse button steps that K1.0 keeps,
// and M4.0 knows LSHIFT but not Shift. Horizontal scrolling is dropped, and a relative move
// appears only when moves is true. Spaces and line breaks around steps and arguments are trimmed.
// A script with a leading comma yields no steps. Malformed or unknown steps are skipped, and a key
// name holding quotes matches no key.
TEST(TaskBuilders, MacroScriptsBecomeSteps) {
  using Steps = QVector<device_data_handler::MacroStep>;
  struct Case {
    const char* version;
    QString script;
    bool moves;
    Steps expected;
  } cases[] = {
      {"K1.0", "按下(左键)延迟(20)弹起(左键)", true, {{"mDown", "0x81"}, {"delay", "20"}, {"mUp", "0x81"}}},
      {"K2.0", "按下(左键)延迟(20)弹起(左键)", true, {{"delay", "20"}}},
      {"K1.0", "按下(Shift)", true, {{"keyDown", "E1"}}},
      {"M4.0", "按下(Shift)", true, {}},
      {"M4.0", "按下(LSHIFT) 弹起(LSHIFT)", true, {{"keyDown", "E1"}, {"keyUp", "E1"}}},
      {"K1.0", "按下(Ctrl)按下(A)延迟(50)弹起(A)弹起(Ctrl)", true,
       {{"keyDown", "E0"}, {"keyDown", "04"}, {"delay", "50"}, {"keyUp", "04"}, {"keyUp", "E0"}}},
      {"K1.0", "滚轮(下滚)滚轮(上滚)滚轮(左滚)", true, {{"ScrollDown", "1"}, {"ScrollUp", "1"}}},
      {"K1.0", ",延迟(5)", true, {}},
      {"K1.0", "  延迟( 5 )\n按下(A)", true, {{"delay", "5"}, {"keyDown", "04"}}},
      {"K1.0", "相对位移XY(10,-5)", true, {{"moveXY", "10,-5"}}},
      {"K1.0", "相对位移XY(10,-5)", false, {}},
      {"K1.0", "按下()(A)按下(NoKey)跳(A)按下(A", true, {{"keyDown", "04"}}},
      {"K1.0", "按下(\")按下(A\"]|//Key[@Task=\"B)", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.script.toStdString());
    auto h = handlerFor(c.version);
    // macroContext is set before every parse, because the handler comes back fresh from
    // handlerFor.
    h->macroContext = 1;
    EXPECT_EQ(h->parseMacroScript(c.script, c.moves), c.expected);
  }
}

}  // namespace
