// CPU cost of music lighting, over the whole program (its own process and the engine's processes under
// it): the device settings page plays the music and the keyboard's lights follow it, while the music
// window (520 x 320) draws the spectrum as 32 bars, against the same program idle on that page. The
// anchor, from the same run: a bare view (bench_bare_view) of the music window's size receiving the
// piece's spectra as a bare web channel signal 50 times a second and drawing them as the same 32 bars,
// against the same bare view idle, also over its whole process tree; it draws the way the program
// chose to draw (software where OpenGL is a software rasteriser). Then the case of the hidden window:
// the program with its main window hidden (the close button of this edition), where the music window
// stays on screen drawing the bars, against the same bare view drawing the same bars. The sides
// alternate, each window lies inside one play of the piece, and the figures are medians. Beside each
// case, the lighting frames the keyboard received a second (the device library's log); also the
// page's query latency (p50/p99) while the music lights the keyboard, beside the same queries with the
// music silent.
// Run under a display: QS_RUNTIME_DIR=build/bin xvfb-run -a build/bench-bin/bench_music_feed [rounds]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "app/audio_data.h"
#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kMusicPage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/Zerk-730RGB/setting.html");
constexpr int kWindowMs = 6000;    // inside one play of the piece (about 9 s)
constexpr int kSettleMs = 1000;    // after the start of the music, before the window opens

void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Percent of one core the process tree used over a window of ms; own: the part of the root process.
double treePercent(qint64 pid, int ms, double* own = nullptr) {
  const long long before = treeTicks(pid), ownBefore = treeTicks(pid, false);
  QElapsedTimer clock;
  clock.start();
  pause(ms);
  const long long after = treeTicks(pid), ownAfter = treeTicks(pid, false);
  const double seconds = double(sysconf(_SC_CLK_TCK)) * (double(clock.elapsed()) / 1000.0);
  if (own) *own = 100.0 * double(ownAfter - ownBefore) / seconds;
  return 100.0 * double(after - before) / seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The spectrum texts of the piece's first seconds as the program sends them, one every 20 ms, each
// ended by a record separator: what the bars of the music window show.
QString spectrumTexts(const QString& piece, int ms) {
  qputenv("QS_ZPLAY_OUTPUT", "silent");
  AudioData feed;
  if (!feed.setSource(piece)) return {};
  feed.playMusic();
  QString texts;
  for (int t = 0; t < ms; t += 20) {
    pause(20);
    feed.refreshDatas();
    texts += feed.pcmData() + QChar(0x1E);
  }
  feed.stopMusic();
  return texts;
}

// Query latency in the page, one query at a time for ms: per-query milliseconds.
std::vector<double> queryLatency(DevToolsClient& devtools, const DevToolsTarget& page, int ms) {
  const QString script = QString(R"((async () => {
      const times = [];
      const end = performance.now() + %1;
      while (performance.now() < end) {
        const t0 = performance.now();
        await new Promise(r => window.cefQuery({request: '{"FuncName":"GetWindowsKeyboreadConfig"}',
                                                 onSuccess: r, onFailure: r}));
        times.push(performance.now() - t0);
      }
      return times;
    })())").arg(ms);
  std::vector<double> v;
  for (const QJsonValue& t : devtools.evaluate(page, script, ms + 60000).toArray()) v.push_back(t.toDouble());
  std::sort(v.begin(), v.end());
  return v;
}

double at(const std::vector<double>& sorted, int percent) {
  return sorted.empty() ? -1 : sorted[std::min(sorted.size() - 1, sorted.size() * size_t(percent) / 100)];
}

