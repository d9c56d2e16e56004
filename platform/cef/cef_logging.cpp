/*
 * Writes timestamped log lines to a file or, when none is open, to standard error; each line is
 * built in a LogMessage's stream and written whole when the message is destroyed. One mutex guards
 * the file handle, its path and every write, while the minimum level sits in an atomic read
 * without it.
 */
#include "platform/cef/cef_logging.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

namespace cef_logging {
namespace {

// Function-local statics, created on first use, so logging from other static initialisers finds
// them ready.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
std::string& logPath() {
  static std::string p;
  return p;
}
FILE*& logFileHandle() {
  static FILE* f = nullptr;
  return f;
}
std::atomic<int> minLevel{LOGSEVERITY_INFO};

const char* severityName(int severity) {
  switch (severity) {
    case LOGSEVERITY_VERBOSE: return "VERBOSE";
    case LOGSEVERITY_INFO: return "INFO";
    case LOGSEVERITY_WARNING: return "WARNING";
    case LOGSEVERITY_ERROR: return "ERROR";
    default: return "FATAL";
  }
}

const char* baseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

}  // namespace

void SetLogFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(logMutex());
  if (logFileHandle()) {
    std::fclose(logFileHandle());
    logFileHandle() = nullptr;
  }
  logPath() = path;
  // A failed open leaves the handle null, so lines fall back to standard error.
  if (!path.empty()) logFileHandle() = std::fopen(path.c_str(), "a");
}

std::string LogFile() {
  std::lock_guard<std::mutex> lock(logMutex());
  return logPath();
}

void SetMinLogLevel(int level) { minLevel = level; }
int GetMinLogLevel() { return minLevel; }

LogMessage::LogMessage(const char* file, int line, int severity) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const long ms = long(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  char stamp[32];
  // Month, day, then time with milliseconds: 14:20:07.042 on 5 March gives "0305/142007.042".
  std::snprintf(stamp, sizeof stamp, "%02d%02d/%02d%02d%02d.%03ld", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, ms);
  stream_ << '[' << stamp << ':' << severityName(severity) << ':' << baseName(file) << '(' << line << ")] ";
}

LogMessage::~LogMessage() {
  stream_ << '\n';
  const std::string text = stream_.str();
  std::lock_guard<std::mutex> lock(logMutex());
  FILE* f = logFileHandle();
  if (!f) f = stderr;
  std::fwrite(text.data(), 1, text.size(), f);
  // Flushed after each line, so lines already written are not held back in the buffer.
  std::fflush(f);
}

}  // namespace cef_logging

std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }
