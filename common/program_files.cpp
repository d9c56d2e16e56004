#include "common/program_files.h"

#include <QDir>
#include <QFileInfo>

#include "common/app_globals.h"

namespace {

bool isLibraryName(const QString& name) {
  return name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."));
}

// Names the program starts or reads from its own folder.
bool isProgramName(const QString& name) {
  static const char* const kNames[] = {"QuarvelSkytrel", "qvtouch", "Updater", "Updater-new", "CrashReporter",
                                       "QtWebEngineProcess", "skn.dat", "online.wav", "alert.mp3", "ttd.mp3",
                                       "qt.conf"};
  for (const char* known : kNames)
    if (name == QLatin1String(known)) return true;
  return false;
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
  if (info.exists() && info.isFile() && info.isExecutable()) return true;
  if (appFolder.isEmpty() || !isProgramName(name)) return false;
  return QFileInfo(info.absolutePath()).canonicalFilePath() == appFolder;
}

}  // namespace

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
