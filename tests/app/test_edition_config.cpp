// The built-in edition table and key code table, and the loaders that read them.

#include "common/app_globals.h"
#include "app/edition_config.h"
#include "qs_build_config.h"
#include "resources/resources_init.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <pugixml.hpp>

namespace {

// Calls initResources first so that the ":/" resource paths resolve, and returns an empty array
// when the file cannot be opened, so a missing resource shows up as a failed comparison rather
// than an abort.
QByteArray readResource(const QString& path) {
  initResources();
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing truncates, so each case of EditionTable.LoaderEdgeCases can write "confxml"
// again over the previous case's table; the file lives only as long as the QTemporaryDir.
QString writeTemp(QTemporaryDir& dir, const QString& name, const QByteArray& text) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  return path;
}

// Expected LoadPath values are built from this build setting, so the tests follow whatever host
// the build is configured with.
const QString kPageHost = QStringLiteral(QS_PAGE_HOST);

// ---------------------------------------------------------------------------------------------------
// Edition table

TEST(EditionTable, BuiltInRootSelectsTheDorvalkCnRow) {
  // Clearing the tray mode first means the EnableTray check below proves the load itself set it.
  setTrayMode(QString());
  EditionConfig config;
  QString text;
  // The third argument receives the table's text, which is compared byte for byte with the
  // resource further down.
  ASSERT_TRUE(loadEditionConfig(&config, QStringLiteral(":/file/confxml"), &text));
  // The thirteen attributes of the root's row; the loader adds MacAddress and IpAddress on top,
  // hence the size check of thirteen plus two.
  const EditionConfig expectedRow{
      {"Name", "Dorvalk-Cn"},
      {"Debug", "false"},
      {"UA", "QuarvelSkytrel-Zerk-Cn"},
      {"ClientSize", "500,400"},
      {"Version", "KW4.0.1"},
      {"AutoStart", "true"},
      {"CloseFunc", "minisize"},
      {"AutoUpdate", "true"},
      {"AutoUpload", "false"},
      {"Language", "zh"},
      {"LoadPath", "http://" + kPageHost + "/local/Zerk/login.html"},
      {"upgrade", QStringLiteral("http://" QS_UPGRADE_HOST "/api/system/upgrade")},
      {"Skin", ""},
  };
  // Compared key by key so that a failure names the attribute that differs.
  for (auto it = expectedRow.cbegin(); it != expectedRow.cend(); ++it) {
    EXPECT_EQ(config.value(it.key()).toStdString(), it.value().toStdString()) << it.key().toStdString();
  }
  // Only presence is checked, because the two address values depend on the machine running the
  // test.
  EXPECT_TRUE(config.contains("MacAddress"));
  EXPECT_TRUE(config.contains("IpAddress"));
  EXPECT_EQ(config.size(), expectedRow.size() + 2);
  // A key the row does not have reads as an empty string, the QMap default value.
  EXPECT_EQ(config.value("testToolSize"), QString());
  EXPECT_EQ(trayMode(), QString("EnableTray"));
  // The text handed back is the resource unchanged, not a re-serialised form of it.
  EXPECT_EQ(text.toUtf8(), readResource(":/file/confxml"));
  // The start page is 32 characters of scheme, host and "/local/" before the page folder.
  EXPECT_EQ(config.value("LoadPath").indexOf("/Zerk/"), 31);
}

// Reads the raw XML with pugixml, independently of loadEditionConfig, so the table is checked even
// for rows the loader never picks.
TEST(EditionTable, EveryRowKeepsTheSchema) {
  const QByteArray xml = readResource(":/file/confxml");
  // The declaration must be exactly this, with no encoding attribute.
  ASSERT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>"));
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(xml.constData(), static_cast<size_t>(xml.size())));
  const pugi::xml_node root = doc.child("root");
  const QString rootName = QString::fromUtf8(root.attribute("name").value());
  EXPECT_EQ(rootName, QString("Dorvalk-Cn"));

