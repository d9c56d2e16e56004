/*
 * Keeps writes under a root folder. insideRoot compares canonical paths as text on folder
 * boundaries, and enterFolder extends a path one component at a time, using insideRoot to judge
 * any symbolic link it meets.
 */
#include "update/inside_folder.h"

#include "platform/cef/cef_logging.h"

#include <QDir>
#include <QFileInfo>

bool insideRoot(const QString& canonicalPath, const QString& canonicalRoot) {
  if (canonicalPath.isEmpty()) {
    return false;
  }
  // Under "/" every canonical path lies inside; the general test would look for "//" and match
  // nothing.
  if (canonicalRoot == QLatin1String("/")) {
    return true;
  }
  // The slash keeps boundaries: root "/data/app" takes "/data/app/x" but not "/data/apple".
  return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool enterFolder(QString* folder, const QString& component, const QString& canonicalRoot, bool create) {
  const QString next = *folder + QLatin1Char('/') + component;
  const QFileInfo info(next);
  if (info.isSymLink()) {
    const QString target = info.canonicalFilePath();
    if (!insideRoot(target, canonicalRoot) || !QFileInfo(target).isDir()) {
      LOG(INFO) << "Update Error: folder " << next << " leads outside " << canonicalRoot;
      return false;
    }
  } else if (info.exists()) {
    if (!info.isDir()) {
      LOG(INFO) << "Update Error: " << next << " is not a folder";
      return false;
    }
  } else if (!create || !QDir().mkdir(next)) {
    // Downloads unpack side by side: another one may have made the folder just now.
    const QFileInfo again(next);
    // The folder made by another unpacking is accepted only when it is a real folder, not a link.
    if (!create || again.isSymLink() || !again.isDir()) {
      LOG(INFO) << "Update Error: could not make folder " << next;
      return false;
    }
  }
  *folder = next;
  return true;
}
