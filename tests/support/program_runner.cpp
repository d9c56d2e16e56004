#include "tests/support/program_runner.h"

#include "tests/support/bound_process.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <unistd.h>

int freeTcpPort() {
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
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
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->setStandardOutputFile(QProcess::nullDevice());
  p->start(programPath(), args);
  p->waitForStarted(5000);
  return p;
}

bool ProgramRunner::waitExit(QProcess& p, int timeoutMs) {
  return p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
}
