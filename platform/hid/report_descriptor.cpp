/*
 * Walks a HID report descriptor item by item, keeping the global state with push and pop, the
 * local usages since the last main item, and the collection depth. Each collection opened at depth
 * 0 starts a TopLevelCollection named by the first usage before it; input, output and feature
 * items inside it add size times count bits under the current report ID. When it closes, each
 * kind's longest report in bytes is recorded, and every output report's length by ID when
 * outputReports is given. A truncated item ends the walk, keeping only the collections already
 * closed.
 */
#include "platform/hid/report_descriptor.h"

#include <algorithm>
#include <map>

namespace qs_hid {
namespace {

// Only the globals that report lengths need; other global tags are ignored.
struct Globals {
  uint16_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

enum Kind { kInput = 0, kOutput = 1, kFeature = 2 };

// 8-bit fields counted 64 times give 512 bits, 64 bytes plus 1, so 65.
uint16_t byteLength(uint64_t bits) {
  const uint64_t bytes = (bits + 7) / 8 + 1;  // the identifier byte, or the zero byte of unnumbered reports
  return static_cast<uint16_t>(std::min<uint64_t>(bytes, 0xFFFF));
}

}  // namespace

std::vector<TopLevelCollection> parseReportDescriptor(const uint8_t* data, size_t size,
                                                      std::map<uint8_t, uint16_t>* outputReports) {
  std::vector<TopLevelCollection> result;
  Globals globals;
  std::vector<Globals> stack;
  std::vector<uint32_t> usages;  // local usages since the last main item (extended: page << 16 | usage)
  int depth = 0;
  bool inTopLevel = false;
  TopLevelCollection current;
  // Bits per report ID for each kind within the current top-level collection; items with the same
  // ID add up.
  std::map<uint8_t, uint64_t> bits[3];

  // An output report ID seen again in a later collection overwrites the earlier length in
  // outputReports.
  auto finish = [&] {
    uint16_t* lengths[3] = {&current.inputReportByteLength, &current.outputReportByteLength,
                            &current.featureReportByteLength};
    if (outputReports)
      for (const auto& [id, n] : bits[kOutput]) (*outputReports)[id] = byteLength(n);
    for (int k = 0; k < 3; ++k) {
      for (const auto& [id, n] : bits[k]) *lengths[k] = std::max(*lengths[k], byteLength(n));
      bits[k].clear();
    }
    result.push_back(current);
    inTopLevel = false;
  };

  size_t i = 0;
  while (i < size) {
    const uint8_t prefix = data[i];
    // A long item has a size byte and a tag byte before its data, so both must be present.
    if (prefix == 0xFE) {  // long item: skipped whole
      if (i + 2 >= size) break;
      const size_t length = data[i + 1];
      if (length > size - i - 3) break;
      i += 3 + length;
      continue;
    }
    // Size code 3 means four bytes; prefix 0x95 has size 1, type 1 and tag 9, a report count.
    const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (length > size - i - 1) break;
    uint32_t value = 0;
    // Item data is little-endian.
    for (size_t b = 0; b < length; ++b) value |= static_cast<uint32_t>(data[i + 1 + b]) << (8 * b);
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    i += 1 + length;

    if (type == 1) {  // global
      switch (tag) {
        case 0x0: globals.usagePage = static_cast<uint16_t>(value); break;
        case 0x7: globals.reportSize = value; break;
        case 0x8: globals.reportId = static_cast<uint8_t>(value); break;
        case 0x9: globals.reportCount = value; break;
        case 0xA:
          // Pushes beyond 64 are dropped and a pop on an empty stack does nothing.
          if (stack.size() < 64) stack.push_back(globals);
          break;
        case 0xB:
          if (!stack.empty()) {
            globals = stack.back();
            stack.pop_back();
          }
          break;
        default: break;
      }
      continue;
    }
    if (type == 2) {  // local
      // A four-byte usage carries its own page in the high half; a shorter one takes the current
      // usage page. At most 1024 are kept.
      if (tag == 0x0 && usages.size() < 1024) usages.push_back(length == 4 ? value : (uint32_t(globals.usagePage) << 16) | value);
      continue;
    }
    // Global, local and reserved items skip the clear below, so locals persist until the next main
    // item.
    if (type != 0) continue;
    switch (tag) {
      case 0xA:  // collection
        if (depth == 0) {
          current = TopLevelCollection{};
          // Without a usage, the top-level collection gets the current page and usage 0.
          const uint32_t usage = usages.empty() ? (uint32_t(globals.usagePage) << 16) : usages.front();
          current.usagePage = static_cast<uint16_t>(usage >> 16);
          current.usage = static_cast<uint16_t>(usage & 0xFFFF);
          inTopLevel = true;
        }
        ++depth;
        break;
      case 0xC:  // end collection
        if (depth > 0 && --depth == 0 && inTopLevel) finish();
        break;
      case 0x8:
      case 0x9:
      case 0xB:
        if (inTopLevel) {
          const int kind = tag == 0x8 ? kInput : tag == 0x9 ? kOutput : kFeature;
          // Main items outside a top-level collection are ignored; the product is taken in 64
          // bits, so it cannot overflow.
          bits[kind][globals.reportId] += uint64_t(globals.reportSize) * globals.reportCount;
        }
        break;
      default: break;
    }
    usages.clear();
  }
  return result;
}

}  // namespace qs_hid
