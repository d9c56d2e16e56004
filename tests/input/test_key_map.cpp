// The key map: the page's XML text and each assignment type, against the built-in key code table.

#include <gtest/gtest.h>

#include <QFile>

#include "input/key_map.h"
#include "tests/input/key_table.h"

namespace {

using Commands = QList<Command>;

// Joins each command as "(name,value)" so a failing expectation prints what buildCommands
// returned; an empty list prints nothing.
std::string show(const Commands& list) {
  std::string out;
  for (const Command& c : list) out += "(" + c.first.toStdString() + "," + c.second.toStdString() + ")";
  return out;
}

// One assignment as the page writes it, type and value in UTF-8, with the command list
// buildCommands must return for it.
struct Conversion {
  const char* type;
  const char* value;
  Commands expected;
};

// Key values come back as hex HID codes from the built-in table, e.g. Ctrl+C gives "E0,06". Macro
// steps keep their order, and delays keep their number as text with spaces trimmed.
TEST(KeyMap, AssignmentTypesBecomeThePlayersCommands) {
  // The "macrofun" commands carry this one-character string as their value, so an empty QString
  // would not compare equal.
  const QString ffff(QChar(0xFFFF));
  const Conversion cases[] = {
      {"Macro", "按下(Ctrl)按下(C)延迟(50)弹起(C)弹起(Ctrl)",
       {{"KeybroadDown", "E0"}, {"KeybroadDown", "06"}, {"DelayTime", "50"}, {"KeybroadUp", "06"}, {"KeybroadUp", "E0"}}},
      // Every modifier a macro step names reaches the device, whatever the key code table calls it.
      {"Macro", "按下(Shift)按下(Win)按下(Alt)弹起(shift)", {{"KeybroadDown", "E1"}, {"KeybroadDown", "E3"}, {"KeybroadDown", "E2"}, {"KeybroadUp", "E1"}}},
      // Forward is the fifth button, back the fourth.
      {"Macro", "按下(左键)弹起(左键)按下(中键)弹起(中键)按下(前进)弹起(前进)按下(后退)弹起(后退)",
       {{"MouseDown", "1"}, {"MouseUp", "1"}, {"MouseDown", "4"}, {"MouseUp", "4"}, {"MouseDown", "10"},
        {"MouseUp", "10"}, {"MouseDown", "8"}, {"MouseUp", "8"}}},
      {"Macro", "相对位移XY(10,-5)延迟( 100 )", {{"moveXY", "10,-5"}, {"DelayTime", "100"}}},
      // Wheel steps, unknown words and key names, steps without "(" or starting with it: dropped.
      {"Macro", "滚轮(上滚)跳(A)按下(Nothing)(A)按下A)按下(a)", {{"KeybroadDown", "04"}}},
      {"Macro", "", {}},
      {"macrofun", "自定义开关()", {{"SwitchCustom", ffff}}},
      {"macrofun", "打断执行()", {{"StopCustom", ffff}}},
      {"macrofun", "other", {{"", ffff}}},
      {"Keyboard", "Ctrl+C", {{"keyboard", "E0,06"}}},
      {"HotKey", "C+Nothing", {{"keyboard", "06,"}}},
      {"Keyboard", "Nothing", {{"keyboard", ""}}},
      {"Keyboard", "+++", {}},
      {"shortcut", "calculatrice", {{"shortcut", "calculatrice"}}},
      {"Mouse", "Forward", {{"mouse", "10"}}},
      {"MouseFunction", "Back", {{"mouse", "8"}}},
      {"Mouse", "LeftClick", {{"mouse", "1"}}},
      {"Mouse", "Wheel", {{"mouse", ""}}},
      {"text", "hi there", {{"text", "hi there"}}},
      {"hotKey", "E0,06", {{"hotKey", "E0,06"}}},
      {"whatever", "", {}},
  };
  // builtInKeyTable loads its table once into a static, so calling it per case only builds a new
  // lookup over the same table.
  for (const Conversion& c : cases) {
    const Commands got = buildCommands(QString::fromUtf8(c.type), QString::fromUtf8(c.value), builtInKeyTable());
    EXPECT_EQ(got, c.expected) << c.type << " " << c.value << " gave " << show(got);
  }
}

// Reads the page's template from the Qt resources. If the open fails, the failure is recorded and
// the empty text that follows fails the later checks too.
QString templateText() {
  QFile file(":/drive/Virtual");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromUtf8(file.readAll());
}

// initResources has to run before the resource path can be opened. The map starts with one entry,
// so isEmpty shows that parseKeyMap cleared it.
TEST(KeyMap, TheTemplateParsesAndMapsNothing) {
  initResources();
  const QString text = templateText();
  KeyMap map;
  map.insert(RemapKey{4, 10}, CommandTask{});
  EXPECT_TRUE(parseKeyMap(text, builtInKeyTable(), &map));
  EXPECT_TRUE(map.isEmpty());
  // The template's 79 key entries all parse, yet none becomes an assignment.
  EXPECT_EQ(text.count("<key "), 79);
  // Scan code 256 for the fifth button and 64 for the fourth are the same bits as FifthDown
  // (0x100) and FourthDown (0x040) in the filter's button states.
  EXPECT_TRUE(text.contains(QString::fromUtf8("name=\"前进\" vkcode=\"\" scancode=\"256\" flag=\"10\"")));
  EXPECT_TRUE(text.contains(QString::fromUtf8("name=\"后退\" vkcode=\"\" scancode=\"64\" flag=\"10\"")));
  EXPECT_TRUE(text.contains("name=\"Num Lock\" vkCode=\"144\" scancode=\"69\" flag=\"1\" hidCode=\"53\""));
}

// A null text selects the deeply nested document that the test builds itself.
struct MapCase {
  const char* name;
  const char* text;
  bool ok;
  int entries;
};

// A failed parse leaves the map empty. A repeated scan code and flag pair keeps a single entry,
// and a scan code of 70000 is stored under 0.
TEST(KeyMap, TextsGiveTheirMapsOrFailEmpty) {
  const MapCase cases[] = {
      {"not xml", "<map><key", false, 0},
      {"no root map", "<keys><key scancode=\"4\" flag=\"10\"><v value=\"x\"/></key></keys>", false, 0},
      {"root without child", "<map></map>", false, 0},
      {"child without content", "<map><key scancode=\"4\" flag=\"10\" type=\"text\"/></map>", true, 0},
      {"one assignment", "<map><key scancode=\"4\" flag=\"10\" type=\"text\"><v value=\"x\"/></key></map>", true, 1},
      {"same key twice", "<map><key scancode=\"4\" flag=\"10\" type=\"text\"><v value=\"a\"/></key>"
                         "<key scancode=\"4\" flag=\"10\" type=\"text\"><v value=\"b\"/></key></map>", true, 1},
      {"out of range scan code counts 0", "<map><key scancode=\"70000\" flag=\"x\" type=\"text\"><v value=\"a\"/></key></map>", true, 1},
      {"empty text", "", false, 0},
      {"too deep", nullptr, false, 0},
  };
  // An assignment under 200,000 levels of nesting.
  const QString deep = "<map><key scancode=\"4\" flag=\"10\" type=\"text\"><v value=\"x\"/>" + QString("<a>").repeated(200000) +
                       QString("</a>").repeated(200000) + "</key></map>";
  // Each case starts with a map that already holds one entry, so the expected size also shows that
  // the load cleared it.
  for (const MapCase& c : cases) {
    KeyMap map;
    map.insert(RemapKey{1, 1}, CommandTask{});  // every load starts from an empty map
    EXPECT_EQ(parseKeyMap(c.text ? QString::fromUtf8(c.text) : deep, builtInKeyTable(), &map), c.ok) << c.name;
    EXPECT_EQ(map.size(), c.entries) << c.name;
  }
}

// The page hands its text over as text: a declaration naming another encoding does not decode it again.
TEST(KeyMap, ChineseMacroWordsSurviveAnyDeclaredEncoding) {
  // parseKeyMap gets an already decoded QString, so the same Chinese macro words must come out
  // whatever encoding the declaration names.
  for (const char* encoding : {"UTF-8", "GBK", "gb2312", "ISO-8859-1", "latin1", "UTF-16"}) {
    const QString text = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"%1\"?><map>"
                                           "<key scancode=\"64\" flag=\"10\" type=\"Macro\"><v value=\"按下(A)延迟(5)弹起(A)\"/></key>"
                                           "</map>").arg(encoding);
    KeyMap map;
    EXPECT_TRUE(parseKeyMap(text, builtInKeyTable(), &map)) << encoding;
    // Entries are keyed by the key's scancode and flag attributes, here 64 and 10.
    EXPECT_EQ(map.value(RemapKey{64, 10}).commands,
              (Commands{{"KeybroadDown", "04"}, {"DelayTime", "5"}, {"KeybroadUp", "04"}}))
        << encoding << " gave " << show(map.value(RemapKey{64, 10}).commands);
  }
}

