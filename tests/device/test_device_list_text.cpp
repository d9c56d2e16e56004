// The answer text of "GetDevicesList" against the real simulator library: made once per list, it
// always names the devices the library lists now, whatever list came before.

#include "device/device_functions.h"
#include "tests/device/sim_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QByteArray devicesFile(const QStringList& models) {
  QByteArray out = "{\"devices\":[";
  for (int i = 0; i < models.size(); ++i)
    out += QStringLiteral("%1{\"name\":\"D%2\",\"modelId\":\"%3\",\"version\":\"11\",\"serial\":\"S%2\",\"mask\":\"03\","
                          "\"vendorId\":\"258a\",\"productId\":\"%4\",\"interface\":1,\"collections\":[\"01\"]}")
               .arg(i ? "," : "")
               .arg(i)
               .arg(models[i])
               .arg(0x3000 + i, 4, 16, QLatin1Char('0'))
               .toUtf8();
  return out + "]}";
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
    const char* expected;
  } steps[] = {
      {{"258A1001", "258A1002"}, "258A1001 258A1002"},
      {{"258A1001", "258A1002"}, "258A1001 258A1002"},  // the same list again
      {{"258A1001"}, "258A1001"},                      // one unplugged
      {{}, "none"},
      {{"258A1003", "258A1001", "258A1002"}, "258A1001 258A1002 258A1003"},
  };
  for (const Step& step : steps) {
    startSim(devicesFile(step.models));
    DeviceFunctions functions;
    const DeviceFunctions::DeviceMap listed = functions.buildDeviceMap();
    const QString text = DeviceFunctions::listedDeviceText();
    EXPECT_EQ(keysOf(text).toStdString(), step.expected) << step.models.join(',').toStdString();
    // The text is the map's: every listed device with every field it has.
    QJsonArray expected;
    for (const QJsonObject& info : listed) expected.append(info);
    EXPECT_EQ(text.toStdString(),
              expected.isEmpty() ? "" : QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString());
  }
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
