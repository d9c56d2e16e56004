/*
 * Builds packed file sets. encodeEntryStream serializes a version text, a count and the name, size
 * and data of each entry as a big-endian QDataStream. pack compresses that stream with raw LZMA1
 * and puts a fixed header in front of it, holding a tag, the encoder properties and a stored size.
 * resealDigest then writes a SHA-1 digest over everything from the properties onward.
 * collectFolder and writePackedFolder turn a folder into such a set and write it out whole. Count,
 * size, data and stored-size overrides let callers build sets whose fields disagree with their
 * contents.
 */
#include "tools/pack_writer.h"

#include "update/packed_data_file.h"
#include "update/sha1.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <lzma.h>

// A negative countField or sizeField writes the real count or size. Any other value is written as
// given, truncated to 32 bits. nullData writes a null QByteArray, which QDataStream marks with
// length 0xFFFFFFFF.
QByteArray encodeEntryStream(const QString& version, const QList<PackEntry>& entries, qint64 countField) {
  QByteArray out;
  QDataStream stream(&out, QIODevice::WriteOnly);
  stream.setVersion(packed_layout::kStreamVersion);
  stream.setByteOrder(QDataStream::BigEndian);
  stream << version;
  stream << static_cast<quint32>(countField >= 0 ? countField : entries.size());
  for (const PackEntry& e : entries) {
    stream << e.name;
    stream << static_cast<quint32>(e.sizeField >= 0 ? e.sizeField : e.data.size());
    stream << (e.nullData ? QByteArray() : e.data);
  }
  return out;
}

namespace {

// Returns an empty array on any encoder failure; writePackedFolder treats an empty result as
// failure. preset and dictSize choose the trade-off between speed and decoder memory.
QByteArray pack(const QByteArray& stream, qint32 storedSize, uint32_t preset, uint32_t dictSize) {
  using namespace packed_layout;
  lzma_options_lzma options;
  lzma_lzma_preset(&options, preset);
  options.dict_size = dictSize;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  QByteArray props(kPropsSize, '\0');
  uint32_t propsSize = 0;
  // The header reserves exactly kPropsSize bytes for the properties, so a different encoded size
  // is refused.
  if (lzma_properties_size(&propsSize, &filters[0]) != LZMA_OK || propsSize != kPropsSize ||
      lzma_properties_encode(&filters[0], reinterpret_cast<uint8_t*>(props.data())) != LZMA_OK) {
    return {};
  }

  // One encoder per thread, set up anew for each stream: liblzma keeps its tables between streams of
  // the same settings, which spares callers that pack many small streams (the fuzzer) most of the cost.
  struct Encoder {
    lzma_stream strm = LZMA_STREAM_INIT;
    ~Encoder() { lzma_end(&strm); }
  };
  // lzma_raw_encoder re-initialises the same stream on every call. lzma_end runs only when the
  // thread exits.
  thread_local Encoder encoder;
  lzma_stream& strm = encoder.strm;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) {
    return {};
  }
  QByteArray compressed;
  // Output is drained in 64 KiB chunks. Each call passes LZMA_FINISH, and the loop ends on
  // LZMA_STREAM_END or on an error.
  QByteArray chunk(64 * 1024, Qt::Uninitialized);
  strm.next_in = reinterpret_cast<const uint8_t*>(stream.constData());
  strm.avail_in = static_cast<size_t>(stream.size());
  lzma_ret ret = LZMA_OK;
  do {
    strm.next_out = reinterpret_cast<uint8_t*>(chunk.data());
    strm.avail_out = static_cast<size_t>(chunk.size());
    ret = lzma_code(&strm, LZMA_FINISH);
    // Only the filled part of the chunk is kept: the chunk size minus the space left unused.
    compressed.append(chunk.constData(), chunk.size() - static_cast<int>(strm.avail_out));
  } while (ret == LZMA_OK);
  if (ret != LZMA_STREAM_END) {
    return {};
  }

