#pragma once
// The virtual device's HID descriptor and report descriptor: an absolute mouse (input 0x03), a relative
// mouse (0x04), a keyboard (input and output 0x07) and two vendor channels (0x40 control, 0x10 message).

#include <cstddef>
#include <cstdint>

#include "platform/wdf/hidport.h"

constexpr size_t kVhidReportDescriptorSize = 260;
extern const uint8_t vhidReportDescriptor[kVhidReportDescriptorSize];
extern const HID_DESCRIPTOR vhidHidDescriptor;
