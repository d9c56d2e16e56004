#pragma once
// The engine's logging facility: every log line of the program goes to one file ("app.log" once the
// engine is initialised) with the source file name and line of the call.

#include <QString>
#include <sstream>
#include <string>

namespace cef_logging {

enum LogSeverity {
  LOGSEVERITY_VERBOSE = -1,
  LOGSEVERITY_INFO = 0,
  LOGSEVERITY_WARNING = 1,
  LOGSEVERITY_ERROR = 2,
  LOGSEVERITY_FATAL = 3,
};

// Empty path: lines go to standard error.
void SetLogFile(const std::string& path);
std::string LogFile();
void SetMinLogLevel(int level);
int GetMinLogLevel();

class LogMessage {
 public:
  LogMessage(const char* file, int line, int severity);
  ~LogMessage();
  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

// Swallows the stream when the severity is below the minimum, so arguments are not formatted.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

}  // namespace cef_logging

std::ostream& operator<<(std::ostream& out, const QString& text);

#define CEF_LOG_IS_ON(sev) (cef_logging::LOGSEVERITY_##sev >= cef_logging::GetMinLogLevel())
#define LOG(sev)                \
  !CEF_LOG_IS_ON(sev) ? (void)0 \
                      : cef_logging::LogMessageVoidify() & \
                            cef_logging::LogMessage(__FILE__, __LINE__, cef_logging::LOGSEVERITY_##sev).stream()
