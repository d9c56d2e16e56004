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
// symbolic link out of the target fail the reading. The set file is mapped, not read into memory, and
// decoded as a stream twice: once to check every entry, then to write them, so a damaged set writes
// nothing and memory stays small whatever the entries' sizes. The page set is unpacked into a new
// folder and replaces the old pages only when all of it is there.

#include <QByteArray>
#include <QString>
#include <QStringList>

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
}  // namespace packed_layout

class PackedDataFile {
 public:
  // Where a reading stopped; only the readers' logs and tests look beyond success.
  enum class Result {
    Ok,
    OpenFailed,      // the set file could not be opened or is larger than any set can be
    TooShort,        // 157 bytes or fewer
    DigestMismatch,  // the SHA-1 over offset 148 onward differs
    BadSize,         // stored unpacked size negative or beyond what the data can hold
    DecodeFailed,    // the LZMA data did not decode
    BadStream,       // version text or count unreadable, or a count of 0
    BadEntry,        // an entry unreadable, or its data length differs from its size
    UnsafeName,      // an entry name that could leave the target folder
    WriteFailed,     // a target folder or file could not be made or written
  };

  // How an entry's name becomes its path below the target folder.
  enum class NameRule {
    FullName,            // the whole name
    DropFirstComponent,  // the name without its first component ("pkg/view/a.html" -> "view/a.html")
  };

  // The common reading routine: reads the set at setPath and writes each entry below targetRoot (an
  // existing folder) under the prefix folders (already made, each a plain component) and its name
  // transformed by rule. written, when given, receives the target paths written, in order.
  static Result unpack(const QByteArray& setBytes, const QString& targetRoot, const QStringList& prefix, NameRule rule,
                       QStringList* written = nullptr);
  static Result readSetFile(const QString& setPath, QByteArray* bytes);
  // Reads and checks a set in memory as unpack does, writing nothing.
  static Result verify(const QByteArray& setBytes, NameRule rule);

  // The local page set: the set file setName relative to dataDir, entries under targetFolder + "/" +
  // full name (with an empty targetFolder: under appDir + full name), missing folders made. The set
  // file is kept.
  static bool unpackDataFile(const QString& setName, const QString& targetFolder, const QString& dataDir,
                             const QString& appDir, Result* result = nullptr);
  // The same with the application's data and application folders.
  static bool unpackDataFile(const QString& setName, const QString& targetFolder);

  // A finished download: the set at filePath is read and deleted, then its entries go under dataDir
  // with their first name component dropped.
  static bool unpackDownloaded(const QString& filePath, const QString& dataDir, Result* result = nullptr);
  static bool unpackDownloaded(const QString& filePath);

  // The page's unpack request: filePath (the page's path; relative paths are taken below dataDir, and a
  // path that leads out of dataDir is refused untouched) is read and, when it has at least 158 bytes,
  // deleted; entries go under dataDir + unPath (made one level, its parent must exist) with their first
  // name component dropped. unPath may use "/" or "\" and must stay inside dataDir. Clearing the
  // update folder after a failure is the caller's part.
  static bool unPackFile(const QString& filePath, const QString& unPath, const QString& dataDir,
                         Result* result = nullptr);
  static bool unPackFile(const QString& filePath, const QString& unPath);

  // Splits a name into the components of a path below a target folder, or returns false when the name
  // is empty, absolute, names a drive, holds a backslash, a NUL, or an empty, "." or ".." component.
  static bool splitEntryName(const QString& name, QStringList* components);

  static const char* resultText(Result result);
};
