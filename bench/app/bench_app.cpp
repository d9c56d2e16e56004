// Start-up to start page loaded, and the page query round trip through the main window's dispatcher,
// each against a bare Qt WebEngine view measured in the same run, drawing the way the program draws.
// Run under a display: xvfb-run -a build/bench-bin/bench_app

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
constexpr int kStartRuns = 8;
constexpr int kQueries = 10000;

void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Milliseconds from the start of a process until the page at url is complete, read through DevTools.
double timeToLoaded(int devToolsPort, const QString& url, const QElapsedTimer& clock) {
  DevToolsClient devtools(devToolsPort);
  while (clock.elapsed() < 30000) {
    for (const DevToolsTarget& t : devtools.targets(200)) {
      if (t.url != url) continue;
      // The target shows the address as soon as navigation starts, while the blank document before it
      // still answers: only the page's own document counts.
      if (devtools.evaluate(t, "document.readyState + ' ' + location.href", 500).toString() == "complete " + url)
        return clock.elapsed();
    }
    pause(5);
  }
  return -1;
}

QProcessEnvironment bareEnvironment(int devToolsPort) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString("127.0.0.1:%1").arg(devToolsPort));
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  return env;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the same timing loop in the page: one query at a time, each awaited; returns per-query ms.
QJsonArray roundTrips(DevToolsClient& devtools, const DevToolsTarget& page, const QString& sendOne,
                      int count = kQueries) {
  const QString script = QString(R"((async () => {
      const send = %1;
      const times = [];
      for (let i = 0; i < %2; ++i) {
        const t0 = performance.now();
        await send();
        times.push(performance.now() - t0);
      }
      return times;
    })())").arg(sendOne).arg(count);
  return devtools.evaluate(page, script, 600000).toArray();
}

