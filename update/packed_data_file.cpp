#include "update/packed_data_file.h"

#include "common/app_globals.h"
#include "platform/cef/cef_logging.h"
#include "update/inside_folder.h"
#include "update/sha1.h"

#include <lzma.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Result = PackedDataFile::Result;

// The bytes of a set in reading order, from memory or from a file read in pieces: the header at once,
// then the LZMA data, every byte from the properties on going through the digest on its way.
class SetInput {
 public:
  SetInput(const unsigned char* bytes, qint64 size) : memory_(bytes), size_(size) {}
  SetInput(int fd, qint64 size) : fd_(fd), size_(size) {}

  qint64 size() const { return size_; }
  bool readFailed() const { return readFailed_; }
  const unsigned char* header() const { return header_; }

  // Reads the fixed header (the set holds at least kMinFileSize bytes).
  bool readHeader() {
    using namespace packed_layout;
    if (!take(header_, kDataOffset)) {
      return false;
    }
    digest_.add(header_ + kPropsOffset, kDataOffset - kPropsOffset);
    return true;
  }

  // The next piece of LZMA data; false at the end of the set or when it cannot be read.
  bool next(const unsigned char** data, size_t* length) {
    const qint64 left = size_ - pos_;
    if (left <= 0 || readFailed_) {
      return false;
    }
    if (memory_) {
      *data = memory_ + pos_;
      *length = static_cast<size_t>(left);
      pos_ = size_;
    } else {
      const qint64 n = std::min<qint64>(left, kPiece);
      buffer_.resize(static_cast<size_t>(n));
      if (!take(buffer_.data(), n)) {
        return false;
      }
      *data = buffer_.data();
      *length = static_cast<size_t>(n);
    }
    digest_.add(*data, *length);
    return true;
  }

  // Takes in whatever was not read yet and compares the digest with the one the set carries.
  bool digestHolds() {
    const unsigned char* data = nullptr;
    size_t length = 0;
    while (next(&data, &length)) {
    }
    if (readFailed_) {
      return false;
    }
    unsigned char digest[kSha1DigestSize];
    digest_.finish(digest);
    digestHeld_ = std::memcmp(digest, header_ + packed_layout::kDigestOffset, packed_layout::kDigestSize) == 0;
    return digestHeld_;
  }
  // Whether the whole set was read and its digest held.
  bool digestHeld() const { return digestHeld_; }

 private:
  bool take(unsigned char* out, qint64 n) {
    if (memory_) {
      std::memcpy(out, memory_ + pos_, static_cast<size_t>(n));
      pos_ += n;
      return true;
    }
    while (n > 0) {
      const ssize_t got = ::read(fd_, out, static_cast<size_t>(n));
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        // The file shrank or failed under us: it is not the set it was.
        readFailed_ = true;
        return false;
      }
      out += got;
      n -= got;
      pos_ += got;
    }
    return true;
  }

  static constexpr qint64 kPiece = 256 * 1024;
  const unsigned char* memory_ = nullptr;
  int fd_ = -1;
  qint64 size_ = 0;
  qint64 pos_ = 0;
  bool readFailed_ = false;
  bool digestHeld_ = false;
  unsigned char header_[packed_layout::kDataOffset] = {};
  std::vector<unsigned char> buffer_;
  Sha1 digest_;
};

// Decodes the raw LZMA data on demand, a piece at a time, so nothing of the unpacked stream is held
// beyond the piece in hand.
class LzmaReader {
 public:
  LzmaReader(SetInput* input, qint64 limit) : input_(input), limit_(limit) {
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = nullptr;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (lzma_properties_decode(&filters[0], nullptr, input->header() + packed_layout::kPropsOffset,
                               packed_layout::kPropsSize) != LZMA_OK) {
      return;
    }
    auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // No match reaches further back than the output is long: a forged dictionary size costs nothing.
    options->dict_size = static_cast<uint32_t>(
        std::max<qint64>(std::min<qint64>(options->dict_size, limit), LZMA_DICT_SIZE_MIN));
    ok_ = lzma_raw_decoder(&stream_, filters) == LZMA_OK;
    std::free(options);
  }
  ~LzmaReader() { lzma_end(&stream_); }

