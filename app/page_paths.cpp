#include "app/page_paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isInside(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// The canonical form of the longest existing leading part of path, with the rest appended; a null text
// when the existing part cannot be resolved.
QString canonicalExisting(const QString& path) {
  QString head = path;
  QString tail;
  while (!head.isEmpty()) {
    const QFileInfo info(head);
    if (info.exists() || info.isSymLink()) {
      const QString canonical = info.canonicalFilePath();
      if (canonical.isEmpty()) return QString();  // a dangling link: where it points is unknown
      return tail.isEmpty() ? canonical : canonical + tail;
    }
    const int slash = head.lastIndexOf('/');
    if (slash <= 0) return QString();
    tail.prepend(head.mid(slash));
    head.truncate(slash);
  }
  return QString();
}

}  // namespace

QString resolveInsideFolder(const QString& folder, const QString& relative) {
  if (folder.isEmpty() || relative.contains(QChar(0))) return QString();
  const QString base = QDir::cleanPath(folder);
  const QString path = QDir::cleanPath(base + "/" + relative);
  if (!isInside(path, base)) return QString();
  const QString canonicalBase = QFileInfo(base).canonicalFilePath();
  if (canonicalBase.isEmpty()) return QString();
  const QString canonical = canonicalExisting(path);
  if (canonical.isEmpty() || !isInside(canonical, canonicalBase)) return QString();
  return path;
}
