/*
 * Reads and writes the firmware image layout defined in the header. `parse` copies a file into a
 * zero-filled full-size image, extracts the model id, payload length and check value, and then
 * checks the file in a fixed order. `build` lays a payload, model id, length and check value into
 * a fresh image. `byteSum` gives the check value for a payload.
 */
#include "device/firmware_image.h"

#include <QtEndian>

using namespace firmware_layout;

namespace {
// Callers read only at layout offsets inside `bytes`, which always has kImageSize bytes, so the
// read never runs past the array.
template <typename T>
T readLe(const QByteArray& bytes, int offset) {
  return qFromLittleEndian<T>(reinterpret_cast<const uchar*>(bytes.constData() + offset));
}
template <typename T>
void writeLe(QByteArray* bytes, int offset, T value) {
  qToLittleEndian<T>(value, reinterpret_cast<uchar*>(bytes->data() + offset));
}
}  // namespace

FirmwareImage::Check FirmwareImage::parse(const QByteArray& file, FirmwareImage* out) {
  FirmwareImage image;
  image.bytes = QByteArray(kImageSize, '\0');
  // An oversized file is refused before any copy, and `out` gets a zeroed image with an empty
  // model id and zero length.
  if (file.size() > kImageSize) {
    if (out) *out = image;
    return Check::TooLarge;
  }
  // Bytes past the end of a short file stay zero, so the fields can still be read for `out` when
  // the file is refused as TooShort.
  std::copy(file.constBegin(), file.constEnd(), image.bytes.begin());
  for (int i = 0; i < kModelIdUnits; ++i) {
    const quint16 unit = readLe<quint16>(image.bytes, kModelIdOffset + 2 * i);
    // A zero unit ends the id early, and a full 14-unit id needs no terminator.
    if (unit == 0) break;
    image.modelId.append(QChar(unit));
  }
  image.length = readLe<quint64>(image.bytes, kLengthOffset);
  image.checkValue = readLe<quint32>(image.bytes, kCheckOffset);
  if (out) *out = image;

  // The checks run in a fixed order and only the first failure is reported. A file that is too
  // short is never tested for its mark.
  if (file.size() < kMinFileSize) return Check::TooShort;
  if (readLe<quint32>(image.bytes, kMarkOffset) != kMark || readLe<quint32>(image.bytes, kZeroOffset) != 0)
    return Check::BadMark;
  if (image.modelId.isEmpty()) return Check::NoModelId;
  // The bound is kMaxPayload, 66,936 bytes, so a stored length may run over the model id and
  // length fields.
  if (image.length == 0 || image.length > kMaxPayload) return Check::BadLength;
  return Check::Ok;
}

const char* FirmwareImage::checkText(Check check) {
  switch (check) {
    case Check::Ok: return "ok";
    case Check::TooShort: return "file too short";
    case Check::TooLarge: return "file too large";
    case Check::BadMark: return "not a firmware image";
    case Check::NoModelId: return "no model id";
    case Check::BadLength: return "bad payload length";
  }
  return "?";
}

QByteArray FirmwareImage::build(const QString& modelId, const QByteArray& payload, quint32 checkValue) {
  QByteArray image(kImageSize, '\0');
  writeLe<quint32>(&image, kMarkOffset, kMark);
  // At most 0x10223 - 0x108 = 65,819 payload bytes are copied. The length field records the copied
  // count, not the size of the given payload.
  const int n = std::min(payload.size(), kMaxCleanPayload);
  std::copy(payload.constBegin(), payload.constBegin() + n, image.begin() + kPayloadOffset);
  // A longer id is cut to 14 units. A shorter id leaves zero units behind it, which end the id
  // when it is parsed.
  const QString id = modelId.left(kModelIdUnits);
  for (int i = 0; i < id.size(); ++i) writeLe<quint16>(&image, kModelIdOffset + 2 * i, id.at(i).unicode());
  writeLe<quint64>(&image, kLengthOffset, quint64(n));
  writeLe<quint32>(&image, kCheckOffset, checkValue);
  return image;
}

quint32 FirmwareImage::byteSum(const QByteArray& payload) {
  quint32 sum = 0;
  // Each byte counts as unsigned, and the sum wraps modulo 2^32.
  for (char c : payload) sum += quint8(c);
  return sum;
}