  bool started() const { return ok_; }
  // The LZMA data itself was damaged (not merely a stream that ended early).
  bool damaged() const { return damaged_; }

  // Hands exactly n bytes to take, piece by piece as they are decoded (take may be null to skip them);
  // false when the stream ends first or take refuses a piece.
  template <typename Take>
  bool consume(qint64 n, Take take) {
    while (n > 0) {
      if (pos_ == filled_ && !fill()) {
        return false;
      }
      const qint64 part = std::min<qint64>(n, filled_ - pos_);
      if (!take(reinterpret_cast<const char*>(buffer_.get()) + pos_, part)) {
        return false;
      }
      pos_ += part;
      n -= part;
    }
    return true;
  }
  bool read(char* out, qint64 n) {
    return consume(n, [&out](const char* piece, qint64 length) {
      std::memcpy(out, piece, static_cast<size_t>(length));
      out += length;
      return true;
    });
  }
  bool skip(qint64 n) {
    return consume(n, [](const char*, qint64) { return true; });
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
    const qint64 room = std::min<qint64>(kPiece, limit_ - produced_);
    if (capacity_ < room) {
      buffer_.reset(new uint8_t[static_cast<size_t>(room)]);
      capacity_ = room;
    }
    stream_.next_out = buffer_.get();
    stream_.avail_out = static_cast<size_t>(room);
    while (stream_.avail_out > 0) {
      if (stream_.avail_in == 0 && !inputEnded_ && !input_->next(&stream_.next_in, &stream_.avail_in)) {
        inputEnded_ = true;
      }
      const lzma_ret ret = lzma_code(&stream_, inputEnded_ ? LZMA_FINISH : LZMA_RUN);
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
    filled_ = room - static_cast<qint64>(stream_.avail_out);
    produced_ += filled_;
    pos_ = 0;
    return filled_ > 0;
  }

  // Pieces small enough to come from the allocator's pools, not fresh mappings.
  static constexpr qint64 kPiece = 64 * 1024;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  SetInput* input_;
  qint64 limit_;
  qint64 produced_ = 0;
  bool ok_ = false;
  bool ended_ = false;
  bool inputEnded_ = false;
  bool damaged_ = false;
  std::unique_ptr<uint8_t[]> buffer_;
  qint64 capacity_ = 0;
  qint64 filled_ = 0;
  qint64 pos_ = 0;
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

// Whether an entry may go to root + components: every folder on the way that exists is a folder or a
// link that stays inside the root, the target is no folder and no link out, and the guard agrees.
bool targetAllowed(const QString& root, const QString& canonicalRoot, const QStringList& components,
                   const QString& staged, const PackedDataFile::Guard& guard) {
  QString path = root;
  bool existing = true;
  for (int i = 0; i < components.size(); ++i) {
    path += QLatin1Char('/') + components.at(i);
    if (!existing) {
      continue;  // below a folder still to be made nothing is in the way
    }
    const QFileInfo info(path);
    const bool last = i + 1 == components.size();
    if (info.isSymLink()) {
      const QString target = info.canonicalFilePath();
      if (!insideRoot(target, canonicalRoot) || QFileInfo(target).isDir() == last) {
        LOG(INFO) << "Update Error: " << path << " leads outside " << canonicalRoot;
        return false;
      }
    } else if (info.exists()) {
      if (info.isDir() == last) {
        LOG(INFO) << "Update Error: " << path << (last ? " is a folder" : " is not a folder");
        return false;
      }
    } else {
      existing = false;
    }
  }
  if (guard && !guard(path, staged)) {
    LOG(INFO) << "Update Error: package entry refused: " << path;
    return false;
  }
  return true;
}

// A folder of our own beside the target for the entries of one reading; removed with what is left in
// it when the reading ends.
class Staging {
 public:
  explicit Staging(const QString& root) : dir_(root + QStringLiteral("/.unpacking-XXXXXX")) {}
  bool valid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};

// Writes decoded entries below a staging folder (or only checks them when it has none).
class EntryWriter {
 public:
  explicit EntryWriter(const QString& staging) : staging_(staging) {}

  // The entries written, as component lists relative to the staging folder, each once, in order.
  const QList<QStringList>& files() const { return files_; }

  Result write(const QStringList& components, LzmaReader* reader, quint32 length) {
    if (staging_.isEmpty()) {
      return reader->skip(length) ? Result::Ok : failedRead(*reader);
    }
    QString path = staging_;
    for (int i = 0; i + 1 < components.size(); ++i) {
      path += QLatin1Char('/') + components.at(i);
      if (!folders_.contains(path)) {
        if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0 && errno != EEXIST) {
          LOG(INFO) << "Update Error: could not make folder " << path << ": " << std::strerror(errno);
          return Result::WriteFailed;
        }
        folders_.insert(path);
      }
    }
    path += QLatin1Char('/') + components.last();
    // The staging folder is ours and new: nothing in it is a link, and none is followed.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      LOG(INFO) << "Update Error: could not open " << path << " for writing: " << std::strerror(errno);
      return Result::WriteFailed;
    }
    bool writeFailed = false;
    const bool decoded = reader->consume(length, [fd, &writeFailed](const char* piece, qint64 n) {
      while (n > 0) {
        const ssize_t done = ::write(fd, piece, static_cast<size_t>(n));
        if (done < 0 && errno == EINTR) {
          continue;
        }
        if (done <= 0) {
          writeFailed = true;
          return false;
        }
        piece += done;
        n -= done;
      }
      return true;
    });
    const int error = errno;
    const bool closed = ::close(fd) == 0;
    if (writeFailed || !closed) {
      LOG(INFO) << "Update Error: could not write " << path << ": " << std::strerror(error);
      return Result::WriteFailed;
    }
    if (!decoded) {
      return failedRead(*reader);
    }
    if (!seen_.contains(path)) {
      seen_.insert(path);
      files_.append(components);
    }
    return Result::Ok;
  }

