#pragma once
// Handing the program over to the updater: the values of an armed silent update, the updater's
// argument list, putting a newly delivered updater in place and starting the updater. The updater
// ("Updater" in the application folder) lies outside this program; it is started with an argument
// list, never through a shell.

#include <QString>
#include <QStringList>
#include <functional>

// The armed silent update; empty / 0 at start.
QString pendingUpdaterArgs();
int updaterPending();
void armSilentUpdate(const QStringList& arguments);
QString updateDescription();
QString updateVersionNumber();
void setUpdateTexts(const QString& description, const QString& versionNumber);

// A value inserted into the updater's arguments: no white space, quotes or control characters.
bool updaterValueOk(const QString& value);
// "--update=QuarvelSkytrel --down=… --deployment=… --version=…" [+ "--SilentUpgrade"] as a list;
// empty when a value is refused.
QStringList updaterArguments(const QString& package, const QString& deployment, const QString& version, bool silent);

QString updaterProgramPath();
// Puts "Updater-new" in place of "Updater" (copy to a temporary name, then an atomic rename), up to
// 30 tries 100 ms apart; "Updater-new" is removed only once that succeeded. True when there was none.
bool replaceUpdater();
// Starts the updater with the arguments in the data folder; false when it could not be started.
bool startUpdater(const QStringList& arguments);
// At the very end of the run: starts the armed updater, if any.
void runPendingUpdater();

// How the dialog's upgrade button ends the program (the shell sets it).
void setCloseProgramHook(std::function<void()> close);
void closeProgram();
