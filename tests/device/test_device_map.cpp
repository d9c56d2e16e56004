// The device map behind "GetDevicesList", the read channels and device input, against the real
// simulator library.

#include "device/device_functions.h"
#include "tests/device/sim_fixture.h"

#include <QJsonArray>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Builds one simulator device as JSON; each collection gives the device one path whose text
// contains "&colNN#", as the checks below show.
QByteArray device(const char* name, const char* model, const char* pid, const char* serial,
                  const QStringList& collections) {
  QStringList cols;
  for (const QString& c : collections) cols << QStringLiteral("\"%1\"").arg(c);
  // The multi-argument arg() fills %1 to %5 in one pass, so a value holding a '%' cannot fill a
  // later placeholder; the argument order (name, model, serial, pid, collections) matches that
  // numbering.
  return QStringLiteral("{\"name\":\"%1\",\"modelId\":\"%2\",\"version\":\"11\",\"serial\":\"%3\",\"mask\":\"03\","
                        "\"vendorId\":\"258a\",\"productId\":\"%4\",\"interface\":1,\"collections\":[%5]}")
      .arg(QLatin1String(name), QLatin1String(model), QLatin1String(serial), QLatin1String(pid), cols.join(','))
      .toUtf8();
}

// Wraps the device texts, joined by commas, in the devices file's top-level object.
QByteArray devices(const QList<QByteArray>& list) {
  QByteArray out = "{\"devices\":[";
  for (int i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out + "]}";
}

// Keyboards, mouse-family devices with collections 05 and 07, excluded keys, a path without a
// collection and two records with one key.
QByteArray scenario() {
  // As checked below: NoModel takes its key from its path and is listed as 258A0027; 258A0013,
  // ExcludedByPath's 258A0012 and the device without a collection are left out; 25A7FA61, whose
  // only collection is 05, is readable but not listed.
  return devices({
      device("Keyboard", "258A1001", "1001", "K1", {"05"}),
      device("NoModel", "", "0027", "N1", {"01", "02"}),
      device("Mouse", "25A7FA60", "2060", "M1", {"05", "07", "01"}),
      device("Excluded", "258A0013", "0013", "X1", {"01"}),
      device("Allowed", "258A0014", "0013", "X2", {"01"}),
      device("NoCollection", "258A2002", "2002", "C1", {""}),
      device("TwinA", "258A3003", "3003", "A", {"01"}),
      device("TwinB", "258A3003", "3003", "B", {"01"}),
      device("ReadOnly", "25A7FA61", "2061", "M2", {"05"}),
      device("ExcludedByPath", "", "0012", "X3", {"01"}),
      device("NotFamily", "25A7FB00", "2100", "M3", {"05", "07"}),
  });
}

class DeviceMapTest : public SimFixture {};

TEST_F(DeviceMapTest, ListsTheDevicesThePageSeesWithTheirDeviceInfo) {
  startSim(scenario());
  DeviceFunctions functions;
  const DeviceFunctions::DeviceMap listed = functions.buildDeviceMap();

  // Keys come back in the map's sorted order, not the file's order.
  EXPECT_EQ(listed.keys(), (QStringList{"258A0014", "258A0027", "258A1001", "258A3003", "25A7FA60", "25A7FB00"}));
  // These are in sorted order, as QJsonObject::keys() returns them.
  const QStringList plainKeys{"DeviceId", "DevicePath", "LastVersionNum", "Mask", "ReadDevice", "Sn", "Version"};
  for (auto it = listed.cbegin(); it != listed.cend(); ++it) {
    // Only a model with two devices connected says how many: the collections of one device are one.
    EXPECT_EQ(it->keys(), it.key() == "258A3003" ? QStringList{"Connected"} + plainKeys : plainKeys) << it.key().toStdString();
    // A missing "Connected" reads as 0 through toInt().
    EXPECT_EQ(it->value("Connected").toInt(), it.key() == "258A3003" ? 2 : 0) << it.key().toStdString();
    EXPECT_EQ(it->value("ReadDevice").toString(), "DisableRead");
    EXPECT_EQ(it->value("Version").toString(), it.key());
    EXPECT_EQ(it->value("LastVersionNum").toString(), "11");
    EXPECT_EQ(it->value("Mask").toString(), "03");
  }
  const QJsonObject keyboard = listed.value("258A1001");
  EXPECT_TRUE(keyboard.value("DevicePath").toString().startsWith("\\\\?\\hid#vid_258a&pid_1001&mi_01&col05#"));
  EXPECT_TRUE(keyboard.value("DeviceId").toString().startsWith("HID\\VID_258A&PID_1001&MI_01&COL05\\"));
  EXPECT_EQ(keyboard.value("Sn").toString(), "K1");
  // Later collections of one key replace earlier ones; the later of two records with one key wins.
  EXPECT_TRUE(listed.value("258A0027").value("DevicePath").toString().contains("&col02#"));
  // The family mouse has collections 05, 07 and 01: its listed path is the last one, 01, while its
  // 05 path goes to the readable map.
  EXPECT_TRUE(listed.value("25A7FA60").value("DevicePath").toString().contains("&col01#"));
  EXPECT_EQ(listed.value("258A3003").value("Sn").toString(), "B");
  // A mouse key outside the family is an ordinary device: its last collection is listed.
  EXPECT_TRUE(listed.value("25A7FB00").value("DevicePath").toString().contains("&col07#"));

  // Filled by the buildDeviceMap call above; it holds the family devices with collection 05, each
  // keyed by its model and given its 05 path.
  const DeviceFunctions::DeviceMap readable = DeviceFunctions::readableDeviceMap();
  ASSERT_EQ(readable.keys(), (QStringList{"25A7FA60", "25A7FA61"}));
  for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
    EXPECT_EQ(it->value("ReadDevice").toString(), "EnableRead");
    EXPECT_EQ(it->value("ReadDeviceID").toString(), it.key());
    EXPECT_TRUE(it->value("DevicePath").toString().contains("&col05#"));
  }
  // listedDeviceMap gives back the map the last build returned.
  EXPECT_EQ(DeviceFunctions::listedDeviceMap(), listed);
}

