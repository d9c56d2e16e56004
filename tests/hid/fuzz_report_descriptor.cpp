// Arbitrary bytes as a HID report descriptor (what a device, or a forged hidraw node, offers): the
// reader stays inside the bytes and gives sane collections.

#include <cstddef>
#include <cstdint>
#include <map>

#include "platform/hid/report_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::map<uint8_t, uint16_t> outputs;
  const auto collections = qs_hid::parseReportDescriptor(data, size, &outputs);
  // Every top-level collection opens with at least two bytes of items, and every output report has its
  // identifier byte.
  if (collections.size() > size / 2 + 1) __builtin_trap();
  for (const auto& [id, length] : outputs)
    if (length < 1) __builtin_trap();
  return 0;
}
