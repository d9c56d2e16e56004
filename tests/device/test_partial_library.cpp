// A device library with missing entry points: only the operations that need them fail, and nothing
// is called through a missing one.

#include "common/app_globals.h"
#include "device/device_functions.h"

#include <QDir>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// PARTIAL_LIBRARY_DIR must name a folder with a libUsbInterface.so. The folder is set before
// DeviceFunctions is built so that the library loads from there, and it is cleared at the end so
// later tests get the default folder back.
TEST(PartialLibrary, OperationsWithoutTheirEntryPointFailWithoutACall) {
  const QString folder = QString::fromLocal8Bit(qgetenv("PARTIAL_LIBRARY_DIR"));
  ASSERT_FALSE(folder.isEmpty());
  devices_handler::setLibraryFolder(folder);
  DeviceFunctions functions;
  ASSERT_TRUE(functions.libraryLoaded());
  // A second handle to the same library is opened only to reach its partial_calls counter, which
  // this test reads before and after the operations below.
  void* module = dlopen(QDir(folder).filePath("libUsbInterface.so").toLocal8Bit().constData(), RTLD_NOW);
  ASSERT_NE(module, nullptr);
  auto calls = reinterpret_cast<int (*)()>(dlsym(module, "partial_calls"));

  DeviceFunctions::DeviceMap map = functions.buildDeviceMap();
  ASSERT_EQ(map.keys(), QStringList{"25A7FA60"});
  EXPECT_EQ(DeviceFunctions::readableDeviceMap().keys(), QStringList{"25A7FA60"});
  // The shell hook returns the map built here, so operations keyed by the device id find this
  // device; it is reset to nullptr at the end.
  shellHooks().deviceMap = [&] { return map; };
  const QString path = map.value("25A7FA60").value("DevicePath").toString();
  // Taken after the map is built, so that only the operations below are measured against it.
  const int before = calls();

  functions.startDeviceReading();  // no DeviceData: nothing registered
  EXPECT_FALSE(functions.notifyRgb("25A7FA60", DeviceFunctions::LightingBlock{}));
  functions.enterBootLoader(path);  // BootLoader without Reset: no reset
  EXPECT_FALSE(functions.resetDevice("25A7FA60"));
  EXPECT_FALSE(functions.writeCommand("25A7FA60", "0", "0", "1", 4));
  EXPECT_FALSE(functions.writeProperty("25A7FA60", "40", "01", "1"));
  EXPECT_FALSE(functions.bootLoaderExists(path));
  EXPECT_FALSE(functions.eraseRom(path));
  EXPECT_EQ(functions.writeRom(path, devices_handler::DataBlock{}, 1, 0), 0);
  EXPECT_EQ(functions.checkRom(path, 1, 0), 0);
  functions.finishUpdateRom(path);
  EXPECT_EQ(calls(), before) << "only present entry points are called";

  // What is there works.
  EXPECT_EQ(functions.readPropertyHex("25A7FA60", "40", "2"), "0x11,0x11");
  // One successful read adds exactly one call, so the unchanged count above means that no missing
  // entry point was reached, not that the counter is inert.
  EXPECT_EQ(calls(), before + 1);
  shellHooks().deviceMap = nullptr;
  devices_handler::setLibraryFolder(QString());
}

}  // namespace
