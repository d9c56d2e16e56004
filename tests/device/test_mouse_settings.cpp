// The Windows mouse settings: the page's numbers through the setters to the per-user settings file,
// and back as the numbers the mouse configuration text reports.

#include "device/devices_handler.h"
#include "platform/win/last_error.h"
#include "platform/win/system_parameters.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

class MouseSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    system_parameters_test::forgetSessionValues();
  }
  void TearDown() override {
    qunsetenv("XDG_CONFIG_HOME");
    system_parameters_test::forgetSessionValues();
  }
  QVariant stored(const char* key) {
    QSettings s(dir.filePath("config/QuarvelSkytrel/mouse.ini"), QSettings::IniFormat);
    return s.value(QStringLiteral("mouse/") + key);
  }
  QTemporaryDir dir;
};

TEST_F(MouseSettings, SettersTakeTableIndexesAndReadBackThroughTheirOwnTables) {
  devices_handler h;
  using Set = std::function<bool(int)>;
  using Get = std::function<qint64()>;
  const Set accel = [&](int i) { return h.setMouseAcceleration(i); };
  const Set speed = [&](int i) { return h.setMouseSpeed(i); };
  const Set dbl = [&](int i) { return h.setDoubleClickTime(i); };
  const Set lines = [&](int i) { return h.setWheelScrollLines(i); };
  const Set chars = [&](int i) { return h.setWheelScrollChars(i); };
  const Get accelRow = [] { return qint64(devices_handler::mouseAccelerationRow()); };
  const Get speedHalf = [] { return qint64(devices_handler::mouseSpeedHalf()); };
  const Get dblStep = [] { return qint64(devices_handler::doubleClickStep()); };
  const Get lineCount = [] { return qint64(devices_handler::wheelScrollLines()); };
  const Get charCount = [] { return qint64(devices_handler::wheelScrollChars()); };
  struct Case {
    const char* what;
    Set set;
    int number;
    bool accepted;
    Get get;
    qint64 readBack;
  } cases[] = {
      {"accel 2", accel, 2, true, accelRow, 8},
      {"accel 4", accel, 4, false, accelRow, 8},
      {"accel -1", accel, -1, false, accelRow, 8},
      {"accel 1", accel, 1, true, accelRow, 1},
      {"accel 3", accel, 3, true, accelRow, 1},
      {"accel 0", accel, 0, true, accelRow, 0},
      {"speed 5", speed, 5, true, speedHalf, 4},
      {"speed 12", speed, 12, false, speedHalf, 4},
      {"speed 0", speed, 0, true, speedHalf, 0},
      {"speed 1", speed, 1, true, speedHalf, 0},
      {"speed 11", speed, 11, true, speedHalf, 10},
      {"double-click 6", dbl, 6, true, dblStep, 4},
      {"double-click 12", dbl, 12, false, dblStep, 4},
      {"double-click -1", dbl, -1, false, dblStep, 4},
      {"double-click 1", dbl, 1, true, dblStep, 900},
      {"double-click 0", dbl, 0, true, dblStep, 0},
      {"double-click 11", dbl, 11, true, dblStep, 9},
      {"lines 65535", lines, 65535, true, lineCount, 4294967295ll},
      {"lines 5", lines, 5, true, lineCount, 5},
      {"chars 7", chars, 7, true, charCount, 7},
  };
  for (const Case& c : cases) {
    const int announced = system_parameters_test::changeAnnouncements();
    EXPECT_EQ(c.set(c.number), c.accepted) << c.what;
    EXPECT_EQ(c.get(), c.readBack) << c.what;
    EXPECT_EQ(system_parameters_test::changeAnnouncements() - announced, c.accepted ? 1 : 0) << c.what;
  }
  // Everything went to the user's settings file and survives this process.
  system_parameters_test::forgetSessionValues();
  EXPECT_EQ(stored("acceleration").toInt(), 0);
  EXPECT_EQ(stored("speed").toInt(), 20);
  EXPECT_EQ(stored("doubleClickTime").toInt(), 200);
  EXPECT_EQ(stored("wheelScrollLines").toUInt(), 5u);
  EXPECT_EQ(stored("wheelScrollChars").toUInt(), 7u);
  EXPECT_EQ(devices_handler::wheelScrollChars(), 7u);
}

