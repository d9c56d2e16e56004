#pragma once
// Writes packed file sets in the layout that update/packed_data_file.h reads: filler, SHA-1, LZMA
// properties, unpacked size, raw LZMA data of the entry list. The build packs the page set with it, and
// tests build good and damaged sets from its pieces.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct PackEntry {
  QString name;      // relative path, "/" between components
  QByteArray data;
  // Tests forge entries: the size field written (default: data's length) and a null byte array.
  qint64 sizeField = -1;
  bool nullData = false;
};

// The entry list as a Qt data stream of version 14: version text, count, then name, size, data.
// countField replaces the count when not negative.
QByteArray encodeEntryStream(const QString& version, const QList<PackEntry>& entries, qint64 countField = -1);

// Compresses stream with liblzma's raw LZMA1 encoder and wraps it: 128 bytes of filler, digest,
// properties, the stored size (stream's length, or storedSize for forged sets), the LZMA data.
// Empty on an encoder failure.
QByteArray packStream(const QByteArray& stream);
QByteArray packStream(const QByteArray& stream, qint32 storedSize);
// The same with the fastest encoder settings and a 64 KiB window, for callers that pack many small
// streams (the fuzzer).
QByteArray packStreamFast(const QByteArray& stream);

// Recomputes the digest at offset 128 after a test changed bytes from offset 148 on.
void resealDigest(QByteArray* set);

// The files below folder as entries named by their relative paths, sorted by name, leaving out the
// top-level names in exclude (a file or a whole folder). Symbolic links are not followed. Returns false
// with error set when the folder cannot be read.
bool collectFolder(const QString& folder, QList<PackEntry>* entries, QString* error,
                   const QStringList& exclude = {});

// Packs the files below folder into outPath; prefix (e.g. "template/") goes before every entry name.
bool writePackedFolder(const QString& folder, const QString& outPath, const QString& version, QString* error,
                       const QStringList& exclude = {}, const QString& prefix = QString());
