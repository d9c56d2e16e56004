#pragma once
// The object behind a HID device handle. Private to the layer.

#include <string>

#include "platform/win/win_types.h"

namespace qs_hid {

struct HidFile {
  int fd = -1;
  std::string node;    // "hidraw3"
  int collection = 1;  // 1-based top-level collection of the path
  // The collection's output report length, read once when the handle opens: the node's descriptor
  // cannot change while the node is open (a new device is a new node).
  unsigned outputReportLength = 0;
  ULONG inputBuffers = 32;
};

// The open handle's object, or nullptr (ERROR_INVALID_HANDLE set) when it is not one of ours.
HidFile* lookupHandle(HANDLE handle);

}  // namespace qs_hid
