// A keyboard lighting write ("WriteRGBDevice") sent every 50 ms, as the music lighting sends them,
// while N mouse-family devices are polled by the window timer (25 ms pause each, a round about every
// ten seconds), for N = 15 and 49, and while the same page writes a mouse: its lighting ("WriteDevice",
// two commands each after 25 ms) every 80 ms, as the music lighting of a mouse sends it, or hot keys
// one after another (each two record chunks with 25 + 300 ms, then two commands after 25 ms: 705 ms).
// Beside them their anchor from the same run: the same writes by the same program with no other
// device polled or written (N = 0), their own p50 and p99. 49 mice and the keyboard fill the library's
// list of 50 records. Each case runs with the simulated library as it is and with one that holds its
// lock for a whole 5 ms transfer. The cases run in rounds, in turns: each round runs every case once,
// in the order of the round before reversed. The library's call log tells which writes had a poll sent
// since the write before.
// Then, with 15 mice: page query latency while devices are busy (polls; hot key writes waiting out
// their 300 ms pauses between device commands) and the page round trip of one "WriteDevice" and one
// "WriteRGBDevice".
// Run under a display: QS_RUNTIME_DIR=build/bin QTWEBENGINE_DISABLE_SANDBOX=1 xvfb-run -a build/bench-bin/bench_device_io [ROUNDS [writes]]
// ("writes": only the anchors and the cases of a page writing a mouse, and no page query part).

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
#include "tests/support/process_tree.h"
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

// Page-side loop: a write every `every` ms for `ms` milliseconds, one at a time (a late one moves the
// next, never a burst); their waits in order, and the mean spacing of their starts (the program's
// window is shown, so the page's timers keep time). Meanwhile, with `other`, a second loop sends that
// request every `otherEvery` ms (0: one after another) and counts its answers and its successes.
const char* const kWriteWaits = R"((async (ms, request, every, other, otherEvery) => {
  const q = r => new Promise(resolve => window.cefQuery({request: JSON.stringify(r),
      onSuccess: t => resolve(true), onFailure: (c, t) => resolve(false)}));
  const sleep = t => new Promise(resolve => setTimeout(resolve, t));
  let running = true, otherSent = 0, otherDone = 0;
  const otherLoop = (async () => {
    while (running && other) {
      const t0 = performance.now();
      ++otherSent;
      if (await q(other)) ++otherDone;
      const rest = t0 + otherEvery - performance.now();
      if (rest > 0) await sleep(rest);
    }
  })();
  const times = [];
  const start = performance.now();
  let next = start, last = start;
  while (performance.now() - start < ms) {
    if (performance.now() < next) await sleep(next - performance.now());
    last = performance.now();
    await q(request);
    times.push(performance.now() - last);
    next = Math.max(next + every, performance.now());
  }
  running = false;
  await otherLoop;
  return [times, times.length > 1 ? (last - start) / (times.length - 1) : 0, otherSent, otherDone];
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
  double p50 = 0, p99 = 0, max = 0;
};

Waits waitsOf(std::vector<double> times) {
  Waits w;
  if (times.empty()) return w;
  std::sort(times.begin(), times.end());
  w.count = int(times.size());
  w.p50 = times[times.size() / 2];
  w.p99 = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.99))];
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

struct Row {
  bool ok = false;
  Waits all, afterPoll;
  int polls = 0;
  double spacing = 0;
  int otherSent = 0, otherDone = 0;
  std::vector<double> times;
};

// One case: `mice` mouse-family devices listed, and the page's writes to the first of them, if any.
struct Case {
  const char* name;
  int mice;
  int transferMs;
  QJsonObject mouseWrite;
  int mouseEvery;
};

