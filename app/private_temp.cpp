/*
 * Creates or reuses a per-user folder under the system temporary path and exports it as TMPDIR.
 * The fixed name carrying the user id is tried first. isPrivateFolder accepts it only when lstat
 * finds a real directory, not a link, owned by this user, and it tightens the mode to 0700.
 * Otherwise mkdtemp makes a random folder.
 */
#include "app/private_temp.h"

#include <QByteArray>
#include <QDir>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isPrivateFolder(const QByteArray& path) {
  struct stat st {};
  if (lstat(path.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  if ((st.st_mode & 0077) != 0 && chmod(path.constData(), 0700) != 0) return false;
  return true;
}

}  // namespace

QString usePrivateTempFolder() {
  const QString base = QDir::tempPath();
  QByteArray path = QFile::encodeName(base + "/QuarvelSkytrel-" + QString::number(getuid()));
  // An existing folder (EEXIST) goes on to the ownership check rather than being refused here.
  if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) path.clear();
  if (!path.isEmpty() && !isPrivateFolder(path)) path.clear();
  if (path.isEmpty()) {
    // Someone else holds the usual name: take a fresh folder of our own instead.
    QByteArray pattern = QFile::encodeName(base + "/QuarvelSkytrel-XXXXXX");
    if (!mkdtemp(pattern.data())) return QString();
    path = pattern;
  }
  setenv("TMPDIR", path.constData(), 1);
  return QFile::decodeName(path);
}
