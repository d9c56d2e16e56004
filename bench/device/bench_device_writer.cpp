// The program's own share of a device write: builder, encoders and writer of "WriteDevice" for each
// protocol family, and "WriteRGBDevice" with every key of the 126-cell matrix. The fixed device pauses
// go through a clock that does not wait. Each figure includes the library's calls the write makes
// (macros read the device's slots first) and is printed beside its anchor: the same library calls,
// recorded from one such write and made straight to the library's entry points with their data ready,
// so the difference is the program's own work.
// Usage: bench_device_writer [iterations] [library folder]   (prints p50 and p99 in microseconds)

#include "common/app_globals.h"
#include "device/device_clock.h"
#include "device/device_data_handler.h"
#include "resources/resources_init.h"

#include "bench/device/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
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

// The library's data entry points, from the module the program loaded.
struct Library {
  int (*readProperty)(const char16_t*, uint8_t*, uint32_t, int32_t);
  int (*writeProperty)(const char16_t*, const uint8_t*, uint32_t, int32_t);
  int (*readAddress)(const char16_t*, uint8_t*, int32_t, int32_t);
  int (*writeAddress)(const char16_t*, const uint8_t*, int32_t, int32_t);
  int (*w1WriteAddress)(const char16_t*, const uint8_t*, int32_t, int32_t, uint32_t);
  int (*reset)(const char16_t*, uint32_t, uint32_t);
  int (*notifyRgb)(const char16_t*, const uint8_t*, int32_t);
  void (*reload)();

  explicit Library(QLibrary& module) {
    auto get = [&module](auto& slot, const char* name) {
      slot = reinterpret_cast<std::decay_t<decltype(slot)>>(module.resolve(name));
    };
    get(readProperty, "dcReadProperty");
    get(writeProperty, "dcWriteProperty");
    get(readAddress, "dcReadAddress");
    get(writeAddress, "dcWriteAddress");
    get(w1WriteAddress, "dcW1WriteAddress");
    get(reset, "Reset");
    get(notifyRgb, "dcNotifyRGBDevice");
    get(reload, "usbsim_reload");
  }
};

// One library call as the simulator logs it: "<entry> name=value ... => result".
struct LibraryCall {
  QString entry;
  std::u16string path;
  qint64 first = 0, length = 0, extra = 0;  // property or address, length, mode/command/argument
  QByteArray data;
  int result = 0;  // what the write got back
};

std::u16string utf16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// The calls one run of `work` makes, from the simulator's log; false when one is not known here.
bool recordCalls(Library& library, const QString& logPath, const std::function<void()>& work,
                 std::vector<LibraryCall>* calls) {
  QFile::remove(logPath);
  qputenv("QS_USBSIM_LOG", QFile::encodeName(logPath));
  library.reload();
  work();
  qunsetenv("QS_USBSIM_LOG");
  library.reload();
  QFile log(logPath);
  if (!log.open(QIODevice::ReadOnly)) return false;
  const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  for (const QString& line : lines) {
    LibraryCall c;
    const QStringList words = line.left(line.indexOf(QLatin1String(" => "))).split(QLatin1Char(' '));
    c.entry = words.value(0);
    QMap<QString, QString> args;
    for (const QString& w : words.mid(1))
      args.insert(w.section(QLatin1Char('='), 0, 0), w.section(QLatin1Char('='), 1));
    c.path = utf16(args.value("path"));
    c.first = args.value(args.contains("property") ? "property" : "address").toLongLong();
    c.length = args.value("length").toLongLong();
    c.extra = args.value(args.contains("command") ? "command" : args.contains("mode") ? "mode" : "argument")
                  .toLongLong();
    if (c.entry == QLatin1String("Reset")) c.first = args.value("argument").toLongLong();
    c.data = QByteArray::fromHex(args.value("data").toLatin1());
    c.result = line.section(QLatin1String(" => "), 1).toInt();
    static const QStringList known = {"dcReadProperty", "dcWriteProperty", "dcReadAddress", "dcWriteAddress",
                                      "dcW1WriteAddress", "Reset", "dcNotifyRGBDevice"};
    if (!known.contains(c.entry) || c.length < 0 || c.length > usb::kDataBlockSize + usb::kLightingBlockSize) {
      std::fprintf(stderr, "a library call not replayed here: %s\n", qPrintable(line));
      return false;
    }
    calls->push_back(c);
  }
  return true;
}