  // Compared as a list, so every row must have exactly these attributes, in this order, with none
  // extra.
  const QStringList attributes = {"Name", "Debug", "UA", "ClientSize", "Version", "AutoStart", "CloseFunc",
                                  "AutoUpdate", "AutoUpload", "Language", "LoadPath", "upgrade", "Skin"};
  // Allowed window sizes; the test also requires each of them to be used by at least one row.
  const QSet<QString> sizes = {"500,400", "1200,768", "540,425", "1000,640", "800,600"};
  const QRegularExpression loadPath("^http://" + QRegularExpression::escape(kPageHost) +
                                    "/local/[A-Za-z0-9_-]+(/[A-Za-z0-9_-]+)*/[a-z]+\\.html$");
  const QRegularExpression upgrade("^http://([a-z0-9.-]+)/api/system/upgrade$");
  // Two capitals then three dotted numbers, as in "KW4.0.1".
  const QRegularExpression version("^[A-Z]{2}\\d+\\.\\d+\\.\\d+$");
  int rows = 0, debugRows = 0, rootRows = 0, mostSize = 0;
  QSet<QString> names, usedSizes, upgradeHosts;
  for (const pugi::xml_node& row : root.children()) {
    SCOPED_TRACE(row.attribute("Name").value());
    // ASSERT stops the whole test at the first child that is not a client element.
    ASSERT_STREQ(row.name(), "client");
    // Rows carry no child elements or text.
    EXPECT_TRUE(row.first_child().empty()) << "rows have attributes only";
    QStringList seen;
    for (const pugi::xml_attribute& a : row.attributes()) {
      seen << a.name();
    }
    EXPECT_EQ(seen, attributes);
    const QString name = row.attribute("Name").value();
    // Row names must be unique, and exactly one of them must equal the root's name.
    EXPECT_FALSE(names.contains(name));
    names << name;
    ++rows;
    // The bool comparison adds 0 or 1.
    rootRows += name == rootName;
    debugRows += QString(row.attribute("Debug").value()) == "true";
    EXPECT_TRUE(QSet<QString>({"true", "false"}).contains(row.attribute("Debug").value()));
    const QString size = row.attribute("ClientSize").value();
    EXPECT_TRUE(sizes.contains(size)) << size.toStdString();
    usedSizes << size;
    mostSize += size == "500,400";
    // Every row's Version has to fit the version pattern.
    EXPECT_TRUE(version.match(row.attribute("Version").value()).hasMatch());
    EXPECT_STREQ(row.attribute("AutoStart").value(), "true");
    EXPECT_STREQ(row.attribute("CloseFunc").value(), "minisize");
    EXPECT_STREQ(row.attribute("AutoUpdate").value(), "true");
    EXPECT_STREQ(row.attribute("AutoUpload").value(), "false");
    EXPECT_TRUE(QSet<QString>({"zh", "en"}).contains(row.attribute("Language").value()));
    EXPECT_TRUE(loadPath.match(row.attribute("LoadPath").value()).hasMatch()) << row.attribute("LoadPath").value();
    // The captured host is collected so the test can require exactly two distinct upgrade hosts,
    // one of them the build's own.
    const auto m = upgrade.match(row.attribute("upgrade").value());
    EXPECT_TRUE(m.hasMatch());
    upgradeHosts << m.captured(1);
    EXPECT_STREQ(row.attribute("Skin").value(), "");
  }
  EXPECT_EQ(rows, 14);
  EXPECT_EQ(rootRows, 1);
  EXPECT_EQ(debugRows, 2);
  EXPECT_EQ(usedSizes, sizes);
  // With 14 rows, rows / 2 is 7, so at least 8 rows must use "500,400".
  EXPECT_GT(mostSize, rows / 2);
  EXPECT_EQ(upgradeHosts.size(), 2);
  EXPECT_TRUE(upgradeHosts.contains(QS_UPGRADE_HOST));
  // The two editions that keep the tray as it was have their rows.
  EXPECT_TRUE(names.contains("Halvex"));
  EXPECT_TRUE(names.contains("Murquin Vq7"));
}