  static Result failedRead(const LzmaReader& reader, Result otherwise = Result::BadEntry) {
    return reader.damaged() ? Result::DecodeFailed : otherwise;
  }

 private:
  QString staging_;
  QSet<QString> folders_;
  QSet<QString> seen_;
  QList<QStringList> files_;
};

// Steps 3 to 7 of a reading in one pass over the stream, the digest taken on the way: the stored size
// must stay within what a set can hold and its data can expand to, then each entry is checked and
// handed to the writer.
Result decodeEntries(SetInput* input, PackedDataFile::NameRule rule, const PackedDataFile::Limits& limits,
                      EntryWriter* writer) {
  using namespace packed_layout;
  const qint32 stored = qFromLittleEndian<qint32>(input->header() + kSizeOffset);
  const qint64 dataLength = input->size() - kDataOffset;
  const qint64 allowed = qMin(kMaxUnpackedSize, dataLength * kMaxExpansion + kExpansionSlack);
  if (stored < 0 || stored > allowed) {
    LOG(INFO) << "Update Error: unpacked size " << stored << " refused for " << dataLength << " bytes of data";
    return Result::BadSize;
  }
  LzmaReader reader(input, stored);
  if (!reader.started()) {
    return Result::DecodeFailed;
  }
  QString version;
  quint32 count = 0;
  if (!readString(&reader, &version) || !reader.readU32(&count) || count == 0) {
    return EntryWriter::failedRead(reader, Result::BadStream);
  }
  if (count > limits.maxEntries) {
    LOG(INFO) << "Update Error: " << count << " entries refused, a set holds at most " << limits.maxEntries;
    return Result::OverLimit;
  }
  qint64 disk = 0;
  for (quint32 i = 0; i < count; ++i) {
    QString name;
    quint32 size = 0;
    quint32 length = 0;
    if (!readString(&reader, &name) || !reader.readU32(&size) || !reader.readU32(&length)) {
      return EntryWriter::failedRead(reader);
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
    disk += kDiskBlock + (qint64(length) + kDiskBlock - 1) / kDiskBlock * kDiskBlock;
    if (disk > limits.maxDiskUse) {
      LOG(INFO) << "Update Error: the entries would take more than " << limits.maxDiskUse << " bytes of disk";
      return Result::OverLimit;
    }
    const Result r = writer->write(components, &reader, length);
    if (r != Result::Ok) {
      return r;
    }
  }
  return Result::Ok;
}

// A whole reading: the set's length, one pass over its stream, and its digest, which decides over
// whatever the pass found (a damaged set is reported as damaged, not by where its bytes stopped making
// sense).
Result readSet(SetInput* input, PackedDataFile::NameRule rule, EntryWriter* writer,
               const PackedDataFile::Limits& limits = PackedDataFile::Limits()) {
  if (input->size() < packed_layout::kMinFileSize) {
    return Result::TooShort;
  }
  if (!input->readHeader()) {
    return Result::OpenFailed;
  }
  const Result r = decodeEntries(input, rule, limits, writer);
  if (!input->digestHolds()) {
    return input->readFailed() ? Result::OpenFailed : Result::DigestMismatch;
  }
  return r;
}

// Moves the staged files into root under prefix once every target was checked, so a refused entry
// changes nothing. written, when given, receives the target paths.
Result moveIntoPlace(const QString& staging, const QList<QStringList>& files, const QString& root,
                     const QStringList& prefix, const PackedDataFile::Guard& guard, QStringList* written) {
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  if (canonicalRoot.isEmpty()) {
    LOG(INFO) << "Update Error: target folder " << root << " does not exist";
    return Result::WriteFailed;
  }
  for (const QStringList& file : files) {
    if (!targetAllowed(root, canonicalRoot, prefix + file, staging + QLatin1Char('/') + file.join(QLatin1Char('/')),
                       guard)) {
      return Result::WriteFailed;
    }
  }
  for (const QStringList& file : files) {
    const QStringList components = prefix + file;
    QString folder = root;
    for (int i = 0; i + 1 < components.size(); ++i) {
      if (!enterFolder(&folder, components.at(i), canonicalRoot, true)) {
        return Result::WriteFailed;
      }
    }
    const QString target = folder + QLatin1Char('/') + components.last();
    const QString from = staging + QLatin1Char('/') + file.join(QLatin1Char('/'));
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()) != 0) {
      LOG(INFO) << "Update Error: cannot put " << target << " in place: " << std::strerror(errno);
      return Result::WriteFailed;
    }
    if (written) {
      written->append(target);
    }
  }
  return Result::Ok;
}

