// Stands in for a library started after the crash handler that puts fatal-signal handlers of its own
// over it, as a browser engine's stack dumper does. Loaded with LD_PRELOAD, it watches the program's
// sigaction calls and, the first time one handler holds every fatal signal, puts its own over them.
// Its handler writes no dump: it says so on the standard error and ends the process by the signal.
#include <dlfcn.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
using SigactionFn = int (*)(int, const struct sigaction*, struct sigaction*);
bool g_replaced = false;

SigactionFn realSigaction() {
  static const SigactionFn fn = reinterpret_cast<SigactionFn>(dlsym(RTLD_NEXT, "sigaction"));
  return fn;
}

void foreignHandler(int sig, siginfo_t*, void*) {
  static const char text[] = "foreign signal handler: the crash ends here, without a dump\n";
  ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
  (void)ignored;
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  realSigaction()(sig, &fallback, nullptr);
  // Blocked while this handler runs; taken with the default action on return.
  syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
}

bool oneHandlerHoldsAll() {
  void* first = nullptr;
  for (int sig : kFatal) {
    struct sigaction current {};
    if (realSigaction()(sig, nullptr, &current) != 0 || !(current.sa_flags & SA_SIGINFO)) return false;
    void* handler = reinterpret_cast<void*>(current.sa_sigaction);
    if (handler == reinterpret_cast<void*>(&foreignHandler) || (first && handler != first)) return false;
    first = handler;
  }
  return true;
}

}  // namespace

extern "C" int sigaction(int sig, const struct sigaction* action, struct sigaction* previous) {
  const int result = realSigaction()(sig, action, previous);
  if (!g_replaced && action && oneHandlerHoldsAll()) {
    g_replaced = true;
    struct sigaction mine {};
    mine.sa_sigaction = &foreignHandler;
    mine.sa_flags = SA_SIGINFO;
    sigemptyset(&mine.sa_mask);
    for (int s : kFatal) realSigaction()(s, &mine, nullptr);
  }
  return result;
}