// Tables given as files: which row is chosen, what trayMode becomes, what is carried.
TEST(EditionTable, LoaderEdgeCases) {
  // Each case writes a table, loads it over a one-entry config with the tray mode reset, and
  // compares result, tray mode and config.
  struct Case {
    const char* what;
    QByteArray xml;  // empty: no file at all
    bool result;
    EditionConfig expected;  // the row's attributes (MacAddress and IpAddress come on top when a row matched)
    QString trayAfter;       // trayMode starts as "DisableTray"
    bool configKept;         // the earlier config stays untouched
  } cases[] = {
      {"exact name", R"(<?xml version="1.0"?><root name="Ab-Cn"><client Name="Ab-En" Debug="true"/><client Name="Ab-Cn" Debug="false" testTool="1"/></root>)",
       true, {{"Name", "Ab-Cn"}, {"Debug", "false"}, {"testTool", "1"}}, "EnableTray", false},
      {"name differs only by case", R"(<root name="ab-cn"><client Name="Ab-Cn" Debug="x"/></root>)", true, {}, "EnableTray", false},
      {"first match wins", R"(<root name="A"><client Name="A" V="1"/><client Name="A" V="2"/></root>)", true,
       {{"Name", "A"}, {"V", "1"}}, "EnableTray", false},
      {"rows after the first client count whatever their element name",
       R"(<root name="B"><client Name="A"/><other Name="B" V="o"/></root>)", true, {{"Name", "B"}, {"V", "o"}}, "EnableTray", false},
      {"elements before the first client do not count", R"(<root name="B"><other Name="B"/><client Name="A"/></root>)", true, {},
       "EnableTray", false},
      {"Halvex keeps the tray mode", R"(<root name="Halvex"><client Name="Halvex" CloseFunc="Closeapp"/></root>)", true,
       {{"Name", "Halvex"}, {"CloseFunc", "Closeapp"}}, "DisableTray", false},
      {"Murquin Vq7 keeps the tray mode", R"(<root name="Murquin Vq7"><client Name="Murquin Vq7"/></root>)", true,
       {{"Name", "Murquin Vq7"}}, "DisableTray", false},
      {"halvex in lower case does not", R"(<root name="halvex"><client Name="halvex"/></root>)", true, {{"Name", "halvex"}},
       "EnableTray", false},
      {"no root name", R"(<root><client Name=""/></root>)", true, {{"Name", ""}}, "EnableTray", false},
      {"malformed", R"(<root name="A"><client Name="A")", false, {}, "DisableTray", true},
      {"missing", QByteArray(), false, {}, "DisableTray", true},
  };
  // One folder for all cases; the missing case uses a name that is never written.
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty xml means no file at all.
    const QString path = c.xml.isEmpty() ? dir.filePath("missing.xml") : writeTemp(dir, "confxml", c.xml);
    // The config is loaded over a prefilled one, so cases expecting an empty config show the
    // loader clears it instead of merging.
    const EditionConfig earlier{{"Name", "earlier"}};
    EditionConfig config = earlier;
    // Reset before each case, so trayAfter shows whether that load changed it: only the exact
    // names Halvex and Murquin Vq7 and the failed loads leave DisableTray.
    setTrayMode("DisableTray");
    EXPECT_EQ(loadEditionConfig(&config, path), c.result);
    EXPECT_EQ(trayMode(), c.trayAfter);
    if (c.configKept) {
      EXPECT_EQ(config, earlier);
    } else if (c.expected.isEmpty()) {
      EXPECT_TRUE(config.isEmpty());
    } else {
      // The address values are taken from the result itself because they vary by machine.
      EditionConfig expected = c.expected;
      expected.insert("MacAddress", config.value("MacAddress"));
      expected.insert("IpAddress", config.value("IpAddress"));
      EXPECT_EQ(config, expected);
      // Needed because value() on a missing key would have inserted empty values into expected and
      // hidden their absence.
      EXPECT_TRUE(config.contains("MacAddress") && config.contains("IpAddress"));
    }
  }
}

// The table itself turns the tray on, whatever the mode was; the application object keeps a mode the
// user has chosen when it loads the edition again (a close of the window: the window tests).
TEST(EditionTable, TheTableTurnsTheTrayOn) {
  // Starting from DisableTray, loading the built-in table with default arguments must switch the
  // tray on.
  setTrayMode("DisableTray");
  EditionConfig config;
  ASSERT_TRUE(loadEditionConfig(&config));
  EXPECT_EQ(trayMode(), QString("EnableTray"));
}

TEST(EditionTable, AddressesSkipLoopBack) {
  // Empty input lists give empty strings.
  EXPECT_EQ(macAddress(QList<QNetworkInterface>()), QString());
  EXPECT_EQ(ipAddress(QList<QHostAddress>()), QString());
  // Loopback and IPv6 addresses are all passed over, leaving nothing.
  EXPECT_EQ(ipAddress({QHostAddress("127.0.0.1"), QHostAddress("::1"), QHostAddress("fe80::1")}), QString());
  EXPECT_EQ(ipAddress({QHostAddress("127.0.0.1"), QHostAddress("2001:db8::5"), QHostAddress("10.1.2.3"),
                       QHostAddress("192.168.0.9")}),
            QString("10.1.2.3"));
  // The real machine: whatever it has, the two values are well-formed or empty.
  const QString mac = macAddress();
  // Upper-case hex pairs joined by colons.
  EXPECT_TRUE(mac.isEmpty() || QRegularExpression("^([0-9A-F]{2}:)+[0-9A-F]{2}$").match(mac).hasMatch()) << mac.toStdString();
  const QString ip = ipAddress();
  EXPECT_NE(ip, QString("127.0.0.1"));
  // Either empty or an IPv4 address.
  EXPECT_TRUE(ip.isEmpty() || QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol);
}

