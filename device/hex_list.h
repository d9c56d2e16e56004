#pragma once
// Device payloads as text: comma-separated hexadecimal bytes, with or without "0x" ("0x05,0xbb,7f"),
// and the number arguments of the device operations. Only the device operations turn these into
// bytes.

#include <QString>
#include <QStringList>

namespace hex_list {

// Splits at "," keeping empty entries ("1,,2" has three).
QStringList entries(const QString& list);

// Property writes: the whole entry must be a hexadecimal number (optional "0x"), else 0.
quint8 wholeEntryByte(const QString& entry);
// Memory and command writes: the hexadecimal digits at the start of the entry (after an optional
// "0x"); none gives 0. "1fz" gives 0x1f.
quint8 leadingDigitsByte(const QString& entry);

// A decimal text, 0 when it is not one.
int decimal(const QString& text);
// A hexadecimal text with optional "0x", 0 when it is not one (or does not fit 32 bits).
quint32 hexadecimal(const QString& text);
// Whether the text is a hexadecimal number that fits 32 bits; the value in `value`.
bool parseHexadecimal(const QString& text, quint32* value);

// dec(e): the entry's value as a decimal text (0x0c -> "12"; not a number -> "0").
QString entryDecimal(const QString& entry);
// hexn(e): the entry's value in lower-case hexadecimal without leading zeros (0x0c -> "c").
QString entryHex(const QString& entry);

// The numbers the device writers put into byte lists and profile values.
// A page number: decimal (64 bits), 0 when it is not one.
qint64 longDecimal(const QString& text);
// The value in lower-case hexadecimal without leading zeros (12 -> "c").
QString numberHex(qint64 value);
// The low byte as two lower-case hexadecimal digits (0x1ab -> "ab").
QString byteHex(uint value);

}  // namespace hex_list
