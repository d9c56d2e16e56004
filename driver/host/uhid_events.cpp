/*
 * Builds uhid events in a buffer the caller supplies, and parses events read from the kernel.
 * Every builder zeroes the whole event first, so copied texts end in NUL and unused bytes are
 * zero. parse checks the received byte count against what each event type needs. It points
 * Received at the event's own bytes, so that data is valid only while the event buffer stays
 * unchanged.
 */
#include "driver/host/uhid_events.h"

#include <cstring>

namespace uhid {
namespace {

// Bytes needed to hold the event's type and its whole request record.
template <typename Req>
constexpr size_t needed() {
  // An event may arrive shorter than a full uhid_event; it needs only the type field plus the
  // request record of its type.
  return offsetof(uhid_event, u) + sizeof(Req);
}

bool copyText(const std::string& text, uint8_t* dest, size_t capacity) {
  // Equal length is refused because the zeroed byte after the text is its terminator, so a
  // 128-byte name field holds at most 127 bytes.
  if (text.size() >= capacity) return false;
  std::memcpy(dest, text.data(), text.size());
  return true;
}

}  // namespace

bool makeCreate2(const Identity& identity, uhid_event* ev) {
  std::memset(ev, 0, sizeof(*ev));
  ev->type = UHID_CREATE2;
  uhid_create2_req& req = ev->u.create2;
  if (!copyText(identity.name, req.name, sizeof(req.name)) || !copyText(identity.phys, req.phys, sizeof(req.phys)) ||
      !copyText(identity.uniq, req.uniq, sizeof(req.uniq)))
    return false;
  // rd_size is 16-bit; the bound on rd_data keeps the cast below from truncating.
  if (identity.descriptor.empty() || identity.descriptor.size() > sizeof(req.rd_data)) return false;
  req.rd_size = static_cast<uint16_t>(identity.descriptor.size());
  std::memcpy(req.rd_data, identity.descriptor.data(), identity.descriptor.size());
  req.bus = identity.bus;
  req.vendor = identity.vendor;
  req.product = identity.product;
  req.version = identity.version;
  req.country = identity.country;
  return true;
}

bool makeInput2(const uint8_t* data, size_t size, uhid_event* ev) {
  std::memset(ev, 0, sizeof(*ev));
  ev->type = UHID_INPUT2;
  // On a false return, ev holds only the zeroed record and its type.
  if (size > sizeof(ev->u.input2.data)) return false;
  ev->u.input2.size = static_cast<uint16_t>(size);
  if (size) std::memcpy(ev->u.input2.data, data, size);
  return true;
}

bool makeGetReportReply(uint32_t id, uint16_t err, const uint8_t* data, size_t size, uhid_event* ev) {
  std::memset(ev, 0, sizeof(*ev));
  ev->type = UHID_GET_REPORT_REPLY;
  ev->u.get_report_reply.id = id;
  ev->u.get_report_reply.err = err;
  // As in makeInput2, the id and err are filled but no data when the size does not fit.
  if (size > sizeof(ev->u.get_report_reply.data)) return false;
  ev->u.get_report_reply.size = static_cast<uint16_t>(size);
  if (size) std::memcpy(ev->u.get_report_reply.data, data, size);
  return true;
}

void makeSetReportReply(uint32_t id, uint16_t err, uhid_event* ev) {
  std::memset(ev, 0, sizeof(*ev));
  ev->type = UHID_SET_REPORT_REPLY;
  ev->u.set_report_reply.id = id;
  ev->u.set_report_reply.err = err;
}

void makeDestroy(uhid_event* ev) {
  std::memset(ev, 0, sizeof(*ev));
  ev->type = UHID_DESTROY;
}

ParseResult parse(const uhid_event& ev, size_t received, Received* out) {
  *out = Received{};
  // A read shorter than the type field, or longer than the whole event, counts as Short.
  if (received < sizeof(ev.type) || received > sizeof(ev)) return ParseResult::Short;
  out->type = ev.type;
  switch (ev.type) {
    case UHID_START:
      if (received < needed<uhid_start_req>()) return ParseResult::Short;
      out->devFlags = ev.u.start.dev_flags;
      return ParseResult::Ok;
    case UHID_STOP:
    case UHID_OPEN:
    case UHID_CLOSE:
      return ParseResult::Ok;
    case UHID_OUTPUT:
      if (received < needed<uhid_output_req>()) return ParseResult::Short;
      // The size field comes from the kernel; checking it against data keeps out->size within the
      // event's own bytes.
      if (ev.u.output.size > sizeof(ev.u.output.data)) return ParseResult::Malformed;
      out->data = ev.u.output.data;
      out->size = ev.u.output.size;
      out->rtype = ev.u.output.rtype;
      return ParseResult::Ok;
    case UHID_GET_REPORT:
      if (received < needed<uhid_get_report_req>()) return ParseResult::Short;
      out->id = ev.u.get_report.id;
      out->rnum = ev.u.get_report.rnum;
      out->rtype = ev.u.get_report.rtype;
      return ParseResult::Ok;
    case UHID_SET_REPORT:
      if (received < needed<uhid_set_report_req>()) return ParseResult::Short;
      out->id = ev.u.set_report.id;
      out->rnum = ev.u.set_report.rnum;
      out->rtype = ev.u.set_report.rtype;
      // The request is answered even when its report is malformed, so the kernel does not wait for it.
      if (ev.u.set_report.size > sizeof(ev.u.set_report.data)) return ParseResult::Malformed;
      out->data = ev.u.set_report.data;
      out->size = ev.u.set_report.size;
      return ParseResult::Ok;
    // Unknown types still leave out->type set for the caller's log.
    default:
      return ParseResult::Unknown;
  }
}

}  // namespace uhid
