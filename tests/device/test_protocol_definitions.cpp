// The built-in protocol definitions: every file against the rules its rows must keep, and the four
// row lookups over the real files and over small fixtures with first-match traps.

#include "device/device_data_handler.h"
#include "device/protocol_definition.h"
#include "tests/device/device_test_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// The six versions that each have a definition file; the tests over every file loop over these.
const QStringList kVersions{"K1.0", "K2.0", "M1.0", "M2.0", "M4.0", "W1.0"};
// Seven paths that loadDriverXml reads in this order; ":/drive/K4.0" leaves the map at six keys,
// as the load test checks.
const QStringList kLoadOrder{":/drive/M1.0", ":/drive/M2.0", ":/drive/M4.0", ":/drive/K1.0",
                             ":/drive/K2.0", ":/drive/W1.0", ":/drive/K4.0"};

// The shared test application from deviceTestApp; definitionText and the later tests call it
// before they read resources.
QCoreApplication& app() { return deviceTestApp("test_protocol_definitions"); }

// Returns empty bytes when the path cannot be opened, so a missing resource shows up as a failed
// parse or as empty lookups.
QByteArray resource(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Decodes the resource as UTF-8 for ProtocolDefinition::parse. A missing file gives an empty
// string, and the empty-document test shows that lookups on one find nothing.
QString definitionText(const QString& version) {
  app();
  return QString::fromUtf8(resource(":/drive/" + version));
}

// A Key element's attributes as text; pugixml returns "" for a missing attribute, so absent and
// empty look the same here.
struct Row {
  QString name, task, index, length, code, addr, value;
};

// Reads the file with pugixml directly, so the file checks do not go through the lookups under
// test. A failed load is recorded as a failure, and every child of Driver that is not a Key is
// reported but still read as a row.
QVector<Row> rows(const QString& version) {
  pugi::xml_document doc;
  const QByteArray bytes = resource(":/drive/" + version);
  EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size()))) << version.toStdString();
  QVector<Row> out;
  for (pugi::xml_node n : doc.child("Driver").children()) {
    EXPECT_STREQ(n.name(), "Key") << version.toStdString();
    const auto a = [&](const char* k) { return QString::fromUtf8(n.attribute(k).value()); };
    // Name falls back to the lowercase "name" attribute when "Name" is empty, so rows written with
    // either spelling compare alike.
    out.append({a("Name").isEmpty() ? a("name") : a("Name"), a("Task"), a("Index"), a("Length"), a("Code"), a("Addr"),
                a("Value")});
  }
  return out;
}

// W1.0 counts as a mouse definition along with the M versions, which matters for Page Down's usage
// and for the mouse-only setting rows.
bool isMouse(const QString& v) { return v.startsWith('M') || v == "W1.0"; }

// The key code table of the edition: key name -> usage.
QMap<QString, QString> keyCodeTable() {
  // Only the first hidCode seen for a name is kept, so a later key with the same name cannot
  // replace it.
  pugi::xml_document doc;
  const QByteArray bytes = resource(":/drive/Define");
  EXPECT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size())));
  QMap<QString, QString> map;
  for (pugi::xml_node k : doc.child("keyboard").children("key"))
    if (!map.contains(k.attribute("name").value())) map.insert(k.attribute("name").value(), k.attribute("hidCode").value());
  return map;
}

// Tasks whose Code is a modifier bit rather than a usage; W1.0 is the exception, where Ctrl's code
// is E0 as in the lookup cases.
const QStringList kBareModifiers{"Ctrl", "Shift", "Alt", "Win"};

