// Any bytes as the library's device list: the reader and the device map stay inside the list. The
// list's buffer is made once; each input overwrites its start (and the bytes the previous input
// left are cleared), so no run pays for a whole list's worth of zeros. The count is kept small.

#include "device/device_functions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DeviceList* list = new DeviceList;
  static size_t previous = 0;
  const size_t used = std::min<size_t>(size, DeviceList::kSize);
  if (previous > used) std::memset(list->data() + used, 0, previous - used);
  std::memcpy(list->data(), data, used);
  previous = used;
  // Every record takes the same path; a few of them per run reach it as well as fifty do, at a
  // fraction of the time.
  uint16_t count = 0;
  std::memcpy(&count, list->data(), sizeof count);
  if (count > 8) {
    count = uint16_t(count % 9);
    std::memcpy(list->data(), &count, sizeof count);
  }

  for (int i = -1; i <= list->count(); ++i) {
    const DeviceListEntry e = list->entry(i);
    (void)e.toDeviceEntry();
    (void)e.vendorProductKey();
  }
  // One record read straight from the input, shorter than a record or not.
  (void)DeviceListEntry::fromRecord(reinterpret_cast<const char*>(data), int(std::min<size_t>(size, 1 << 16)))
      .toDeviceEntry();
  DeviceFunctions::DeviceMap readable;
  (void)DeviceFunctions::mapDeviceList(*list, &readable);
  (void)DeviceFunctions::formatDeviceInput(data, uint32_t(size));
  return 0;
}
