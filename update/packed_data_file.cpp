#include "update/packed_data_file.h"

#include "common/app_globals.h"
#include "platform/cef/cef_logging.h"
#include "update/sha1.h"

#include <lzma.h>

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using Result = PackedDataFile::Result;

// Decodes the raw LZMA data on demand, a piece at a time, so nothing of the unpacked stream is held
// beyond the piece in hand.
class LzmaReader {
 public:
  LzmaReader(const unsigned char* props, const unsigned char* data, qint64 length, qint64 limit)
      : data_(data), length_(length), limit_(limit) {
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, props, packed_layout::kPropsSize) != LZMA_OK) {
      return;
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // No match reaches further back than the output is long: a forged dictionary size costs nothing.
    options->dict_size = static_cast<uint32_t>(
        std::max<qint64>(std::min<qint64>(options->dict_size, limit), LZMA_DICT_SIZE_MIN));
    ok_ = lzma_raw_decoder(&stream_, filters) == LZMA_OK;
    std::free(options);
    stream_.next_in = data_;
    stream_.avail_in = static_cast<size_t>(length_);
  }
  ~LzmaReader() { lzma_end(&stream_); }

  bool started() const { return ok_; }
  // The LZMA data itself was damaged (not merely a stream that ended early).
  bool damaged() const { return damaged_; }

  // Reads exactly n bytes into out (or skips them when out is null).
  bool read(char* out, qint64 n) {
    while (n > 0) {
      if (pos_ == buffer_.size() && !fill()) {
        return false;
      }
      const qint64 take = std::min<qint64>(n, buffer_.size() - pos_);
      if (out) {
        std::memcpy(out, buffer_.constData() + pos_, static_cast<size_t>(take));
        out += take;
      }
      pos_ += static_cast<int>(take);
      n -= take;
    }
    return true;
  }
  bool readU32(quint32* value) {
    char b[4];
    if (!read(b, 4)) {
      return false;
    }
    *value = qFromBigEndian<quint32>(b);
    return true;
  }

 private:
  bool fill() {
    if (!ok_ || ended_ || produced_ >= limit_) {
      return false;
    }
    buffer_.resize(static_cast<int>(std::min<qint64>(kPiece, limit_ - produced_)));
    stream_.next_out = reinterpret_cast<uint8_t*>(buffer_.data());
    stream_.avail_out = static_cast<size_t>(buffer_.size());
    while (stream_.avail_out > 0) {
      const lzma_ret ret = lzma_code(&stream_, LZMA_FINISH);
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      if (ret != LZMA_OK) {
        damaged_ = true;
        ended_ = true;
        break;
      }
    }
    const int got = buffer_.size() - static_cast<int>(stream_.avail_out);
    buffer_.resize(got);
    produced_ += got;
    pos_ = 0;
    return got > 0;
  }

  static constexpr int kPiece = 64 * 1024;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  const unsigned char* data_;
  qint64 length_;
  qint64 limit_;
  qint64 produced_ = 0;
  bool ok_ = false;
  bool ended_ = false;
  bool damaged_ = false;
  QByteArray buffer_;
  int pos_ = 0;
};

// Names and version texts longer than this are not names.
constexpr quint32 kMaxTextBytes = 64 * 1024;

// Qt string: byte length (0xFFFFFFFF for a null string), then UTF-16 big-endian code units.
bool readString(LzmaReader* reader, QString* text) {
  quint32 length = 0;
  if (!reader->readU32(&length)) {
    return false;
  }
  if (length == 0xFFFFFFFFu) {
    *text = QString();
    return true;
  }
  if ((length & 1u) != 0 || length > kMaxTextBytes) {
    return false;
  }
  QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
  if (!reader->read(bytes.data(), length)) {
    return false;
  }
  const int units = static_cast<int>(length / 2);
  QString out(units, Qt::Uninitialized);
  for (int i = 0; i < units; ++i) {
    out[i] = QChar(qFromBigEndian<quint16>(bytes.constData() + 2 * i));
  }
  *text = out;
  return true;
}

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

Result failedRead(const LzmaReader& reader, Result otherwise) {
  return reader.damaged() ? Result::DecodeFailed : otherwise;
}