// ---------------------------------------------------------------------------------------------------
// Key code table

// The key of every row (upper-cased value), in table order.
QStringList expectedKeys() {
  // Mouse rows come first; the list ends with 117 keys, SHIFT among them twice.
  QStringList keys = {"左键", "右键", "中键", "前进", "后退", "120", "-120"};
  for (char c = 'A'; c <= 'Z'; ++c) keys << QString(QChar(c));
  for (int d = 0; d <= 9; ++d) keys << QString::number(d);
  keys << "NUMLOCK" << "NUMSLASH" << "NUMSTAR" << "NUMMINUS" << "NUMPLUS" << "NUMENTER" << "NUMPERIOD";
  for (int d = 0; d <= 9; ++d) keys << QString("NUM%1").arg(d);
  keys << "ESC";
  for (int f = 1; f <= 12; ++f) keys << QString("F%1").arg(f);
  keys << "TILDE" << "MINUS" << "EQUAL" << "BACKSPACE" << "LBRACKET" << "RBRACKET" << "BACKSLASH" << "SEMICOLON"
       << "QUOTE" << "ENTER" << "COMMA" << "PERIOD" << "SLASH" << "TAB" << "CAPSLOCK" << "LEFT CTRL" << "SHIFT"
       << "LEFT ALT" << "LEFT WINDOWS" << "RSHIFT" << "RCTRL" << "RALT" << "RWIN" << "APPKEY" << "SPACEBAR"
       << "PRINTSCREEN" << "SCROLLLOCK" << "PAUSE" << "INSERT" << "HOME" << "PAGEUP" << "DELETE" << "END"
       << "PAGEDOWN" << "UP" << "DOWN" << "LEFT" << "RIGHT" << "CTRL" << "SHIFT" << "ALT" << "WIN" << "SPACE" << "=";
  return keys;
}

// Two upper-case, zero-padded hex digits: hex2(0x04) is "04", hex2(0x45) is "45".
QString hex2(int usage) { return QString("%1").arg(usage, 2, 16, QChar('0')).toUpper(); }

// Codes by key, from the HID keyboard page and the table's exceptions.
QMap<QString, QString> expectedCodes() {
  QMap<QString, QString> codes{{"左键", "1"}, {"右键", "2"}, {"中键", "4"}, {"前进", "10"}, {"后退", "8"},
                               {"120", "1"},  {"-120", "-1"}};
  // A to Z run from 0x04 to 0x1D, so "Z" is 0x04 + 25 = "1D".
  for (int i = 0; i < 26; ++i) codes[QString(QChar('A' + i))] = hex2(0x04 + i);
  // Digits 1 to 9 take 0x1E to 0x26, and 0 follows them at 0x27.
  for (int d = 1; d <= 9; ++d) codes[QString::number(d)] = hex2(0x1E + d - 1);
  codes["0"] = "27";
  // F1 to F12 take 0x3A to 0x45, so F12 is "45".
  for (int f = 1; f <= 12; ++f) codes[QString("F%1").arg(f)] = hex2(0x3A + f - 1);
  // NUM1 to NUM9 take 0x59 to 0x61, which makes NUM9 share "61" with PAGEUP and NUM3 share "5B"
  // with PAGEDOWN.
  for (int d = 1; d <= 9; ++d) codes[QString("NUM%1").arg(d)] = hex2(0x59 + d - 1);
  codes["NUM0"] = "62";
  // The table's remaining codes, including its shared ones such as MINUS and NUMMINUS both at
  // "56".
  const QMap<QString, QString> rest{
      {"NUMLOCK", "53"},  {"NUMSLASH", "54"},   {"NUMSTAR", "55"},   {"NUMMINUS", "56"},    {"NUMPLUS", "57"},
      {"NUMENTER", "58"}, {"NUMPERIOD", "63"},  {"ESC", "29"},       {"TILDE", "35"},       {"MINUS", "56"},
      {"EQUAL", "2E"},    {"BACKSPACE", "2A"},  {"LBRACKET", "2F"},  {"RBRACKET", "30"},    {"BACKSLASH", "31"},
      {"SEMICOLON", "33"}, {"QUOTE", "34"},     {"ENTER", "58"},     {"COMMA", "36"},       {"PERIOD", "37"},
      {"SLASH", "38"},    {"TAB", "2B"},        {"CAPSLOCK", "39"},  {"LEFT CTRL", "E0"},   {"SHIFT", "E1"},
      {"LEFT ALT", "E2"}, {"LEFT WINDOWS", "E3"}, {"RSHIFT", "E5"},  {"RCTRL", "E4"},       {"RALT", "E6"},
      {"RWIN", "E7"},     {"APPKEY", "65"},     {"SPACEBAR", "2C"},  {"PRINTSCREEN", "46"}, {"SCROLLLOCK", "47"},
      {"PAUSE", "48"},    {"INSERT", "49"},     {"HOME", "4A"},      {"PAGEUP", "61"},      {"DELETE", "4C"},
      {"END", "4D"},      {"PAGEDOWN", "5B"},   {"UP", "52"},        {"DOWN", "51"},        {"LEFT", "50"},
      {"RIGHT", "4F"},    {"CTRL", "E0"},       {"ALT", "E2"},       {"WIN", "E3"},         {"SPACE", "2C"},
      {"=", "2E"}};
  // Assigned after the generated ranges, so an entry here replaces a generated one with the same
  // key.
  for (auto it = rest.cbegin(); it != rest.cend(); ++it) codes[it.key()] = it.value();
  return codes;
}

