#pragma once
// Command files (".pfd"): the user's command text saved to a file of their choice and loaded again.
// Layout (big-endian): magic 0A 0B 0C 0D, a 4-byte length N (FFFFFFFF: none), then N bytes: the Base64
// text of the command text's UTF-8 bytes. Bytes after the data are ignored.

#include <QByteArray>
#include <QString>

constexpr quint32 kCommandFileMagic = 0x0A0B0C0Du;
// A command file larger than this is not read: no command text comes near it.
constexpr qint64 kCommandFileMaxSize = 16 * 1024 * 1024;

QByteArray encodeCommandFile(const QString& commandText);
// The command text of a command file's bytes; false when the bytes are not a command file.
bool decodeCommandFile(const QByteArray& bytes, QString* commandText);