// Writes one entry's data as it is decoded, a piece at a time.
Result writeEntry(const QString& root, const QString& canonicalRoot, const QStringList& components,
                  LzmaReader* reader, quint32 length, QStringList* written) {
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
  QByteArray piece(static_cast<int>(std::min<quint32>(length, 256 * 1024)), Qt::Uninitialized);
  quint32 left = length;
  while (left > 0) {
    const int n = static_cast<int>(std::min<quint32>(left, static_cast<quint32>(piece.size())));
    if (!reader->read(piece.data(), n)) {
      return failedRead(*reader, Result::BadEntry);
    }
    if (file.write(piece.constData(), n) != n) {
      LOG(INFO) << "Update Error: could not write " << path << ": " << file.errorString();
      return Result::WriteFailed;
    }
    left -= static_cast<quint32>(n);
  }
  const bool flushed = file.flush();
  file.close();
  if (!flushed) {
    LOG(INFO) << "Update Error: could not write " << path << ": " << file.errorString();
    return Result::WriteFailed;
  }
  if (written) {
    written->append(path);
  }
  return Result::Ok;
}

// A set in memory (a mapped file or a byte array).
struct SetView {
  const unsigned char* bytes = nullptr;
  qint64 size = 0;
};

// Steps 2 to 4 before anything is decoded: the length, the digest and the stored size, which must
// stay within what a page set can hold and what the data can plausibly expand to.
Result checkSet(const SetView& set, qint64* stored) {
  using namespace packed_layout;
  if (set.size < kMinFileSize) {
    return Result::TooShort;
  }
  unsigned char digest[kSha1DigestSize];
  sha1Digest(set.bytes + kPropsOffset, static_cast<std::size_t>(set.size - kPropsOffset), digest);
  if (std::memcmp(digest, set.bytes + kDigestOffset, kDigestSize) != 0) {
    return Result::DigestMismatch;
  }
  const qint32 size = qFromLittleEndian<qint32>(set.bytes + kSizeOffset);
  const qint64 dataLength = set.size - kDataOffset;
  const qint64 allowed = qMin(kMaxUnpackedSize, dataLength * kMaxExpansion + kExpansionSlack);
  if (size < 0 || size > allowed) {
    LOG(INFO) << "Update Error: unpacked size " << size << " refused for " << dataLength << " bytes of data";
    return Result::BadSize;
  }
  *stored = size;
  return Result::Ok;
}

// Steps 5 to 7 over the decoded stream: with write unset only reads and checks every entry (names
// included), so a damaged set is refused before anything is written.
Result walkEntries(const SetView& set, qint64 stored, const QString& root, const QStringList& prefix,
                   PackedDataFile::NameRule rule, bool write, QStringList* written) {
  using namespace packed_layout;
  LzmaReader reader(set.bytes + kPropsOffset, set.bytes + kDataOffset, set.size - kDataOffset, stored);
  if (!reader.started()) {
    return Result::DecodeFailed;
  }
  QString version;
  quint32 count = 0;
  if (!readString(&reader, &version) || !reader.readU32(&count) || count == 0) {
    return failedRead(reader, Result::BadStream);
  }
  QString canonicalRoot;
  if (write) {
    canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (canonicalRoot.isEmpty()) {
      LOG(INFO) << "Update Error: target folder " << root << " does not exist";
      return Result::WriteFailed;
    }
  }
  for (quint32 i = 0; i < count; ++i) {
    QString name;
    quint32 size = 0;
    quint32 length = 0;
    if (!readString(&reader, &name) || !reader.readU32(&size) || !reader.readU32(&length)) {
      return failedRead(reader, Result::BadEntry);
    }
    if (length == 0xFFFFFFFFu) {
      length = 0;  // a null array
    }
    if (length != size) {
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
    if (!write) {
      if (!reader.read(nullptr, length)) {
        return failedRead(reader, Result::BadEntry);
      }
      continue;
    }
    const Result r = writeEntry(root, canonicalRoot, prefix + components, &reader, length, written);
    if (r != Result::Ok) {
      return r;
    }
  }
  return Result::Ok;
}

Result unpackView(const SetView& set, const QString& root, const QStringList& prefix, PackedDataFile::NameRule rule,
                  QStringList* written) {
  qint64 stored = 0;
  Result r = checkSet(set, &stored);
  if (r == Result::Ok) {
    r = walkEntries(set, stored, root, prefix, rule, false, nullptr);
  }
  if (r == Result::Ok) {
    r = walkEntries(set, stored, root, prefix, rule, true, written);
  }
  return r;
}

// A set file mapped into memory: its pages come from the file, not from the program's heap.
class MappedSet {
 public:
  Result open(const QString& path) {
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly) || file_.size() > packed_layout::kMaxFileSize) {
      return Result::OpenFailed;
    }
    view_.size = file_.size();
    if (view_.size == 0) {
      return Result::Ok;
    }
    view_.bytes = file_.map(0, view_.size);
    return view_.bytes ? Result::Ok : Result::OpenFailed;
  }
  const SetView& view() const { return view_; }

 private:
  QFile file_;
  SetView view_;
};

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
  SetView view;
  view.bytes = reinterpret_cast<const unsigned char*>(setBytes.constData());
  view.size = setBytes.size();
  return unpackView(view, targetRoot, prefix, rule, written);
}

