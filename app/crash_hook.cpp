/*
 * Forwards to the BreakpadQt singleton; retaking inverts ensureHandlersInstalled's answer.
 */
#include "app/crash_hook.h"

#include "app/breakpad_qt.h"

void installCrashHandler(const QString& dumpFolder) { BreakpadQt::instance().init(dumpFolder); }

bool retakeCrashHandler() { return !BreakpadQt::instance().ensureHandlersInstalled(); }
