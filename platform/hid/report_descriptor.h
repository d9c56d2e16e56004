#pragma once
// Reads a HID report descriptor into its top-level collections: usage page, usage and the longest input,
// output and feature report of each (in bytes, the report identifier byte included), the way the HID
// class lists one device interface per top-level collection.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace qs_hid {

struct TopLevelCollection {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t inputReportByteLength = 0;
  uint16_t outputReportByteLength = 0;
  uint16_t featureReportByteLength = 0;
};

// Collections in descriptor order. A malformed descriptor gives the collections complete before the fault.
// outputReports, when given, gets every output report of those collections: identifier (0 when
// unnumbered) -> length in bytes, the identifier byte included.
std::vector<TopLevelCollection> parseReportDescriptor(const uint8_t* data, size_t size,
                                                      std::map<uint8_t, uint16_t>* outputReports = nullptr);

}  // namespace qs_hid
