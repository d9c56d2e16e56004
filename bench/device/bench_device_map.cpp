// Timing of the device map behind "GetDevicesList" with 50 simulated devices: the page function's
// work for a list seen before, right after a listed device came or went (the page's text changes), and
// for a list whose every record is new (the first one); the library's list fetch (the anchor), and the program's own share (reading
// the list and building the maps).
// Usage: bench_device_map [iterations] [library folder]   (prints p50 and p99 in microseconds)

#include "device/device_functions.h"

#include "bench/device/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

QByteArray fiftyDevices() {
  // 25 keyboards, 10 read channels, 15 listed mouse collections: one record each. The last record,
  // the one that comes and goes, is a listed mouse, so the page's list changes with it.
  QByteArray json = "{\"devices\":[";
  for (int i = 0; i < 50; ++i) {
    QString model, collection;
    if (i < 25) {
      model = QStringLiteral("258A%1").arg(0x1000 + i, 4, 16, QLatin1Char('0')).toUpper();
      collection = QStringLiteral("01");
    } else {
      model = QStringLiteral("25A7FA%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
      collection = i < 35 ? QStringLiteral("05") : QStringLiteral("07");
    }
    json += QStringLiteral("%1{\"name\":\"Device %2\",\"modelId\":\"%3\",\"version\":\"10\",\"serial\":\"SN%2\","
                           "\"mask\":\"01\",\"vendorId\":\"258a\",\"productId\":\"%4\",\"interface\":1,"
                           "\"collections\":[\"%5\"]}")
                .arg(i ? "," : "")
                .arg(i)
                .arg(model)
                .arg(0x2000 + i, 4, 16, QLatin1Char('0'))
                .arg(collection)
                .toUtf8();
  }
  return json + "]}";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int iterations = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
  QTemporaryDir dir;
  QFile file(dir.filePath("devices.json"));
  if (!file.open(QIODevice::WriteOnly) || file.write(fiftyDevices()) <= 0) return 1;
  file.close();
  qputenv("QS_USBSIM_DEVICES", file.fileName().toUtf8());
  for (const char* v : {"QS_USBSIM_STATE", "QS_USBSIM_LOG", "QS_USBSIM_INPUT", "QS_USBSIM_FAIL"}) qunsetenv(v);
  // The library sits in the application folder (build/bin), beside which this program is built.
  devices_handler::setLibraryFolder(argc > 2 ? QString::fromLocal8Bit(argv[2])
                                             : QCoreApplication::applicationDirPath() + QStringLiteral("/../bin"));

  DeviceFunctions functions;
  if (!functions.libraryLoaded()) {
    std::fprintf(stderr, "libUsbInterface.so not found in %s\n", qPrintable(devices_handler::libraryFolder()));
    return 1;
  }
  const DeviceList list = functions.getDevices();
  DeviceFunctions::DeviceMap readable;
  const auto listed = DeviceFunctions::mapDeviceList(list, &readable);
  std::printf("%d records: %d listed, %d read channels; %d iterations\n", list.count(), int(listed.size()),
              int(readable.size()), iterations);

  const Figures whole = timeRuns(iterations, [&] { functions.buildDeviceMap(); });
  const Figures library = timeRuns(iterations, [&] { functions.getDevices(); });
  const Figures own = timeRuns(iterations, [&] {
    DeviceFunctions::DeviceMap r;
    DeviceFunctions::mapDeviceList(list, &r);
  });
  // What "GetDevicesList" does on the window's thread before its answer goes out: the list, the read
  // channels' registration and the answer's text.
  const auto page = [&] {
    functions.buildDeviceMap();
    functions.startDeviceReading();
    DeviceFunctions::listedDeviceText();
  };
  const Figures same = timeRuns(iterations, page);
  // The simulator lists fewer records than it has when told so: the last device comes and goes.
  QLibrary simulator(QDir(devices_handler::libraryFolder()).filePath(QStringLiteral("libUsbInterface.so")));
  const auto listRecords = reinterpret_cast<void (*)(int)>(simulator.resolve("usbsim_set_reported_count"));
  if (!listRecords) {
    std::fprintf(stderr, "the device library has no simulator hooks\n");
    return 1;
  }
  // The page saw a list of `before` records; the library lists `now` when the timed call comes.
  const auto listChanged = [&](int before, int now) {
    return [&, before, now] {
      listRecords(before);
      page();
      listRecords(now);
    };
  };
  const int all = list.count();
  // The device that comes and goes is one the page lists: its text changes with it.
  listRecords(all - 1);
  page();
  const QString without = DeviceFunctions::listedDeviceText();
  const int listedWithout = DeviceFunctions::listedDeviceMap().size();
  listRecords(all);
  page();
  if (listedWithout != listed.size() - 1 || without == DeviceFunctions::listedDeviceText()) {
    std::fprintf(stderr, "the device that comes and goes is not a listed one\n");
    return 1;
  }
  const Figures came = timeRuns(iterations, page, listChanged(all - 1, all));
  const Figures went = timeRuns(iterations, page, listChanged(all, all - 1));
  const Figures fresh = timeRuns(iterations, page, listChanged(0, all));
  listRecords(-1);
  std::printf("GetDevicesList, same list   p50 %8.1f us  p99 %8.1f us   (%.1fx the fetch at p50)\n", same.p50,
              same.p99, same.p50 / library.p50);
  std::printf("GetDevicesList, device came p50 %8.1f us  p99 %8.1f us   (%.1fx the fetch at p50)\n", came.p50,
              came.p99, came.p50 / library.p50);
  std::printf("GetDevicesList, device went p50 %8.1f us  p99 %8.1f us   (%.1fx the fetch at p50)\n", went.p50,
              went.p99, went.p50 / library.p50);
  std::printf("GetDevicesList, all new     p50 %8.1f us  p99 %8.1f us   (%.1fx the fetch at p50)\n", fresh.p50,
              fresh.p99, fresh.p50 / library.p50);
  std::printf("buildDeviceMap (whole)      p50 %8.1f us  p99 %8.1f us\n", whole.p50, whole.p99);
  std::printf("library list fetch          p50 %8.1f us  p99 %8.1f us\n", library.p50, library.p99);
  std::printf("program's own share         p50 %8.1f us  p99 %8.1f us\n", own.p50, own.p99);
  return 0;
}
