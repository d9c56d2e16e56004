#include "common/program_files.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/app_globals.h"

namespace {

bool isLibraryName(const QString& name) {
  return name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."));
}

// Names the program starts or reads from its own folder.
bool isProgramName(const QString& name) {
  static const char* const kNames[] = {"QuarvelSkytrel", "XmlQuery", "qvtouch", "Updater", "Updater-new", "CrashReporter",
                                       "QtWebEngineProcess", "skn.dat", "online.wav", "alert.mp3", "ttd.mp3",
                                       "qt.conf"};
  for (const char* known : kNames)
    if (name == QLatin1String(known)) return true;
  return false;
}

// Whether the file holds a program: an ELF image (program or library) or a script. A file that cannot
// be read is judged by its mode.
bool holdsProgram(const QFileInfo& info) {
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) return info.isExecutable();
  return isProgramImage(file.read(4));
}

QString canonicalAppFolder() {
  QString folder = appDirPath();
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
}

bool isProgramPath(const QString& path, const QString& appFolder) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  if (isLibraryName(name)) return true;
  if (info.exists() && info.isFile() && holdsProgram(info)) return true;
  if (appFolder.isEmpty() || !isProgramName(name)) return false;
  return QFileInfo(info.absolutePath()).canonicalFilePath() == appFolder;
}

}  // namespace

bool isProgramImage(const QByteArray& head) {
  return head.startsWith(QByteArray("\x7f" "ELF", 4)) || head.startsWith("#!");
}

bool holdsProgramImage(const QString& path) {
  QFile file(path);
  // What cannot be read cannot be told apart from a program.
  if (!file.open(QIODevice::ReadOnly)) return true;
  return isProgramImage(file.read(4));
}

bool isProgramFile(const QString& path) {
  if (path.isEmpty()) return false;
  const QString appFolder = canonicalAppFolder();
  if (isProgramPath(QDir::cleanPath(path), appFolder)) return true;
  // A writer that follows links would replace the file the link names.
  const QFileInfo info(path);
  if (!info.isSymLink()) return false;
  // A dangling link names the file a writer would create.
  QString target = info.canonicalFilePath();
  if (target.isEmpty()) target = QDir::cleanPath(info.symLinkTarget());
  return isProgramPath(target, appFolder);
}
