// The real program, started as a child process under the test display, driven through DevTools.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <csignal>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kChannel = QStringLiteral("Global\\{776E7BB3-A590-447E-8C5F-21E6F2319DD3}");

QCoreApplication* qtApp() {
  static int argc = 1;
  static char name[] = "test_program_start";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

class ProgramStart : public ::testing::Test {
 protected:
  void SetUp() override { qtApp(); }
  void TearDown() override {
    for (auto& p : processes) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }
  QProcess* start(const QStringList& args = {}) {
    processes.push_back(runner.start(args));
    return processes.back().get();
  }
  QString channelPath() const { return runner.workDir() + "/run/" + kChannel; }

  ProgramRunner runner;
  std::vector<std::unique_ptr<QProcess>> processes;
};

// How long the start takes is bench_app's to measure, against a bare view.
TEST_F(ProgramStart, ShowsTheLocalStartPageWithTheBridge) {
  start();
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, kPageWaitFloorMs);
  ASSERT_FALSE(page.id.isEmpty()) << "start page not shown; log:\n" << runner.logText().toStdString();
  // Served from the unpacked page set: the page's own content, not an error page.
  EXPECT_EQ(devtools.evaluate(page, "typeof window.cefQuery").toString(), "function");
  EXPECT_EQ(devtools.evaluate(page, "typeof window.cefQueryCancel").toString(), "function");
  // Any document of the page host gets the bridge, the proxy's error page too: the start page's own
  // content says it is the page from the set.
  EXPECT_EQ(devtools.evaluate(page, "document.querySelector('main h1').textContent").toString(),
            "Your keyboard and mouse, your way");
  EXPECT_TRUE(devtools.evaluate(page, "!!document.getElementById('devices-link')").toBool());
  EXPECT_TRUE(QFile::exists(runner.workDir() + "/tmp/QuarvelSkytrel-" + QString::number(getuid()) +
                            "/template/Zerk/login.html"));
  // The log is in the private temporary folder, not in the folder the program was started from.
  EXPECT_TRUE(runner.logText().contains("mainwindow show!"));
  EXPECT_FALSE(QFile::exists(runner.workDir() + "/app.log"));
}

TEST_F(ProgramStart, SecondStartAsksTheFirstToShowAndExits) {
  start();
  DevToolsClient devtools(runner.devToolsPort());
  ASSERT_FALSE(devtools.waitForPage(kStartPage, kPageWaitFloorMs).id.isEmpty());

  QProcess* second = start();
  ASSERT_TRUE(ProgramRunner::waitExit(*second, 60000)) << "second instance still running";
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  const QString log = runner.logText();
  EXPECT_TRUE(log.contains("Application Info: new local socket connected"));
  EXPECT_TRUE(log.contains("Application Info: show command response received, pid = " +
                           QString::number(processes.front()->processId())));
  // The channel closing as the answered start ends is no failure of it.
  for (const char* error : {"socket disconnected before command response received", "could not write show command"})
    EXPECT_FALSE(log.contains(error)) << log.toStdString();
  EXPECT_EQ(processes.front()->state(), QProcess::Running);
}

// A running instance that takes the show command and closes the channel without answering: the
// second start says so, in its log and where it was started, and ends with a failure.
TEST_F(ProgramStart, ASecondStartThatGetsNoAnswerSaysSoAndFails) {
  QLocalServer running;
  ASSERT_TRUE(running.listen(channelPath()));
  runner.setErrorFile(runner.workDir() + "/stderr.txt");
  QProcess* second = start();
  ASSERT_TRUE(running.waitForNewConnection(60000));
  QLocalSocket* client = running.nextPendingConnection();
  QByteArray received;
  while (!received.contains(';') && client->waitForReadyRead(60000)) received += client->readAll();
  EXPECT_EQ(received, "CMD:show;");
  client->disconnectFromServer();
  ASSERT_TRUE(ProgramRunner::waitExit(*second, 60000)) << "second instance still running";
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 1);
  const QStringList errors = runner.logText().split('\n').filter("Application Error:");
  ASSERT_EQ(errors.size(), 1) << runner.logText().toStdString();
  EXPECT_TRUE(errors.front().endsWith("Application Error: socket disconnected before command response received, quiting.."))
      << errors.front().toStdString();
  EXPECT_TRUE(readFile(runner.workDir() + "/stderr.txt")
                  .contains("QuarvelSkytrel is already running but did not answer; its window could not be shown."));
}

TEST_F(ProgramStart, StartsAfterACrashLeftAStaleChannel) {
  QProcess* first = start();
  DevToolsClient devtools(runner.devToolsPort());
  ASSERT_FALSE(devtools.waitForPage(kStartPage, kPageWaitFloorMs).id.isEmpty());
  ::kill(pid_t(first->processId()), SIGKILL);
  first->waitForFinished(5000);
  ASSERT_TRUE(QFile::exists(channelPath())) << "the killed instance left no socket behind";

  start();
  EXPECT_FALSE(devtools.waitForPage(kStartPage, kPageWaitFloorMs).id.isEmpty()) << runner.logText().toStdString();
}

