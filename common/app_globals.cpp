/*
 * Holds the shell's process-wide values. Strings and the edition map are read and written under
 * one shared mutex and handed out as copies, while the flags are atomics. The template path also
 * waits on the page-set unpacking flag, and the shell hooks are one static set that the shell
 * fills.
 */
#include "common/app_globals.h"
#include "common/app_trace.h"

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <atomic>

namespace {

// Written on the Qt main thread, read from engine and device threads as well.
QMutex& globalsLock() {
  // A function-local static, so the mutex is built on first use, whichever thread gets there
  // first.
  static QMutex m;
  return m;
}
QString g_appDirPath;
QString g_dataDirPath;
QString g_trayMode;
QString g_templatePath;
QString g_pageSetFailedFolder;
bool g_pageSetUnpacking = false;
EditionConfig g_editionConfig;
std::atomic<bool> g_autostart{false};
std::atomic<bool> g_quitting{false};

// Taking the value by reference and returning it by value makes the copy while the lock is held.
QString readLocked(const QString& value) {
  QMutexLocker lock(&globalsLock());
  return value;
}
void writeLocked(QString& target, const QString& value) {
  QMutexLocker lock(&globalsLock());
  target = value;
}

QWaitCondition& pageSetInPlace() {
  static QWaitCondition c;
  return c;
}

}  // namespace

QString appDirPath() { return readLocked(g_appDirPath); }
QString dataDirPath() { return readLocked(g_dataDirPath); }
void setAppDirPath(const QString& path) { writeLocked(g_appDirPath, path); }
void setDataDirPath(const QString& path) { writeLocked(g_dataDirPath, path); }

bool launchedByAutostart() { return g_autostart; }
void setLaunchedByAutostart(bool on) { g_autostart = on; }

QString trayMode() { return readLocked(g_trayMode); }
void setTrayMode(const QString& mode) { writeLocked(g_trayMode, mode); }

bool appQuitting() { return g_quitting; }
void setAppQuitting(bool on) { g_quitting = on; }

EditionConfig appEditionConfig() {
  QMutexLocker lock(&globalsLock());
  return g_editionConfig;
}
void setAppEditionConfig(const EditionConfig& config) {
  QMutexLocker lock(&globalsLock());
  g_editionConfig = config;
}

QString appTemplatePath() {
  QMutexLocker lock(&globalsLock());
  while (g_pageSetUnpacking) pageSetInPlace().wait(&globalsLock());
  return g_templatePath;
}
void setPageSetUnpacking(bool unpacking) {
  QMutexLocker lock(&globalsLock());
  g_pageSetUnpacking = unpacking;
  if (!unpacking) pageSetInPlace().wakeAll();
}
void setAppTemplatePath(const QString& path) { writeLocked(g_templatePath, path); }
QString pageSetFailedFolder() { return readLocked(g_pageSetFailedFolder); }
void setPageSetFailedFolder(const QString& folder) { writeLocked(g_pageSetFailedFolder, folder); }

ShellHooks& shellHooks() {
  static ShellHooks hooks;
  return hooks;
}

// Messages of info level and above are on by default for this category; debug messages are off.
Q_LOGGING_CATEGORY(appTrace, "quarvelskytrel.trace", QtInfoMsg)
