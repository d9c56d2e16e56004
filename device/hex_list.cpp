/*
 * Converts the text forms used by the device writers into numbers. `wholeValue` is the strict
 * hexadecimal reader behind `wholeEntryByte` and `parseHexadecimal`. `parseHexadecimal` in turn
 * backs `hexadecimal`, `entryDecimal` and `entryHex`. `leadingDigitsByte` is the lenient reader,
 * and the decimal and formatting helpers stand apart. Every reader gives 0 rather than failing.
 */
#include "device/hex_list.h"

namespace hex_list {

namespace {

// Returns -1 for any character that is not a hexadecimal digit.
int digitValue(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

QString withoutPrefix(const QString& text) {
  const QString t = text.trimmed();
  // Surrounding blanks are trimmed before the prefix test. A lone "0x" leaves an empty run, which
  // `wholeValue` refuses.
  return t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? t.mid(2) : t;
}

// The value of a run of digits; only the low 32 bits are kept, which is all a byte needs.
quint64 wholeValue(const QString& digits, bool* ok) {
  *ok = !digits.isEmpty();
  quint64 v = 0;
  for (const QChar c : digits) {
    const int d = digitValue(c);
    if (d < 0) {
      *ok = false;
      return 0;
    }
    // The bound is checked before multiplying. A value of at most 0xFFFFFFFF times 16 plus 15
    // still fits 64 bits, so the multiplication never overflows.
    if (v > 0xFFFFFFFFull) {
      *ok = false;  // more than 32 bits: not a number the device operations take
      return 0;
    }
    v = v * 16 + quint64(d);
  }
  // This catches a value that first exceeded 32 bits at the last digit.
  if (v > 0xFFFFFFFFull) *ok = false;
  return *ok ? v : 0;
}

}  // namespace

QStringList entries(const QString& list) { return list.split(QLatin1Char(','), Qt::KeepEmptyParts); }

quint8 wholeEntryByte(const QString& entry) {
  bool ok = false;
  const quint64 v = wholeValue(withoutPrefix(entry), &ok);
  // Keeps only the low byte, so "0x1ab" gives 0xab, and any invalid entry gives 0.
  return ok ? quint8(v & 0xFF) : 0;
}

quint8 leadingDigitsByte(const QString& entry) {
  const QString t = withoutPrefix(entry);
  quint32 v = 0;
  for (const QChar c : t) {
    const int d = digitValue(c);
    if (d < 0) break;
    // Digits beyond eight shift out of the 32-bit value, which leaves the low byte unchanged.
    v = (v << 4) | quint32(d);  // the low byte is the last two digits
  }
  return quint8(v & 0xFF);
}

int decimal(const QString& text) {
  bool ok = false;
  // Decimal only after trimming, so "0x10" and "12a" both give 0.
  const int v = text.trimmed().toInt(&ok, 10);
  return ok ? v : 0;
}

bool parseHexadecimal(const QString& text, quint32* value) {
  bool ok = false;
  const quint64 v = wholeValue(withoutPrefix(text), &ok);
  // On failure, `*value` is left untouched.
  if (ok && value) *value = quint32(v);
  return ok;
}

quint32 hexadecimal(const QString& text) {
  quint32 v = 0;
  return parseHexadecimal(text, &v) ? v : 0;
}

// Goes through `hexadecimal`, so "0x0c" gives "12" and "1,2" gives "0".
QString entryDecimal(const QString& entry) { return QString::number(hexadecimal(entry)); }

QString entryHex(const QString& entry) { return QString::number(hexadecimal(entry), 16); }

qint64 longDecimal(const QString& text) {
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok, 10);
  return ok ? v : 0;
}

QString numberHex(qint64 value) { return QString::number(value, 16); }

// The value is masked to its low byte and padded to two digits, so 5 gives "05".
QString byteHex(uint value) { return QStringLiteral("%1").arg(value & 0xFF, 2, 16, QLatin1Char('0')); }

}  // namespace hex_list