// Makes the recorded calls again, straight to the library; the number whose result differs from the
// write's.
int replay(const Library& l, const std::vector<LibraryCall>& calls) {
  static uint8_t in[usb::kDataBlockSize + usb::kLightingBlockSize];
  int differing = 0;
  for (const LibraryCall& c : calls) {
    const auto* out = reinterpret_cast<const uint8_t*>(c.data.constData());
    const int32_t n = int32_t(c.length);
    int r = 0;
    if (c.entry == QLatin1String("dcReadProperty")) r = l.readProperty(c.path.c_str(), in, uint32_t(c.first), n);
    else if (c.entry == QLatin1String("dcWriteProperty"))
      r = l.writeProperty(c.path.c_str(), out, uint32_t(c.first), n);
    else if (c.entry == QLatin1String("dcReadAddress")) r = l.readAddress(c.path.c_str(), in, int32_t(c.first), n);
    else if (c.entry == QLatin1String("dcWriteAddress")) r = l.writeAddress(c.path.c_str(), out, int32_t(c.first), n);
    else if (c.entry == QLatin1String("dcW1WriteAddress"))
      r = l.w1WriteAddress(c.path.c_str(), out, int32_t(c.first), n, uint32_t(c.extra));
    else if (c.entry == QLatin1String("Reset")) r = l.reset(c.path.c_str(), uint32_t(c.extra), uint32_t(c.first));
    else if (c.entry == QLatin1String("dcNotifyRGBDevice")) r = l.notifyRgb(c.path.c_str(), out, n);
    differing += r != c.result;
  }
  return differing;
}

// Times a and b in turns, one run of each after the other, so that a busy moment of the machine falls
// on both alike; a warm-up of a tenth of the runs first.
void timeInTurns(int iterations, const std::function<void()>& a, const std::function<void()>& b, Figures* fa,
                 Figures* fb) {
  for (int i = 0; i < iterations / 10 + 1; ++i) {
    a();
    b();
  }
  std::vector<double> ua, ub;
  auto once = [](const std::function<void()>& work, std::vector<double>* us) {
    const auto start = std::chrono::steady_clock::now();
    work();
    us->push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i < iterations; ++i) {
    once(a, &ua);
    once(b, &ub);
  }
  auto figures = [](std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    return Figures{us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
  };
  *fa = figures(ua);
  *fb = figures(ub);
}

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
  QLibrary module(
      QDir(devices_handler::libraryFolder()).filePath(devices_handler::platformLibraryName("UsbInterface.dll")));
  if (!module.load()) return 1;
  Library library(module);
  if (!library.reload) {
    std::fprintf(stderr, "not the simulated library: its calls cannot be recorded\n");
    return 1;
  }
  std::printf("%d iterations; device pauses skipped, simulated library included; anchor: the write's own library "
              "calls made straight to the library\n",
              iterations);
  // Times the write and its library calls alone, in turns.
  auto measure = [&](const QString& name, const std::function<void()>& write, bool* ok) {
    std::vector<LibraryCall> calls;
    if (!recordCalls(library, dir.filePath("calls.log"), write, &calls)) {
      std::printf("%-36s not measured: its library calls could not be recorded\n", qPrintable(name));
      return;
    }
    const int differing = replay(library, calls);
    Figures anchor{}, f{};
    timeInTurns(iterations, [&] { replay(library, calls); }, write, &anchor, &f);
    std::printf("%-36s p50 %6.1f us  p99 %6.1f us | its %2d library calls p50 %6.1f us  p99 %6.1f us | %4.1fx%s\n",
                qPrintable(name), f.p50, f.p99, int(calls.size()), anchor.p50, anchor.p99, f.p50 / anchor.p50,
                *ok ? "" : "  (failed)");
    if (differing) std::printf("  %d of its library calls answered otherwise when made again\n", differing);
  };
  for (const Write& w : writes) {
    const QStringList& a = w.args;
    bool ok = true;
    measure(QStringLiteral("WriteDevice ") + w.name,
            [&] { ok = handler.writeDevice(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]) && ok; }, &ok);
  }

  QStringList matrix;
  for (const QString& name : device_data_handler::keyMatrixNames())
    if (!name.isEmpty()) matrix << name + QStringLiteral("#12AB34");
  bool ok = true;
  measure(QStringLiteral("WriteRGBDevice %1 keys").arg(matrix.size()),
          [&] { ok = handler.writeKeyRgb("258A1001", "K1.0", matrix) && ok; }, &ok);
  shellHooks().deviceMap = nullptr;
  shellHooks().fileTextMap = nullptr;
  setDeviceClock(nullptr);
  return 0;
}
