#pragma once
// Packed file sets: one file carrying a tree of files. Layout (offsets from the start of the file):
//   0   128 bytes  not examined
//   128  20 bytes  SHA-1 of every byte from offset 148 to the end
//   148   5 bytes  LZMA properties
//   153   4 bytes  unpacked size, signed 32-bit little-endian
//   157  rest      raw LZMA data
// The unpacked bytes are a Qt data stream (version 14, big-endian): a version text, an unsigned 32-bit
// entry count, then per entry a name (relative, "/" separated), an unsigned 32-bit size and a byte array
// whose length must equal that size.
//
// Three readers share one reading routine and differ in where the entries go and what becomes of the
// set file: the local page set (`unpackDataFile`), finished downloads (`unpackDownloaded`) and the page's
// unpack request (`unPackFile`). No entry is ever written outside the reader's target folder: names that
// are absolute, name a drive, hold "." or ".." components or backslashes, or would lead through a
// symbolic link out of the target fail the reading. The set file is read once, in pieces: its digest is
// taken and its stream decoded as the bytes come, and the entries are written into a staging folder
// beside the target. Only when the digest holds and every entry was written are they moved into place,
// so a damaged set changes nothing and memory stays small whatever the entries' sizes. A set may hold
// only so many entries and take only so much disk, counted in whole blocks, so a set of many tiny
// entries is bounded as much as one of a few large ones.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

namespace packed_layout {
constexpr int kFillerSize = 128;
constexpr int kDigestOffset = 128;
constexpr int kDigestSize = 20;
constexpr int kPropsOffset = 148;
constexpr int kPropsSize = 5;
constexpr int kSizeOffset = 153;
constexpr int kSizeSize = 4;
constexpr int kDataOffset = 157;
// A file of kDataOffset bytes or fewer is refused.
constexpr int kMinFileSize = kDataOffset + 1;
// The Qt data stream version of the entry list (the Qt 5.1 format).
constexpr int kStreamVersion = 14;
static_assert(kDigestOffset == kFillerSize, "digest follows the filler");
static_assert(kPropsOffset == kDigestOffset + kDigestSize, "properties follow the digest");
static_assert(kSizeOffset == kPropsOffset + kPropsSize, "size follows the properties");
static_assert(kDataOffset == kSizeOffset + kSizeSize, "data follows the size");
static_assert(kMinFileSize == 158, "smallest accepted file");

// Limits checked before anything is decoded: what a page set can reasonably hold, and how far LZMA
// data may plausibly expand (a stored size beyond that is a forgery or a bomb).
constexpr qint64 kMaxFileSize = qint64(1) << 30;
constexpr qint64 kMaxUnpackedSize = qint64(256) << 20;
constexpr qint64 kMaxExpansion = 1000;
constexpr qint64 kExpansionSlack = 64 * 1024;
// What the entries may take: their number, and the disk they use with each entry charged a block for
// its own record and its data in whole blocks (the bundled page set holds a few dozen entries).
constexpr quint32 kMaxEntries = 10000;
constexpr qint64 kDiskBlock = 4096;
constexpr qint64 kMaxDiskUse = kMaxUnpackedSize;
}  // namespace packed_layout

// What one reading may put on disk; the readers hold sets to the defaults.
struct PackedSetLimits {
  quint32 maxEntries = packed_layout::kMaxEntries;
  qint64 maxDiskUse = packed_layout::kMaxDiskUse;
};

class PackedDataFile {
 public:
  // Where a reading stopped; only the readers' logs and tests look beyond success.
  enum class Result {
    Ok,
    OpenFailed,      // the set file could not be opened or read, or is larger than any set can be
    TooShort,        // 157 bytes or fewer
    DigestMismatch,  // the SHA-1 over offset 148 onward differs
    BadSize,         // stored unpacked size negative or beyond what the data can hold
    DecodeFailed,    // the LZMA data did not decode
    BadStream,       // version text or count unreadable, or a count of 0
    BadEntry,        // an entry unreadable, or its data length differs from its size
    UnsafeName,      // an entry name that could leave the target folder
    WriteFailed,     // a target folder or file could not be made or written
    OverLimit,       // more entries, or more disk for them, than a set may take
  };

  // How an entry's name becomes its path below the target folder.
  enum class NameRule {
    FullName,            // the whole name
    DropFirstComponent,  // the name without its first component ("pkg/view/a.html" -> "view/a.html")
  };

  // Says whether a target path may be written with the entry's bytes, read so far into the file at
  // staged; a refused one fails the reading before anything moves.
  using Guard = std::function<bool(const QString& target, const QString& staged)>;

  using Limits = PackedSetLimits;

  // The common reading routine over a set in memory: writes each entry below targetRoot (an existing
  // folder) under the prefix folders (already made, each a plain component) and its name transformed by
  // rule. written, when given, receives the target paths written, in order.
  static Result unpack(const QByteArray& setBytes, const QString& targetRoot, const QStringList& prefix, NameRule rule,
                       QStringList* written = nullptr, const Limits& limits = Limits());
  // Reads and checks a set in memory as unpack does, writing nothing.
  static Result verify(const QByteArray& setBytes, NameRule rule);

  // The local page set: the set file setName relative to dataDir, entries under targetFolder + "/" +
  // full name (with an empty targetFolder: under appDir + full name), missing folders made. The set
  // file is kept.
  static bool unpackDataFile(const QString& setName, const QString& targetFolder, const QString& dataDir,
                             const QString& appDir, Result* result = nullptr);
  // The same with the application's data and application folders.
  static bool unpackDataFile(const QString& setName, const QString& targetFolder);

  // A finished download: the set at filePath (never through a link) is read and deleted, then its
  // entries go under dataDir with their first name component dropped, each target passing guard.
  static bool unpackDownloaded(const QString& filePath, const QString& dataDir, Result* result = nullptr,
                               const Guard& guard = Guard());
  static bool unpackDownloaded(const QString& filePath);

  // The page's unpack request: filePath (the page's path; relative paths are taken below dataDir, and a
  // path that leads out of dataDir is refused untouched) is read and, once its digest holds, deleted; a
  // damaged set stays for the page to see. Entries go under dataDir + unPath (made one level, its parent
  // must exist) with their first name component dropped, each target passing guard. unPath may use "/"
  // or "\" and must stay inside dataDir. Clearing the update folder after a failure is the caller's part.
  static bool unPackFile(const QString& filePath, const QString& unPath, const QString& dataDir,
                         Result* result = nullptr, const Guard& guard = Guard());
  static bool unPackFile(const QString& filePath, const QString& unPath);

  // Splits a name into the components of a path below a target folder, or returns false when the name
  // is empty, absolute, names a drive, holds a backslash, a NUL, or an empty, "." or ".." component.
  static bool splitEntryName(const QString& name, QStringList* components);

  static const char* resultText(Result result);
};
