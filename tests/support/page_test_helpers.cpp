/*
 * Support for tests that run the program and drive its pages: creating the Qt application object
 * once, reading and writing files, assembling an application folder from the runtime files,
 * quoting text for scripts, polling page conditions through DevTools, and starting, stopping and
 * measuring the program.
 */
#include "tests/support/page_test_helpers.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QThread>
#include <algorithm>

#include "tests/support/devtools_client.h"
#include "tests/support/program_runner.h"

void ensureQtApp(const char* name) {
  if (QCoreApplication::instance()) return;
  // Static storage, because QCoreApplication keeps a reference to argc and the argv pointers for
  // its whole life; argv ends with a null entry.
  static QByteArray storedName;
  static int argc = 1;
  static char* argv[] = {nullptr, nullptr};
  storedName = name;
  argv[0] = storedName.data();
  // Never deleted, so it lasts as long as the process.
  new QCoreApplication(argc, argv);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // A short write also gives false.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool makeApplicationFolder(const QString& folder, bool keepExisting) {
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  if (!QDir().mkpath(folder)) return false;
  // Each runtime file is hard-linked, falling back to a copy when linking fails; with
  // keepExisting, files already present are left as they are.
  for (const char* name : {"QuarvelSkytrel", "XmlQuery", "skn.dat", "libUsbInterface.so"}) {
    const QString source = runtime + "/" + name;
    const QString target = folder + "/" + name;
    if (keepExisting && QFile::exists(target)) continue;
    // Without keepExisting, an existing target makes both the link and the copy fail, so the
    // result is false.
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0 &&
        !QFile::copy(source, target))
      return false;
  }
  return true;
}

QString jsQuoted(const QString& text) {
  // A JSON string is a valid JS string literal; wrapping the text in an array and stripping the
  // brackets yields it, so He said "hi" becomes "He said \"hi\"" with its quotes.
  return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QString pageQueryHelper(const QString& extra) {
  // Installs window.__query, which always resolves: with 'success' or 'failure' from the
  // callbacks, or 'none' once waitMs passes; the trailing true gives the evaluation a boolean
  // result.
  return QStringLiteral(R"(
  window.__query = (request, waitMs) => new Promise(resolve => {
    const timer = setTimeout(() => resolve({answer: 'none'}), waitMs);
    window.cefQuery({request: JSON.stringify(request),
      onSuccess: text => { clearTimeout(timer); resolve({answer: 'success', text}); },
      onFailure: (code, text) => { clearTimeout(timer); resolve({answer: 'failure', code, text}); }});
  });
)") + extra + QStringLiteral("\n  true\n");
}

bool copyExecutable(const QString& from, const QString& to) {
  // Permissions are set to owner read, write and execute only.
  return QFile::copy(from, to) && QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool pageUntil(const DevToolsClient& devtools, const DevToolsTarget& page, const QString& expression, int waitMs) {
  // The poll runs in the document shown when it starts; when a load replaces that document, the
  // evaluation ends without an answer, and the poll starts again in the new one.
  QElapsedTimer clock;
  clock.start();
  do {
    // The time left becomes the script's own deadline, and evaluate gets 5 s more, so the script's
    // false arrives before the client gives up.
    const qint64 left = std::max<qint64>(0, waitMs - clock.elapsed());
    const QString poll = QString(R"(new Promise(resolve => {
        const start = Date.now();
        (function poll() {
          let ok = false;
          try { ok = !!(%1); } catch (e) { ok = false; }
          if (ok) resolve(true); else if (Date.now() - start > %2) resolve(false); else setTimeout(poll, 20);
        })();
      }))")
                             .arg(expression)
                             .arg(left);
    const QJsonValue answer = devtools.evaluate(page, poll, int(left) + 5000);
    // A boolean means the poll finished in one document; undefined (the connection ended) or an
    // exception object starts a new poll.
    if (answer.isBool()) return answer.toBool();
    QThread::msleep(20);
  } while (clock.elapsed() < waitMs);
  return false;
}

bool pageUntilTries(const DevToolsClient& devtools, const DevToolsTarget& page, const QString& condition, int tries) {
  for (int i = 0; i < tries; ++i) {
    // Each try is a single evaluation, with a 25 ms pause inside the page between tries; anything
    // that is not true counts as false.
    if (devtools.evaluate(page, condition, 10000).toBool()) return true;
    devtools.evaluate(page, "new Promise(r => setTimeout(r, 25))", 10000);
  }
  return false;
}

std::unique_ptr<QProcess> startFromFolder(ProgramRunner& runner, const QString& folder, const QStringList& extraEnv) {
  const QByteArray runtime = qgetenv("QS_RUNTIME_DIR");
  // QS_RUNTIME_DIR points at folder only for the start call and is set back afterwards.
  qputenv("QS_RUNTIME_DIR", folder.toLocal8Bit());
  std::unique_ptr<QProcess> process = runner.start({}, extraEnv);
  qputenv("QS_RUNTIME_DIR", runtime);
  return process;
}

void stopProgram(QProcess* process) {
  if (!process || process->state() == QProcess::NotRunning) return;
  // Killed outright, not asked to quit, then waited for up to 5 s.
  process->kill();
  process->waitForFinished(5000);
}

qint64 peakResidentBytes(qint64 pid) {
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}
