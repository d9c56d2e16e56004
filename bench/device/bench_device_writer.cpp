// The program's own share of a device write: builder, encoders and writer of "WriteDevice" for each
// protocol family, and "WriteRGBDevice" with the whole 126-key matrix. The fixed device pauses go
// through a clock that does not wait; the simulated library's share is timed on its own.
// Each figure includes the library's calls the write makes (macros read the device's slots first) and
// is printed beside the anchor: the library's send of one lighting block.
// Usage: bench_device_writer [iterations] [library folder]   (prints p50 and p99 in microseconds)

#include "common/app_globals.h"
#include "device/device_clock.h"
#include "device/device_data_handler.h"
#include "resources/resources_init.h"

#include "bench/device/timing.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

class NoWait : public DeviceClock {
 public:
  void sleepFor(std::chrono::milliseconds) override {}
};

const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["05","07"]}]})";

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  initResources();
  const int iterations = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
  QTemporaryDir dir;
  QFile file(dir.filePath("devices.json"));
  if (!file.open(QIODevice::WriteOnly) || file.write(kDevices) <= 0) return 1;
  file.close();
  qputenv("QS_USBSIM_DEVICES", file.fileName().toUtf8());
  for (const char* v : {"QS_USBSIM_STATE", "QS_USBSIM_LOG", "QS_USBSIM_INPUT", "QS_USBSIM_FAIL"}) qunsetenv(v);
  devices_handler::setLibraryFolder(argc > 2 ? QString::fromLocal8Bit(argv[2])
                                             : QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));
  NoWait noWait;
  setDeviceClock(&noWait);

  device_data_handler handler(nullptr);
  if (!handler.deviceFunctions()->libraryLoaded()) {
    std::fprintf(stderr, "libUsbInterface.so not found in %s\n", qPrintable(devices_handler::libraryFolder()));
    return 1;
  }
  for (const char* v : {"M1.0", "M2.0", "M4.0", "K1.0", "K2.0", "W1.0"}) handler.loadDriverXml(QString(":/drive/") + v);
  const auto map = handler.deviceFunctions()->buildDeviceMap();
  shellHooks().deviceMap = [map] { return map; };
  const QMap<QString, QString> files{{"/profiles/k.xml", R"(<Configuration><Conf><Key Index="2" Value="258A1001"/></Conf>
    <Mode><Key Index="10" Name="Key10" PlayCount="1"><Task Type="HotKey" Value="Ctrl+A"/></Key></Mode></Configuration>)"}};
  shellHooks().fileTextMap = [files] { return files; };

  struct Write {
    const char* name;
    QStringList args;  // Version, DriveVersion, Index, Task, TaskType, PlayCount, PlayDelay, PlayManner
  } writes[] = {
      {"W1.0 mouse function", {"25A7FA60", "W1.0", "61", "LeftClick", "MouseFunction", "1", "0", "0"}},
      {"W1.0 hot key", {"25A7FA60", "W1.0", "61", "Ctrl+A", "HotKey", "1", "0", "0"}},
      {"W1.0 macro", {"25A7FA60", "W1.0", "62", "按下(A)延迟(20)弹起(A)", "Macro", "1", "0", "0"}},
      {"W1.0 dpi", {"25A7FA60", "W1.0", "50", "1|1600|1600", "DPI", "1", "0", "0"}},
      {"M2.0 mouse function", {"258A1001", "M2.0", "61", "LeftClick", "MouseFunction", "1", "0", "0"}},
      {"K1.0 hot key", {"258A1001", "K1.0", "44", "Ctrl+Shift+A", "HotKey", "1", "0", "0"}},
      {"K1.0 macro", {"258A1001", "K1.0", "44", "按下(A)延迟(20)弹起(A)", "Macro", "1", "0", "0"}},
      {"K2.0 profile key", {"258A1001", "K2.0", "10", "", "", "1", "0", "0"}},
  };
  std::printf("%d iterations; device pauses skipped, simulated library included\n", iterations);
  // The anchor: the library's send of one lighting block, the one call "WriteRGBDevice" makes.
  DeviceFunctions::LightingBlock block{};
  const Figures library = timeRuns(iterations, [&] { handler.deviceFunctions()->notifyRgb("258A1001", block); });
  for (const Write& w : writes) {
    const QStringList& a = w.args;
    bool ok = true;
    const Figures f = timeRuns(iterations, [&] { ok = handler.writeDevice(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) && ok; });
    std::printf("WriteDevice %-22s p50 %8.1f us  p99 %8.1f us  (%5.1fx the send)%s\n", w.name, f.p50, f.p99,
                f.p50 / library.p50, ok ? "" : "  (failed)");
  }

  QStringList matrix;
  for (const QString& name : device_data_handler::keyMatrixNames())
    if (!name.isEmpty()) matrix << name + QStringLiteral("#12AB34");
  bool ok = true;
  const Figures rgb = timeRuns(iterations, [&] { ok = handler.writeKeyRgb("258A1001", "K1.0", matrix) && ok; });
  std::printf("WriteRGBDevice %d keys           p50 %8.1f us  p99 %8.1f us  (%5.1fx the send)%s\n", int(matrix.size()),
              rgb.p50, rgb.p99, rgb.p50 / library.p50, ok ? "" : "  (failed)");
  std::printf("  the library's send (anchor)  p50 %8.1f us  p99 %8.1f us\n", library.p50, library.p99);
  shellHooks().deviceMap = nullptr;
  shellHooks().fileTextMap = nullptr;
  setDeviceClock(nullptr);
  return 0;
}
