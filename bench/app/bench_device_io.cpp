// A page write's wait while N mouse-family devices are polled by the window timer (25 ms pause each,
// a round about every ten seconds), for N = 1, 15 and 49, beside its anchor from the same run: one
// device's poll (a mouse's "RestDevice", the same pause and one command write). 49 mice and the
// keyboard fill the library's list of 50 records. Each N runs with the
// simulated library as it is and with one that holds its lock for a whole 5 ms transfer.
// The library's call log tells which writes came right after a poll (those met one) and which met
// none: the latter show the page's own latency on this machine, the ceiling of any write's wait above
// one poll. The largest number of polls between two writes is what a write waited behind at most.
// Then, with 15 mice: page query latency while devices are busy (polls; hot key writes waiting out
// their 300 ms pauses between device commands) and the page round trip of one "WriteDevice" and one
// "WriteRGBDevice".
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

// A keyboard and `mice` mouse-family devices; with `readChannels` each mouse also lists its read
// channel (a second record: the list holds 50).
QByteArray devices(int mice, bool readChannels) {
  QByteArray json = "{\"devices\":[{\"name\":\"Keyboard\",\"modelId\":\"258A1001\",\"version\":\"12\",\"serial\":\"K1\","
                    "\"mask\":\"01\",\"vendorId\":\"258a\",\"productId\":\"1001\",\"interface\":1,\"collections\":[\"05\"]}";
  for (int i = 0; i < mice; ++i)
    json += QString(",{\"name\":\"Mouse %1\",\"modelId\":\"25A7FA%2\",\"version\":\"10\",\"serial\":\"M%1\",\"mask\":\"02\","
                    "\"vendorId\":\"258a\",\"productId\":\"%3\",\"interface\":1,\"collections\":[%4\"07\"]}")
                .arg(i)
                .arg(QString::number(0x60 + i, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                .arg(0x2060 + i, 4, 16, QLatin1Char('0'))
                .arg(readChannels ? "\"05\"," : "")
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

// Page-side loop: writes one after the other for `ms` milliseconds; their waits, in order.
const char* const kWriteWaits = R"((async (ms, request) => {
  const q = () => new Promise(resolve => window.cefQuery({request: JSON.stringify(request),
      onSuccess: t => resolve(t), onFailure: (c, t) => resolve(t)}));
  const times = [];
  const end = performance.now() + ms;
  while (performance.now() < end) { const t0 = performance.now(); await q(); times.push(performance.now() - t0); }
  return times;
}))";

// The library's calls in the order it took them: 'p' for a poll's command write, 'w' for a lighting
// write, from line `from` of the call log on.
QByteArray callsLogged(const QString& logPath, int from, int* lines) {
  QByteArray calls;
  QFile log(logPath);
  int n = 0;
  if (log.open(QIODevice::ReadOnly)) {
    while (!log.atEnd()) {
      const QByteArray line = log.readLine();
      if (n++ < from) continue;
      if (line.startsWith("dcW1WriteAddress") && line.contains(" command=4 ")) calls += 'p';
      else if (line.startsWith("dcNotifyRGBDevice")) calls += 'w';
    }
  }
  if (lines) *lines = n;
  return calls;
}

struct Waits {
  int count = 0;
  double p50 = 0, p999 = 0, max = 0;
};

Waits waitsOf(std::vector<double> times) {
  Waits w;
  if (times.empty()) return w;
  std::sort(times.begin(), times.end());
  w.count = int(times.size());
  w.p50 = times[times.size() / 2];
  w.p999 = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.999))];
  w.max = times.back();
  return w;
}

void report(const char* what, const QJsonArray& r) {
  std::printf("%-46s %6d queries  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  (%d writes)\n", what, r[0].toInt(),
              r[1].toDouble(), r[2].toDouble(), r[3].toDouble(), r[4].toInt());
}

QJsonObject rgbWrite(const QStringList& names) {
  QJsonArray keys;
  for (const QString& k : names) keys.append(k + "#FF8000");
  return {{"FuncName", "WriteRGBDevice"}, {"Version", "258A1001"}, {"DriverVersion", "K1.0"},
          {"Data", QString::fromUtf8(QJsonDocument(keys).toJson(QJsonDocument::Compact))}};
}

