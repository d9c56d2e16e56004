// Junk on the single-instance channel from other local processes: the running program logs only a
// few escaped, cut lines of it and still answers a real show command.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kChannel = QStringLiteral("Global\\{776E7BB3-A590-447E-8C5F-21E6F2319DD3}");

QCoreApplication* qtApp() {
  static int argc = 1;
  static char name[] = "test_channel_flood";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return app;
}

// Connects count clients to the program's channel; gone gets each one's number as the program ends it.
void connectClients(ProgramRunner& runner, int count, std::vector<std::unique_ptr<QLocalSocket>>& sockets,
                    QList<int>& gone) {
  for (int i = 0; i < count; ++i) {
    sockets.push_back(std::make_unique<QLocalSocket>());
    QObject::connect(sockets.back().get(), &QLocalSocket::disconnected, [&gone, i] { gone.append(i); });
    sockets.back()->connectToServer(runner.workDir() + "/run/" + kChannel);
    ASSERT_TRUE(sockets.back()->waitForConnected(60000)) << i;
  }
}

// Runs the event loop, so the clients here keep being served, until done() holds or the bound passes.
bool runUntil(const std::function<bool()>& done, int boundMs = 120000) {
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done() || clock.elapsed() > boundMs) loop.quit();
  });
  check.start(20);
  if (!done()) loop.exec();
  return done();
}

// A second start's show command is still answered with the program's process id.
void expectShowAnswered(ProgramRunner& runner, QProcess& program) {
  QLocalSocket instance;
  instance.connectToServer(runner.workDir() + "/run/" + kChannel);
  ASSERT_TRUE(instance.waitForConnected(60000));
  instance.write("CMD:show;");
  QByteArray received;
  const QByteArray answer = "RES:" + QByteArray::number(program.processId()) + ";";
  for (int i = 0; i < 600 && !received.contains(answer) && instance.state() == QLocalSocket::ConnectedState; ++i)
    if (instance.waitForReadyRead(100)) received += instance.readAll();
  EXPECT_EQ(received, answer);
}

// Each test has a folder of its own; the program, once started, ends with the test.
class ChannelFlood : public ::testing::Test {
 protected:
  void SetUp() override { qtApp(); }
  void TearDown() override {
    if (program && program->state() != QProcess::NotRunning) {
      program->kill();
      program->waitForFinished(5000);
    }
  }
  // Starts the program and waits for its start page.
  void startWithPage(int timeoutMs = 60000) {
    program = runner.start();
    page = devtools.waitForPage(kStartPage, timeoutMs);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  }

  ProgramRunner runner;
  const DevToolsClient devtools{runner.devToolsPort()};
  std::unique_ptr<QProcess> program;
  DevToolsTarget page;
};

TEST_F(ChannelFlood, JunkIsLoggedEscapedCutAndRarely) {
  startWithPage(15000);
  if (HasFatalFailure()) return;
  const int before = runner.logText().size();

  // Each client sends about 1 MB of short junk units with line breaks and control bytes, then a
  // real command; the answer to it shows that everything before was read.
  QByteArray junk;
  while (junk.size() < 1024 * 1024) junk += "junk\n\x01\x1b[2J forged: Application Info: ok;";
  junk += QByteArray(6000, 'x') + ";";
  const QByteArray answer = "RES:" + QByteArray::number(program->processId()) + ";";
  for (int client = 0; client < 3; ++client) {
    QLocalSocket socket;
    socket.connectToServer(runner.workDir() + "/run/" + kChannel);
    ASSERT_TRUE(socket.waitForConnected(60000));
    socket.write(junk + "CMD:show;");
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    while (!received.contains(answer) && clock.elapsed() < 30000) {
      socket.waitForBytesWritten(100);
      if (socket.waitForReadyRead(100)) received += socket.readAll();
    }
    EXPECT_TRUE(received.contains(answer)) << "client " << client;
  }
  const QString added = runner.logText().mid(before);
  EXPECT_LT(added.size(), 16 * 1024) << added.left(2000).toStdString();
  EXPECT_LE(added.count("unknown command junk"), 30);
  EXPECT_FALSE(added.contains(QChar(0x01)));
  EXPECT_FALSE(added.contains(QChar(0x1b)));
  // No line of the log begins with what a client wrote.
  for (const QString& line : added.split('\n')) EXPECT_FALSE(line.startsWith("\x01") || line.startsWith(" forged"));
  EXPECT_TRUE(added.contains("further unknown commands of this client are not logged"));
  EXPECT_EQ(program->state(), QProcess::Running);
}

// Other local processes that connect and hold the channel without a command: beyond a few the
// program refuses them at once, the ones it took it drops after a while, and a real command is still
// answered and the page keeps answering.
TEST_F(ChannelFlood, SilentClientsAreCappedAndTimedOut) {
  startWithPage();
  if (HasFatalFailure()) return;

  const int kHeld = 32, kClients = 48;
  std::vector<std::unique_ptr<QLocalSocket>> sockets;
  QList<int> gone;  // socket numbers in the order the program ended them
  connectClients(runner, kClients, sockets, gone);
  if (HasFatalFailure()) return;
  QEventLoop loop;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (gone.size() == kClients) loop.quit();
  });
  bound.start(120000);
  check.start(20);
  loop.exec();
  ASSERT_EQ(gone.size(), kClients) << runner.logText().toStdString();
  // The ones beyond the cap went first, before any that was held.
  for (int k = 0; k < kClients - kHeld; ++k) EXPECT_GE(gone[k], kHeld) << k;

  expectShowAnswered(runner, *program);
  EXPECT_EQ(devtools.evaluate(page, "document.readyState").toString(), "complete");
}

