// The real program, started as a child process under the test display, driven through DevTools.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLocalSocket>
#include <QThread>
#include <csignal>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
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

TEST_F(ProgramStart, ShowsTheLocalStartPageWithTheBridgeWithinTenSeconds) {
  QElapsedTimer clock;
  clock.start();
  start();
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 10000);
  ASSERT_FALSE(page.id.isEmpty()) << "start page not shown; log:\n" << runner.logText().toStdString();
  EXPECT_LT(clock.elapsed(), 10000);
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

TEST_F(ProgramStart, SecondStartAsksTheFirstToShowAndExitsWithinTwoSeconds) {
  start();
  DevToolsClient devtools(runner.devToolsPort());
  ASSERT_FALSE(devtools.waitForPage(kStartPage, 10000).id.isEmpty());

  QElapsedTimer clock;
  clock.start();
  QProcess* second = start();
  ASSERT_TRUE(ProgramRunner::waitExit(*second, 2000)) << "second instance still running";
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  const QString log = runner.logText();
  EXPECT_TRUE(log.contains("Application Info: new local socket connected"));
  EXPECT_TRUE(log.contains("Application Info: show command response received, pid = " +
                           QString::number(processes.front()->processId())));
  EXPECT_EQ(processes.front()->state(), QProcess::Running);
}

TEST_F(ProgramStart, StartsAfterACrashLeftAStaleChannel) {
  QProcess* first = start();
  DevToolsClient devtools(runner.devToolsPort());
  ASSERT_FALSE(devtools.waitForPage(kStartPage, 10000).id.isEmpty());
  ::kill(pid_t(first->processId()), SIGKILL);
  first->waitForFinished(5000);
  ASSERT_TRUE(QFile::exists(channelPath())) << "the killed instance left no socket behind";

  start();
  EXPECT_FALSE(devtools.waitForPage(kStartPage, 10000).id.isEmpty()) << runner.logText().toStdString();
}

// Raw units on the channel, as a later instance (or anything else) might write them.
TEST_F(ProgramStart, ChannelAnswersEachShowUnitOnceAndIgnoresOthers) {
  QProcess* first = start();
  DevToolsClient devtools(runner.devToolsPort());
  ASSERT_FALSE(devtools.waitForPage(kStartPage, 10000).id.isEmpty());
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
    ASSERT_TRUE(socket.waitForConnected(2000));
    for (const QByteArray& w : c.writes) {
      socket.write(w);
      socket.waitForBytesWritten(1000);
      QThread::msleep(50);
    }
    QByteArray received;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000 && received.size() < c.expected.size() + 1) {
      if (socket.waitForReadyRead(c.expected.isEmpty() ? 300 : 100)) received += socket.readAll();
      else if (!c.expected.isEmpty() && received.size() >= c.expected.size()) break;
    }
    EXPECT_EQ(received, c.expected) << c.writes.front().left(20).toStdString();
  }
  EXPECT_TRUE(runner.logText().contains("Application Error: unknown command hello passed in local socket"));
  EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(ProgramStart, EngineSubProcessSwitchNeverStartsTheApplication) {
  QProcess* p = start({"--type=renderer"});
  ASSERT_TRUE(ProgramRunner::waitExit(*p, 5000));
  EXPECT_FALSE(QFile::exists(channelPath()));
  EXPECT_FALSE(runner.logText().contains("connecting local socket"));
}

}  // namespace
