#include "platform/win/programs.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "platform/cef/cef_logging.h"

namespace {

struct ProgramRow {
  const char* windowsName;
  const char* desktopPrograms;  // space-separated, preferred first
};

// Calculator, text editor, mail, notes, file manager, browser, media player.
const ProgramRow kPrograms[] = {
    {"calc.exe", "gnome-calculator kcalc galculator mate-calc qalculate-gtk xcalc"},
    {"notepad.exe", "gnome-text-editor gedit kate kwrite mousepad pluma xed featherpad leafpad"},
    {"mail", "thunderbird evolution geary claws-mail kmail sylpheed"},
    {"stikynot.exe", "xpad knotes gnote tomboy"},
    {"explorer.exe", "nautilus dolphin thunar pcmanfm nemo caja"},
    {"iexplore.exe", "x-www-browser firefox-esr firefox chromium epiphany-browser"},
    {"wmplayer.exe", "totem vlc mpv celluloid parole smplayer"},
};

}  // namespace

// The match is exact and case-sensitive: "CALC.EXE" finds no row and gives an empty list.
QStringList desktopProgramsFor(const QString& windowsName) {
  for (const ProgramRow& row : kPrograms)
    if (windowsName == QLatin1String(row.windowsName))
      return QString::fromLatin1(row.desktopPrograms).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return {};
}

bool startWindowsProgram(const QString& windowsName) {
  const QStringList candidates = desktopProgramsFor(windowsName);
  for (const QString& name : candidates) {
    const QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty()) continue;
    // Only the first installed candidate is tried; if it fails to start, the later ones are not
    // tried and the result is false.
    if (QProcess::startDetached(path, QStringList())) return true;
    LOG(INFO) << "Application Error: failed to start " << path.toStdString();
    return false;
  }
  // Reached with an unknown name or with no candidate on PATH; the candidate list is logged only
  // when there is one.
  LOG(INFO) << "Application Error: no program found for " << windowsName.toStdString()
            << (candidates.isEmpty() ? "" : " (looked for: " + candidates.join(", ").toStdString() + ")");
  return false;
}

bool openLocalPath(const QString& path) {
  // Checked on its own because "//host/share" also counts as an absolute path on Linux.
  const bool network = path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"));
  if (path.isEmpty() || network || !QDir::isAbsolutePath(path) || !QFileInfo::exists(path)) {
    LOG(INFO) << "Application Error: not an existing local path: " << path.toStdString();
    return false;
  }
  const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // The desktop services belong to the GUI thread; the player calls from its own.
  QMetaObject::invokeMethod(app, [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
  // True means the open was queued, not that a handler opened the path.
  return true;
}

bool SetCursorPos(int x, int y) {
  // Only a GUI application has a cursor to move; otherwise the result is false and nothing is
  // queued.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QMetaObject::invokeMethod(QCoreApplication::instance(), [x, y] { QCursor::setPos(x, y); }, Qt::QueuedConnection);
  return true;
}