TEST(KeyCodeTable, EveryRowParsesInTableOrder) {
  const QByteArray raw = readResource(":/drive/Define");
  // The file must start with the UTF-8 byte-order mark, EF BB BF.
  ASSERT_TRUE(raw.startsWith("\xEF\xBB\xBF")) << "UTF-8 with byte-order mark";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(raw.constData(), static_cast<size_t>(raw.size())));
  const pugi::xml_node keyboard = doc.child("keyboard");
  // The keyboard element carries a fixed name.
  EXPECT_EQ(QString::fromUtf8(keyboard.attribute("name").value()), QString::fromUtf8("码值表"));
  // Every key element must carry these attributes in this order.
  const QStringList attributes = {"name", "task", "vkCode", "scanCode", "flag", "hidCode", "value"};
  const QRegularExpression number("^\\d+$");
  QStringList keys;
  for (const pugi::xml_node& key : keyboard.children()) {
    ASSERT_STREQ(key.name(), "key");
    QStringList seen;
    for (const pugi::xml_attribute& a : key.attributes()) seen << a.name();
    EXPECT_EQ(seen, attributes) << key.attribute("name").value();
    EXPECT_FALSE(QString::fromUtf8(key.attribute("name").value()).isEmpty());
    EXPECT_FALSE(QString::fromUtf8(key.attribute("task").value()).isEmpty());
    EXPECT_TRUE(number.match(key.attribute("vkCode").value()).hasMatch());
    EXPECT_TRUE(number.match(key.attribute("scanCode").value()).hasMatch());
    // The flag may be 0, 1 or empty.
    EXPECT_TRUE(QSet<QString>({"0", "1", ""}).contains(key.attribute("flag").value()));
    // Upper-cased to match the keys the loader stores.
    keys << QString::fromUtf8(key.attribute("value").value()).toUpper();
  }
  EXPECT_EQ(keys.size(), 117);
  EXPECT_EQ(keys, expectedKeys());
}

TEST(KeyCodeTable, LookupsGiveTheHidCodes) {
  HidCodeTable table;
  ASSERT_TRUE(table.load());
  const QMap<QString, QString> expected = expectedCodes();
  // The map has 116 entries because both SHIFT rows fold into one key.
  EXPECT_EQ(table.codes(), expected);  // 117 rows, one pair of which shares the key "SHIFT"

  // What callers look up, and the traps of a case-sensitive exact lookup.
  const struct {
    const char* name;
    const char* code;
  } lookups[] = {
      {"A", "04"},         {"a", ""},          {"0", "27"},          {"F12", "45"},  {"SHIFT", "E1"},
      {"Shift", ""},       {"MINUS", "56"},    {"ENTER", "58"},      {"PAGEUP", "61"}, {"PAGEDOWN", "5B"},
      {"LEFT CTRL", "E0"}, {"CTRL", "E0"},     {"LEFT ALT", "E2"},   {"LEFT WIN", ""}, {"LEFT WINDOWS", "E3"},
      {"LEFT SHIFT", ""},  {"RWIN", "E7"},     {"左键", "1"},        {"后退", "8"},  {"120", "1"},
      {"-120", "-1"},      {"上滚", ""},       {"", ""},             {"=", "2E"},
  };
  for (const auto& l : lookups) {
    // Lookups are exact and case-sensitive: "a" and "Shift" give an empty string, as do unknown
    // names and the empty name.
    EXPECT_EQ(table.getHidCode(QString::fromUtf8(l.name)), QString(l.code)) << l.name;
  }
}

