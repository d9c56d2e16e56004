// This computer's mouse settings: the page's numbers through the setters to where the desktop keeps
// them, read back there by the desktop's own means (the X server of a private Xvfb through Xlib,
// GNOME's settings through the gsettings tool), and back as the numbers the mouse configuration reports.
//
// GIO picks its settings backend once a process, so the GNOME cases run in a ctest entry of their own
// (GSETTINGS_BACKEND=keyfile, the GnomeMouse tests); the others run with the memory backend, which
// stores nothing and so counts as no GNOME.

#include "device/devices_handler.h"
#include "platform/win/last_error.h"
#include "platform/win/system_parameters.h"
#include "tests/support/x_display.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyleHints>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using Set = std::function<bool(devices_handler&, int)>;
using Get = std::function<qint64()>;
const Set accel = [](devices_handler& h, int i) { return h.setMouseAcceleration(i); };
const Set speed = [](devices_handler& h, int i) { return h.setMouseSpeed(i); };
const Set dbl = [](devices_handler& h, int i) { return h.setDoubleClickTime(i); };
const Set lines = [](devices_handler& h, int i) { return h.setWheelScrollLines(i); };
const Set chars = [](devices_handler& h, int i) { return h.setWheelScrollChars(i); };
const Get accelRow = [] { return qint64(devices_handler::mouseAccelerationRow()); };
const Get speedHalf = [] { return qint64(devices_handler::mouseSpeedHalf()); };
const Get dblStep = [] { return qint64(devices_handler::doubleClickStep()); };
const Get lineCount = [] { return qint64(devices_handler::wheelScrollLines()); };
const Get charCount = [] { return qint64(devices_handler::wheelScrollChars()); };

// The program's own settings need a GUI application; no window is shown.
void ensureGuiApp() {
  static int argc = 1;
  static char name[] = "test_mouse_settings";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance()) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(argc, argv);  // for the whole run, as in a program
}

// "numerator/denominator threshold" as the X server reports it to any client.
std::string pointerControl(Display* d) {
  if (!d) return "no display";
  int num = 0, den = 0, threshold = 0;
  XGetPointerControl(d, &num, &den, &threshold);
  return std::to_string(num) + "/" + std::to_string(den) + " " + std::to_string(threshold);
}

class MouseSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureGuiApp(); }
  void SetUp() override {
    ASSERT_EQ(qgetenv("GSETTINGS_BACKEND"), "memory") << "run through ctest";
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
    QGuiApplication::styleHints()->setWheelScrollLines(3);
    display = std::make_unique<XDisplay>(false);
    ASSERT_TRUE(display->ok());
    // A desktop always has clients; a server whose last client leaves starts afresh.
    client = XOpenDisplay(display->name().toLocal8Bit().constData());
    ASSERT_NE(client, nullptr);
    qputenv("DISPLAY", display->name().toLocal8Bit());
    qunsetenv("WAYLAND_DISPLAY");
  }
  void TearDown() override {
    if (client) XCloseDisplay(client);
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
  }
  std::string server() { return pointerControl(client); }
  std::unique_ptr<XDisplay> display;
  Display* client = nullptr;
};

// Acceleration and speed land in the X server's pointer control; double-click and wheel lines in the
// program; what nothing holds is refused.
TEST_F(MouseSettings, SettersReachTheXServerAndTheProgramAndReadBackThroughTheirOwnTables) {
  devices_handler h;
  ASSERT_EQ(server(), "2/1 4") << "a new server's pointer";
  EXPECT_EQ(accelRow(), 1) << "the server's own acceleration reads as the first accelerated row";
  EXPECT_EQ(speedHalf(), 5);
  struct Case {
    const char* what;
    Set set;
    int number;
    bool accepted;
    Get get;
    qint64 readBack;
    const char* server;  // the X server's pointer control afterwards
  } cases[] = {
      {"accel 2", accel, 2, true, accelRow, 8, "20/5 4"},
      {"accel 4", accel, 4, false, accelRow, 8, "20/5 4"},
      {"accel -1", accel, -1, false, accelRow, 8, "20/5 4"},
      {"accel 1", accel, 1, true, accelRow, 1, "20/10 7"},
      {"accel 3", accel, 3, true, accelRow, 1, "20/10 4"},
      {"accel 0", accel, 0, true, accelRow, 0, "10/10 1"},
      {"speed 5", speed, 5, true, speedHalf, 4, "8/10 1"},
      {"speed 12", speed, 12, false, speedHalf, 4, "8/10 1"},
      {"speed 0", speed, 0, true, speedHalf, 0, "1/10 1"},
      {"speed 1", speed, 1, true, speedHalf, 0, "1/10 1"},
      {"speed 11", speed, 11, true, speedHalf, 10, "20/10 1"},
      {"accel 2 at speed 20", accel, 2, true, speedHalf, 10, "40/5 4"},
      {"speed 6 accelerated", speed, 6, true, accelRow, 8, "20/5 4"},
      {"double-click 6", dbl, 6, true, dblStep, 4, "20/5 4"},
      {"double-click 12", dbl, 12, false, dblStep, 4, "20/5 4"},
      {"double-click -1", dbl, -1, false, dblStep, 4, "20/5 4"},
      {"double-click 1", dbl, 1, true, dblStep, 900, "20/5 4"},
      {"double-click 11", dbl, 11, true, dblStep, 9, "20/5 4"},
      {"lines 5", lines, 5, true, lineCount, 5, "20/5 4"},
      {"lines 65535", lines, 65535, false, lineCount, 5, "20/5 4"},
      {"chars 7", chars, 7, false, charCount, 0, "20/5 4"},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(c.set(h, c.number), c.accepted) << c.what;
    EXPECT_EQ(c.get(), c.readBack) << c.what;
    EXPECT_EQ(server(), c.server) << c.what;
  }
  EXPECT_EQ(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 200);
  EXPECT_EQ(QGuiApplication::styleHints()->wheelScrollLines(), 5);
}