// For each version this checks the byte-order mark, the declared version, the key rows against the
// key code table and the lighting matrix, and the index, mode and macro rows that lookups rely on.
TEST(ProtocolDefinitions, EachFileKeepsTheRulesOfItsRows) {
  const QMap<QString, QString> table = keyCodeTable();
  const QStringList& matrix = device_data_handler::keyMatrixNames();
  const QRegularExpression twoDigits("^[0-9A-F]{2}$");
  for (const QString& version : kVersions) {
    SCOPED_TRACE(version.toStdString());
    const QByteArray bytes = resource(":/drive/" + version);
    // versionOf is checked next on these same bytes, so it must find K2.0's version behind the
    // mark.
    EXPECT_EQ(bytes.startsWith("\xEF\xBB\xBF"), version == "K2.0") << "only K2.0 begins with a byte-order mark";
    EXPECT_EQ(ProtocolDefinition::versionOf(bytes), version);
    const QVector<Row> all = rows(version);

    // Key rows: the ones carrying a matrix name.
    int keyRows = 0;
    for (const Row& r : all) {
      // A key row is one with a Value whose Task does not start with "mouse"; rows without a Value
      // are skipped and not counted.
      if (r.value.isEmpty() || r.task.startsWith("mouse")) continue;
      ++keyRows;
      SCOPED_TRACE(r.task.toStdString());
      // Outside W1.0, a bare modifier's Code must be one of the single bits 1, 2, 4 or 8, and the
      // row skips the usage and matrix checks.
      if (kBareModifiers.contains(r.task) && version != "W1.0") {
        EXPECT_TRUE(QStringList({"1", "2", "4", "8"}).contains(r.code)) << "a modifier bit";
        continue;
      }
      EXPECT_TRUE(twoDigits.match(r.code).hasMatch()) << r.code.toStdString();
      // Page Down skips the comparison with the key code table because its code depends on the
      // family, which is checked per version further down.
      if (!kBareModifiers.contains(r.task) && r.name != "Page Down")
        EXPECT_EQ(r.code, table.value(r.name)) << "same usage as the key code table";
      // Every key but the right Windows key has a place in the lighting matrix.
      if (!kBareModifiers.contains(r.task) && r.value != "RWIN") EXPECT_TRUE(matrix.contains(r.value)) << r.value.toStdString();
    }
    // 116 key rows in W1.0 and 108 in every other file, so adding or dropping a key row breaks
    // this count.
    EXPECT_EQ(keyRows, version == "W1.0" ? 116 : 108);

    ProtocolDefinition d;
    ASSERT_TRUE(d.parse(QString::fromUtf8(bytes)));
    // Index 1..6 are the device information rows everywhere.
    EXPECT_EQ(d.keyLength("1"), "73");
    // Indexes 1 and 5 give the same lengths in every file, 73 and 2, which the setting-row test
    // expects as well.
    EXPECT_EQ(d.keyLength("5"), "2");
    // Page Down is the keypad's usage on the mice, the navigation key's on the keyboards.
    EXPECT_EQ(d.taskCode(version == "M4.0" ? "PAGEDOWN" : "Page Down", false), isMouse(version) ? "5B" : "4E");

    // Macro slotCount: first + 200 * slot; the mode blocks come first for the Index they share.
    const QString data = d.taskCode("MacroData", false);
    // MacroData's Code is the first slot's address and its Length the slot count. K1.0's Macro3 at
    // 0x14A8 means its first slot is at 0x14A8 - 3*200 (0x258) = 0x1250.
    const int slotCount = d.keyLength("MacroData").toInt();
    // W1.0 has no MacroData code and places macros by Addr instead: 15 slots at 0x300 + 0x180*i,
    // so Macro14 is at 0x300 + 0x1500 = 0x1800, and Macro15 to Macro29 have no address.
    if (version == "W1.0") {
      EXPECT_TRUE(data.isEmpty());
      for (int i = 0; i < 30; ++i) {
        const QString addr = d.taskAddr(QString("Macro%1").arg(i));
        EXPECT_EQ(addr.isEmpty(), i >= 15) << i;
        if (i < 15) EXPECT_EQ(addr.toUInt(nullptr, 16), 0x300u + 0x180u * uint(i)) << i;
      }
    } else if (version == "K2.0") {
      // K2.0 keeps MacroData code 181 with 4000 slots, and its per-slot codes are not checked
      // here.
      EXPECT_EQ(data, "181");
      EXPECT_EQ(slotCount, 4000);
    } else {
      // Every slot from 0 to slotCount-1 must follow the stride, and the slot one past the end
      // must not exist, so Length and the rows agree.
      for (int i = 0; i < slotCount; ++i)
        EXPECT_EQ(d.taskCode(QString("Macro%1").arg(i), false).toUInt(nullptr, 16), data.toUInt(nullptr, 16) + 200u * uint(i));
      EXPECT_EQ(d.taskCode(QString("Macro%1").arg(slotCount), false), "");
    }
    if (version != "K2.0") {
      // Six mode rows evenly spaced: K1.0 starts at 0x94 in steps of 0x2EE, the others at 0x106 in
      // steps of 0x12C, so mode2 is at 0x106 + 0x258 = 0x35E.
      const uint start = version == "K1.0" ? 0x94 : 0x106, step = version == "K1.0" ? 0x2EE : 0x12C;
      for (int i = 0; i < 6; ++i) {
        // value(i - 1) picks the expected length for Index i, from 73 for Index 1 to 2 for Index
        // 5.
        if (i >= 1) EXPECT_EQ(d.keyLength(QString::number(i)), QStringList({"73", "4", "1", "1", "2"}).value(i - 1));
        EXPECT_EQ(d.taskCode(QString("mode%1").arg(i), false).toUInt(nullptr, 16), start + step * uint(i));
      }
      // keyLength returns the first row carrying the Index, so this checks both the order of the
      // rows in the file and first-match lookup.
      EXPECT_EQ(d.keyLength("0"), "300") << "Index 0 finds mode0 before Macro0";
    }
    if (isMouse(version)) EXPECT_EQ(d.keyLength("23"), "10");
  }
}

