/*
 * Runs the in-process class driver and relays between it and a uhid descriptor. start loads the
 * driver, collects the descriptor, attributes, strings and device ID into identity_, and sends
 * UHID_CREATE2. run then reads kernel events one at a time and handles each synchronously. Input
 * comes from a fixed set of pending IOCTL_HID_READ_REPORT slots, posted only while the kernel has
 * the device started. Output, get-report and set-report requests go to the driver as IOCTLs. Every
 * kernel-bound event is built in the single out_ buffer and written before the next is built.
 */
#include "driver/host/uhid_host.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/vhid_driver.h"
#include "driver/vhid_report.h"
#include "platform/cef/cef_logging.h"
#include "platform/hid/report_descriptor.h"
#include "platform/wdf/hidport.h"

namespace {

constexpr size_t kReadBufferSize = 65;  // the longest input report of the device
constexpr size_t kMaxFeatureLength = 64;
constexpr size_t kStringBufferBytes = 256;
constexpr uint16_t kBusVirtual = 0x06;

// Paired surrogates combine into one code point, and a lone surrogate becomes U+FFFD. For example,
// D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
std::string toUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string truncated(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// A synchronous request: the driver answers these at once.
struct Answer {
  bool completed = false;
  // status stays STATUS_PENDING unless completed is true, so callers test completed first.
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR information = 0;
};
// Expects the request to complete on return; one left pending is cancelled and reported as not
// completed.
Answer call(wdf::ClassDriver& cd, const wdf::Ioctl& ioctl) {
  wdf::Io io = cd.send(ioctl);
  Answer a;
  a.completed = io.completed();
  if (!a.completed) {
    io.cancel();
    return a;
  }
  a.status = io.status();
  a.information = io.information();
  return a;
}

// On any failure *text is left as it was. information is a byte count, halved, capped at the
// buffer's 128 units, then cut at the first NUL.
bool getString(wdf::ClassDriver& cd, ULONG id, std::string* text) {
  std::vector<char16_t> buffer(kStringBufferBytes / sizeof(char16_t), 0);
  wdf::Ioctl io;
  io.code = IOCTL_HID_GET_STRING;
  io.output = buffer.data();
  io.outputLength = buffer.size() * sizeof(char16_t);
  io.type3Input = id;
  Answer a = call(cd, io);
  if (!a.completed || !NT_SUCCESS(a.status)) return false;
  size_t chars = std::min<size_t>(a.information / sizeof(char16_t), buffer.size());
  std::u16string s(buffer.data(), chars);
  const size_t nul = s.find(u'\0');
  if (nul != std::u16string::npos) s.resize(nul);
  *text = toUtf8(s);
  return true;
}

}  // namespace

// At least one read slot exists even for zero or negative pendingReads; out_ is the one buffer
// every outgoing event is built in.
UhidHost::UhidHost(int fd, int pendingReads)
    : fd_(fd), classDriver_(DriverEntry), reads_(pendingReads > 0 ? pendingReads : 1), out_(new uhid_event) {
  for (auto& slot : reads_) slot.buffer.assign(kReadBufferSize, 0);
}

// Sends UHID_DESTROY if the device was created, then closes the descriptor it owns.
UhidHost::~UhidHost() {
  shutdown();
  if (fd_ >= 0) ::close(fd_);
}

// A failure of load or addDevice stops before any uhid event is sent. Reads are not posted here;
// they wait for UHID_START.
bool UhidHost::start() {
  NTSTATUS status = classDriver_.load();
  if (NT_SUCCESS(status)) status = classDriver_.addDevice();
  if (!NT_SUCCESS(status)) {
    LOG(INFO) << "Driver Error: the driver did not start, status 0x" << std::hex << static_cast<ULONG>(status);
    return false;
  }
  if (!readIdentity()) return false;
  if (!uhid::makeCreate2(identity_, out_.get())) {
    LOG(INFO) << "Driver Error: the device identity does not fit a uhid device";
    return false;
  }
  if (!sendEvent(*out_)) return false;
  // Set only once the kernel has the create event, so shutdown destroys only a device that exists.
  created_ = true;
  LOG(INFO) << "Driver Info: created \"" << identity_.name << "\" (" << identity_.descriptor.size()
            << "-byte report descriptor), waiting for the kernel to start it";
  return true;
}

// The HID descriptor comes first because its wReportLength sizes the report descriptor request. It
// must fill the answer exactly and name a report descriptor as its first entry.
bool UhidHost::readIdentity() {
  HID_DESCRIPTOR hid{};
  wdf::Ioctl io;
  io.code = IOCTL_HID_GET_DEVICE_DESCRIPTOR;
  io.output = &hid;
  io.outputLength = sizeof(hid);
  Answer a = call(classDriver_, io);
  if (!a.completed || !NT_SUCCESS(a.status) || a.information != sizeof(hid) || hid.bLength != sizeof(hid) ||
      hid.bDescriptorType != HID_HID_DESCRIPTOR_TYPE || hid.bNumDescriptors < 1 ||
      hid.DescriptorList[0].bReportType != HID_REPORT_DESCRIPTOR_TYPE) {
    LOG(INFO) << "Driver Error: no usable HID descriptor";
    return false;
  }
  const size_t reportLength = hid.DescriptorList[0].wReportLength;
  if (reportLength == 0 || reportLength > HID_MAX_DESCRIPTOR_SIZE) {
    LOG(INFO) << "Driver Error: report descriptor length " << reportLength << " out of range";
    return false;
  }
  identity_.descriptor.assign(reportLength, 0);
  io = wdf::Ioctl{};
  io.code = IOCTL_HID_GET_REPORT_DESCRIPTOR;
  io.output = identity_.descriptor.data();
  io.outputLength = identity_.descriptor.size();
  a = call(classDriver_, io);
  if (!a.completed || !NT_SUCCESS(a.status) || a.information != reportLength) {
    LOG(INFO) << "Driver Error: no report descriptor";
    return false;
  }
  identity_.country = hid.bCountry;
  outputReports_.clear();
  // outputReports_ maps report ids to the lengths that declaredOutput compares against.
  qs_hid::parseReportDescriptor(identity_.descriptor.data(), identity_.descriptor.size(), &outputReports_);

  HID_DEVICE_ATTRIBUTES attributes{};
  io = wdf::Ioctl{};
  io.code = IOCTL_HID_GET_DEVICE_ATTRIBUTES;
  io.output = &attributes;
  io.outputLength = sizeof(attributes);
  a = call(classDriver_, io);
  // A longer answer is accepted; only a shorter one fails.
  if (!a.completed || !NT_SUCCESS(a.status) || a.information < sizeof(attributes)) {
    LOG(INFO) << "Driver Error: no device attributes";
    return false;
  }
  identity_.vendor = attributes.VendorID;
  identity_.product = attributes.ProductID;
  identity_.version = attributes.VersionNumber;
  identity_.bus = kBusVirtual;

  std::string manufacturer, product, serial;
  // A string the driver does not give stays empty and does not fail the identity.
  getString(classDriver_, VHID_MANUFACTURER_STRING, &manufacturer);
  getString(classDriver_, VHID_PRODUCT_STRING, &product);
  getString(classDriver_, VHID_SERIAL_NUMBER_STRING, &serial);
  std::string name = manufacturer;
  // Manufacturer "A" and product "B" give "A B"; when one is missing, the other stands alone.
  if (!product.empty()) name += (name.empty() ? "" : " ") + product;
  // One byte less than the field, since makeCreate2 needs room for the terminator.
  identity_.name = truncated(name, sizeof(uhid_create2_req::name) - 1);
  identity_.uniq = truncated(serial, sizeof(uhid_create2_req::uniq) - 1);

  // The device ID names the device in the kernel's physical path.
  wdf::QueryIdResult id = classDriver_.queryId(BusQueryDeviceID);
  if (NT_SUCCESS(id.status)) {
    // Only the text before the first NUL of the ID is used.
    std::u16string first = id.buffer.substr(0, id.buffer.find(u'\0'));
    identity_.phys = truncated(toUtf8(first), sizeof(uhid_create2_req::phys) - 1);
  }
  return true;
}

// Writes each event whole. EINTR retries at once; EAGAIN waits up to a second for POLLOUT and then
// retries without limit; a short write or any other error fails.
bool UhidHost::sendEvent(const uhid_event& ev) {
  for (;;) {
    ssize_t n = ::write(fd_, &ev, sizeof(ev));
    if (n == static_cast<ssize_t>(sizeof(ev))) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    LOG(INFO) << "Driver Error: event " << ev.type << " not taken: "
              << (n < 0 ? std::strerror(errno) : "short write");
    return false;
  }
}

// Posts a read for every idle slot while the device is started; each callback carries its slot's
// index. Slots are reposted only here, which runs after each handled kernel event.
void UhidHost::topUpReads() {
  if (!started_) return;
  for (size_t i = 0; i < reads_.size(); ++i) {
    if (reads_[i].busy) continue;
    reads_[i].busy = true;
    wdf::Ioctl io;
    io.code = IOCTL_HID_READ_REPORT;
    io.output = reads_[i].buffer.data();
    io.outputLength = reads_[i].buffer.size();
    classDriver_.send(io, [this, i](NTSTATUS status, ULONG_PTR information) { onReadCompleted(i, status, information); });
  }
}

// busy is cleared first, so a failed or dropped read still frees its slot for the next topUpReads;
// cancellations are not logged.
void UhidHost::onReadCompleted(size_t slot, NTSTATUS status, ULONG_PTR information) {
  ReadSlot& read = reads_[slot];
  read.busy = false;
  if (!NT_SUCCESS(status)) {
    if (status != STATUS_CANCELLED)
      LOG(INFO) << "Driver Error: input read failed, status 0x" << std::hex << static_cast<ULONG>(status);
    return;
  }
  const size_t size = std::min<size_t>(information, read.buffer.size());
  if (size == 0) return;  // an empty inner report says nothing to the kernel
  if (!started_) {
    LOG(INFO) << "Driver Error: input report while the device is stopped, dropped";
    return;
  }
  sendInput(read.buffer.data(), size);
}

bool UhidHost::sendInputReport(const uint8_t* data, size_t size) {
  return uhid::makeInput2(data, size, out_.get()) && sendEvent(*out_);
}

// Remembers the last absolute position and buttons. A relative report that changes the buttons or
// has a nonzero byte 4 also gets an absolute report: it carries the stored position, the new
// buttons, and byte 4 at offset 6. A newly pressed button sends the absolute report first;
// otherwise it goes after. E.g. stored buttons 0 and relative buttons 1: 1 & ~0 is nonzero, so the
// absolute report leads. Then buttons 0: 0 & ~1 is 0, so the relative report leads.
bool UhidHost::sendInput(const uint8_t* data, size_t size) {
  if (size == vhid::kAbsoluteMouseReportSize && data[0] == vhid::kAbsoluteMouseReportId) {
    mouseButtons_ = data[1];
    std::memcpy(absolutePosition_, data + 2, sizeof absolutePosition_);
    return sendInputReport(data, size);
  }
  // Any other report, or a relative one with unchanged buttons and a zero byte 4, passes through
  // alone.
  if (size != vhid::kRelativeMouseReportSize || data[0] != vhid::kRelativeMouseReportId ||
      (data[1] == mouseButtons_ && data[4] == 0))
    return sendInputReport(data, size);
  uint8_t absolute[vhid::kAbsoluteMouseReportSize] = {vhid::kAbsoluteMouseReportId, data[1]};
  std::memcpy(absolute + 2, absolutePosition_, sizeof absolutePosition_);
  absolute[6] = data[4];
  const bool pressed = (data[1] & ~mouseButtons_) != 0;
  mouseButtons_ = data[1];
  if (pressed) return sendInputReport(absolute, sizeof absolute) && sendInputReport(data, size);
  return sendInputReport(data, size) && sendInputReport(absolute, sizeof absolute);
}

// Short and unknown events get no handling and no read top-up. Malformed output and set-report
// events still reach their cases, so the set-report is answered. Returns true only for a
// well-formed event.
bool UhidHost::handleEvent(const uhid_event& ev, size_t received) {
  uhid::Received r;
  const uhid::ParseResult parsed = uhid::parse(ev, received, &r);
  if (parsed == uhid::ParseResult::Short || parsed == uhid::ParseResult::Unknown) {
    LOG(INFO) << "Driver Error: " << (parsed == uhid::ParseResult::Short ? "truncated" : "unknown") << " event ("
              << received << " bytes) ignored";
    return false;
  }
  bool ok = parsed == uhid::ParseResult::Ok;
  switch (r.type) {
    case UHID_START:
      LOG(INFO) << "Driver Info: the kernel started the device";
      started_ = true;
      break;
    case UHID_STOP:
      LOG(INFO) << "Driver Info: the kernel stopped the device";
      started_ = false;
      break;
    case UHID_OPEN:
    case UHID_CLOSE:
      break;
    case UHID_OUTPUT:
      if (ok) handleOutput(r);
      else LOG(INFO) << "Driver Error: malformed output report ignored";
      break;
    case UHID_GET_REPORT:
      handleGetReport(r);
      break;
    case UHID_SET_REPORT:
      handleSetReport(r, ok);
      break;
  }
  // After UHID_START this posts the first reads; after any later event it reposts slots whose
  // reads have completed.
  topUpReads();
  return ok;
}

// Only output reports the device declares reach the driver: any process that may write to the hidraw
// node can send the kernel any bytes.
bool UhidHost::declaredOutput(const uint8_t* data, size_t size) const {
  if (size == 0) return false;
  auto it = outputReports_.find(data[0]);
  if (it != outputReports_.end() && it->second == size) return true;
  LOG(INFO) << "Driver Error: output report 0x" << std::hex << int(data[0]) << std::dec << " of " << size
            << " bytes is not one the device declares, ignored";
  return false;
}

void UhidHost::handleOutput(const uhid::Received& ev) {
  if (!declaredOutput(ev.data, ev.size)) return;
  // The packet and its bytes live until the write completes; the driver completes writes at once.
  auto bytes = std::make_shared<std::vector<uint8_t>>(ev.data, ev.data + ev.size);
  auto packet = std::make_shared<HID_XFER_PACKET>();
  packet->reportBuffer = bytes->empty() ? nullptr : bytes->data();
  packet->reportBufferLen = static_cast<ULONG>(bytes->size());
  packet->reportId = bytes->empty() ? 0 : (*bytes)[0];
  wdf::Ioctl io;
  io.code = IOCTL_HID_WRITE_REPORT;
  io.input = packet.get();
  io.inputLength = sizeof(HID_XFER_PACKET);
  io.userBuffer = packet.get();
  classDriver_.send(io, [bytes, packet](NTSTATUS status, ULONG_PTR) {
    if (!NT_SUCCESS(status))
      LOG(INFO) << "Driver Error: output report 0x" << std::hex << int(packet->reportId) << " refused, status 0x"
                << static_cast<ULONG>(status);
  });
}

void UhidHost::handleGetReport(const uhid::Received& ev) {
  // Only feature reports are asked for; input and output requests fall through to EIO.
  if (ev.rtype == UHID_FEATURE_REPORT) {
    // The kernel does not say how long the report is, and the driver's feature reports are not in its
    // descriptor: ask with each length until the driver accepts one (asking changes nothing).
    for (size_t length = 1; length <= kMaxFeatureLength; ++length) {
      // E.g. for a 9-byte report, lengths 1 to 8 return STATUS_INVALID_PARAMETER and the loop goes
      // on. Length 9 succeeds, and its 9 bytes, first byte rnum, go back with error 0.
      auto bytes = std::make_shared<std::vector<uint8_t>>(length, 0);
      (*bytes)[0] = ev.rnum;
      auto packet = std::make_shared<HID_XFER_PACKET>();
      packet->reportBuffer = bytes->data();
      packet->reportBufferLen = static_cast<ULONG>(length);
      packet->reportId = ev.rnum;
      wdf::Ioctl io;
      io.code = IOCTL_HID_GET_FEATURE;
      io.output = packet.get();
      io.outputLength = sizeof(HID_XFER_PACKET);
      io.userBuffer = packet.get();
      wdf::Io sent = classDriver_.send(io, [bytes, packet](NTSTATUS, ULONG_PTR) {});
      // A pending answer is cancelled and ends the search with EIO, as does any failure other than
      // a wrong length.
      if (!sent.completed()) {
        sent.cancel();
        break;
      }
      if (NT_SUCCESS(sent.status())) {
        if (uhid::makeGetReportReply(ev.id, 0, bytes->data(), bytes->size(), out_.get())) sendEvent(*out_);
        return;
      }
      if (sent.status() != STATUS_INVALID_PARAMETER) break;
    }
  }
  // Every path that did not return above answers the request id with EIO, so the kernel's request
  // is not left open.
  uhid::makeGetReportReply(ev.id, EIO, nullptr, 0, out_.get());
  sendEvent(*out_);
}

void UhidHost::handleSetReport(const uhid::Received& ev, bool wellFormed) {
  // Starts as a refusal, so an unsupported type, an undeclared output report or a malformed report
  // is answered with EIO. Feature reports are not checked against the descriptor.
  NTSTATUS status = STATUS_INVALID_PARAMETER;
  const bool declared = ev.rtype != UHID_OUTPUT_REPORT || declaredOutput(ev.data, ev.size);
  if (wellFormed && declared && (ev.rtype == UHID_FEATURE_REPORT || ev.rtype == UHID_OUTPUT_REPORT)) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(ev.data, ev.data + ev.size);
    auto packet = std::make_shared<HID_XFER_PACKET>();
    packet->reportBuffer = bytes->empty() ? nullptr : bytes->data();
    packet->reportBufferLen = static_cast<ULONG>(bytes->size());
    // Here the report number comes from the request, not from the data's first byte.
    packet->reportId = ev.rnum;
    wdf::Ioctl io;
    io.code = ev.rtype == UHID_FEATURE_REPORT ? IOCTL_HID_SET_FEATURE : IOCTL_HID_SET_OUTPUT_REPORT;
    io.input = packet.get();
    io.inputLength = sizeof(HID_XFER_PACKET);
    io.userBuffer = packet.get();
    wdf::Io sent = classDriver_.send(io, [bytes, packet](NTSTATUS, ULONG_PTR) {});
    if (!sent.completed()) sent.cancel();
    // A request left pending counts as cancelled and is answered with EIO.
    status = sent.completed() ? sent.status() : STATUS_CANCELLED;
  }
  uhid::makeSetReportReply(ev.id, NT_SUCCESS(status) ? 0 : EIO, out_.get());
  sendEvent(*out_);
}

