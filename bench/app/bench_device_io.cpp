// Page query latency while the devices are busy: 15 mouse-family devices polled by the window timer
// (25 ms pause each, about every ten seconds), and hot key writes waiting out their 300 ms pauses
// between device commands. Also the page round trip of one "WriteDevice" and one "WriteRGBDevice".
// Run under a display: QS_RUNTIME_DIR=build/bin QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a build/bench-bin/bench_device_io

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

QByteArray devices() {
  QByteArray json = "{\"devices\":[{\"name\":\"Keyboard\",\"modelId\":\"258A1001\",\"version\":\"12\",\"serial\":\"K1\","
                    "\"mask\":\"01\",\"vendorId\":\"258a\",\"productId\":\"1001\",\"interface\":1,\"collections\":[\"05\"]}";
  for (int i = 0; i < 15; ++i)
    json += QString(",{\"name\":\"Mouse %1\",\"modelId\":\"25A7FA%2\",\"version\":\"10\",\"serial\":\"M%1\",\"mask\":\"02\","
                    "\"vendorId\":\"258a\",\"productId\":\"%3\",\"interface\":1,\"collections\":[\"05\",\"07\"]}")
                .arg(i)
                .arg(QString::number(0x60 + i, 16).toUpper())
                .arg(0x2060 + i, 4, 16, QLatin1Char('0'))
                .toUtf8();
  return json + "]}";
}

// Page-side loop: round trips of a cheap query for `ms` milliseconds, optionally with writes running.
const char* const kMeasure = R"((async (ms, writeRequest) => {
  const q = request => new Promise(resolve => window.cefQuery({request: JSON.stringify(request),
      onSuccess: t => resolve(t), onFailure: (c, t) => resolve(t)}));
  let writing = !!writeRequest, writes = 0;
  const writer = (async () => { while (writing) { await q(writeRequest); ++writes; } })();
  const times = [];
  const end = performance.now() + ms;
  while (performance.now() < end) {
    const t0 = performance.now();
    await q({FuncName: 'GetWindowsKeyboreadConfig'});
    times.push(performance.now() - t0);
  }
  writing = false;
  await writer;
  times.sort((a, b) => a - b);
  const at = p => times[Math.min(times.length - 1, Math.floor(times.length * p))];
  return [times.length, at(0.5), at(0.99), times[times.length - 1], writes];
}))";

const char* const kRoundTrip = R"((async (request, n) => {
  const q = () => new Promise(resolve => window.cefQuery({request: JSON.stringify(request),
      onSuccess: t => resolve(t), onFailure: (c, t) => resolve(t)}));
  const times = [];
  for (let i = 0; i < n; ++i) { const t0 = performance.now(); await q(); times.push(performance.now() - t0); }
  times.sort((a, b) => a - b);
  return [times[Math.floor(n / 2)], times[Math.min(n - 1, Math.floor(n * 0.99))]];
}))";

void report(const char* what, const QJsonArray& r) {
  std::printf("%-46s %6d queries  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  (%d writes)\n", what, r[0].toInt(),
              r[1].toDouble(), r[2].toDouble(), r[3].toDouble(), r[4].toInt());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ProgramRunner runner;
  QFile file(runner.workDir() + "/devices.json");
  if (!file.open(QIODevice::WriteOnly) || file.write(devices()) <= 0) return 1;
  file.close();
  auto process = runner.start({}, {"QS_USBSIM_DEVICES=" + file.fileName()});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 30000);
  if (page.id.isEmpty()) {
    std::fprintf(stderr, "start page not loaded\n%s\n", qPrintable(runner.logText()));
    return 1;
  }
  const auto measure = [&](int ms, const QJsonObject& write) {
    const QString w = write.isEmpty() ? "null" : QString::fromUtf8(QJsonDocument(write).toJson(QJsonDocument::Compact));
    return devtools.evaluate(page, QString("%1(%2, %3)").arg(kMeasure).arg(ms).arg(w), ms + 30000).toArray();
  };
  const QJsonObject hotKey{{"FuncName", "WriteDevice"}, {"Version", "25A7FA60"}, {"DriverVersion", "W1.0"},
                           {"Index", "61"},            {"Task", "Ctrl+A"},       {"TaskType", "HotKey"}};
  report("idle", measure(2000, {}));
  // The poll runs about every ten seconds: eleven seconds hold at least one round of 15 devices.
  report("15 mouse-family devices polled", measure(11000, {}));
  report("hot key writes (2 x 300 ms pauses each)", measure(5000, hotKey));

  const auto roundTrip = [&](const char* what, const QJsonObject& request, int n) {
    const QString r = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    const QJsonArray t = devtools.evaluate(page, QString("%1(%2, %3)").arg(kRoundTrip, r).arg(n), 120000).toArray();
    std::printf("%-46s p50 %6.2f ms  p99 %6.2f ms\n", what, t[0].toDouble(), t[1].toDouble());
  };
  roundTrip("WriteDevice W1.0 dpi (2 x 25 ms device pauses)",
            {{"FuncName", "WriteDevice"}, {"Version", "25A7FA60"}, {"DriverVersion", "W1.0"}, {"Index", "50"},
             {"Task", "1|1600|1600"}, {"TaskType", "DPI"}},
            100);
  QJsonArray keys;
  for (const char* k : {"ESC", "F1", "A", "S", "D", "W", "SPACEBAR", "ENTER"}) keys.append(QString(k) + "#FF8000");
  roundTrip("WriteRGBDevice 8 keys (no pauses)",
            {{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"},
             {"Data", QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact))}},
            500);
  roundTrip("page query (GetWindowsKeyboreadConfig)", {{"FuncName", "GetWindowsKeyboreadConfig"}}, 2000);
  process->kill();
  process->waitForFinished(5000);
  return 0;
}
