// CPU use and wake-ups of the whole program (its own process and the engine's processes under it) while
// its window is hidden and nothing happens: the idle cost a user pays for keeping it in the tray. The
// anchor, measured in the same run with the sides alternating, is a bare Qt WebEngine view showing the
// same page, hidden the same way and drawing the way the program draws.
// Run under a display: QS_RUNTIME_DIR=build/bin xvfb-run -a build/bench-bin/bench_idle [seconds]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

void pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

struct Figure {
  double cpuPercent = 0;
  double wakeupsPerSecond = 0;
  double ownPercent = 0;
};

Figure measure(qint64 pid, int seconds) {
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const TreeUsage before = treeUsage(pid);
  const TreeUsage ownBefore = treeUsage(pid, false);
  QElapsedTimer clock;
  clock.start();
  pause(seconds * 1000);
  const TreeUsage after = treeUsage(pid);
  const TreeUsage ownAfter = treeUsage(pid, false);
  const double elapsed = clock.elapsed() / 1000.0;
  return {100.0 * double(after.ticks - before.ticks) / ticksPerSecond / elapsed,
          double(after.wakeups - before.wakeups) / elapsed,
          100.0 * double(ownAfter.ticks - ownBefore.ticks) / ticksPerSecond / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("QS_RUNTIME_DIR"))
    qputenv("QS_RUNTIME_DIR", QDir(QCoreApplication::applicationDirPath() + "/../bin").absolutePath().toUtf8());
  const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;
  const QString bare = QCoreApplication::applicationDirPath() + "/bench_bare_view";

  // The program: hidden as by the close button of this edition; the bare view gets the pages it unpacked.
  QTemporaryDir pagesCopy;
  // The bare view draws the way the program chose to (same decision, same environment).
  QStringList bareFlags;
  const auto programSide = [&]() -> Figure {
    ProgramRunner runner;
    auto process = runner.start();
    DevToolsClient devtools(runner.devToolsPort());
    const DevToolsTarget page = devtools.waitForPage(kStartPage, 60000);
    if (page.id.isEmpty()) {
      std::fprintf(stderr, "the start page did not load\n");
      std::exit(1);
    }
    if (runner.drawsInSoftware() && !bareFlags.contains("--software")) bareFlags << "--software";
    if (!QDir(pagesCopy.path() + "/template").exists()) {
      const QString tmp = runner.workDir() + "/tmp/";
      QProcess::execute("cp", {"-r", tmp + QDir(tmp).entryList({"QuarvelSkytrel-*"}).value(0) + "/template",
                               pagesCopy.path() + "/template"});
    }
    devtools.evaluate(page, R"(new Promise(r => window.cefQuery({request: '{"FuncName":"CloseX"}',
                                 onSuccess: r, onFailure: r})))");
    // The DevTools connection is closed from here on, so it costs nothing while measuring.
    pause(5000);
    const Figure f = measure(process->processId(), seconds);
    process->kill();
    process->waitForFinished(5000);
    return f;
  };
  const auto bareSide = [&]() -> Figure {
    ProgramRunner runner;
    QProcess b;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString("127.0.0.1:%1").arg(runner.devToolsPort()));
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    b.setProcessEnvironment(env);
    const QString url = QUrl::fromLocalFile(pagesCopy.path() + "/template/Zerk/login.html").toString();
    b.start(bare, QStringList{url, "hidden"} + bareFlags);
    DevToolsClient(runner.devToolsPort()).waitForPage(url, 60000);
    pause(5000);
    const Figure f = measure(b.processId(), seconds);
    b.kill();
    b.waitForFinished(5000);
    return f;
  };
  // Two rounds, the order alternating; the program goes first so the bare view has its pages.
  Figure program[2], reference[2];
  program[0] = programSide();
  reference[0] = bareSide();
  reference[1] = bareSide();
  program[1] = programSide();
  const auto mean = [](const Figure* f, double Figure::*m) { return (f[0].*m + f[1].*m) / 2; };
  const double cpu = mean(program, &Figure::cpuPercent), cpuRef = mean(reference, &Figure::cpuPercent);
  const double wake = mean(program, &Figure::wakeupsPerSecond), wakeRef = mean(reference, &Figure::wakeupsPerSecond);
  std::printf("idle, window hidden, whole process tree, %d s x 2 per side; both sides draw with %s; load %s", seconds,
              bareFlags.isEmpty() ? "OpenGL" : "software", qPrintable(loadAverage()));
  std::printf("  CPU:       program %.2f%% of one core, bare view %.2f%%, ratio %.2f\n", cpu, cpuRef,
              cpu / std::max(0.01, cpuRef));
  std::printf("  wake-ups:  program %.0f/s, bare view %.0f/s, ratio %.2f\n", wake, wakeRef, wake / std::max(1.0, wakeRef));
  std::printf("  of which the program's own process: %.2f%% of one core\n", mean(program, &Figure::ownPercent));
  return 0;
}
