#pragma once
#include <QString>
// Installs the crash handler that writes minidumps into the given folder.
void installCrashHandler(const QString& dumpFolder);
