#pragma once
// Firmware image files: at most 67,200 bytes, little-endian numbers.
//   0x0      4 bytes  format mark, 0x1016
//   0x4      4 bytes  0
//   0x108    L bytes  ROM payload
//   0x10223 28 bytes  model id, up to 14 UTF-16 units ending early at a zero unit (odd offset)
//   0x1025F  8 bytes  L, the payload length
//   0x10267  4 bytes  check value handed to the device's ROM check
// This is the one reader and writer of the layout. A file is refused unless it reaches past the check
// value, names a model, and its payload is non-empty and ends within the image.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace firmware_layout {
constexpr int kImageSize = 67200;
constexpr int kMarkOffset = 0x0;
constexpr int kZeroOffset = 0x4;
constexpr int kPayloadOffset = 0x108;
constexpr int kModelIdOffset = 0x10223;
constexpr int kModelIdUnits = 14;
constexpr int kLengthOffset = 0x1025F;
constexpr int kCheckOffset = 0x10267;
constexpr int kMinFileSize = kCheckOffset + 4;
constexpr quint32 kMark = 0x1016;
constexpr quint64 kMaxPayload = kImageSize - kPayloadOffset;
// A payload that stays clear of the model id, length and check fields.
constexpr int kMaxCleanPayload = kModelIdOffset - kPayloadOffset;
// The device takes the payload in blocks of this many bytes, each sent in a 2048-byte buffer.
constexpr int kBlockSize = 2000;
static_assert(kModelIdOffset + 2 * kModelIdUnits <= kLengthOffset, "model id before the length");
static_assert(kLengthOffset + 8 == kCheckOffset, "check value follows the length");
static_assert(kMinFileSize == 66155, "smallest accepted image");
static_assert(kMaxPayload == 66936, "largest payload");
}  // namespace firmware_layout

struct FirmwareImage {
  enum class Check { Ok, TooShort, TooLarge, BadMark, NoModelId, BadLength };

  // The file's bytes zero-filled to the full image size.
  QByteArray bytes;
  QString modelId;
  quint64 length = 0;
  quint32 checkValue = 0;

  // Reads a whole file's bytes; `out` is filled as far as the bytes allow even when refused.
  static Check parse(const QByteArray& file, FirmwareImage* out);
  static const char* checkText(Check check);

  // An image for the given model with the payload (at most kMaxCleanPayload bytes) and check value.
  static QByteArray build(const QString& modelId, const QByteArray& payload, quint32 checkValue);
  // The check value the simulated device expects: the 32-bit sum of the payload bytes.
  static quint32 byteSum(const QByteArray& payload);
};
