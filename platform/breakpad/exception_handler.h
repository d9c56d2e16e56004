#pragma once
// The crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) it writes a
// minidump named <id>.dmp into the dump folder, calls the minidump callback, then ends the process by
// the same signal (the system's default action).
//
// Rules for callers: one handler at a time per process. Everything the handler needs at crash time is
// prepared when it is made: the dump's path, an alternate signal stack for the creating thread (so a
// stack overflow there is still written), and static buffers; in the handler nothing allocates and
// only async-signal-safe calls are made. The callback runs in the signal handler and must keep the
// same rules. Other threads run the handler on their own stacks.

#include <string>

namespace breakpad {

class ExceptionHandler {
 public:
  // Return false to let the crash go on without a dump. Called in the signal handler.
  using FilterCallback = bool (*)(void* context);
  // Called in the signal handler after the dump was written (succeeded false when it could not be).
  // exceptionInfo points at the signal's siginfo_t, assertion is always null.
  using MinidumpCallback = bool (*)(const char* dumpFolder, const char* minidumpId, void* context,
                                    const void* exceptionInfo, const void* assertion, bool succeeded);

  enum HandlerType { HandlerNone = 0, HandlerException = 1 };

  // handlerTypes: HandlerException installs the signal handlers; HandlerNone installs nothing.
  ExceptionHandler(const std::string& dumpFolder, FilterCallback filter, MinidumpCallback callback,
                   void* callbackContext, int handlerTypes);
  // Puts back the signal handlers that were there before.
  ~ExceptionHandler();
  ExceptionHandler(const ExceptionHandler&) = delete;
  ExceptionHandler& operator=(const ExceptionHandler&) = delete;

  // True while this handler is the one the fatal signals reach.
  bool handlersInstalled() const;
  // Takes the fatal signals back when something installed its own handlers over this one's.
  void reinstallHandlers();

  const char* dumpFolder() const;
  const char* minidumpId() const;
};

}  // namespace breakpad