// Index -> Length of the setting rows, as each definition must give them.
TEST(ProtocolDefinitions, SettingRowsHaveTheirIndexAndLength) {
  // Every entry of the expected Index-to-Length map is compared, so an empty expected string
  // asserts that the Index finds no length at all.
  for (const QString& version : kVersions) {
    SCOPED_TRACE(version.toStdString());
    ProtocolDefinition d;
    ASSERT_TRUE(d.parse(definitionText(version)));
    QMap<int, QString> lengths{{1, "73"}, {2, "4"}, {3, "1"}, {4, "1"}, {5, "2"}, {6, "1"}};
    if (isMouse(version)) {
      const bool w1 = version == "W1.0";
      lengths.insert({{7, "83"}, {8, "1"}, {9, "1"}, {10, "1"}, {21, "1"}, {22, "1"}, {23, "10"}, {24, "10"}, {25, "10"},
                      {26, "10"}, {40, "1"}, {41, "1"}, {42, w1 ? "0a" : "10"}, {43, w1 ? "1" : "10"},
                      {44, w1 ? "1" : "10"}, {45, "10"}, {46, "83"}, {47, "1"}, {48, "1"}, {49, "1"}, {60, "120"}});
      for (int i = 11; i <= 20; ++i) lengths.insert(i, "8");
      // W1.0's rows 50 to 57 are three bytes long, and 58 and 59 give no length; the other mice
      // have ten rows of 8.
      for (int i = 50; i <= 59; ++i) lengths.insert(i, w1 ? (i <= 57 ? "3" : "") : "8");
      // M1.0 uses four-byte rows from 61 to 90. W1.0 uses three-byte rows through 76 and
      // eight-byte rows from 77, where the address test finds no address.
      for (int i = 61; i <= 90; ++i) lengths.insert(i, version == "M1.0" ? "4" : (w1 && i <= 76 ? "3" : "8"));
      if (w1)
        for (int i = 201; i <= 208; ++i) lengths.insert(i, "3");
    } else {
      // On keyboards, Index 21 is 11 bytes in K1.0 and 10 elsewhere, and 43 is 18. Only K1.0 has
      // the four-byte ranges, and it has nothing at 148 between them.
      lengths.insert({{21, version == "K1.0" ? "11" : "10"}, {43, "18"}});
      if (version == "K2.0") lengths.insert(60, "120");
      if (version == "K1.0") {
        for (int i = 44; i <= 147; ++i) lengths.insert(i, "4");
        for (int i = 174; i <= 193; ++i) lengths.insert(i, "4");
        lengths.insert(148, "");
      }
    }
    // QMap iterates in ascending Index, so failures are reported in index order.
    for (auto it = lengths.cbegin(); it != lengths.cend(); ++it)
      EXPECT_EQ(d.keyLength(QString::number(it.key())), it.value()) << "Index " << it.key();
    // keyLength also matches a Task name, as the fixture's "first" shows, and pButtonData gives
    // 120 in every file.
    EXPECT_EQ(d.keyLength("pButtonData"), "120");
    if (isMouse(version)) {
      // Codes come back as the raw template, with their {n} placeholders unfilled.
      EXPECT_EQ(d.taskCode("pLights", false), "{0},{1},{2},{3},{4},{5},{6},{7},{8},0x00");
      EXPECT_EQ(d.taskCode("pJitters", false), "{0},{1},0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00");
    }
    // K2.0's HotKey carries a longer fixed prefix before the three placeholders; the other files
    // share the short form.
    EXPECT_EQ(d.taskCode("HotKey", false),
              version == "K2.0" ? "0x01,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x00,0x02,{0},{1},{2}"
                                : "0x02,{0},{1},{2}");
    EXPECT_EQ(d.taskCode("Macro", false), "0x04,{0},{1},{2}");
    EXPECT_EQ(d.taskCode("GKey", false), "0x05,{0},{1},{2}");
    EXPECT_EQ(d.taskCode("delayTime", false), "0x06,{0},{1}");
    // Task names are matched as exact UTF-8 text: 左键 is absent only from K2.0, and 中键 is present
    // only in M4.0.
    EXPECT_EQ(d.taskCode("左键", false), version == "K2.0" ? "" : "0x81");
    EXPECT_EQ(d.taskCode("中键", false), version == "M4.0" ? "0x84" : "");
  }
}

