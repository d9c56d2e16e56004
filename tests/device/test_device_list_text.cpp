// The answer text of "GetDevicesList" against the real simulator library: made once per list, it
// always names the devices the library lists now, whatever list came before.

#include "device/device_functions.h"
#include "device/device_list_map.h"
#include "tests/device/sim_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Device i gets the serial `serial` + i; its path comes from its place in the file.
QByteArray devicesFile(const QStringList& models, const QString& serial = QStringLiteral("S")) {
  QByteArray out = "{\"devices\":[";
  for (int i = 0; i < models.size(); ++i)
    out += QStringLiteral("%1{\"name\":\"D%2\",\"modelId\":\"%3\",\"version\":\"11\",\"serial\":\"%5\",\"mask\":\"03\","
                          "\"vendorId\":\"258a\",\"productId\":\"%4\",\"interface\":1,\"collections\":[\"01\"]}")
               .arg(i ? "," : "")
               .arg(i)
               .arg(models[i])
               .arg(0x3000 + i, 4, 16, QLatin1Char('0'))
               .arg(serial + QString::number(i))
               .toUtf8();
  return out + "]}";
}

// The serials the answer names, in its order.
QString serialsOf(const QString& text) {
  QStringList serials;
  for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) serials << v.toObject().value("Sn").toString();
  return serials.join(QLatin1Char(' '));
}

// The device keys the answer names, in its order; "none" for the empty answer.
QString keysOf(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("none");
  QStringList keys;
  for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) keys << v.toObject().value("Version").toString();
  return keys.join(QLatin1Char(' '));
}

class DeviceListText : public SimFixture {};

TEST_F(DeviceListText, NamesTheDevicesOfTheListJustFetched) {
  struct Step {
    QStringList models;
    const char* serial;
    const char* expected;
    const char* serials;
  } steps[] = {
      {{"258A1001", "258A1002"}, "S", "258A1001 258A1002", "S0 S1"},
      {{"258A1001", "258A1002"}, "S", "258A1001 258A1002", "S0 S1"},  // the same list again
      // Other devices in the same places, with the same keys and paths: their own records show.
      {{"258A1001", "258A1002"}, "T", "258A1001 258A1002", "T0 T1"},
      {{"258A1001"}, "T", "258A1001", "T0"},  // one unplugged
      {{"258A1001"}, "S", "258A1001", "S0"},
      {{}, "S", "none", ""},
      {{"258A1003", "258A1001", "258A1002"}, "S", "258A1001 258A1002 258A1003", "S1 S2 S0"},
  };
  for (const Step& step : steps) {
    startSim(devicesFile(step.models, step.serial));
    DeviceFunctions functions;
    const DeviceFunctions::DeviceMap listed = functions.buildDeviceMap();
    const QString text = DeviceFunctions::listedDeviceText();
    const std::string what = step.models.join(',').toStdString() + " " + step.serial;
    EXPECT_EQ(keysOf(text).toStdString(), step.expected) << what;
    EXPECT_EQ(serialsOf(text).toStdString(), step.serials) << what;
    // The text is the map's: every listed device with every field it has.
    QJsonArray expected;
    for (const QJsonObject& info : listed) expected.append(info);
    EXPECT_EQ(text.toStdString(),
              expected.isEmpty() ? "" : QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString());
  }
}

// A list mapped after another gives what the list gives alone, however its records moved, came, went
// or changed since (records as the simulator writes them, put together in other orders).
TEST_F(DeviceListText, AListMappedAfterAnotherGivesWhatItGivesAlone) {
  startSim(devicesFile({"258A1001", "258A1002", "25A7FA60", "258A1003"}));
  DeviceFunctions functions;
  const DeviceList full = functions.getDevices();
  ASSERT_EQ(full.count(), 4);
  // Record 4: the third device's, with a serial of its own (a device replaced in its place).
  QByteArray other = full.recordBytes(2);
  const int serialAt = other.indexOf("S2");
  ASSERT_GT(serialAt, 0);
  other[serialAt] = 'X';
  const auto listOf = [&](const std::vector<int>& order) {
    QByteArray bytes(2, '\0');
    bytes[0] = char(order.size());
    for (int r : order) bytes += r == 4 ? other : full.recordBytes(r);
    return DeviceList(bytes);
  };
  const std::vector<std::vector<int>> lists = {
      {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 2, 3}, {0, 1, 2, 3}, {3, 2, 1, 0}, {0, 1, 4, 3},
      {0, 1, 2, 3}, {}, {1}, {1, 1}, {2, 0}, {4}, {0, 1, 2, 3},
  };
  DeviceListMap mapped;
  for (const std::vector<int>& order : lists) {
    const DeviceList list = listOf(order);
    mapped.map(list);
    DeviceListMap alone;
    alone.map(list);
    QString what;
    for (int r : order) what += QString::number(r);
    EXPECT_EQ(mapped.listed(), alone.listed()) << what.toStdString();
    EXPECT_EQ(mapped.readable(), alone.readable()) << what.toStdString();
    QJsonArray expected;
    for (const QJsonObject& info : alone.listed()) expected.append(info);
    EXPECT_EQ(mapped.listedText().toStdString(),
              expected.isEmpty() ? "" : QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString())
        << what.toStdString();
  }
  // The replaced device's own serial, not the one of the record it replaced.
  mapped.map(listOf({0, 1, 2, 3}));
  mapped.map(listOf({0, 1, 4, 3}));
  EXPECT_EQ(mapped.listed().value("25A7FA60").value("Sn").toString(), "X2");
}

TEST_F(DeviceListText, AFailedFetchAfterAListShowsNoDevices) {
  startSim(devicesFile({"258A1001"}));
  DeviceFunctions functions;
  functions.buildDeviceMap();
  EXPECT_EQ(keysOf(DeviceFunctions::listedDeviceText()).toStdString(), "258A1001");
  hook<void (*)(const char*)>("usbsim_set_fail")("dcDevices");
  EXPECT_TRUE(functions.buildDeviceMap().isEmpty());
  EXPECT_EQ(keysOf(DeviceFunctions::listedDeviceText()).toStdString(), "none");
}

}  // namespace
