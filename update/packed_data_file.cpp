#include "update/packed_data_file.h"

#include "common/app_globals.h"
#include "platform/cef/cef_logging.h"
#include "update/lzma_uncompress.h"
#include "update/sha1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstring>

namespace {

using Result = PackedDataFile::Result;

// Reads the Qt data stream of the entry list (version 14, big-endian) with every length checked
// against what is left.
class EntryStreamReader {
 public:
  explicit EntryStreamReader(const QByteArray& bytes) : data_(bytes) {}

  bool readU32(quint32* value) {
    if (left() < 4) {
      return false;
    }
    *value = qFromBigEndian<quint32>(data_.constData() + pos_);
    pos_ += 4;
    return true;
  }

  // Qt string: byte length (0xFFFFFFFF for a null string), then UTF-16 big-endian code units.
  bool readString(QString* text) {
    quint32 length = 0;
    if (!readU32(&length)) {
      return false;
    }
    if (length == 0xFFFFFFFFu) {
      *text = QString();
      return true;
    }
    if ((length & 1u) != 0 || length > left()) {
      return false;
    }
    const int units = static_cast<int>(length / 2);
    QString out(units, Qt::Uninitialized);
    const char* p = data_.constData() + pos_;
    for (int i = 0; i < units; ++i) {
      out[i] = QChar(qFromBigEndian<quint16>(p + 2 * i));
    }
    pos_ += length;
    *text = out;
    return true;
  }

  // Qt byte array: length (0xFFFFFFFF for a null array, read as empty), then the bytes.
  bool readBytes(QByteArray* bytes) {
    quint32 length = 0;
    if (!readU32(&length)) {
      return false;
    }
    if (length == 0xFFFFFFFFu) {
      *bytes = QByteArray();
      return true;
    }
    if (length > left()) {
      return false;
    }
    *bytes = data_.mid(static_cast<int>(pos_), static_cast<int>(length));
    pos_ += length;
    return true;
  }

 private:
  quint32 left() const { return static_cast<quint32>(data_.size() - pos_); }

  const QByteArray& data_;
  int pos_ = 0;
};

bool isDriveDesignation(const QString& component) {
  return component.size() >= 2 && component.at(1) == QLatin1Char(':') && component.at(0).isLetter();
}

bool insideRoot(const QString& canonicalPath, const QString& canonicalRoot) {
  if (canonicalPath.isEmpty()) {
    return false;
  }
  if (canonicalRoot == QLatin1String("/")) {
    return true;
  }
  return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

// Steps from folder into its child component, making it when asked and missing. A symbolic link is
// followed only when it ends inside the root.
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
    if (!create || again.isSymLink() || !again.isDir()) {
      LOG(INFO) << "Update Error: could not make folder " << next;
      return false;
    }
  }
  *folder = next;
  return true;
}

Result writeEntry(const QString& root, const QString& canonicalRoot, const QStringList& components,
                  const QByteArray& data, QStringList* written) {
  QString folder = root;
  for (int i = 0; i + 1 < components.size(); ++i) {
    if (!enterFolder(&folder, components.at(i), canonicalRoot, true)) {
      return Result::WriteFailed;
    }
  }
  const QString path = folder + QLatin1Char('/') + components.last();
  const QFileInfo info(path);
  if (info.isSymLink() && !insideRoot(info.canonicalFilePath(), canonicalRoot)) {
    LOG(INFO) << "Update Error: " << path << " leads outside " << canonicalRoot;
    return Result::WriteFailed;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    LOG(INFO) << "Update Error: could not open " << path << " for writing: " << file.errorString();
    return Result::WriteFailed;
  }
  const qint64 count = file.write(data);
  const bool flushed = file.flush();
  file.close();
  if (count != data.size() || !flushed) {
    LOG(INFO) << "Update Error: could not write " << path << ": " << file.errorString();
    return Result::WriteFailed;
  }
  if (written) {
    written->append(path);
  }
  return Result::Ok;
}