// A set file open for reading, larger than no set can be.
class SetFile {
 public:
  ~SetFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Result open(const QString& path, bool followLinks) {
    const int flags = O_RDONLY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    fd_ = ::open(QFile::encodeName(path).constData(), flags);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > packed_layout::kMaxFileSize) {
      return Result::OpenFailed;
    }
    size_ = st.st_size;
    return Result::Ok;
  }
  qint64 size() const { return size_; }
  SetInput input() const { return SetInput(fd_, size_); }

 private:
  int fd_ = -1;
  qint64 size_ = 0;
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

// Reads a set into a staging folder below root, then moves its entries into place under prefix.
Result unpackMerged(SetInput* input, const QString& root, const QStringList& prefix, PackedDataFile::NameRule rule,
                    const PackedDataFile::Guard& guard, QStringList* written,
                    const std::function<Result()>& beforeMove = nullptr,
                    const PackedDataFile::Limits& limits = PackedDataFile::Limits()) {
  Staging staging(root);
  if (!staging.valid()) {
    LOG(INFO) << "Update Error: no staging folder in " << root;
    return Result::WriteFailed;
  }
  EntryWriter writer(staging.path());
  Result r = readSet(input, rule, &writer, limits);
  if (r == Result::Ok && beforeMove) {
    r = beforeMove();
  }
  if (r == Result::Ok) {
    r = moveIntoPlace(staging.path(), writer.files(), root, prefix, guard, written);
  }
  return r;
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

PackedDataFile::Result PackedDataFile::unpack(const QByteArray& setBytes, const QString& targetRoot,
                                              const QStringList& prefix, NameRule rule, QStringList* written,
                                              const Limits& limits) {
  SetInput input(reinterpret_cast<const unsigned char*>(setBytes.constData()), setBytes.size());
  return unpackMerged(&input, withoutTrailingSlash(targetRoot), prefix, rule, Guard(), written, nullptr, limits);
}

PackedDataFile::Result PackedDataFile::verify(const QByteArray& setBytes, NameRule rule) {
  SetInput input(reinterpret_cast<const unsigned char*>(setBytes.constData()), setBytes.size());
  EntryWriter checkOnly{QString()};
  return readSet(&input, rule, &checkOnly);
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
  SetFile file;
  Result r = file.open(setPath, true);
  if (r == Result::Ok) {
    // An empty target puts the entries beside the program.
    const QString root = withoutTrailingSlash(targetFolder.isEmpty() ? appDir : QDir::fromNativeSeparators(targetFolder));
    // The set goes into a new folder first and replaces the old pages only once all of it is there.
    const QString staging = root + QStringLiteral("/.skn-new-") + QString::number(QCoreApplication::applicationPid()) +
                            QLatin1Char('-') + QString::number(QRandomGenerator::global()->generate(), 16);
    if (!QDir().mkpath(staging)) {
      r = Result::WriteFailed;
    } else {
      SetInput input = file.input();
      EntryWriter writer(staging);
      r = readSet(&input, NameRule::FullName, &writer);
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

bool PackedDataFile::unpackDownloaded(const QString& filePath, const QString& dataDir, Result* result,
                                      const Guard& guard) {
  LOG(INFO) << "Update Info: unpacking " << QFileInfo(filePath).absoluteFilePath();
  SetFile file;
  Result r = file.open(filePath, false);
  // The package is not kept, whatever its content turns out to be (the open file outlives the name).
  QFile::remove(filePath);
  if (r == Result::Ok) {
    SetInput input = file.input();
    r = unpackMerged(&input, withoutTrailingSlash(dataDir), {}, NameRule::DropFirstComponent, guard, nullptr);
  }
  return finish(r, result, "unpacking the download", filePath);
}

bool PackedDataFile::unpackDownloaded(const QString& filePath) { return unpackDownloaded(filePath, dataDirPath()); }

bool PackedDataFile::unPackFile(const QString& filePath, const QString& unPath, const QString& dataDir,
                                Result* result, const Guard& guard) {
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

  SetFile file;
  Result r = file.open(canonicalFile, false);
  if (r != Result::Ok) {
    return finish(r, result, "unpacking", filePath);
  }
  if (file.size() < packed_layout::kMinFileSize) {
    return finish(Result::TooShort, result, "unpacking", filePath);
  }
  SetInput input = file.input();
  // A set whose digest holds is gone whatever its entries turn out to be (before any entry could take
  // its name); a damaged one stays for the page to see.
  bool removed = false;
  auto removeSet = [&] {
    if (!removed && input.digestHeld()) {
      removed = QFile::remove(canonicalFile);
    }
  };
  // The unpack folder is made one level deep once the set proved whole: its parents must be there.
  auto makeFolder = [&]() {
    removeSet();
    QString folder = root;
    for (int i = 0; i < prefix.size(); ++i) {
      if (!enterFolder(&folder, prefix.at(i), canonicalRoot, i + 1 == prefix.size())) {
        return Result::WriteFailed;
      }
    }
    return Result::Ok;
  };
  r = unpackMerged(&input, root, prefix, NameRule::DropFirstComponent, guard, nullptr, makeFolder);
  removeSet();
  return finish(r, result, "unpacking", filePath);
}

bool PackedDataFile::unPackFile(const QString& filePath, const QString& unPath) {
  return unPackFile(filePath, unPath, dataDirPath());
}

const char* PackedDataFile::resultText(Result result) {
  switch (result) {
    case Result::Ok: return "ok";
    case Result::OpenFailed: return "set file could not be opened or read";
    case Result::TooShort: return "set file too short";
    case Result::DigestMismatch: return "digest mismatch";
    case Result::BadSize: return "unpacked size out of range";
    case Result::DecodeFailed: return "LZMA data damaged";
    case Result::BadStream: return "entry list unreadable or empty";
    case Result::BadEntry: return "entry unreadable or of wrong length";
    case Result::UnsafeName: return "entry or folder name leaves the target";
    case Result::WriteFailed: return "target could not be written";
    case Result::OverLimit: return "more entries or disk than a set may take";
  }
  return "unknown";
}