// Clients that keep sending to hold the channel: empty or unknown units keep no place, whole commands
// keep it only for a while, so every one of them is dropped and a second start still raises the window.
TEST_F(ChannelFlood, SendingKeepsNoClientOnTheChannelForLong) {
  startWithPage();
  if (HasFatalFailure()) return;

  // The channel's full 32 places: a third each send empty units, unknown ones, and whole commands.
  const QByteArray units[] = {";", "hold;", "CMD:ping;"};
  const int kClients = 32;
  std::vector<std::unique_ptr<QLocalSocket>> sockets;
  QList<int> gone;  // socket numbers in the order the program ended them
  connectClients(runner, kClients, sockets, gone);
  if (HasFatalFailure()) return;
  QEventLoop loop;
  QTimer send;
  QObject::connect(&send, &QTimer::timeout, [&] {
    for (int i = 0; i < kClients; ++i)
      if (sockets[i]->state() == QLocalSocket::ConnectedState) sockets[i]->write(units[i % 3]);
    if (gone.size() == kClients) loop.quit();
  });
  send.start(2000);
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  bound.start(120000);
  loop.exec();
  ASSERT_EQ(gone.size(), kClients) << runner.logText().toStdString();
  // The ones sending no command went first, before any that sent commands.
  for (int k = 0; k < kClients - kClients / 3; ++k) EXPECT_NE(gone[k] % 3, 2) << k;

  expectShowAnswered(runner, *program);
}

// Other local processes of the user that take every place of the channel and connect again the moment
// the program drops them: a second start of the program still gets its answer and shows the window.
TEST_F(ChannelFlood, ASecondStartShowsTheWindowWhileOthersHoldEveryPlace) {
  startWithPage();
  if (HasFatalFailure()) return;
  // The window is closed (hidden): only a second start shows it again.
  devtools.evaluate(page, R"(window.cefQuery({request: '{"FuncName":"CloseX"}'}), true)");
  ASSERT_TRUE(pageUntil(devtools, page, "document.visibilityState === 'hidden'"));

  // Twice the places the channel has.
  const int kClients = 64, kPlaces = 32;
  const QString channel = runner.workDir() + "/run/" + kChannel;
  std::vector<std::unique_ptr<QLocalSocket>> sockets;
  int drops = 0;
  for (int i = 0; i < kClients; ++i) {
    sockets.push_back(std::make_unique<QLocalSocket>());
    QLocalSocket* socket = sockets.back().get();
    QObject::connect(
        socket, &QLocalSocket::disconnected, socket,
        [socket, &channel, &drops] {
          ++drops;
          socket->connectToServer(channel);
        },
        Qt::QueuedConnection);
    socket->connectToServer(channel);
    ASSERT_TRUE(socket->waitForConnected(60000)) << i;
  }
  // Every place is taken once the program has turned away the clients beyond them.
  runUntil([&] { return drops >= kClients - kPlaces; });
  ASSERT_GE(drops, kClients - kPlaces) << runner.logText().toStdString();

  std::unique_ptr<QProcess> second = runner.start();
  runUntil([&] { return second->state() == QProcess::NotRunning; });
  ASSERT_EQ(second->state(), QProcess::NotRunning) << "the second start did not end";
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_TRUE(pageUntil(devtools, page, "document.visibilityState === 'visible'"))
      << runner.logText().right(3000).toStdString();
  for (auto& socket : sockets) socket->disconnect();
}

// A running program that drops a second start's connection before answering it: the second start says
// so where it was started from and ends with a failure, rather than quietly as if the window showed.
TEST_F(ChannelFlood, ASecondStartThatGetsNoAnswerSaysSo) {
  QLocalServer standIn;
  standIn.setSocketOptions(QLocalServer::UserAccessOption);
  ASSERT_TRUE(standIn.listen(runner.workDir() + "/run/" + kChannel)) << standIn.errorString().toStdString();
  int dropped = 0;
  QObject::connect(&standIn, &QLocalServer::newConnection, [&] {
    while (QLocalSocket* socket = standIn.nextPendingConnection()) {
      ++dropped;
      socket->abort();
      socket->deleteLater();
    }
  });
  const QString errors = runner.workDir() + "/second.err";
  runner.setErrorFile(errors);
  std::unique_ptr<QProcess> second = runner.start();
  runUntil([&] { return second->state() == QProcess::NotRunning; });
  ASSERT_EQ(second->state(), QProcess::NotRunning) << "the second start did not end";
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_NE(second->exitCode(), 0);
  QFile said(errors);
  ASSERT_TRUE(said.open(QIODevice::ReadOnly));
  EXPECT_TRUE(said.readAll().contains("QuarvelSkytrel is already running but did not answer; its window could not be shown."));
}

}  // namespace