// Each listed function must have the same Code in every file as in K1.0, apart from the exceptions
// handled in the loop.
TEST(ProtocolDefinitions, MouseFunctionsAreTheSameInEveryDefinition) {
  const QStringList functions{"LeftClick", "RightClick", "MiddleClick", "Back", "Forward", "ScrollUp", "ScrollDown",
                              "ScrollLeft", "ScrollRight", "DpiCycling", "DpiUp", "DpiDown", "DpiPosition", "LockX",
                              "LockY", "ModeShift", "ModeDown", "ModeUp", "ReportrateUp", "ReportrateDown", "LiftUp",
                              "LiftDown", "SwitchLight", "ResetToDefaults", "MediaPlayer", "PlayPause", "Stop",
                              "PreTrack", "NextTrack", "VolumeUp", "VolumeDown", "Mute"};
  ProtocolDefinition reference;
  ASSERT_TRUE(reference.parse(definitionText("K1.0")));
  // Pins one reference code, so a change made to K1.0 and to every other file alike is still
  // caught.
  EXPECT_EQ(reference.taskCode("MediaPlayer", false), "0x03,0x00,0x83,0x01");
  for (const QString& version : kVersions) {
    ProtocolDefinition d;
    ASSERT_TRUE(d.parse(definitionText(version)));
    for (const QString& f : functions) {
      SCOPED_TRACE((version + " " + f).toStdString());
      QString expected = reference.taskCode(f, false);
      // K2.0 turns the wheel the other way round.
      if (version == "K2.0" && f == "ScrollUp") expected = reference.taskCode("ScrollDown", false);
      if (version == "K2.0" && f == "ScrollDown") expected = reference.taskCode("ScrollUp", false);
      // W1.0 has its own codes for twelve functions, which are only required to have three
      // comma-separated parts, such as 0x01,0x01,0x00 for LeftClick; its other functions must
      // match K1.0.
      if (version == "W1.0") {
        const QStringList own{"LeftClick", "RightClick", "MiddleClick", "Back", "Forward", "DpiCycling", "DpiUp",
                              "DpiDown", "ScrollUp", "ScrollDown", "ScrollLeft", "ScrollRight"};
        if (own.contains(f)) {
          EXPECT_EQ(d.taskCode(f, false).split(',').size(), 3);
          continue;
        }
      }
      EXPECT_EQ(d.taskCode(f, false), expected);
    }
  }
}