PackedDataFile::Result PackedDataFile::verify(const QByteArray& setBytes, NameRule rule) {
  SetView view;
  view.bytes = reinterpret_cast<const unsigned char*>(setBytes.constData());
  view.size = setBytes.size();
  qint64 stored = 0;
  const Result r = checkSet(view, &stored);
  return r == Result::Ok ? walkEntries(view, stored, QString(), {}, rule, false, nullptr) : r;
}

namespace {

// Moves every top-level entry of staging into root, each replacing the entry of that name whole (an
// earlier run's files do not linger among the new ones).
bool switchInto(const QString& staging, const QString& root) {
  const QString trash = staging + QStringLiteral(".old");
  if (!QDir().mkpath(trash)) {
    return false;
  }
  bool ok = true;
  const QStringList names = QDir(staging).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  for (const QString& name : names) {
    const QString current = root + QLatin1Char('/') + name;
    const QFileInfo info(current);
    if ((info.exists() || info.isSymLink()) && !QDir().rename(current, trash + QLatin1Char('/') + name)) {
      LOG(INFO) << "Update Error: could not move " << current << " aside";
      ok = false;
      break;
    }
    if (!QDir().rename(staging + QLatin1Char('/') + name, current)) {
      LOG(INFO) << "Update Error: could not move the new " << name << " into " << root;
      ok = false;
      break;
    }
  }
  QDir(trash).removeRecursively();
  return ok;
}

}  // namespace

bool PackedDataFile::unpackDataFile(const QString& setName, const QString& targetFolder, const QString& dataDir,
                                    const QString& appDir, Result* result) {
  const QString setPath = QDir(dataDir).filePath(setName);
  MappedSet set;
  Result r = set.open(setPath);
  if (r == Result::Ok) {
    // An empty target puts the entries beside the program.
    const QString root = withoutTrailingSlash(targetFolder.isEmpty() ? appDir : QDir::fromNativeSeparators(targetFolder));
    // The set goes into a new folder first and replaces the old pages only once all of it is there.
    const QString staging = root + QStringLiteral("/.skn-new-") + QString::number(QCoreApplication::applicationPid()) +
                            QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16);
    if (!QDir().mkpath(staging)) {
      r = Result::WriteFailed;
    } else {
      r = unpackView(set.view(), staging, {}, NameRule::FullName, nullptr);
      if (r == Result::Ok && !switchInto(staging, root)) {
        r = Result::WriteFailed;
      }
      QDir(staging).removeRecursively();
    }
  }
  return finish(r, result, "unpacking the page set", setPath);
}

bool PackedDataFile::unpackDataFile(const QString& setName, const QString& targetFolder) {
  return unpackDataFile(setName, targetFolder, dataDirPath(), appDirPath());
}

bool PackedDataFile::unpackDownloaded(const QString& filePath, const QString& dataDir, Result* result) {
  LOG(INFO) << "Update Info: unpacking " << QFileInfo(filePath).absoluteFilePath();
  MappedSet set;
  Result r = set.open(filePath);
  if (r == Result::Ok) {
    // The package is not kept, whatever its content turns out to be (the mapping outlives the name).
    QFile::remove(filePath);
    r = unpackView(set.view(), withoutTrailingSlash(dataDir), {}, NameRule::DropFirstComponent, nullptr);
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

  MappedSet set;
  Result r = set.open(path);
  if (r != Result::Ok) {
    return finish(r, result, "unpacking", filePath);
  }
  if (set.view().size < packed_layout::kMinFileSize) {
    return finish(Result::TooShort, result, "unpacking", filePath);
  }
  QFile::remove(path);

  qint64 stored = 0;
  r = checkSet(set.view(), &stored);
  if (r == Result::Ok) {
    r = walkEntries(set.view(), stored, root, prefix, NameRule::DropFirstComponent, false, nullptr);
  }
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
  r = walkEntries(set.view(), stored, root, prefix, NameRule::DropFirstComponent, true, nullptr);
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
