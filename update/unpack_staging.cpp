#include "update/unpack_staging.h"

#include "common/app_globals.h"
#include "platform/cef/cef_logging.h"
#include "update/packed_data_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withoutSlash(QString path) {
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path;
}

bool mayWrite(const QString& target) { return !isProgramFile(target); }

}  // namespace

bool isProgramFile(const QString& path) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  if (name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."))) return true;
  if (info.exists() && info.isFile() && info.isExecutable()) return true;
  static const char* const kPrograms[] = {"QuarvelSkytrel", "qvtouch", "Updater", "CrashReporter"};
  const QString appDir = withoutSlash(appDirPath());
  if (!appDir.isEmpty() && QFileInfo(info.absolutePath()).canonicalFilePath() == QFileInfo(appDir).canonicalFilePath())
    for (const char* program : kPrograms)
      if (name == QLatin1String(program)) return true;
  return false;
}

bool unpackDownloadStaged(const QString& setPath, const QString& dataDir) {
  return PackedDataFile::unpackDownloaded(setPath, dataDir, nullptr, mayWrite);
}

bool unpackRequestStaged(const QString& setPath, const QString& unPath, const QString& dataDir) {
  return PackedDataFile::unPackFile(setPath, unPath, dataDir, nullptr, mayWrite);
}
