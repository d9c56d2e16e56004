// CPU use of the whole program (its own process and the engine's processes under it) while its window
// is hidden and nothing happens: the idle cost a user pays for keeping it in the tray.
// Run under a display: QS_RUNTIME_DIR=build/bin xvfb-run -a build/bench-bin/bench_idle [seconds]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (qEnvironmentVariableIsEmpty("QS_RUNTIME_DIR"))
    qputenv("QS_RUNTIME_DIR", QDir(QCoreApplication::applicationDirPath() + "/../bin").absolutePath().toUtf8());
  const int seconds = argc > 1 ? QByteArray(argv[1]).toInt() : 30;

  ProgramRunner runner;
  auto process = runner.start();
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 30000);
  if (page.id.isEmpty()) {
    std::fprintf(stderr, "the start page did not load\n");
    return 1;
  }
  // Hidden as by the close button of this edition.
  devtools.evaluate(page, R"(new Promise(r => window.cefQuery({request: '{"FuncName":"CloseX"}',
                               onSuccess: r, onFailure: r})))");
  // The DevTools connection is closed from here on, so it costs nothing while measuring.
  pause(5000);

  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  const qint64 pid = process->processId();
  const long long before = treeTicks(pid);
  const long long ownBefore = treeTicks(pid, false);
  QElapsedTimer clock;
  clock.start();
  pause(seconds * 1000);
  const long long after = treeTicks(pid);
  const long long ownAfter = treeTicks(pid, false);
  const double cpuSeconds = double(after - before) / ticksPerSecond;
  const double percent = 100.0 * cpuSeconds / (clock.elapsed() / 1000.0);
  std::printf("idle, window hidden: %.2f%% of one core over %d s (%.2f s of CPU; target under 0.5%%)\n", percent,
              seconds, cpuSeconds);
  std::printf("  of which the program's own process: %.2f%%\n",
              100.0 * double(ownAfter - ownBefore) / ticksPerSecond / (clock.elapsed() / 1000.0));
  process->kill();
  process->waitForFinished(5000);
  return 0;
}
