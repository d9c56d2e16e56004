#pragma once
#include <QString>
// Installs the crash handler that writes minidumps into the given folder.
void installCrashHandler(const QString& dumpFolder);
// Takes the fatal signals back for the crash handler when something started after it (the browser
// engine) put handlers of its own over it; true when it had to.
bool retakeCrashHandler();