// keyAddrLength finds a row by Index and gives its Addr and Length, while taskAddr finds one by
// Task, so the same number 61 reaches two different rows, at 0x60 and 0x100.
TEST(ProtocolDefinitions, TheMouseFamilyDefinitionPlacesEverySettingInMemory) {
  ProtocolDefinition d;
  ASSERT_TRUE(d.parse(definitionText("W1.0")));
  // Addresses for Indexes 61 to 76 in order; they are not ascending and 0x88 and 0x8C appear
  // twice, so some indexes share an address.
  const uint buttons[] = {0x60, 0x64, 0x68, 0x70, 0x6C, 0x88, 0x8C, 0x7C, 0x80, 0x84, 0x88, 0x8C, 0x90, 0x94, 0x98, 0x9C};
  const uint shortcuts[] = {0x100, 0x120, 0x140, 0x180, 0x160, 0x240, 0x260, 0x1E0,
                            0x200, 0x220, 0x240, 0x260, 0x280, 0x2A0, 0x2C0, 0x2E0};
  for (int i = 0; i < 16; ++i) {
    const QStringList al = d.keyAddrLength(QString::number(61 + i));
    ASSERT_EQ(al.size(), 2) << i;
    EXPECT_EQ(al[0].toUInt(nullptr, 16), buttons[i]) << i;
    EXPECT_EQ(al[1], "3");
    EXPECT_EQ(d.taskAddr(QString::number(61 + i)).toUInt(nullptr, 16), shortcuts[i]) << i;
  }
  // Indexes 77 to 90 give an empty list, even though the setting-row test gives them a length of
  // 8.
  for (int i = 77; i <= 90; ++i) EXPECT_TRUE(d.keyAddrLength(QString::number(i)).isEmpty()) << i;
  for (int i = 0; i < 8; ++i) {
    // value(0) of an empty list is "", which toUInt turns into 0, so a missing row fails here
    // instead of indexing out of range. Index 57 ends at 0x28, and 201 starts right after it at
    // 0x2C.
    EXPECT_EQ(d.keyAddrLength(QString::number(50 + i)).value(0).toUInt(nullptr, 16), 0x0Cu + 4u * uint(i));
    EXPECT_EQ(d.keyAddrLength(QString::number(201 + i)).value(0).toUInt(nullptr, 16), 0x2Cu + 4u * uint(i));
  }
  EXPECT_TRUE(d.keyAddrLength("58").isEmpty()) << "no pDpi8";
  // Addr and Length come back as written, "0x54" with its prefix and "0a" as is, without
  // normalising.
  EXPECT_EQ(d.keyAddrLength("42"), (QStringList{"0x54", "0a"}));
  EXPECT_EQ(d.keyAddrLength("40"), (QStringList{"0x00", "1"}));
  EXPECT_EQ(d.keyAddrLength("48"), (QStringList{"0x04", "1"}));
  EXPECT_EQ(d.keyAddrLength("43"), (QStringList{"0x06", "1"}));
  EXPECT_EQ(d.keyAddrLength("44"), (QStringList{"0x08", "1"}));
}

// Seven paths give six version keys, which come back in version order, not in load order.
TEST(ProtocolDefinitions, LoadingTheSevenPathsStoresSixVersions) {
  app();
  QTemporaryDir dir;
  const auto write = [&](const char* name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return dir.filePath(name);
  };
  device_data_handler handler(nullptr);
  for (const QString& path : kLoadOrder) handler.loadDriverXml(path);
  EXPECT_EQ(handler.driverXmlMap.keys(), (QStringList{"K1.0", "K2.0", "M1.0", "M2.0", "M4.0", "W1.0"}));
  // The stored value is the whole definition text, equal to the resource decoded as UTF-8.
  EXPECT_EQ(handler.driverXmlMap.value("M2.0"), definitionText("M2.0"));

  // A definition without a version, or one that does not parse, is not stored.
  handler.loadDriverXml(write("noversion", "<Driver Name=\"x\"><Key Task=\"A\" Code=\"04\"/></Driver>"));
  // An empty Version is refused like a missing one, so no "" key appears.
  handler.loadDriverXml(write("emptyversion", "<Driver Version=\"\"><Key Task=\"A\" Code=\"04\"/></Driver>"));
  // Truncated XML fails to parse, so X1.0 is never stored.
  handler.loadDriverXml(write("broken", "<Driver Version=\"X1.0\"><Key"));
  // A path that does not exist adds nothing and does not disturb the six entries.
  handler.loadDriverXml(dir.filePath("missing"));
  EXPECT_EQ(handler.driverXmlMap.size(), 6);
  EXPECT_FALSE(handler.driverXmlMap.contains(""));
  // A later definition of a version replaces the earlier.
  handler.loadDriverXml(write("again", "<Driver Version=\"M2.0\"/>"));
  // The replacement is stored verbatim, even a definition with no Key rows.
  EXPECT_EQ(handler.driverXmlMap.value("M2.0"), "<Driver Version=\"M2.0\"/>");
}

