// Any bytes as the library's device list: the reader and the device map stay inside the list.

#include "device/device_functions.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const DeviceList list(QByteArray(reinterpret_cast<const char*>(data), int(size)));
  for (int i = -1; i <= list.count(); ++i) {
    const DeviceListEntry e = list.entry(i);
    (void)e.toDeviceEntry();
    (void)e.vendorProductKey();
  }
  DeviceFunctions::DeviceMap readable;
  (void)DeviceFunctions::mapDeviceList(list, &readable);
  (void)DeviceFunctions::formatDeviceInput(data, uint32_t(size));
  return 0;
}