void printPercentiles(const char* name, const QJsonArray& times) {
  std::vector<double> v;
  for (const QJsonValue& t : times) v.push_back(t.toDouble());
  std::sort(v.begin(), v.end());
  if (v.empty()) {
    std::printf("%-28s no result\n", name);
    return;
  }
  std::printf("%-28s n=%zu p50=%.3f ms p99=%.3f ms\n", name, v.size(), v[v.size() / 2], v[v.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QString bare = QCoreApplication::applicationDirPath() + "/bench_bare_view";

  // The bare view loads the very pages the program unpacked, from their files: one program run first
  // (not counted) unpacks them.
  QTemporaryDir pagesCopy;
  // The bare view draws the way the program chose to (same decision, same environment).
  QStringList bareFlags;
  {
    ProgramRunner runner;
    QElapsedTimer clock;
    clock.start();
    auto p = runner.start();
    timeToLoaded(runner.devToolsPort(), kStartPage, clock);
    const QString tmp = runner.workDir() + "/tmp/";
    const QString pages = tmp + QDir(tmp).entryList({"QuarvelSkytrel-*"}).value(0) + "/template";
    QProcess::execute("cp", {"-r", pages, pagesCopy.path() + "/template"});
    p->kill();
    p->waitForFinished();
    if (runner.drawsInSoftware()) bareFlags << "--software";
  }
  std::printf("drawing path of both sides: %s\n", bareFlags.contains("--software") ? "software" : "OpenGL");
  const QString url = QUrl::fromLocalFile(pagesCopy.path() + "/template/Zerk/login.html").toString();
  // Each side starts only once the other side's processes have ended; the order alternates run by run,
  // and one run of each warms the caches before anything counts.
  const auto programStart = [&] {
    ProgramRunner runner;
    QElapsedTimer clock;
    clock.start();
    auto p = runner.start();
    const double ms = timeToLoaded(runner.devToolsPort(), kStartPage, clock);
    p->kill();
    p->waitForFinished();
    return ms;
  };
  const auto bareStart = [&] {
    ProgramRunner bareRunner;
    QProcess b;
    b.setProcessEnvironment(bareEnvironment(bareRunner.devToolsPort()));
    QElapsedTimer clock;
    clock.start();
    b.start(bare, QStringList{url} + bareFlags);
    const double ms = timeToLoaded(bareRunner.devToolsPort(), url, clock);
    b.kill();
    b.waitForFinished();
    return ms;
  };
  programStart();
  bareStart();
  std::vector<double> program, reference;
  for (int i = 0; i < kStartRuns; ++i) {
    if (i % 2 == 0) {
      program.push_back(programStart());
      reference.push_back(bareStart());
    } else {
      reference.push_back(bareStart());
      program.push_back(programStart());
    }
  }
  const auto spread = [](const std::vector<double>& v) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    return QString("%1-%2").arg(*low, 0, 'f', 0).arg(*high, 0, 'f', 0);
  };
  std::printf("start-up to start page loaded: program median %.0f ms (%s), bare QWebEngineView median %.0f ms (%s), "
              "ratio %.2f; load %s",
              median(program), qPrintable(spread(program)), median(reference), qPrintable(spread(reference)),
              median(program) / std::max(1.0, median(reference)), qPrintable(loadAverage()));

  {
    ProgramRunner runner;
    auto p = runner.start();
    DevToolsClient devtools(runner.devToolsPort());
    const DevToolsTarget page = devtools.waitForPage(kStartPage, 20000);
    pause(500);
    const QJsonArray ours = roundTrips(devtools, page, R"(() => new Promise((ok, fail) => window.cefQuery({
        request: '{"FuncName":"GetWindowsKeyboreadConfig"}', onSuccess: ok, onFailure: fail})))");
    p->kill();
    p->waitForFinished();

    ProgramRunner bareRunner;
    QProcess b;
    b.setProcessEnvironment(bareEnvironment(bareRunner.devToolsPort()));
    b.start(bare, QStringList{"about:blank"} + bareFlags);
    DevToolsClient bareTools(bareRunner.devToolsPort());
    const DevToolsTarget barePage = bareTools.waitForPage("about:blank", 20000);
    pause(500);
    const QJsonArray theirs =
        roundTrips(bareTools, barePage, R"(() => new Promise(ok => window.bareBridge.echo('x', ok)))");
    b.kill();
    b.waitForFinished();

    printPercentiles("page query (cefQuery)", ours);
    printPercentiles("bare QWebChannel call", theirs);
  }

  {
    // "GetDevicesList" through the page with 50 simulated devices (45 listed, 5 with read channels).
    ProgramRunner runner;
    QJsonArray devices;
    for (int i = 0; i < 50; ++i) {
      const bool mouse = i % 10 == 0;
      const QString model = mouse ? QString("25A7FA%1").arg(i, 2, 16, QChar('0')).toUpper()
                                  : QString("258A%1").arg(0x4000 + i, 4, 16, QChar('0')).toUpper();
      devices.append(QJsonObject{{"name", QString("Device %1").arg(i)}, {"modelId", model}, {"version", "11"},
                                 {"serial", QString("S%1").arg(i)}, {"mask", "01"}, {"vendorId", "258a"},
                                 {"productId", QString::number(0x4000 + i, 16)}, {"interface", 1},
                                 {"collections", QJsonArray{"05"}}});
    }
    QFile list(runner.workDir() + "/devices.json");
    list.open(QIODevice::WriteOnly);
    list.write(QJsonDocument(QJsonObject{{"devices", devices}}).toJson());
    list.close();
    auto p = runner.start({}, {"QS_USBSIM_DEVICES=" + list.fileName()});
    DevToolsClient devtools(runner.devToolsPort());
    const DevToolsTarget page = devtools.waitForPage(kStartPage, 20000);
    pause(500);
    const QJsonArray times = roundTrips(devtools, page, R"(() => new Promise((ok, fail) => window.cefQuery({
        request: '{"FuncName":"GetDevicesList"}', onSuccess: ok, onFailure: fail})))", 2000);
    p->kill();
    p->waitForFinished();
    printPercentiles("GetDevicesList, 50 devices", times);
  }
  return 0;
}