// One program with the case's mouse-family devices: a keyboard lighting write every 50 ms over a
// window that holds the start of two poll rounds, with the case's writes to a mouse meanwhile.
Row writeWaits(const Case& c) {
  const int mice = c.mice, transferMs = c.transferMs;
  Row row;
  ProgramRunner runner;
  QFile file(runner.workDir() + "/devices.json");
  if (!file.open(QIODevice::WriteOnly) || file.write(devices(mice, false)) <= 0) return row;
  file.close();
  const QString log = runner.workDir() + "/usbsim.log";
  auto process = runner.start({}, {"QS_USBSIM_DEVICES=" + file.fileName(), "QS_USBSIM_LOG=" + log,
                                   "QS_USBSIM_TRANSFER_MS=" + QString::number(transferMs)});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 60000);
  if (page.id.isEmpty()) {
    std::fprintf(stderr, "start page not loaded\n%s\n", qPrintable(runner.logText()));
    return row;
  }
  int linesBefore = 0;
  callsLogged(log, 0, &linesBefore);
  // The timer polls about every ten seconds: 21 seconds hold the start of two rounds.
  const QJsonArray r = devtools
                           .evaluate(page, QString("%1(%2, %3, %4, %5, %6)")
                                               .arg(kWriteWaits)
                                               .arg(21000)
                                               .arg(requestText(rgbWrite({"ESC", "A", "SPACEBAR"})))
                                               .arg(50)
                                               .arg(c.mouseWrite.isEmpty() ? "null" : requestText(c.mouseWrite))
                                               .arg(c.mouseEvery),
                                     180000)
                           .toArray();
  const QJsonArray w = r[0].toArray();
  row.spacing = r[1].toDouble();
  row.otherSent = r[2].toInt();
  row.otherDone = r[3].toInt();
  // Each page write is one lighting write of the library, in the same order: the calls between two of
  // them tell which writes had a poll sent since the write before.
  const QByteArray calls = callsLogged(log, linesBefore, nullptr);
  row.polls = calls.count('p');
  std::vector<double> all, afterPoll;
  int write = 0, pollsSince = 0;
  for (const char call : calls) {
    if (call == 'p') {
      ++pollsSince;
      continue;
    }
    if (write >= w.size()) break;
    const double t = w[write++].toDouble();
    all.push_back(t);
    if (pollsSince) afterPoll.push_back(t);
    pollsSince = 0;
  }
  row.times = all;
  row.all = waitsOf(all);
  row.afterPoll = waitsOf(afterPoll);
  if (write != w.size() || calls.count('w') != w.size())
    std::printf("   (%d page writes, %d lighting writes logged: not matched one to one)\n", int(w.size()),
                int(calls.count('w')));
  process->kill();
  process->waitForFinished(5000);
  row.ok = !all.empty() && (mice == 0 || row.polls > 0 || !c.mouseWrite.isEmpty()) &&
           row.otherDone == row.otherSent;
  return row;
}

