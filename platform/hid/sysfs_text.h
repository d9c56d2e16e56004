#pragma once
// The texts the HID layer reads from sysfs, as plain functions: any process that can make a device
// (uhid, a USB gadget) chooses some of them, so each reader takes any bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace qs_hid {

// The first line of a sysfs value read as a hexadecimal number of at most 32 bits.
bool parseHexLine(const std::string& text, uint32_t* value);
// An input capability mask ("ev", "key", ...): hexadecimal words, most significant first, as bits.
std::vector<bool> parseCapabilityLine(const std::string& text);
// HID_ID=<bus>:<vendor>:<product> from a uevent text; false when no such line is there.
bool parseHidId(const std::string& uevent, uint16_t* bus, uint16_t* vendor, uint16_t* product);

}  // namespace qs_hid
