/*
 * Parses sysfs texts whose content a device's creator may choose, each parser reading only the
 * first line or only the lines it matches.
 */
#include "platform/hid/sysfs_text.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace qs_hid {

bool parseHexLine(const std::string& text, uint32_t* value) {
  const std::string line = text.substr(0, text.find_first_of("\r\n"));
  if (line.empty()) return false;
  char* end = nullptr;
  // strtoul skips leading spaces and takes an optional 0x; text without a leading hex digit, or
  // above 0xFFFFFFFF, is rejected.
  const unsigned long v = std::strtoul(line.c_str(), &end, 16);
  if (end == line.c_str() || v > 0xFFFFFFFFUL) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

std::vector<bool> parseCapabilityLine(const std::string& text) {
  std::vector<bool> bits;
  std::istringstream words(text.substr(0, text.find_first_of("\r\n")));
  std::vector<std::string> list;
  for (std::string w; words >> w;) list.push_back(w);
  const size_t wordBits = sizeof(unsigned long) * 8;
  // Words are taken from the last, which fills bits 0 upward: on a 64-bit build "1 3" sets bits 0,
  // 1 and 64. At most 64 words count, and a non-hex word gives zeros.
  for (size_t i = 0; i < list.size() && i < 64; ++i) {
    const unsigned long value = std::strtoul(list[list.size() - 1 - i].c_str(), nullptr, 16);
    for (size_t b = 0; b < wordBits; ++b) bits.push_back((value >> b) & 1UL);
  }
  return bits;
}

bool parseHidId(const std::string& uevent, uint16_t* bus, uint16_t* vendor, uint16_t* product) {
  std::istringstream lines(uevent);
  bool found = false;
  for (std::string line; std::getline(lines, line);) {
    unsigned b, v, p;
    // Every matching line overwrites the outputs, so the last one wins.
    if (std::sscanf(line.c_str(), "HID_ID=%x:%x:%x", &b, &v, &p) == 3) {
      *bus = static_cast<uint16_t>(b);
      *vendor = static_cast<uint16_t>(v);
      *product = static_cast<uint16_t>(p);
      found = true;
    }
  }
  return found;
}

}  // namespace qs_hid
