#include "app/command_file.h"

#include <QtEndian>

QByteArray encodeCommandFile(const QString& commandText) {
  const QByteArray data = commandText.toUtf8().toBase64();
  QByteArray out(8, '\0');
  qToBigEndian<quint32>(kCommandFileMagic, out.data());
  qToBigEndian<quint32>(quint32(data.size()), out.data() + 4);
  return out + data;
}

bool decodeCommandFile(const QByteArray& bytes, QString* commandText) {
  if (bytes.size() < 8) return false;
  if (qFromBigEndian<quint32>(bytes.constData()) != kCommandFileMagic) return false;
  const quint32 length = qFromBigEndian<quint32>(bytes.constData() + 4);
  QByteArray data;
  if (length != 0xFFFFFFFFu) {
    // The length is checked against what is there before anything is taken.
    if (length > quint32(bytes.size() - 8)) return false;
    data = bytes.mid(8, int(length));
  }
  QByteArray decoded = QByteArray::fromBase64(data);
  const int zero = decoded.indexOf('\0');
  if (zero >= 0) decoded.truncate(zero);
  // Qt drops a leading byte-order mark when it reads UTF-8; a command text keeps every character it
  // was saved with, so a text read and saved again is the same text.
  *commandText = QString::fromUtf8(decoded);
  if (decoded.startsWith("\xEF\xBB\xBF") && !commandText->startsWith(QChar(0xFEFF)))
    commandText->prepend(QChar(0xFEFF));
  return true;
}
