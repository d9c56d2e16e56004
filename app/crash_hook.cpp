#include "app/crash_hook.h"

// The crash handler is not part of this build yet; crashes end the process as usual.
void installCrashHandler(const QString&) {}