// A case's row: its writes of every round together, against its anchor's of every round; then each
// round's p99 against the anchor's of the same round.
void printRow(const Case& c, const std::vector<Row>& rows, const std::vector<Row>& anchors) {
  std::vector<double> times, anchorTimes, afterPoll;
  int polls = 0, otherSent = 0, otherDone = 0;
  double spacing = 0;
  bool ok = true;
  for (const Row& r : rows) {
    times.insert(times.end(), r.times.begin(), r.times.end());
    polls += r.polls;
    otherSent += r.otherSent;
    otherDone += r.otherDone;
    spacing += r.spacing / double(rows.size());
    ok = ok && r.ok;
  }
  for (const Row& r : anchors) anchorTimes.insert(anchorTimes.end(), r.times.begin(), r.times.end());
  const Waits a = waitsOf(times), anchor = waitsOf(anchorTimes);
  std::printf("%-34s %4d writes, one each %4.1f ms  p50 %5.2f  p99 %6.2f  max %6.2f ms | anchor p50 %5.2f  p99 %6.2f ms"
              " | p99 %4.2fx  p50 %4.2fx",
              c.name, a.count, spacing, a.p50, a.p99, a.max, anchor.p50, anchor.p99, a.p99 / anchor.p99,
              a.p50 / anchor.p50);
  if (c.mice && c.mouseWrite.isEmpty()) std::printf(" | %d polls", polls);
  if (!c.mouseWrite.isEmpty()) std::printf(" | mouse writes %d, %d answered success", otherSent, otherDone);
  std::printf("\n    rounds: p99");
  for (size_t i = 0; i < rows.size() && i < anchors.size(); ++i)
    std::printf(" %.2f/%.2f ms (%.2fx)", rows[i].all.p99, anchors[i].all.p99, rows[i].all.p99 / anchors[i].all.p99);
  if (c.mice && c.mouseWrite.isEmpty()) {
    for (const Row& r : rows) afterPoll.push_back(r.afterPoll.p99);
    std::printf(" | with a poll since the write before, p99 per round:");
    for (const double t : afterPoll) std::printf(" %.2f", t);
  }
  std::printf("%s\n", ok ? "" : "   (nothing measured, no poll round seen, or a mouse write failed: run again)");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 2;
  const bool writesOnly = argc > 2 && QByteArray(argv[2]) == "writes";
  // The mouse's lighting as the music lighting page sends it, and a two-key hot key.
  const QJsonObject mouseLighting{{"FuncName", "WriteDevice"}, {"Version", "25A7FA60"}, {"DriverVersion", "W1.0"},
                                  {"Index", "42"},           {"Task", "1,2,4,FF,80,00"},  {"TaskType", "LED"},
                                  {"TaskCount", "1"},        {"TaskDelay", "0"},          {"TaskManner", "0"}};
  const QJsonObject mouseHotKey{{"FuncName", "WriteDevice"}, {"Version", "25A7FA60"}, {"DriverVersion", "W1.0"},
                                {"Index", "61"},           {"Task", "Ctrl+A"},        {"TaskType", "HotKey"},
                                {"TaskCount", "1"},        {"TaskDelay", "0"},        {"TaskManner", "0"}};
  std::vector<Case> cases;
  for (const int transferMs : {0, 5}) {
    cases.push_back({"alone (anchor)", 0, transferMs, {}, 0});
    if (!writesOnly) {
      cases.push_back({"15 mice polled", 15, transferMs, {}, 0});
      cases.push_back({"49 mice polled", 49, transferMs, {}, 0});
    }
    cases.push_back({"a mouse's lighting every 80 ms", 1, transferMs, mouseLighting, 80});
    cases.push_back({"a mouse's hot keys, one after another", 1, transferMs, mouseHotKey, 0});
  }
  std::vector<std::vector<Row>> rows(cases.size());
  std::vector<size_t> order;
  for (size_t i = 0; i < cases.size(); ++i) order.push_back(i);
  std::printf("load %s", qPrintable(loadAverage()));
  for (int round = 0; round < rounds; ++round) {
    for (const size_t i : order) {
      rows[i].push_back(writeWaits(cases[i]));
      std::printf("  round %d: %s, %d ms transfers: p99 %.2f ms\n", round + 1, cases[i].name, cases[i].transferMs,
                  rows[i].back().all.p99);
      std::fflush(stdout);
    }
    std::reverse(order.begin(), order.end());
  }
  std::printf("load %s", qPrintable(loadAverage()));
  for (const int transferMs : {0, 5}) {
    std::printf("A keyboard lighting write every 50 ms (ratios: against the same writes alone, all %d rounds); %s\n",
                rounds, transferMs ? "the library holds its lock for each 5 ms transfer" : "the simulated library as it is");
    size_t anchor = 0;
    for (size_t i = 0; i < cases.size(); ++i)
      if (cases[i].transferMs == transferMs && !cases[i].mice) anchor = i;
    for (size_t i = 0; i < cases.size(); ++i)
      if (cases[i].transferMs == transferMs) printRow(cases[i], rows[i], rows[anchor]);
  }
  if (writesOnly) return 0;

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