// Steps 3 and 4 of a reading: the digest, the stored size and the LZMA data.
Result decodeSet(const QByteArray& set, QByteArray* stream) {
  using namespace packed_layout;
  if (set.size() < kMinFileSize) {
    return Result::TooShort;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(set.constData());
  unsigned char digest[kSha1DigestSize];
  sha1Digest(bytes + kPropsOffset, static_cast<std::size_t>(set.size() - kPropsOffset), digest);
  if (std::memcmp(digest, bytes + kDigestOffset, kDigestSize) != 0) {
    return Result::DigestMismatch;
  }
  const qint32 stored = qFromLittleEndian<qint32>(bytes + kSizeOffset);
  const qint64 dataLength = set.size() - kDataOffset;
  const qint64 allowed = qMin(kMaxUnpackedSize, dataLength * kMaxExpansion + kExpansionSlack);
  if (stored < 0 || stored > allowed) {
    LOG(INFO) << "Update Error: unpacked size " << stored << " refused for " << dataLength << " bytes of data";
    return Result::BadSize;
  }
  QByteArray out(stored, Qt::Uninitialized);
  std::size_t outLength = static_cast<std::size_t>(stored);
  std::size_t inLength = static_cast<std::size_t>(dataLength);
  const int status = LzmaUncompress(reinterpret_cast<unsigned char*>(out.data()), &outLength, bytes + kDataOffset,
                                    &inLength, bytes + kPropsOffset, kPropsSize);
  if (status != kLzmaOk) {
    LOG(INFO) << "Update Error: LZMA decoding failed with " << status;
    return Result::DecodeFailed;
  }
  // An end marker before the stored size leaves a shorter stream; the entry reader sees its real end.
  out.truncate(static_cast<int>(outLength));
  *stream = out;
  return Result::Ok;
}

// Steps 5 to 7: the entry list, each entry written below root + prefix.
Result writeEntries(const QByteArray& stream, const QString& root, const QStringList& prefix,
                    PackedDataFile::NameRule rule, QStringList* written) {
  EntryStreamReader reader(stream);
  QString version;
  quint32 count = 0;
  if (!reader.readString(&version) || !reader.readU32(&count) || count == 0) {
    return Result::BadStream;
  }
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty()) {
    LOG(INFO) << "Update Error: target folder " << root << " does not exist";
    return Result::WriteFailed;
  }
  for (quint32 i = 0; i < count; ++i) {
    QString name;
    quint32 size = 0;
    QByteArray data;
    if (!reader.readString(&name) || !reader.readU32(&size) || !reader.readBytes(&data) ||
        static_cast<quint32>(data.size()) != size) {
      return Result::BadEntry;
    }
    QStringList components;
    if (!PackedDataFile::splitEntryName(name, &components)) {
      LOG(INFO) << "Update Error: refused entry name \"" << name << "\"";
      return Result::UnsafeName;
    }
    if (rule == PackedDataFile::NameRule::DropFirstComponent) {
      components.removeFirst();
      if (components.isEmpty()) {
        LOG(INFO) << "Update Error: entry \"" << name << "\" has no folder to drop";
        return Result::WriteFailed;
      }
    }
    const Result r = writeEntry(root, canonicalRoot, prefix + components, data, written);
    if (r != Result::Ok) {
      return r;
    }
  }
  return Result::Ok;
}

// A folder path given by the page: "/" or "\" between components; empty and "." components vanish.
bool splitPagePath(const QString& path, QStringList* components) {
  QString p = path;
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  components->clear();
  for (const QString& c : p.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (c == QLatin1String(".")) {
      continue;
    }
    if (c == QLatin1String("..") || c.contains(QChar(0)) || (components->isEmpty() && isDriveDesignation(c))) {
      return false;
    }
    components->append(c);
  }
  return true;
}

QString withoutTrailingSlash(QString path) {
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
    path.chop(1);
  }
  return path;
}

bool finish(Result r, Result* result, const char* reader, const QString& file) {
  if (result) {
    *result = r;
  }
  if (r != Result::Ok) {
    LOG(INFO) << "Update Error: " << reader << " of " << file << " failed: " << PackedDataFile::resultText(r);
  }
  return r == Result::Ok;
}

}  // namespace

bool PackedDataFile::splitEntryName(const QString& name, QStringList* components) {
  components->clear();
  if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
      name.contains(QChar(0))) {
    return false;
  }
  const QStringList parts = name.split(QLatin1Char('/'));
  if (isDriveDesignation(parts.first())) {
    return false;
  }
  for (const QString& part : parts) {
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
      return false;
    }
  }
  *components = parts;
  return true;
}

PackedDataFile::Result PackedDataFile::readSetFile(const QString& setPath, QByteArray* bytes) {
  QFile file(setPath);
  if (!file.open(QIODevice::ReadOnly)) {
    return Result::OpenFailed;
  }
  if (file.size() > packed_layout::kMaxFileSize) {
    return Result::OpenFailed;
  }
  *bytes = file.readAll();
  return Result::Ok;
}

PackedDataFile::Result PackedDataFile::unpack(const QByteArray& setBytes, const QString& targetRoot,
                                              const QStringList& prefix, NameRule rule, QStringList* written) {
  QByteArray stream;
  const Result r = decodeSet(setBytes, &stream);
  if (r != Result::Ok) {
    return r;
  }
  return writeEntries(stream, targetRoot, prefix, rule, written);
}

