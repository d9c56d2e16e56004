#pragma once
// The events exchanged with /dev/uhid, one per read or write. Building and checking them happens here
// only; everything else works with the parsed forms.

#include <linux/uhid.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uhid {

struct Identity {
  std::string name;  // at most 127 bytes are sent
  std::string phys;  // at most 63
  std::string uniq;  // at most 63
  uint16_t bus = 0;
  uint32_t vendor = 0;
  uint32_t product = 0;
  uint32_t version = 0;
  uint32_t country = 0;
  std::vector<uint8_t> descriptor;  // at most HID_MAX_DESCRIPTOR_SIZE
};

// Events to the kernel. Each fills ev whole (unused bytes zero); false when a field does not fit.
bool makeCreate2(const Identity& identity, uhid_event* ev);
bool makeInput2(const uint8_t* data, size_t size, uhid_event* ev);
bool makeGetReportReply(uint32_t id, uint16_t err, const uint8_t* data, size_t size, uhid_event* ev);
void makeSetReportReply(uint32_t id, uint16_t err, uhid_event* ev);
void makeDestroy(uhid_event* ev);

// An event from the kernel, checked against the bytes actually received.
struct Received {
  uint32_t type = 0;
  // UHID_OUTPUT, UHID_SET_REPORT: the report bytes; UHID_GET_REPORT: none.
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint8_t rtype = 0;
  uint8_t rnum = 0;
  uint32_t id = 0;
  uint64_t devFlags = 0;
};
enum class ParseResult { Ok, Short, Malformed, Unknown };
ParseResult parse(const uhid_event& ev, size_t received, Received* out);

}  // namespace uhid