// Walked the other way, each keyboard code leads back to one key, or to one of the known aliases.
TEST(KeyCodeTable, CodesLeadBackToOneKeyOrAKnownAlias) {
  HidCodeTable table;
  ASSERT_TRUE(table.load());
  QMap<QString, QStringList> byCode;
  // Mouse rows are left out because their codes, such as "10" and "-1", are not two-digit keyboard
  // codes.
  const QSet<QString> mouse = {"左键", "右键", "中键", "前进", "后退", "120", "-120"};
  for (auto it = table.codes().cbegin(); it != table.codes().cend(); ++it) {
    if (!mouse.contains(it.key())) {
      EXPECT_TRUE(QRegularExpression("^[0-9A-F]{2}$").match(it.value()).hasMatch()) << it.key().toStdString();
      // QMap iterates in key order, so each list of keys is sorted; the alias groups below are
      // written in that sorted order because they are compared as whole lists.
      byCode[it.value()] << it.key();
    }
  }
  const QList<QStringList> aliases = {{"CTRL", "LEFT CTRL"}, {"ALT", "LEFT ALT"},   {"LEFT WINDOWS", "WIN"},
                                      {"SPACE", "SPACEBAR"}, {"=", "EQUAL"},        {"MINUS", "NUMMINUS"},
                                      {"ENTER", "NUMENTER"}, {"NUM9", "PAGEUP"},    {"NUM3", "PAGEDOWN"}};
  for (auto it = byCode.cbegin(); it != byCode.cend(); ++it) {
    // Only codes reached from more than one key need to be a known alias group.
    if (it.value().size() > 1) {
      EXPECT_TRUE(aliases.contains(it.value())) << it.key().toStdString() << ": " << it.value().join(",").toStdString();
    }
  }
  // Each alias resolves to a code whose keys are exactly its group, so no third key shares it.
  for (const QStringList& group : aliases) {
    for (const QString& key : group) {
      EXPECT_EQ(byCode.value(table.getHidCode(key)), group);
    }
  }
}

TEST(KeyCodeTable, LoaderEdgeCases) {
  QTemporaryDir dir;
  HidCodeTable table;
  // A fresh table answers every lookup with an empty string.
  EXPECT_EQ(table.getHidCode("A"), QString()) << "empty table";
  EXPECT_FALSE(table.load(dir.filePath("missing")));

  // Later rows replace earlier ones; a second load adds to the first.
  ASSERT_TRUE(table.load(writeTemp(dir, "one", R"(<keyboard><key value="x" hidCode="01"/><key value="X" hidCode="02"/></keyboard>)")));
  EXPECT_EQ(table.getHidCode("X"), QString("02"));
  // A second load adds to the table without clearing it.
  ASSERT_TRUE(table.load(writeTemp(dir, "two", R"(<keyboard><key value="y" hidCode="03"/></keyboard>)")));
  EXPECT_EQ(table.getHidCode("X"), QString("02"));
  EXPECT_EQ(table.getHidCode("Y"), QString("03"));

  // A table that does not parse adds nothing but still counts as read.
  HidCodeTable broken;
  // Even though the XML is cut off, load returns true while adding no rows.
  EXPECT_TRUE(broken.load(writeTemp(dir, "broken", R"(<keyboard><key value="A" hidCode="04"/><key value=)")));
  EXPECT_TRUE(broken.codes().isEmpty());
}

TEST(BuiltInResources, RegisterWhenLinkedIntoAProgram) {
  // Called twice to show that repeated registration does no harm.
  initResources();
  initResources();
  for (const char* path : {":/drive/Define", ":/file/confxml", ":/qss/qssmain"}) {
    EXPECT_TRUE(QFile::exists(path)) << path;
  }
  // The main style sheet resource has menu rules in it.
  EXPECT_TRUE(readResource(":/qss/qssmain").contains("QMenu"));
}

}  // namespace