// A bare view (bench_bare_view) fed the spectrum text by its ticker, over its whole process tree.
struct BareSide {
  BareSide(ProgramRunner& runner, const QStringList& arguments) : tools(runner.devToolsPort()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString("127.0.0.1:%1").arg(runner.devToolsPort()));
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + "/bench_bare_view", arguments);
    page = tools.waitForPage("about:blank", 60000);
  }
  ~BareSide() {
    process.kill();
    process.waitForFinished(5000);
  }
  bool started() { return !page.id.isEmpty() && pageUntil(tools, page, "window.ticks === 0", 60000); }
  // Idle, then ticking: one window each.
  void round() {
    idle.push_back(treePercent(process.processId(), kWindowMs));
    const int before = tools.evaluate(page, "window.ticks").toInt();
    process.write("start\n");
    pause(kSettleMs);
    ticking.push_back(treePercent(process.processId(), kWindowMs));
    process.write("stop\n");
    messages = tools.evaluate(page, "window.ticks").toInt() - before;
  }
  // Medians over the rounds [first, end).
  double extra(size_t first, size_t end) const {
    std::vector<double> v;
    for (size_t i = first; i < end && i < ticking.size(); ++i) v.push_back(ticking[i] - idle[i]);
    return median(v);
  }
  double idleMedian(size_t first, size_t end) const {
    return median(std::vector<double>(idle.begin() + long(first), idle.begin() + long(std::min(end, idle.size()))));
  }

  QProcess process;
  DevToolsClient tools;
  DevToolsTarget page;
  std::vector<double> idle, ticking;
  int messages = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("QS_RUNTIME_DIR"))
    qputenv("QS_RUNTIME_DIR", QDir(QCoreApplication::applicationDirPath() + "/../bin").absolutePath().toUtf8());
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;

  // The program, with one simulated keyboard, on that keyboard's settings page.
  ProgramRunner runner;
  const QString folder = runner.workDir() + "/app";
  if (!makeApplicationFolder(folder) || !QFile::link(runtime + "/ttd.mp3", folder + "/ttd.mp3")) {
    std::fprintf(stderr, "cannot make the program's folder\n");
    return 1;
  }
  const QJsonObject keyboard{{"name", "Keyboard"},  {"modelId", "258A1001"}, {"version", "11"},
                             {"serial", "K1"},       {"mask", "03"},         {"vendorId", "258a"},
                             {"productId", "1001"},  {"interface", 1},       {"collections", QJsonArray{"05"}}};
  writeFile(runner.workDir() + "/devices.json", QJsonDocument(QJsonObject{{"devices", QJsonArray{keyboard}}}).toJson());
  auto program = startFromFolder(runner, folder, {"QS_USBSIM_DEVICES=" + runner.workDir() + "/devices.json",
                                                   "QS_USBSIM_STATE=" + runner.workDir() + "/state.json",
                                                   "QS_USBSIM_LOG=" + runner.workDir() + "/usbsim.log",
                                                   "QS_ZPLAY_OUTPUT=silent"});
  DevToolsClient devtools(runner.devToolsPort());
  DevToolsTarget page = devtools.waitForPage(kStartPage, 60000);
  if (page.id.isEmpty()) {
    std::fprintf(stderr, "the start page did not load\n");
    return 1;
  }
  devtools.evaluate(page, QString("location.href = '%1?key=258A1001', true").arg(kMusicPage));
  page = devtools.waitForPage(kMusicPage + "?key=258A1001", 60000);
  if (page.id.isEmpty() || !pageUntil(devtools, page, "document.body.classList.contains('ready')", 60000)) {
    std::fprintf(stderr, "the settings page did not load\n");
    return 1;
  }
  devtools.evaluate(page, "document.getElementById('tab-lighting').click(), true");

  // Plays the piece; true once the page says the lights follow it.
  const auto play = [&] {
    devtools.evaluate(page, "document.getElementById('music-play').click(), true");
    return pageUntil(devtools, page,
                     "document.getElementById('music-state').textContent === "
                     "'Playing: the lights of the device follow the music.'",
                     60000);
  };
  const auto ended = [&] {
    return pageUntil(devtools, page, "document.getElementById('music-state').textContent === 'The music has ended.'",
                     60000);
  };
  // The lighting frames the keyboard has received so far, as the device library logs them.
  const auto frames = [&] {
    int n = 0;
    for (const QByteArray& line : readFile(runner.workDir() + "/usbsim.log").split('\n'))
      n += line.startsWith("dcNotifyRGBDevice ");
    return double(n);
  };

  // The bare view draws the way the program chose to (same decision, same environment): the piece's
  // spectra as the music window's bars at its size.
  const QStringList drawing = runner.drawsInSoftware() ? QStringList{"--software"} : QStringList{};
  ProgramRunner barsRunner;
  const QString textsFile = barsRunner.workDir() + "/spectra";
  writeFile(textsFile, spectrumTexts(runtime + "/ttd.mp3", kWindowMs).toUtf8());
  BareSide bars(barsRunner, QStringList{"about:blank", "--size", "520x320", "--ticker", textsFile, "--bars"} + drawing);
  if (!bars.started()) {
    std::fprintf(stderr, "the bare view did not start\n");
    return 1;
  }

  // Warm-up: one play of the piece, to its end.
  if (!play() || !ended()) {
    std::fprintf(stderr, "the music did not light the keyboard\n");
    return 1;
  }

  struct ProgramSide {
    std::vector<double> idle, music, own, framesPerSecond;
    double extra() const {
      std::vector<double> v;
      for (size_t i = 0; i < music.size(); ++i) v.push_back(music[i] - idle[i]);
      return median(v);
    }
  };
  ProgramSide shown, hidden;
  // What the user sees while the music plays: the settings page and the music window, shown or hidden.
  QString visibility;
  const auto programRound = [&](ProgramSide& side) {
    side.idle.push_back(treePercent(program->processId(), kWindowMs));
    play();
    pause(kSettleMs);
    visibility = "settings page " + devtools.evaluate(page, "document.visibilityState").toString();
    for (const DevToolsTarget& t : devtools.targets(2000))
      if (t.url == kMusicPage) visibility += ", music window " + devtools.evaluate(t, "document.visibilityState").toString();
    const double before = frames();
    double own = 0;
    side.music.push_back(treePercent(program->processId(), kWindowMs, &own));
    side.own.push_back(own);
    side.framesPerSecond.push_back((frames() - before) * 1000.0 / kWindowMs);
    ended();
  };
  // The window shown: the program against the bare view drawing the same bars.
  for (int round = 0; round < rounds; ++round) {
    if (round % 2) {
      bars.round();
      programRound(shown);
    } else {
      programRound(shown);
      bars.round();
    }
  }
  // The main window hidden: the music window still draws the bars, so against the same bare view.
  const size_t shownRounds = bars.ticking.size();
  devtools.evaluate(page, R"(new Promise(r => window.cefQuery({request: '{"FuncName":"CloseX"}',
                               onSuccess: r, onFailure: r})))");
  pause(2000);
  for (int round = 0; round < rounds; ++round) {
    if (round % 2) {
      bars.round();
      programRound(hidden);
    } else {
      programRound(hidden);
      bars.round();
    }
  }

  // Latency of the page's queries while the music lights the keyboard, and with it silent.
  const std::vector<double> silent = queryLatency(devtools, page, kWindowMs);
  play();
  const std::vector<double> lit = queryLatency(devtools, page, kWindowMs);
  ended();

  if (bars.tools.evaluate(bars.page, "document.querySelectorAll('span[data-level]').length").toInt() != 32) {
    std::fprintf(stderr, "the bare view drew no bars\n");
    return 1;
  }
  const size_t allRounds = bars.ticking.size();
  const double ours = shown.extra(), drawn = bars.extra(0, shownRounds);
  const double oursHidden = hidden.extra(), drawnHidden = bars.extra(shownRounds, allRounds);
  std::printf("music lighting, CPU above idle over the process tree (%d rounds of %d s a case, medians); both sides "
              "draw with %s; load %s",
              rounds, kWindowMs / 1000, drawing.isEmpty() ? "OpenGL" : "software", qPrintable(loadAverage()));
  std::printf("  window shown: program +%.2f%% of one core (idle %.2f%%; its own process %.2f%%), the music window "
              "drawing the bars; the keyboard received %.1f lighting frames a second\n",
              ours, median(shown.idle), median(shown.own), median(shown.framesPerSecond));
  std::printf("    anchor, a bare view of the same size drawing the same 32 bars from the same spectra: +%.2f%% "
              "(idle %.2f%%); ratio %.2f\n",
              drawn, bars.idleMedian(0, shownRounds), drawn > 0 ? ours / drawn : 0.0);
  std::printf("  main window hidden (%s): program +%.2f%% (idle %.2f%%; its own process %.2f%%); the keyboard "
              "received %.1f lighting frames a second\n",
              qPrintable(visibility), oursHidden, median(hidden.idle), median(hidden.own),
              median(hidden.framesPerSecond));
  std::printf("    anchor, the same bare view drawing the same bars, as the music window still does (%d messages in "
              "its last %.0f s): +%.2f%% (idle %.2f%%); ratio %.2f\n",
              bars.messages, (kWindowMs + kSettleMs) / 1000.0, drawnHidden, bars.idleMedian(shownRounds, allRounds),
              drawnHidden > 0 ? oursHidden / drawnHidden : 0.0);
  std::printf("page query while the music lights the keyboard: n=%zu p50=%.2f ms p99=%.2f ms;"
              " silent: n=%zu p50=%.2f ms p99=%.2f ms\n",
              lit.size(), at(lit, 50), at(lit, 99), silent.size(), at(silent, 50), at(silent, 99));

  stopProgram(program.get());
  return 0;
}
