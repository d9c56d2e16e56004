/*
 * Writes a crash dump into a folder and then starts a separate reporter program with the dump's
 * path. The reporter path and the dump path live in static buffers, so the crash callback builds
 * its command line without allocating. The reporter is started through a raw fork and execve. Only
 * the first setDumpPath call installs the handler; later calls keep the first folder.
 */
#include "app/breakpad_qt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/app_trace.h"
#include "platform/breakpad/exception_handler.h"

extern char** environ;

namespace {

constexpr size_t kReporterBytes = 1024;
constexpr size_t kDumpPathBytes = 4096 + 64;

// Two reporter buffers: setReporter fills the one not in use and then switches, so a crash on another
// thread never reads a half-written path.
char g_reporter[2][kReporterBytes];
// -1 means no reporter has been set yet; dumpCallback then writes the dump but starts nothing.
std::atomic<int> g_reporterIndex{-1};
char g_dumpPath[kDumpPathBytes];

// Copies byte by byte, with no allocation, so it can run inside the crash callback. It returns
// false when the text and its ending zero do not fit: with capacity 4 and used 2, "a" fits but
// "ab" does not.
bool appendText(char* buffer, size_t capacity, size_t* used, const char* text) {
  for (; *text; ++text) {
    if (*used + 1 >= capacity) return false;
    buffer[(*used)++] = *text;
  }
  buffer[*used] = 0;
  return true;
}

void writeError(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

}  // namespace

BreakpadQt& BreakpadQt::instance() {
  static BreakpadQt singleton;
  return singleton;
}

BreakpadQt::~BreakpadQt() = default;

void BreakpadQt::init(const QString& dumpFolder) {
  setDumpPath(dumpFolder);
  setReporter("CrashReporter");
}

void BreakpadQt::setDumpPath(const QString& folder) {
  if (handler_) return;
  handler_ = std::make_unique<breakpad::ExceptionHandler>(QFile::encodeName(folder).toStdString(), nullptr,
                                                          &BreakpadQt::dumpCallback, nullptr,
                                                          breakpad::ExceptionHandler::HandlerException);
}

void BreakpadQt::setReporter(const QString& name) {
  QString path = name;
  if (!QFileInfo(name).isAbsolute()) {
    path = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/" + name);
    qCDebug(appTrace, "BreakpadQt: setReporter: %s -> %s", qPrintable(name), qPrintable(path));
  }
  const QByteArray encoded = QFile::encodeName(path);
  // An empty path, one too long for a buffer or one with an embedded zero is dropped, and the
  // previous reporter stays.
  if (encoded.isEmpty() || size_t(encoded.size()) >= kReporterBytes || encoded.contains('\0')) return;
  // The buffer not yet published is written; from -1 this picks buffer 0.
  const int next = g_reporterIndex.load() == 0 ? 1 : 0;
  std::memcpy(g_reporter[next], encoded.constData(), size_t(encoded.size()) + 1);
  g_reporterIndex.store(next);
}

QString BreakpadQt::reporterPath() const {
  const int index = g_reporterIndex.load();
  return index < 0 ? QString() : QFile::decodeName(g_reporter[index]);
}

bool BreakpadQt::ensureHandlersInstalled() {
  // False only when the handlers had been displaced and were just installed again.
  if (!handler_ || handler_->handlersInstalled()) return true;
  handler_->reinstallHandlers();
  return false;
}

bool BreakpadQt::dumpCallback(const char* dumpFolder, const char* minidumpId, void*, const void*, const void*,
                              bool) {
  const int index = g_reporterIndex.load();
  if (index < 0) return true;
  size_t used = 0;
  g_dumpPath[0] = 0;
  if (!appendText(g_dumpPath, sizeof g_dumpPath, &used, dumpFolder) ||
      !appendText(g_dumpPath, sizeof g_dumpPath, &used, "/") ||
      !appendText(g_dumpPath, sizeof g_dumpPath, &used, minidumpId) ||
      !appendText(g_dumpPath, sizeof g_dumpPath, &used, ".dmp"))
    return true;  // a path that does not fit: no reporter
  // For the folder "/d" and the id "x", the reporter gets "/d/x.dmp" as its one argument.
  const char* argv[] = {g_reporter[index], g_dumpPath, nullptr};
  startCrashReporter(argv);
  return true;
}

bool startCrashReporter(const char* const* argv) {
  // The raw system call: no fork handlers run (they may take locks the crashed thread holds).
  const long pid = syscall(SYS_fork);
  if (pid < 0) {
    writeError("CrashReporter could not be started\n");
    return false;
  }
  if (pid == 0) {
    setsid();  // outlives this process and its group
    execve(argv[0], const_cast<char* const*>(argv), environ);
    writeError("CrashReporter could not be started\n");
    // _exit runs no exit handlers and flushes no buffers shared with the crashed parent.
    _exit(127);
  }
  return true;
}
