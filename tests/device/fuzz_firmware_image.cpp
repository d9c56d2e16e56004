// Firmware image files as the flashing reads them: any bytes are refused or accepted, never read out
// of bounds, and an accepted image's payload always lies inside the image.

#include "device/firmware_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs are spread over the image so the header fields are reached.
  QByteArray file(reinterpret_cast<const char*>(data), int(size));
  if (size > 0 && size < 512 && (data[0] & 1)) {
    QByteArray spread(firmware_layout::kMinFileSize + int(data[0] >> 1), '\0');
    for (size_t i = 1; i < size; ++i) spread[int((i * 0x1021) % size_t(spread.size()))] = char(data[i]);
    file = spread;
  }
  FirmwareImage image;
  if (FirmwareImage::parse(file, &image) == FirmwareImage::Check::Ok) {
    if (image.length == 0 || image.length > firmware_layout::kMaxPayload || image.modelId.isEmpty()) __builtin_trap();
    if (image.bytes.size() != firmware_layout::kImageSize) __builtin_trap();
  }
  return 0;
}
