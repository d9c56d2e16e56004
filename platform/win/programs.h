#pragma once
// Program starts and opening of local files for the command player. The Windows programs that a
// command names are started as the desktop's equivalents: the first of a list of known programs found
// on PATH, with an argument list (never through a shell). Nothing waits for a started program.

#include <QString>
#include <QStringList>

// The desktop programs that stand in for a Windows program name ("calc.exe", "notepad.exe", "mail",
// "stikynot.exe", "explorer.exe", "iexplore.exe", "wmplayer.exe"), in order of preference; empty for a
// name the table does not know.
QStringList desktopProgramsFor(const QString& windowsName);

// Starts the first program of the list found on PATH, detached. False (and a log line) when the name is
// unknown or none of its programs is installed.
bool startWindowsProgram(const QString& windowsName);

// Opens an existing local file or folder, given by absolute path, with the desktop's default handler.
// Network paths ("//host/..."), URLs, relative and missing paths are refused (false, logged).
bool openLocalPath(const QString& path);

// Moves the mouse pointer to screen coordinates (done on the GUI thread; nothing without a screen).
bool SetCursorPos(int x, int y);
