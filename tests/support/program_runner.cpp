#include "tests/support/program_runner.h"

#include "tests/support/bound_process.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Ports handed out below the kernel's ephemeral range, so no outgoing connection and no bind to port
// 0 takes one between the test choosing it and a program listening on it.
constexpr int kFirstPort = 20000;
constexpr int kPortCount = 12000;

int kernelPickedPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

}  // namespace

int freeTcpPort() {
  // A port is this process's while it holds the port's lock file open (the lock goes with the
  // process), so tests running at once, in this build or another, never share one: a program that
  // cannot listen on its port would leave its test talking to another test's program.
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  // One folder for every test on the machine: some tests give themselves a temporary folder of their own.
  const QString folder = QStringLiteral("/tmp/qs-test-ports");
  QDir().mkpath(folder);
  static int next = int(getpid() % kPortCount);
  for (int i = 0; i < kPortCount; ++i) {
    const int port = kFirstPort + next;
    next = (next + 1) % kPortCount;
    const QByteArray lock = QFile::encodeName(folder + "/" + QString::number(port));
    const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) break;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, quint16(port))) return port;  // the lock stays held
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  return kernelPickedPort();
}

ProgramRunner::ProgramRunner() : port_(freeTcpPort()) {
  for (const char* sub : {"home", "tmp", "run"}) QDir(dir_.path()).mkpath(sub);
  QFile::setPermissions(dir_.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

ProgramRunner::~ProgramRunner() = default;

QString ProgramRunner::programPath() const {
  if (!appFolder_.isEmpty()) return appFolder_ + "/QuarvelSkytrel";
  return QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR")) + "/QuarvelSkytrel";
}

QString ProgramRunner::useOwnAppFolder() {
  const QString from = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  const QString to = dir_.path() + "/app";
  QDir().mkpath(to);
  for (const QString& name : QDir(from).entryList(QDir::Files)) {
    const QString source = from + "/" + name;
    const QString target = to + "/" + name;
    // A hard link keeps the executable's own folder the copy's; a copy where links cannot be made.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
      QFile::copy(source, target);
  }
  appFolder_ = to;
  return to;
}

QString ProgramRunner::logText() const {
  QFile f(logPath());
  f.open(QIODevice::ReadOnly);
  return QString::fromUtf8(f.readAll());
}

bool ProgramRunner::drawsInSoftware() const { return logText().contains("pages drawn in software"); }

QString ProgramRunner::logPath() const {
  return dir_.path() + "/tmp/QuarvelSkytrel-" + QString::number(getuid()) + "/app.log";
}

std::unique_ptr<QProcess> ProgramRunner::start(const QStringList& args, const QStringList& extraEnv) {
  std::unique_ptr<QProcess> p = std::make_unique<BoundProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", dir_.path() + "/home");
  env.insert("TMPDIR", dir_.path() + "/tmp");
  env.insert("XDG_RUNTIME_DIR", dir_.path() + "/run");
  env.insert("XDG_CONFIG_HOME", dir_.path() + "/home/.config");
  env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QString("127.0.0.1:%1").arg(port_));
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  for (const QString& e : extraEnv) env.insert(e.section('=', 0, 0), e.section('=', 1));
  p->setProcessEnvironment(env);
  p->setWorkingDirectory(dir_.path());
  p->setProcessChannelMode(errorFile_.isEmpty() ? QProcess::ForwardedErrorChannel : QProcess::SeparateChannels);
  if (!errorFile_.isEmpty()) p->setStandardErrorFile(errorFile_, QIODevice::Append);
  p->setStandardOutputFile(outputFile_.isEmpty() ? QProcess::nullDevice() : outputFile_, QIODevice::Append);
  p->start(programPath(), args);
  p->waitForStarted(5000);
  return p;
}

bool ProgramRunner::waitExit(QProcess& p, int timeoutMs) {
  return p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
}