// A keyboard whose collections sit on two interfaces is one device; two such keyboards are two.
TEST_F(DeviceMapTest, DevicesOfOneModelAreCountedNotTheirInterfaces) {
  // Edits the JSON text to set the interface number; one serial on two interfaces stands for one
  // keyboard.
  const auto onInterface = [](const char* serial, int interface) {
    return device("Board", "258A5005", "5005", serial, {"01", "02"}).replace("\"interface\":1", "\"interface\":" + QByteArray::number(interface));
  };
  struct Case {
    QList<QByteArray> devices;
    int connected;  // 0: the entry does not say
  } cases[] = {
      {{onInterface("B1", 0), onInterface("B1", 1)}, 0},
      {{onInterface("B1", 0), onInterface("B1", 1), onInterface("B2", 0), onInterface("B2", 1)}, 2},
      {{onInterface("B1", 1), onInterface("B2", 1), onInterface("B3", 1)}, 3},
  };
  for (const Case& c : cases) {
    startSim(devices(c.devices));
    DeviceFunctions functions;
    const QJsonObject board = functions.buildDeviceMap().value("258A5005");
    // One keyboard on two interfaces counts once and gets no "Connected"; two or three keyboards
    // give 2 or 3.
    EXPECT_EQ(board.value("Connected").toInt(), c.connected) << c.devices.size();
    EXPECT_EQ(board.contains("Connected"), c.connected != 0) << c.devices.size();
  }
}

