// Arbitrary bytes as the sysfs texts the HID layer reads (a number, a capability mask, a uevent):
// each reader takes them without reading past them or growing beyond its bounds.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/hid/sysfs_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint32_t value = 0;
  (void)qs_hid::parseHexLine(text, &value);
  if (qs_hid::parseCapabilityLine(text).size() > 64 * sizeof(unsigned long) * 8) __builtin_trap();
  uint16_t bus = 0, vendor = 0, product = 0;
  (void)qs_hid::parseHidId(text, &bus, &vendor, &product);
  return 0;
}
