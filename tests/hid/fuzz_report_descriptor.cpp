// Arbitrary bytes as a HID report descriptor (what a device, or a forged hidraw node, offers): the
// reader stays inside the bytes and gives sane collections.

#include <cstddef>
#include <cstdint>

#include "platform/hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto collections = qs_hid::parseReportDescriptor(data, size);
  // Every top-level collection opens with at least two bytes of items.
  if (collections.size() > size / 2 + 1) __builtin_trap();
  return 0;
}
