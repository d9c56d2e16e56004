#pragma once
// What the HID layer holds, for tests: open handles, preparsed data and device sets not yet released.

#include <cstddef>

#include "platform/win/win_types.h"

namespace qs_hid::testing {
size_t openHandles();
size_t liveDeviceInfoSets();
size_t livePreparsedData();
// The number of input buffers last set on an open handle, 0 when it is not a HID handle.
ULONG numInputBuffers(HANDLE handle);
}  // namespace qs_hid::testing
