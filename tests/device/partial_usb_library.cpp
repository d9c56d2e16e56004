// A device library that exports only some entry points: one mouse-family device in the list, its
// properties, and BootLoader without Reset. Everything else is missing.

#include "device/usb_interface.h"

#include <atomic>
#include <cstring>

#define PARTIAL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::atomic<int> g_calls{0};

}  // namespace

PARTIAL_EXPORT int dcDevices(uint8_t* list, const usb::DeviceUsageFilter*) {
  ++g_calls;
  auto* record = reinterpret_cast<usb::DeviceListRecord*>(list);
  record->count = 2;
  const char16_t* paths[] = {u"\\\\?\\hid#vid_258a&pid_2060&mi_01&col05#p#{g}",
                             u"\\\\?\\hid#vid_258a&pid_2060&mi_01&col07#p#{g}"};
  for (int i = 0; i < 2; ++i) {
    std::memcpy(record->entries[i].modelId, "25A7FA60", 8);
    usb::setWideFieldText(record->entries[i].devicePath, paths[i]);
  }
  return 1;
}

PARTIAL_EXPORT int dcReadProperty(const char16_t*, uint8_t* block, uint32_t, int32_t length) {
  ++g_calls;
  std::memset(block, 0x11, size_t(length));
  return 1;
}

PARTIAL_EXPORT int BootLoader(const char16_t*) {
  ++g_calls;
  return 1;
}

PARTIAL_EXPORT int partial_calls() { return g_calls; }