// One lookup case; op chooses which ProtocolDefinition method the loop calls and how its result
// becomes a string.
struct Lookup {
  const char* version;  // a built-in definition, or "" for the fixture
  const char* op;       // "length", "addr", "task-addr", "code", "code-keys"
  QString argument;
  QString expected;
};

// First-match traps: rows sharing an Index or a Task, attributes that differ only in case.
const char kFixture[] = R"(<Driver Version="T1.0">
  <Key Task="first" Index="7" Length="1" Code="0x01" Addr="0x10"/>
  <Key Task="first" Index="7" Length="2" Code="0x02" Addr="0x20"/>
  <Key Task="noaddr" Index="8" Length="3"/>
  <Key Task="Case" Index="9" Length="4" Code="upper"/>
  <Key Task="case" Index="09" Length="5" Code="lower"/>
  <Key Task="a&quot;b" Index="10" Length="6" Code="quoted"/>
  <Key Task="Left Ctrl" Code="E0"/>
  <Key Task="Ctrl" Code="1"/>
  <Key Task="x" Index="0" Length="0"/>
</Driver>)";

// Arguments are compared as exact text: a trailing space, another case, leading zeros or a sign
// find nothing, "09" reaches only the row written "09", and the first row wins. With the second
// argument true, Ctrl finds the Left Ctrl row's E0 instead of the Ctrl row's 1.
TEST(ProtocolDefinitions, LookupsFindTheFirstExactRowAndNothingForOtherText) {
  const Lookup cases[] = {
      // The real definitions.
      {"K1.0", "length", "MacroData", "10"},
      {"M1.0", "length", "MacroData", "30"},
      {"M2.0", "length", "MacroData", "30"},
      {"M4.0", "length", "MacroData", "30"},
      {"K2.0", "length", "MacroData", "4000"},
      {"W1.0", "length", "MacroData", ""},
      {"M2.0", "length", "42", "10"},
      {"W1.0", "addr", "61", "0x60,3"},
      {"M1.0", "addr", "61", ""},
      {"W1.0", "task-addr", "64", "0x180"},
      {"K1.0", "code", "Ctrl", "1"},
      {"W1.0", "code", "Ctrl", "E0"},
      {"K1.0", "code-keys", "Ctrl", "E0"},
      {"K1.0", "code-keys", "Win", "E3"},
      {"M4.0", "code", "Esc", ""},
      {"M4.0", "code", "Left Shift", ""},
      {"M4.0", "code", "ESC", "29"},
      {"K1.0", "code", "LeftClick", "0x01,0x01,0x00,0x00"},
      {"M4.0", "code", "LeftClick", "0x01,0x01,0x00,0x00"},
      {"W1.0", "code", "LeftClick", "0x01,0x01,0x00"},
      {"K1.0", "code", "Macro3", "0x14A8"},
      {"K1.0", "code", "ScrollUp", "0x01,0x12,0x00,0x00"},
      {"K2.0", "code", "ScrollUp", "0x01,0x11,0x00,0x00"},
      {"K1.0", "length", "45", "4"},
      {"K1.0", "length", "147", "4"},
      {"K1.0", "length", "174", "4"},
      {"K1.0", "length", "148", ""},
      // Text that would have changed an XPath query, and texts that are not indexes.
      {"K1.0", "code", "A\"]|//Key[@Task=\"B", ""},
      {"K1.0", "code", "\"", ""},
      {"K1.0", "code", "' or '1'='1", ""},
      {"K1.0", "code", "A ", ""},
      {"K1.0", "code", "a", ""},
      {"K1.0", "length", "1 or 1=1", ""},
      {"K1.0", "length", "1\"]", ""},
      {"W1.0", "addr", "61 ", ""},
      {"W1.0", "addr", "0061", ""},
      {"W1.0", "addr", "-61", ""},
      {"W1.0", "addr", "", ""},
      {"W1.0", "task-addr", "64\"", ""},
      // The fixture.
      {"", "length", "first", "1"},
      {"", "length", "7", "1"},
      {"", "addr", "7", "0x10,1"},
      {"", "addr", "8", ""},
      {"", "task-addr", "first", "0x10"},
      {"", "code", "first", "0x01"},
      {"", "code", "Case", "upper"},
      {"", "code", "case", "lower"},
      {"", "length", "9", "4"},
      {"", "length", "09", "5"},
      {"", "code", "a\"b", "quoted"},
      {"", "code", "Ctrl", "1"},
      {"", "code-keys", "Ctrl", "E0"},
      {"", "length", "0", "0"},
      {"", "length", "nothing", ""},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.op + " " + c.argument.toStdString());
    ProtocolDefinition d;
    // Each case parses afresh, and an empty version selects kFixture.
    ASSERT_TRUE(d.parse(*c.version ? definitionText(c.version) : QString(kFixture)));
    const QString op = c.op;
    QString got;
    // The address pair is joined with a comma, so an empty list compares equal to "".
    if (op == "length") got = d.keyLength(c.argument);
    else if (op == "addr") got = d.keyAddrLength(c.argument).join(",");
    else if (op == "task-addr") got = d.taskAddr(c.argument);
    else if (op == "code") got = d.taskCode(c.argument, false);
    else got = d.taskCode(c.argument, true);
    EXPECT_EQ(got, c.expected);
  }
}