TEST_F(MouseSettings, DefaultsAndTimesOutsideTheStepsReadBackAsThemselves) {
  EXPECT_EQ(devices_handler::mouseAccelerationRow(), 1);
  EXPECT_EQ(devices_handler::mouseSpeedHalf(), 5);
  EXPECT_EQ(devices_handler::doubleClickStep(), 500);
  EXPECT_EQ(devices_handler::wheelScrollLines(), 3u);
  EXPECT_EQ(devices_handler::wheelScrollChars(), 3u);
  EXPECT_FALSE(QFile::exists(system_parameters_test::settingsFilePath())) << "reading writes nothing";

  int values[3] = {1, 10, 2};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETMOUSE, 0, values, SPIF_UPDATEINIFILE));
  EXPECT_EQ(devices_handler::mouseAccelerationRow(), 8) << "first row whose acceleration is 2";
  values[2] = 1;
  values[0] = 9;
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETMOUSE, 0, values, SPIF_UPDATEINIFILE));
  EXPECT_EQ(devices_handler::mouseAccelerationRow(), 1);
}

TEST_F(MouseSettings, SystemParametersRefuseBadArgumentsAndKeepSessionValuesApart) {
  struct Case {
    UINT action;
    UINT uiParam;
    PVOID pv;
  } refused[] = {
      {0x9999, 0, nullptr},
      {SPI_GETMOUSE, 0, nullptr},
      {SPI_GETMOUSESPEED, 0, nullptr},
      {SPI_GETWHEELSCROLLLINES, 0, nullptr},
      {SPI_GETWHEELSCROLLCHARS, 0, nullptr},
      {SPI_SETMOUSE, 0, nullptr},
      {SPI_SETMOUSESPEED, 0, reinterpret_cast<PVOID>(uintptr_t(0))},
      {SPI_SETMOUSESPEED, 0, reinterpret_cast<PVOID>(uintptr_t(21))},
  };
  for (const Case& c : refused) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SystemParametersInfoW(c.action, c.uiParam, c.pv, SPIF_UPDATEINIFILE)) << c.action;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.action;
  }
  int badAccel[3] = {0, 0, 3};
  EXPECT_FALSE(SystemParametersInfoW(SPI_SETMOUSE, 0, badAccel, SPIF_UPDATEINIFILE));

  // Without SPIF_UPDATEINIFILE a change holds for this process only.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 9, nullptr, 0));
  EXPECT_EQ(devices_handler::wheelScrollLines(), 9u);
  EXPECT_FALSE(QFile::exists(system_parameters_test::settingsFilePath()));
  system_parameters_test::forgetSessionValues();
  EXPECT_EQ(devices_handler::wheelScrollLines(), 3u);

  // Double-click times as Windows takes them: 0 is the default, long times are capped.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, 0, nullptr, SPIF_UPDATEINIFILE));
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, 90000, nullptr, SPIF_UPDATEINIFILE));
  EXPECT_EQ(GetDoubleClickTime(), 5000u);
}

TEST_F(MouseSettings, AnUnwritableSettingsFileFailsTheSetter) {
  // The settings folder's parent is a plain file: nothing can be created below it.
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_CONFIG_HOME", dir.filePath("blocker").toUtf8());
  devices_handler h;
  EXPECT_FALSE(h.setMouseSpeed(3));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(devices_handler::mouseSpeedHalf(), 5);
}

TEST_F(MouseSettings, WithoutXdgConfigHomeTheFileLivesInHome) {
  const QByteArray home = qgetenv("HOME");
  qunsetenv("XDG_CONFIG_HOME");
  qputenv("HOME", dir.filePath("home").toUtf8());
  devices_handler h;
  EXPECT_TRUE(h.setWheelScrollChars(4));
  EXPECT_TRUE(QFile::exists(dir.filePath("home/.config/QuarvelSkytrel/mouse.ini")));
  qputenv("HOME", home);
}

}  // namespace
