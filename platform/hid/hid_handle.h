#pragma once
// The object behind a HID device handle. Private to the layer.

#include <string>

#include "platform/win/win_types.h"

namespace qs_hid {

struct HidFile {
  int fd = -1;
  std::string node;    // "hidraw3"
  int collection = 1;  // 1-based top-level collection of the path
  ULONG inputBuffers = 32;
};

// The open handle's object, or nullptr (ERROR_INVALID_HANDLE set) when it is not one of ours.
HidFile* lookupHandle(HANDLE handle);

}  // namespace qs_hid