// No text, unterminated XML, and a well-formed root other than Driver: parse's result is ignored,
// and every lookup must come back empty.
TEST(ProtocolDefinitions, AnEmptyOrBrokenDocumentFindsNothing) {
  for (const QString& text : {QString(), QString("<Driver"), QString("<Other Version=\"x\"><Key Task=\"A\" Code=\"1\"/></Other>")}) {
    ProtocolDefinition d;
    d.parse(text);
    EXPECT_EQ(d.taskCode("A", false), "");
    EXPECT_EQ(d.keyLength("1"), "");
    EXPECT_TRUE(d.keyAddrLength("1").isEmpty());
  }
}

// Both page tables need a configuration root with Ver "1.0" and the name given, and every key must
// carry all eleven attributes.
TEST(ProtocolDefinitions, TheKeyTablesForThePagesHoldTheirKeys) {
  app();
  struct Case {
    const char* path;
    int keys;
    const char* first;
    const char* last;
  } cases[] = {{":/drive/Keyboard", 57, "A", "Right"}, {":/drive/Mouse", 5, "左键", "后退"}};
  for (const Case& c : cases) {
    pugi::xml_document doc;
    const QByteArray bytes = resource(c.path);
    ASSERT_TRUE(doc.load_buffer(bytes.constData(), size_t(bytes.size()))) << c.path;
    const pugi::xml_node root = doc.child("configuration");
    EXPECT_STREQ(root.attribute("Ver").value(), "1.0");
    EXPECT_STREQ(root.attribute("name").value(), "本地配置");
    QStringList names;
    for (pugi::xml_node k : root.children("key")) {
      names << QString::fromUtf8(k.attribute("name").value());
      // EXPECT_TRUE on a pugi::xml_attribute checks only that it exists, so an empty value passes.
      for (const char* a : {"vkcode", "scancode", "flag", "hidcode", "command", "desc", "type", "playtype", "playcount",
                            "playdelay", "playauxiliary"})
        EXPECT_TRUE(k.attribute(a)) << c.path << " " << a;
    }
    // The count together with the first and last names pins both the size and the ends of each
    // table.
    EXPECT_EQ(names.size(), c.keys) << c.path;
    EXPECT_EQ(names.value(0), QString::fromUtf8(c.first));
    EXPECT_EQ(names.value(names.size() - 1), QString::fromUtf8(c.last));
  }
}

}  // namespace