TEST_F(DeviceMapTest, RegistersReadChannelsAndInputReachesThePage) {
  startSim(scenario());
  DeviceFunctions functions;
  functions.buildDeviceMap();
  // Registers a read channel per readable device, so it must come after buildDeviceMap, which
  // fills the readable map.
  functions.startDeviceReading();

  auto channelCount = hook<int (*)()>("usbsim_read_channel_count");
  auto channelId = hook<uint32_t (*)(int)>("usbsim_read_channel_id");
  auto channelPath = hook<int (*)(int, char*, int)>("usbsim_read_channel_path");
  // Two readable devices give two channels, their ids being the keys read as hex numbers:
  // "25A7FA60" becomes 0x25A7FA60.
  ASSERT_EQ(channelCount(), 2);
  EXPECT_EQ(channelId(0), 0x25A7FA60u);
  EXPECT_EQ(channelId(1), 0x25A7FA61u);
  char text[600];
  ASSERT_GT(channelPath(0, text, sizeof text), 0);
  EXPECT_EQ(QString::fromUtf8(text), DeviceFunctions::readableDeviceMap().value("25A7FA60").value("DevicePath").toString());

  // POSIX fails a write-only, non-blocking open of a FIFO that has no reader, so this also checks
  // that the simulator is reading input.
  const int fd = open(path("input.fifo").toUtf8().constData(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Three lines are written, but only two texts arrive from them: the line for 25A7FA62, which has
  // no channel, sends nothing.
  const char lines[] = "05 00 ff 10\n25A7FA61: 0a\n25A7FA62: 01\n";
  // sizeof lines - 1 leaves out the terminating zero byte.
  ASSERT_EQ(write(fd, lines, sizeof lines - 1), ssize_t(sizeof lines - 1));
  close(fd);
  ASSERT_TRUE(sent.waitFor(2));
  // Injects a report directly, without going through the FIFO.
  ASSERT_EQ(hook<int (*)(const char*)>("usbsim_push_input")("00 80"), 1);
  ASSERT_TRUE(sent.waitFor(3));
  // The texts are appended under this mutex from another thread, so they are read under it too.
  std::lock_guard<std::mutex> lock(sent.mutex);
  EXPECT_EQ(sent.texts, (QStringList{"5,0,ff,10", "a", "0,80"}));
}

TEST_F(DeviceMapTest, OnlyTheFirstTenReadChannelsInKeyOrderAreRegistered) {
  QList<QByteArray> list;
  // Listed in reverse key order, so the registration order comes from the keys.
  for (int i = 10; i >= 0; --i) {
    const QByteArray model = QByteArray("25A7FA7") + QByteArray::number(i, 16).toUpper();
    list << device("Mouse", model.constData(), "2070", model.constData(), {"05"});
  }
  startSim(devices(list));
  DeviceFunctions functions;
  // Readable-only devices are not listed, so the map is empty while all eleven are readable.
  EXPECT_TRUE(functions.buildDeviceMap().isEmpty());
  EXPECT_EQ(DeviceFunctions::readableDeviceMap().size(), 11);
  functions.startDeviceReading();
  // Only ten channels are made, for the ten lowest keys 25A7FA70 to 25A7FA79; 25A7FA7A is left
  // out.
  ASSERT_EQ(hook<int (*)()>("usbsim_read_channel_count")(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(hook<uint32_t (*)(int)>("usbsim_read_channel_id")(i), 0x25A7FA70u + uint32_t(i));
}

TEST_F(DeviceMapTest, ACountBeyondTheFiftyRecordsReadsOnlyTheRecordsThatExist) {
  QList<QByteArray> list;
  // Thirty devices with two collections each make 60 records, but the list holds fifty, so 25
  // devices fit.
  for (int i = 0; i < 30; ++i) {
    const QByteArray model = "258A" + QByteArray::number(0x4000 + i, 16).toUpper();
    list << device("Many", model.constData(), "4000", "S", {"01", "02"});
  }
  startSim(devices(list));
  DeviceFunctions functions;
  const auto fifty = functions.buildDeviceMap();
  EXPECT_EQ(fifty.size(), 25) << "50 records, two per device";
  for (int reported : {51, 0xFFFF}) {
    // Forces the count the simulator reports; counts above fifty read the same fifty records.
    hook<void (*)(int)>("usbsim_set_reported_count")(reported);
    EXPECT_EQ(functions.buildDeviceMap(), fifty) << reported;
  }
  hook<void (*)(int)>("usbsim_set_reported_count")(3);
  // Records 0 and 1 are the first device's, and record 2 starts the second.
  EXPECT_EQ(functions.buildDeviceMap().size(), 2) << "records 0-2: two devices";
}

TEST_F(DeviceMapTest, WithoutTheLibraryThereAreNoDevicesAndNoReading) {
  QTemporaryDir empty;
  // An empty folder, so no library can be loaded.
  devices_handler::setLibraryFolder(empty.path());
  DeviceFunctions functions;
  EXPECT_FALSE(functions.libraryLoaded());
  EXPECT_TRUE(functions.buildDeviceMap().isEmpty());
  EXPECT_TRUE(DeviceFunctions::readableDeviceMap().isEmpty());
  EXPECT_EQ(functions.getDevices().bytes(), QByteArray(usb::kDeviceListSize, '\0'));
  // With no library this must simply return; the test passes if it does not crash.
  functions.startDeviceReading();
}

// Each report the library hands over reaches the page as its bytes in lower-case hexadecimal, without
// leading zeros, joined by commas; an empty report sends nothing.
TEST(DeviceInput, BytesBecomeLowerCaseHexWithoutLeadingZeros) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;  // nullptr: nothing is sent
  } cases[] = {
      {{0x05, 0x00, 0xff, 0x10}, "5,0,ff,10"},
      {{0x0a}, "a"},
      {{0xab, 0xcd, 0xef}, "ab,cd,ef"},
      {{0x00, 0x01, 0x0f, 0xf0}, "0,1,f,f0"},
      {{}, nullptr},
  };
  QStringList sent;
  // shellHooks is global, so the hook is pointed at a local list here and cleared at the end.
  shellHooks().sendDeviceData = [&](const QString& t) { sent << t; };
  for (const Case& c : cases) {
    sent.clear();
    // The empty case passes a null pointer with size zero.
    DeviceFunctions::deviceReadCallback(c.bytes.empty() ? nullptr : c.bytes.data(), uint32_t(c.bytes.size()));
    EXPECT_EQ(sent, c.text ? QStringList{c.text} : QStringList{}) << (c.text ? c.text : "(empty)");
    // formatDeviceInput gives the same text, or an empty one for no bytes.
    EXPECT_EQ(DeviceFunctions::formatDeviceInput(c.bytes.data(), uint32_t(c.bytes.size())), QString(c.text ? c.text : ""));
  }
  sent.clear();
  const uint8_t one = 1;
  // A zero length with a valid pointer and a null pointer with a nonzero length both send nothing.
  DeviceFunctions::deviceReadCallback(&one, 0);
  DeviceFunctions::deviceReadCallback(nullptr, 3);
  EXPECT_TRUE(sent.isEmpty());
  shellHooks().sendDeviceData = nullptr;
}

TEST(DevicePath, VendorProductAndCollectionComeFromTheLastMatch) {
  struct Case {
    const char* path;
    const char* vendorProduct;
    const char* collection;
  } cases[] = {
      {"\\\\?\\hid#vid_258a&pid_0013&mi_00&col05#7&1&0&0000#{x}", "258A0013", "05"},
      {"\\\\?\\hid#vid_258a&pid_0013&mi_00#7&1&0&0000#{x}", "", ""},
      {"\\\\?\\hid#VID_258A&PID_0013&col01#x", "", ""},
      {"vid_1&pid_2&col3#vid_4&pid_5&col6", "12", "6"},
      {"vid_ab&pid_cd&col", "ABCD", ""},
      {"", "", ""},
  };
  // Only lower-case vid_ and pid_ match, and a path without a collection gives no ids either; the
  // digits are not padded (vid_1&pid_2 gives "12"), hex letters are upper-cased ("ABCD"), and the
  // collection here comes from the last "col".
  for (const Case& c : cases) {
    QString vp, col;
    DeviceFunctions::pathIdentity(QString::fromLatin1(c.path), &vp, &col);
    EXPECT_EQ(vp, QString(c.vendorProduct)) << c.path;
    EXPECT_EQ(col, QString(c.collection)) << c.path;
  }
}

TEST(DeviceKey, MouseFamilyIsTheHexRange25A7FA00To25A7FAFF) {
  struct Case {
    const char* key;
    bool family;
  } cases[] = {{"25A7FA00", true}, {"25a7fa60", true}, {"25A7FAFF", true}, {"25A7FB00", false},
               {"25A7F9FF", false}, {"258A0013", false}, {"XYZ", false}, {"", false}, {"25A7FA6025A7FA60", false}};
  // Keys are read as hex, case-insensitively, and must lie within 0x25A7FA00 to 0x25A7FAFF;
  // non-hex, empty and over-long keys fall outside.
  for (const Case& c : cases) EXPECT_EQ(DeviceFunctions::isMouseFamily(c.key), c.family) << c.key;
}

}  // namespace
