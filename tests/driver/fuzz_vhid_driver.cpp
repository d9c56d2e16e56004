// Feeds the minidriver arbitrary sequences of class-driver requests: reads of any size, writes and
// feature requests with arbitrary packets and lengths, strings, unknown codes, cancellations.
// Every buffer is allocated to its exact size, so the sanitizers see any access past it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "driver/vhid_driver.h"
#include "platform/wdf/class_driver.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t word() { return byte() | (byte() << 8) | (byte() << 16) | (uint32_t(byte()) << 24); }
  std::vector<uint8_t> bytes(size_t n) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(byte());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const ULONG kCodes[] = {IOCTL_HID_GET_DEVICE_DESCRIPTOR, IOCTL_HID_GET_REPORT_DESCRIPTOR, IOCTL_HID_GET_DEVICE_ATTRIBUTES,
                        IOCTL_HID_READ_REPORT, IOCTL_HID_GET_INPUT_REPORT, IOCTL_HID_WRITE_REPORT,
                        IOCTL_HID_SET_OUTPUT_REPORT, IOCTL_HID_GET_STRING, IOCTL_HID_SET_FEATURE,
                        IOCTL_HID_GET_FEATURE};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Buffers first, so they outlive the driver's requests (the class driver cancels what waits at the end).
  std::deque<std::unique_ptr<std::vector<uint8_t>>> buffers;
  std::deque<std::unique_ptr<HID_XFER_PACKET>> packets;
  std::deque<wdf::Io> reads;
  wdf::ClassDriver cd(DriverEntry);
  if (!NT_SUCCESS(cd.load()) || !NT_SUCCESS(cd.addDevice())) __builtin_trap();

  Input in(data, size);
  while (!in.empty()) {
    const uint8_t op = in.byte();
    switch (op % 6) {
      case 0: {  // a read of any size
        buffers.push_back(std::make_unique<std::vector<uint8_t>>(in.byte()));
        wdf::Ioctl io;
        io.code = (op & 0x80) ? IOCTL_HID_GET_INPUT_REPORT : IOCTL_HID_READ_REPORT;
        io.output = buffers.back()->empty() ? nullptr : buffers.back()->data();
        io.outputLength = buffers.back()->size();
        reads.push_back(cd.send(io));
        break;
      }
      case 1:
      case 2: {  // a packet request: write, set output, set or get feature
        const uint8_t flags = in.byte();
        buffers.push_back(std::make_unique<std::vector<uint8_t>>(in.bytes(in.byte() % 96)));
        auto packet = std::make_unique<HID_XFER_PACKET>();
        packet->reportBuffer = buffers.back()->empty() || (flags & 1) ? nullptr : buffers.back()->data();
        packet->reportBufferLen = static_cast<ULONG>(buffers.back()->size());
        packet->reportId = (flags & 2) ? in.byte() : (buffers.back()->empty() ? 0 : (*buffers.back())[0]);
        const ULONG codes[] = {IOCTL_HID_WRITE_REPORT, IOCTL_HID_SET_OUTPUT_REPORT, IOCTL_HID_SET_FEATURE,
                               IOCTL_HID_GET_FEATURE};
        wdf::Ioctl io;
        io.code = codes[(flags >> 2) & 3];
        const size_t length = (flags & 0x10) ? in.byte() % 32 : sizeof(HID_XFER_PACKET);
        if (io.code == IOCTL_HID_GET_FEATURE) {
          io.output = packet.get();
          io.outputLength = length;
        } else {
          io.input = packet.get();
          io.inputLength = length;
        }
        io.userBuffer = (flags & 0x20) ? nullptr : packet.get();
        packets.push_back(std::move(packet));
        cd.send(io);
        break;
      }
      case 3: {  // strings
        const ULONG_PTR id = in.word();
        buffers.push_back(std::make_unique<std::vector<uint8_t>>(in.byte()));
        wdf::Ioctl io;
        io.code = IOCTL_HID_GET_STRING;
        io.output = buffers.back()->empty() ? nullptr : buffers.back()->data();
        io.outputLength = buffers.back()->size();
        io.type3Input = id;
        cd.send(io);
        break;
      }
      case 4: {  // any code, with output and input buffers of any size
        buffers.push_back(std::make_unique<std::vector<uint8_t>>(in.byte()));
        wdf::Ioctl io;
        const uint8_t pick = in.byte();
        io.code = pick < 200 ? kCodes[pick % (sizeof(kCodes) / sizeof(kCodes[0]))] : in.word();
        if (io.code == IOCTL_HID_READ_REPORT || io.code == IOCTL_HID_GET_INPUT_REPORT || io.code == IOCTL_HID_WRITE_REPORT ||
            io.code == IOCTL_HID_SET_OUTPUT_REPORT || io.code == IOCTL_HID_SET_FEATURE || io.code == IOCTL_HID_GET_FEATURE)
          io.code = IOCTL_HID_GET_DEVICE_ATTRIBUTES;  // packet requests go through the cases above
        io.output = buffers.back()->empty() ? nullptr : buffers.back()->data();
        io.outputLength = buffers.back()->size();
        cd.send(io);
        break;
      }
      case 5:  // the class driver gives up on a waiting read
        if (!reads.empty()) {
          reads.front().cancel();
          reads.pop_front();
        }
        break;
    }
  }
  return 0;
}