// With stop null, the loop ends only at end of file (returning 0) or on a failed wait or read
// (returning 1). The result of handleEvent never ends it.
int UhidHost::run(const volatile std::sig_atomic_t* stop) {
  std::unique_ptr<uhid_event> in(new uhid_event);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  while (!stop || !*stop) {
    pollfd p{fd_, POLLIN, 0};
    // Signals are blocked outside this wait, so a stop request cannot slip in between check and wait.
    int ready = ::ppoll(&p, 1, nullptr, &unblocked);
    if (ready < 0) {
      if (errno == EINTR) continue;
      LOG(INFO) << "Driver Error: waiting for events failed: " << std::strerror(errno);
      return 1;
    }
    // Each read returns one event; its byte count goes to parse for the length checks.
    ssize_t n = ::read(fd_, in.get(), sizeof(uhid_event));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      LOG(INFO) << "Driver Error: reading events failed: " << std::strerror(errno);
      return 1;
    }
    if (n == 0) {
      LOG(INFO) << "Driver Info: the kernel side closed";
      return 0;
    }
    handleEvent(*in, static_cast<size_t>(n));
  }
  return 0;
}

// created_ is cleared before DESTROY is sent, so a second call, as from the destructor after
// main's call, sends none. removeDevice is called every time.
void UhidHost::shutdown() {
  if (created_) {
    created_ = false;
    started_ = false;
    uhid::makeDestroy(out_.get());
    sendEvent(*out_);
  }
  classDriver_.removeDevice();
}
