#pragma once
// The crash hook: one process-wide object that installs the crash handler once, with the application
// folder as the dump folder, and starts the crash reporter "CrashReporter" from the application folder
// after a dump was written, with the reporter's path and the dump's path as its two arguments.

#include <QString>
#include <memory>

namespace breakpad {
class ExceptionHandler;
}

class BreakpadQt {
 public:
  static BreakpadQt& instance();

  // setDumpPath(folder), then setReporter("CrashReporter").
  void init(const QString& dumpFolder);
  // Installs the handler with this dump folder; does nothing once a handler exists.
  void setDumpPath(const QString& folder);
  // The reporter: an absolute path as it is, any other name inside the application folder (never
  // looked up in the current folder or PATH). A path longer than the buffer is not taken.
  void setReporter(const QString& name);
  // Takes the fatal signals back if something installed its own handlers over ours; true when ours
  // were still in place.
  bool ensureHandlersInstalled();

  QString reporterPath() const;
  breakpad::ExceptionHandler* handler() const { return handler_.get(); }

  // Called in the signal handler: starts the reporter with [reporter, folder/id.dmp]; allocates nothing.
  static bool dumpCallback(const char* dumpFolder, const char* minidumpId, void* context, const void* exceptionInfo,
                           const void* assertion, bool succeeded);

 private:
  BreakpadQt() = default;
  ~BreakpadQt();
  std::unique_ptr<breakpad::ExceptionHandler> handler_;
};

// Starts the program argv[0] with the argument list argv (null-terminated), detached, without a shell
// or a PATH search; async-signal-safe. False when the process could not be made.
bool startCrashReporter(const char* const* argv);
