// Small helpers shared by the tests that run the real program and drive its pages.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

// Makes the QCoreApplication a test needs for its event loop, once, under the test's name.
void ensureQtApp(const char* name);

// The whole file, or nothing where it cannot be read.
QByteArray readFile(const QString& path);

// Writes the bytes in place of the file's contents; false where not all of them were written.
bool writeFile(const QString& path, const QByteArray& bytes);

// A folder of the program's own (hard links, or copies where links cannot be made, of the program,
// its query worker, its skin file and its device library), so the files the program writes beside itself are the
// test's. With keepExisting, files already there (from an earlier start) are kept as they are.
bool makeApplicationFolder(const QString& folder, bool keepExisting = false);

// The text as a JavaScript string literal, quotes included.
QString jsQuoted(const QString& text);

// A page script defining window.__query(request, waitMs): sends the request object, as JSON, through
// window.cefQuery and resolves to {answer: "success"|"failure", text, code}, or {answer: "none"} when
// nothing came back within the wait. The extra script runs after it; the whole evaluates to true.
QString pageQueryHelper(const QString& extra = {});

// A copy of a program that its owner may run.
bool copyExecutable(const QString& from, const QString& to);

class DevToolsClient;
struct DevToolsTarget;

// Waits in the page until the expression holds, polling every 20 ms inside the page, for at most
// waitMs; an expression that throws counts as not yet.
bool pageUntil(const DevToolsClient& devtools, const DevToolsTarget& page, const QString& expression,
               int waitMs = 60000);

// Evaluates the condition up to `tries` times, 25 ms of the page's own time apart, until it is true.
// Each try is a round trip, so a condition may await work of its own.
bool pageUntilTries(const DevToolsClient& devtools, const DevToolsTarget& page, const QString& condition,
                    int tries = 200);

class ProgramRunner;
class QProcess;

// Starts the program of the application folder, as its runtime folder (QS_RUNTIME_DIR) for the start
// only, with the runner's arguments and extra environment.
std::unique_ptr<QProcess> startFromFolder(ProgramRunner& runner, const QString& folder, const QStringList& extraEnv = {});

// Ends the program, where there is one still running, and waits for it to go.
void stopProgram(QProcess* process);

// The most memory the process has held at once, in bytes, as the system counts it; -1 when unknown.
qint64 peakResidentBytes(qint64 pid);