// Raw units on the channel, as a later instance (or anything else) might write them.
TEST_F(ProgramStart, ChannelAnswersEachShowUnitOnceAndIgnoresOthers) {
  QProcess* first = start();
  DevToolsClient devtools(runner.devToolsPort());
  ASSERT_FALSE(devtools.waitForPage(kStartPage, kPageWaitFloorMs).id.isEmpty());
  const QByteArray answer = "RES:" + QByteArray::number(first->processId()) + ";";

  struct Case {
    QList<QByteArray> writes;
    QByteArray expected;
  };
  const Case cases[] = {
      {{"CMD:show;CMD:show;"}, answer + answer},   // two units in one read
      {{"CMD:sh", "ow;"}, answer},                  // one unit split over two reads
      {{"CMD:other;"}, answer},                     // another command is answered and does nothing
      {{"hello;"}, ""},                             // not a command: logged, no answer
      {{QByteArray(8192, 'x')}, ""},                // never ends a unit: dropped
  };
  for (const Case& c : cases) {
    QLocalSocket socket;
    socket.connectToServer(channelPath());
    ASSERT_TRUE(socket.waitForConnected(30000));
    for (const QByteArray& w : c.writes) {
      socket.write(w);
      socket.waitForBytesWritten(1000);
      QThread::msleep(50);
    }
    QByteArray received;
    // An answer that is due is waited for as long as a loaded machine needs; then a short quiet spell
    // shows that nothing more (a second answer, or one where none is due) follows.
    QElapsedTimer t;
    t.start();
    while (received.size() < c.expected.size() && t.elapsed() < 60000)
      if (socket.waitForReadyRead(1000)) received += socket.readAll();
    if (socket.waitForReadyRead(300)) received += socket.readAll();
    EXPECT_EQ(received, c.expected) << c.writes.front().left(20).toStdString();
  }
  EXPECT_TRUE(runner.logText().contains("Application Error: unknown command hello passed in local socket"));
  EXPECT_EQ(first->state(), QProcess::Running);
}

// The engine starts after the crash handler is installed and may put handlers of its own over it: a
// crash of the running program still leaves its dump and starts the reporter beside it, also when
// something took the fatal signals from the crash handler during start-up (a preloaded library that
// puts its own, dump-less handlers over the crash handler's as soon as they are in place).
TEST_F(ProgramStart, ACrashAfterStartUpLeavesADumpAndStartsTheReporter) {
  struct Case {
    const char* what;
    QString preload;
    bool handlersTaken;
  };
  const Case cases[] = {
      {"nothing else handles fatal signals", QString(), false},
      {"a library put its own handlers over the crash handler",
       QCoreApplication::applicationDirPath() + "/foreign_signal_handlers.so", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramRunner run;
    const QString folder = run.useOwnAppFolder();
    ASSERT_TRUE(copyExecutable(QCoreApplication::applicationDirPath() + "/fake_reporter", folder + "/CrashReporter"));
    QStringList env;
    if (!c.preload.isEmpty()) {
      ASSERT_TRUE(QFile::exists(c.preload));
      env << "LD_PRELOAD=" + c.preload;
    }
    processes.push_back(run.start({}, env));
    QProcess* program = processes.back().get();
    DevToolsClient devtools(run.devToolsPort());
    ASSERT_FALSE(devtools.waitForPage(kStartPage, kPageWaitFloorMs).id.isEmpty()) << run.logText().toStdString();
    if (c.handlersTaken)
      EXPECT_TRUE(run.logText().contains(
          "Application Info: crash handler installed again after the browser engine started"))
          << run.logText().toStdString();

    ::kill(pid_t(program->processId()), SIGSEGV);
    ASSERT_TRUE(ProgramRunner::waitExit(*program, 60000));
    EXPECT_EQ(program->exitStatus(), QProcess::CrashExit);
    const QStringList dumps = QDir(folder).entryList({"*.dmp"}, QDir::Files);
    ASSERT_EQ(dumps.size(), 1) << "no dump in " << folder.toStdString();
    const QString args = folder + "/CrashReporter.args";
    for (int i = 0; i < 600 && !QFile::exists(args); ++i) QThread::msleep(100);
    QFile f(args);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the reporter was not started";
    EXPECT_EQ(QString::fromLocal8Bit(f.readAll()).split('\n').value(1), folder + "/" + dumps.front());
  }
}

TEST_F(ProgramStart, EngineSubProcessSwitchNeverStartsTheApplication) {
  QProcess* p = start({"--type=renderer"});
  ASSERT_TRUE(ProgramRunner::waitExit(*p, 60000));
  EXPECT_FALSE(QFile::exists(channelPath()));
  EXPECT_FALSE(runner.logText().contains("connecting local socket"));
}

}  // namespace