// Of the four keys, the two with scan code 256 collide and the later one replaces the earlier, so
// the map holds three entries. Bad playtype, count and delay text on the dropped entry leaves no
// trace.
TEST(KeyMap, PlayAttributesAndTheLaterEntryWin) {
  const QString text = QString::fromUtf8(
      "<map>"
      "<key name=\"右键\" scancode=\"4\" flag=\"10\" type=\"text\" playtype=\"2\" playcount=\"3\" playdelay=\"100\" playauxiliary=\"1\"><v value=\"a\"/></key>"
      "<key scancode=\"256\" flag=\"10\" type=\"Keyboard\" playtype=\"x\" playcount=\"99999999999\" playdelay=\"-5\"><v value=\"Ctrl+C\"/></key>"
      "<key scancode=\"256\" flag=\"10\" type=\"Mouse\" playtype=\"1\" playcount=\"2147483647\" playdelay=\"3600000\"><v value=\"Back\"/></key>"
      "<key scancode=\"30\" flag=\"0\" type=\"shortcut\"><v/></key>"
      "</map>");
  KeyMap map;
  ASSERT_TRUE(parseKeyMap(text, builtInKeyTable(), &map));
  ASSERT_EQ(map.size(), 3);
  const CommandTask right = map.value(RemapKey{4, 10});
  EXPECT_EQ(right.playType, 2);
  EXPECT_EQ(right.playCount, 3);
  EXPECT_EQ(right.playDelay, 100);
  EXPECT_EQ(right.playAuxiliary, 1);
  // The surviving entry is the Mouse "Back" one, whose command is the fourth button's bit, "8",
  // with its count and delay taken unchanged.
  const CommandTask fifth = map.value(RemapKey{256, 10});
  EXPECT_EQ(fifth.commands, (Commands{{"mouse", "8"}}));
  EXPECT_EQ(fifth.playCount, 2147483647);
  EXPECT_EQ(fifth.playDelay, 3600000);
  // A first child without "value" still makes an entry; "shortcut" always appends.
  EXPECT_EQ(map.value(RemapKey{30, 0}).commands, (Commands{{"shortcut", ""}}));
}

}  // namespace