  // The filler is not examined by readers; it names the format for a person looking at the file.
  std::array<char, kDataOffset> header{};
  // The tag is copied without its terminating null, and the rest of the header stays zero until
  // the properties and size are placed in it.
  const char tag[] = "QuarvelSkytrel packed file set";
  std::copy(tag, tag + sizeof tag - 1, header.begin());
  std::copy(props.begin(), props.end(), header.begin() + kPropsOffset);
  // storedSize is written little-endian. The two-argument packStream lets it differ from the
  // stream's real size.
  qToLittleEndian<qint32>(storedSize, header.data() + kSizeOffset);
  QByteArray set(header.data(), kDataOffset);
  set.append(compressed);
  // Runs last, because the digest covers the properties, the stored size and the compressed data.
  resealDigest(&set);
  return set;
}

}  // namespace

// Page sets are small; a 1 MiB window keeps the decoder's memory small too.
QByteArray packStream(const QByteArray& stream) { return pack(stream, stream.size(), 6, 1u << 20); }

// Same settings as packStream, but with the stored size chosen by the caller.
QByteArray packStream(const QByteArray& stream, qint32 storedSize) { return pack(stream, storedSize, 6, 1u << 20); }

// Preset 0 and a 64 KiB window trade ratio for speed.
QByteArray packStreamFast(const QByteArray& stream) { return pack(stream, stream.size(), 0, 1u << 16); }

// A set shorter than kPropsOffset is left unchanged. Otherwise the digest covers kPropsOffset to
// the end, and only its first kDigestSize bytes are stored. Callers that edit a set call this
// afterwards, so the digest matches again.
void resealDigest(QByteArray* set) {
  using namespace packed_layout;
  if (set->size() < kPropsOffset) {
    return;
  }
  unsigned char digest[kSha1DigestSize];
  sha1Digest(reinterpret_cast<const unsigned char*>(set->constData()) + kPropsOffset,
             static_cast<std::size_t>(set->size() - kPropsOffset), digest);
  std::copy(digest, digest + kDigestSize, set->begin() + kDigestOffset);
}

// Walks the folder recursively, including hidden files and skipping symbolic links. exclude is
// matched against the first path component, so "cache" excludes "cache/a.txt" and also a top-level
// file named "cache". Names are sorted, so the order does not depend on the directory listing. A
// read failure can leave entries partly filled.
bool collectFolder(const QString& folder, QList<PackEntry>* entries, QString* error, const QStringList& exclude) {
  // Entry names are relative to the folder, whether it was given relative or absolute.
  const QDir root(QFileInfo(folder).absoluteFilePath());
  if (!root.exists()) {
    *error = QStringLiteral("no such folder: %1").arg(folder);
    return false;
  }
  QStringList names;
  QDirIterator it(root.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString name = root.relativeFilePath(it.next());
    if (!exclude.contains(name.section(QLatin1Char('/'), 0, 0))) {
      names.append(name);
    }
  }
  std::sort(names.begin(), names.end());
  entries->clear();
  for (const QString& name : names) {
    QFile file(root.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
      return false;
    }
    PackEntry e;
    e.name = name;
    e.data = file.readAll();
    entries->append(e);
  }
  return true;
}

bool writePackedFolder(const QString& folder, const QString& outPath, const QString& version, QString* error,
                       const QStringList& exclude, const QString& prefix) {
  QList<PackEntry> entries;
  if (!collectFolder(folder, &entries, error, exclude)) {
    return false;
  }
  // The prefix is added after collecting, so exclude matches the unprefixed names.
  for (PackEntry& entry : entries) entry.name.prepend(prefix);
  // A folder with no files, or with every file excluded, is an error rather than an empty set.
  if (entries.isEmpty()) {
    *error = QStringLiteral("no files below %1").arg(folder);
    return false;
  }
  const QByteArray set = packStream(encodeEntryStream(version, entries));
  if (set.isEmpty()) {
    *error = QStringLiteral("LZMA encoding failed");
    return false;
  }
  QSaveFile out(outPath);
  // QSaveFile writes to a temporary file and replaces outPath only on commit, so a failed write
  // leaves any earlier file as it was.
  if (!out.open(QIODevice::WriteOnly) || out.write(set) != set.size() || !out.commit()) {
    *error = QStringLiteral("cannot write %1: %2").arg(outPath, out.errorString());
    return false;
  }
  return true;
}
