#include "update/unpack_staging.h"

#include "common/app_globals.h"
#include "common/program_files.h"
#include "platform/cef/cef_logging.h"
#include "update/packed_data_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QString withoutSlash(QString path) {
  while (path.size() > 1 && path.endsWith('/')) path.chop(1);
  return path;
}

// The nearest existing folder on the way to path, resolved, must lie inside root.
bool staysInside(const QString& path, const QString& canonicalRoot) {
  QFileInfo at(QFileInfo(path).absolutePath());
  while (!at.exists()) {
    const QString up = at.absolutePath();
    if (up == at.absoluteFilePath()) return false;
    at = QFileInfo(up);
  }
  const QString canonical = at.canonicalFilePath();
  return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + '/');
}

}  // namespace

bool unpackDownloadStaged(const QString& setPath, const QString& dataDir) {
  const QString root = withoutSlash(dataDir);
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty()) return false;
  QTemporaryDir staging(root + QStringLiteral("/.unpacking-XXXXXX"));
  if (!staging.isValid()) {
    LOG(INFO) << "Update Error: no staging folder in " << root;
    return false;
  }
  if (!PackedDataFile::unpackDownloaded(setPath, staging.path() + '/')) return false;

  QStringList files;
  QDirIterator it(staging.path(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(QDir(staging.path()).relativeFilePath(it.next()));
  // Every entry is checked before any is moved: a refused package changes nothing.
  for (const QString& rel : files) {
    const QString target = root + '/' + rel;
    if (isProgramFile(target) || !staysInside(target, canonicalRoot) || QFileInfo(target).isDir()) {
      LOG(INFO) << "Update Error: package entry refused: " << rel;
      return false;
    }
  }
  for (const QString& rel : files) {
    const QString target = root + '/' + rel;
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (std::rename(QFile::encodeName(staging.path() + '/' + rel).constData(), QFile::encodeName(target).constData()) != 0) {
      LOG(INFO) << "Update Error: cannot put package entry in place: " << rel;
      return false;
    }
  }
  return true;
}
