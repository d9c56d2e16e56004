/*
 * Keeps the armed silent update and the update's texts in file-level values behind one mutex, so
 * any thread can set and read them. updaterArguments refuses any value that could split or quote
 * an argument before it builds the list. startUpdater runs the updater detached, with the data
 * folder as its working directory. replaceUpdater swaps in a newly delivered updater by a copy and
 * a rename, retrying through updateWait, and runPendingUpdater starts the armed updater, if one is
 * armed, with its argument list.
 */
#include "update/updater_handover.h"

#include "common/app_globals.h"
#include "platform/cef/cef_logging.h"
#include "update/update_wait.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <cstdio>

namespace {
QMutex valuesLock;
QStringList g_pendingArgs;
int g_pending = 0;
QString g_description;
QString g_versionNumber;
std::function<void()> g_close;
}  // namespace

QString pendingUpdaterArgs() {
  QMutexLocker guard(&valuesLock);
  // The arguments are joined here by single spaces, but runPendingUpdater starts the updater with
  // the list itself, so no value is split again.
  return g_pendingArgs.join(' ');
}
int updaterPending() {
  QMutexLocker guard(&valuesLock);
  return g_pending;
}
void armSilentUpdate(const QStringList& arguments) {
  QMutexLocker guard(&valuesLock);
  g_pendingArgs = arguments;
  g_pending = 1;
}
QString updateDescription() {
  QMutexLocker guard(&valuesLock);
  return g_description;
}
QString updateVersionNumber() {
  QMutexLocker guard(&valuesLock);
  return g_versionNumber;
}
void setUpdateTexts(const QString& description, const QString& versionNumber) {
  QMutexLocker guard(&valuesLock);
  g_description = description;
  g_versionNumber = versionNumber;
}

bool updaterValueOk(const QString& value) {
  // A refused character could end or split an argument wherever the list is joined by spaces:
  // "1.2.3" passes, while "1.2 3", or a value with a tab, a quote or a zero-width format
  // character, fails. An empty value passes.
  for (QChar c : value)
    if (c.isSpace() || c == '"' || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
      return false;
  return true;
}

QStringList updaterArguments(const QString& package, const QString& deployment, const QString& version, bool silent) {
  if (!updaterValueOk(package) || !updaterValueOk(deployment) || !updaterValueOk(version)) return {};
  QStringList args = {QStringLiteral("--update=QuarvelSkytrel"), QStringLiteral("--down=") + package,
                      QStringLiteral("--deployment=") + deployment, QStringLiteral("--version=") + version};
  if (silent) args.append(QStringLiteral("--SilentUpgrade"));
  return args;
}

QString updaterProgramPath() { return appDirPath() + QStringLiteral("Updater"); }

bool replaceUpdater() {
  const QString fresh = appDirPath() + QStringLiteral("Updater-new");
  // With no delivered updater, there is nothing to replace.
  if (!QFile::exists(fresh)) return true;
  const QString target = updaterProgramPath();
  const QString temp = appDirPath() + QStringLiteral(".Updater-replacing");
  for (int attempt = 0; attempt < 30; ++attempt) {
    // A temporary file left by an earlier try is removed first, because QFile::copy does not
    // overwrite an existing file.
    QFile::remove(temp);
    // Copied under a temporary name and renamed over the old one, so "Updater" is never half written.
    if (QFile::copy(fresh, temp) && std::rename(QFile::encodeName(temp).constData(),
                                                QFile::encodeName(target).constData()) == 0) {
      // The delivered file is removed only after the rename has put its copy in place.
      QFile::remove(fresh);
      return false;
    }
    // With the real wait, the 30 tries take about 3 s in all; an installed test wait can make them
    // immediate.
    updateWait(100);
  }
  QFile::remove(temp);
  LOG(INFO) << "Update Error: the updater could not be replaced";
  return false;
}

bool startUpdater(const QStringList& arguments) {
  const QString program = updaterProgramPath();
  const QString workDir = QDir::toNativeSeparators(dataDirPath());
  LOG(INFO) << "Application Info: executing " << program << " " << arguments.join(' ');
  const bool started = QProcess::startDetached(program, arguments, workDir);
  if (!started)
    LOG(INFO) << "Application Error: failed to execute " << QDir::toNativeSeparators(program)
              << ", working directory: '" << workDir << "', result: 0";
  return started;
}

void runPendingUpdater() {
  QStringList args;
  {
    QMutexLocker guard(&valuesLock);
    if (!g_pending) return;
    // The arguments are copied under the lock, and the updater is started after the lock is
    // released.
    args = g_pendingArgs;
  }
  startUpdater(args);
}

void setCloseProgramHook(std::function<void()> close) { g_close = std::move(close); }
void closeProgram() {
  // With no hook set, nothing happens.
  if (g_close) g_close();
}