// A pointer set by someone else reads back through the same tables.
TEST_F(MouseSettings, TheServersOwnValuesReadBackThroughTheTables) {
  struct Case {
    int num, den, threshold;
    int row, half;
  } cases[] = {
      {1, 1, 0, 0, 5},   // no acceleration, the pointer as the mouse moves: speed 10
      {3, 1, 8, 1, 7},   // 3x above 8 pixels: accelerated, speed 15
      {4, 5, 1, 0, 4},   // every motion at 0.8: speed 8
      {12, 5, 2, 8, 3},  // in fifths: the strongest acceleration, speed 6
  };
  for (const auto& c : cases) {
    XChangePointerControl(client, True, True, c.num, c.den, c.threshold);
    XSync(client, False);
    const std::string what = std::to_string(c.num) + "/" + std::to_string(c.den) + " " + std::to_string(c.threshold);
    EXPECT_EQ(devices_handler::mouseAccelerationRow(), c.row) << what;
    EXPECT_EQ(devices_handler::mouseSpeedHalf(), c.half) << what;
  }
}

// Where no place holds pointer speed and acceleration (no X11 session, or a Wayland session whose X
// server is only Xwayland's), the setters fail and change nothing; the read-back gives what the
// mouse configuration gives when a read fails.
TEST_F(MouseSettings, WithoutAPlaceForThemPointerSettingsFailAndChangeNothing) {
  struct Env {
    const char* what;
    bool display;
    bool wayland;
  } envs[] = {{"no display", false, false}, {"wayland", true, true}};
  for (const Env& e : envs) {
    if (e.display)
      qputenv("DISPLAY", display->name().toLocal8Bit());
    else
      qunsetenv("DISPLAY");
    if (e.wayland)
      qputenv("WAYLAND_DISPLAY", "wayland-0");
    else
      qunsetenv("WAYLAND_DISPLAY");
    devices_handler h;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(h.setMouseSpeed(3)) << e.what;
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED) << e.what;
    EXPECT_FALSE(h.setMouseAcceleration(0)) << e.what;
    EXPECT_EQ(devices_handler::mouseAccelerationRow(), 0) << e.what;
    EXPECT_EQ(devices_handler::mouseSpeedHalf(), 5) << e.what;
    EXPECT_EQ(server(), "2/1 4") << e.what;
    // The program's own settings still take.
    EXPECT_TRUE(h.setDoubleClickTime(6)) << e.what;
    EXPECT_EQ(devices_handler::doubleClickStep(), 4) << e.what;
  }
}

TEST_F(MouseSettings, SystemParametersRefuseBadArguments) {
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
  EXPECT_EQ(server(), "2/1 4");

  // Double-click times as Windows takes them: 0 is the usual time, long times are capped.
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, 0, nullptr, SPIF_UPDATEINIFILE));
  EXPECT_EQ(GetDoubleClickTime(), 500u);
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, 90000, nullptr, SPIF_UPDATEINIFILE));
  EXPECT_EQ(GetDoubleClickTime(), 5000u);
}

// GNOME's settings, stored by the keyfile backend in a private configuration folder and read back
// with the gsettings tool, as any other program of the desktop reads them.
class GnomeMouse : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(qgetenv("GSETTINGS_BACKEND"), "keyfile") << "run through ctest";
    config = new QTemporaryDir;
    // Before the first GLib call of the process: GLib keeps the folder it saw first.
    qputenv("XDG_CONFIG_HOME", config->path().toLocal8Bit());
    qunsetenv("DISPLAY");
    ensureGuiApp();
  }
  static std::string gsettings(const char* key) {
    QProcess p;
    p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    p.start("gsettings", {"get", "org.gnome.desktop.peripherals.mouse", key});
    if (!p.waitForFinished(60000)) return "no answer";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
  }
  static QTemporaryDir* config;
};
QTemporaryDir* GnomeMouse::config = nullptr;

TEST_F(GnomeMouse, SettersReachGnomesSettingsAndReadBackFromThere) {
  devices_handler h;
  struct Case {
    const char* what;
    Set set;
    int number;
    bool accepted;
    Get get;
    qint64 readBack;
    const char* key;
    const char* stored;  // what gsettings reads afterwards
  } cases[] = {
      {"speed 5", speed, 5, true, speedHalf, 4, "speed", "-0.20000000000000001"},
      {"speed 12", speed, 12, false, speedHalf, 4, "speed", "-0.20000000000000001"},
      {"speed 11", speed, 11, true, speedHalf, 10, "speed", "1.0"},
      {"speed 0", speed, 0, true, speedHalf, 0, "speed", "-0.90000000000000002"},
      {"speed 6", speed, 6, true, speedHalf, 5, "speed", "0.0"},
      {"accel 0", accel, 0, true, accelRow, 0, "accel-profile", "'flat'"},
      {"accel 2", accel, 2, true, accelRow, 1, "accel-profile", "'adaptive'"},
      {"accel 4", accel, 4, false, accelRow, 1, "accel-profile", "'adaptive'"},
      {"double-click 6", dbl, 6, true, dblStep, 4, "double-click", "550"},
      {"double-click 1", dbl, 1, true, dblStep, 900, "double-click", "900"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.set(h, c.number), c.accepted) << c.what;
    EXPECT_EQ(c.get(), c.readBack) << c.what;
    EXPECT_EQ(gsettings(c.key), c.stored) << c.what;
  }
  EXPECT_EQ(QGuiApplication::styleHints()->mouseDoubleClickInterval(), 900) << "the program's own too";
}

}  // namespace