bool PackedDataFile::unpackDataFile(const QString& setName, const QString& targetFolder, const QString& dataDir,
                                    const QString& appDir, Result* result) {
  const QString setPath = QDir(dataDir).filePath(setName);
  QByteArray bytes;
  Result r = readSetFile(setPath, &bytes);
  if (r == Result::Ok) {
    // An empty target puts the entries beside the program.
    const QString root = withoutTrailingSlash(targetFolder.isEmpty() ? appDir : QDir::fromNativeSeparators(targetFolder));
    if (!QDir().mkpath(root)) {
      r = Result::WriteFailed;
    } else {
      r = unpack(bytes, root, {}, NameRule::FullName);
    }
  }
  return finish(r, result, "unpacking the page set", setPath);
}

bool PackedDataFile::unpackDataFile(const QString& setName, const QString& targetFolder) {
  return unpackDataFile(setName, targetFolder, dataDirPath(), appDirPath());
}

bool PackedDataFile::unpackDownloaded(const QString& filePath, const QString& dataDir, Result* result) {
  LOG(INFO) << "Update Info: unpacking " << QFileInfo(filePath).absoluteFilePath();
  QByteArray bytes;
  Result r = readSetFile(filePath, &bytes);
  if (r == Result::Ok) {
    // The package is not kept, whatever its content turns out to be.
    QFile::remove(filePath);
    r = unpack(bytes, withoutTrailingSlash(dataDir), {}, NameRule::DropFirstComponent);
  }
  return finish(r, result, "unpacking the download", filePath);
}

bool PackedDataFile::unpackDownloaded(const QString& filePath) { return unpackDownloaded(filePath, dataDirPath()); }

bool PackedDataFile::unPackFile(const QString& filePath, const QString& unPath, const QString& dataDir,
                                Result* result) {
  const QString root = withoutTrailingSlash(dataDir);
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  QStringList prefix;
  if (canonicalRoot.isEmpty() || !splitPagePath(unPath, &prefix)) {
    LOG(INFO) << "Update Error: refused unpack folder \"" << unPath << "\"";
    return finish(Result::UnsafeName, result, "unpacking", filePath);
  }

  // The page names the set file; it may only read (and so delete) one inside the data folder.
  QString path = filePath;
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (QDir::isRelativePath(path)) {
    path = root + QLatin1Char('/') + path;
  }
  const QString canonicalFile = QFileInfo(path).canonicalFilePath();
  if (canonicalFile.isEmpty()) {
    return finish(Result::OpenFailed, result, "unpacking", filePath);
  }
  if (!insideRoot(canonicalFile, canonicalRoot) || canonicalFile == canonicalRoot) {
    LOG(INFO) << "Update Error: refused set file outside the data folder: " << filePath;
    return finish(Result::UnsafeName, result, "unpacking", filePath);
  }

  QByteArray bytes;
  Result r = readSetFile(path, &bytes);
  if (r != Result::Ok) {
    return finish(r, result, "unpacking", filePath);
  }
  if (bytes.size() < packed_layout::kMinFileSize) {
    return finish(Result::TooShort, result, "unpacking", filePath);
  }
  QFile::remove(path);

  QByteArray stream;
  r = decodeSet(bytes, &stream);
  if (r != Result::Ok) {
    return finish(r, result, "unpacking", filePath);
  }
  // The unpack folder is made one level deep: its parents must already be there.
  QString folder = root;
  for (int i = 0; i < prefix.size(); ++i) {
    if (!enterFolder(&folder, prefix.at(i), canonicalRoot, i + 1 == prefix.size())) {
      return finish(Result::WriteFailed, result, "unpacking", filePath);
    }
  }
  r = writeEntries(stream, root, prefix, NameRule::DropFirstComponent, nullptr);
  return finish(r, result, "unpacking", filePath);
}

bool PackedDataFile::unPackFile(const QString& filePath, const QString& unPath) {
  return unPackFile(filePath, unPath, dataDirPath());
}

const char* PackedDataFile::resultText(Result result) {
  switch (result) {
    case Result::Ok: return "ok";
    case Result::OpenFailed: return "set file could not be opened";
    case Result::TooShort: return "set file too short";
    case Result::DigestMismatch: return "digest mismatch";
    case Result::BadSize: return "unpacked size out of range";
    case Result::DecodeFailed: return "LZMA data damaged";
    case Result::BadStream: return "entry list unreadable or empty";
    case Result::BadEntry: return "entry unreadable or of wrong length";
    case Result::UnsafeName: return "entry or folder name leaves the target";
    case Result::WriteFailed: return "target could not be written";
  }
  return "unknown";
}