QString requestText(const QJsonObject& request) {
  return QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

// One program with `mice` mouse-family devices: the anchor, then the writes' waits over a window that
// holds at least one poll round.
bool writeWaits(int mice, int transferMs) {
  ProgramRunner runner;
  QFile file(runner.workDir() + "/devices.json");
  if (!file.open(QIODevice::WriteOnly) || file.write(devices(mice, false)) <= 0) return false;
  file.close();
  const QString log = runner.workDir() + "/usbsim.log";
  auto process = runner.start({}, {"QS_USBSIM_DEVICES=" + file.fileName(), "QS_USBSIM_LOG=" + log,
                                   "QS_USBSIM_TRANSFER_MS=" + QString::number(transferMs)});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 60000);
  if (page.id.isEmpty()) {
    std::fprintf(stderr, "start page not loaded\n%s\n", qPrintable(runner.logText()));
    return false;
  }
  const QJsonObject poll{{"FuncName", "RestDevice"}, {"Version", "25A7FA60"}};
  const QJsonArray anchor =
      devtools.evaluate(page, QString("%1(%2, %3)").arg(kRoundTrip, requestText(poll)).arg(20), 120000).toArray();
  int linesBefore = 0;
  callsLogged(log, 0, &linesBefore);
  // The timer polls about every ten seconds: twelve seconds hold the start of at least one round.
  const QJsonArray w = devtools.evaluate(page, QString("%1(%2, %3)").arg(kWriteWaits).arg(12000).arg(
                                                   requestText(rgbWrite({"ESC", "A", "SPACEBAR"}))),
                                         180000)
                           .toArray();
  // Each page write is one lighting write of the library, in the same order: the calls between two of
  // them tell which writes came after a poll, and how many polls a write ever had before it.
  const QByteArray calls = callsLogged(log, linesBefore, nullptr);
  const int polls = calls.count('p');
  std::vector<double> all, afterPoll, free;
  int write = 0, pollsSince = 0, mostPolls = 0;
  for (const char call : calls) {
    if (call == 'p') {
      ++pollsSince;
      continue;
    }
    if (write >= w.size()) break;
    const double t = w[write++].toDouble();
    all.push_back(t);
    (pollsSince ? afterPoll : free).push_back(t);
    mostPolls = std::max(mostPolls, pollsSince);
    pollsSince = 0;
  }
  const double oneDevice = anchor[0].toDouble();
  const Waits a = waitsOf(all), p = waitsOf(afterPoll), f = waitsOf(free);
  std::printf("%2d mice  one device's poll %5.1f ms | page write p50 %5.1f  p99.9 %5.1f  max %5.1f ms (max %3.1fx) | "
              "%4d after a poll: p50 %5.1f  max %5.1f ms (max %3.1fx) | %5d with none: p99.9 %5.1f  max %5.1f ms | "
              "%d polls, at most %d before one write\n",
              mice, oneDevice, a.p50, a.p999, a.max, a.max / oneDevice, p.count, p.p50, p.max, p.max / oneDevice,
              f.count, f.p999, f.max, polls, mostPolls);
  if (write != w.size() || calls.count('w') != w.size())
    std::printf("   (%d page writes, %d lighting writes logged: not matched one to one)\n", int(w.size()),
                int(calls.count('w')));
  process->kill();
  process->waitForFinished(5000);
  return polls > 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const int transferMs : {0, 5}) {
    if (transferMs)
      std::printf("A page write's longest wait while mice are polled; the library holds its lock for each %d ms transfer\n",
                  transferMs);
    else
      std::printf("A page write's longest wait while mice are polled; the simulated library as it is\n");
    for (const int mice : {1, 15, 49})
      if (!writeWaits(mice, transferMs)) std::printf("   (no poll round was seen: run again)\n");
  }

  ProgramRunner runner;
  QFile file(runner.workDir() + "/devices.json");
  if (!file.open(QIODevice::WriteOnly) || file.write(devices(15, true)) <= 0) return 1;
  file.close();
  auto process = runner.start({}, {"QS_USBSIM_DEVICES=" + file.fileName()});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 60000);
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
