#pragma once
// The minidriver's Linux host: it plays the HID class driver above the driver (platform/wdf) and presents
// the device to the kernel through a uhid descriptor. It creates the device from the descriptors and
// identity the driver answers, keeps input reads pending once the kernel has started the device, turns
// every output report into a write request and every completed read into an input report, and answers
// each feature request exactly once.
//
// Linux's generic HID driver gives both mouse collections of the device one input node (they share
// the application usage) and maps buttons and wheel from the absolute collection only. So the host
// also hands every button change and wheel step of the relative report to the kernel as an absolute
// report at the position the kernel already holds: a press before the motion of its report, a release
// after it. The kernel sees the driver's descriptor unchanged on one hidraw node.

#include <csignal>
#include <map>
#include <memory>
#include <vector>

#include "driver/host/uhid_events.h"
#include "platform/wdf/class_driver.h"

class UhidHost {
 public:
  // fd: an open uhid descriptor (or a socket speaking its events); the host closes it.
  explicit UhidHost(int fd, int pendingReads = 2);
  ~UhidHost();
  UhidHost(const UhidHost&) = delete;
  UhidHost& operator=(const UhidHost&) = delete;

  // Loads the driver, reads its identity and creates the kernel device.
  bool start();
  // Serves events until the peer closes, a fatal read error, or *stop becomes set. Returns the exit code.
  int run(const volatile std::sig_atomic_t* stop);
  // Destroys the kernel device and removes the driver's device (pending reads are cancelled).
  void shutdown();

  // One event as read from the descriptor; false when it was refused.
  bool handleEvent(const uhid_event& ev, size_t received);

  const uhid::Identity& identity() const { return identity_; }

 private:
  struct ReadSlot {
    std::vector<uint8_t> buffer;
    bool busy = false;
  };

  bool readIdentity();
  bool sendEvent(const uhid_event& ev);
  void topUpReads();
  void onReadCompleted(size_t slot, NTSTATUS status, ULONG_PTR information);
  bool sendInput(const uint8_t* data, size_t size);
  bool sendInputReport(const uint8_t* data, size_t size);
  bool declaredOutput(const uint8_t* data, size_t size) const;
  void handleOutput(const uhid::Received& ev);
  void handleGetReport(const uhid::Received& ev);
  void handleSetReport(const uhid::Received& ev, bool wellFormed);

  int fd_;
  wdf::ClassDriver classDriver_;
  uhid::Identity identity_;
  std::vector<ReadSlot> reads_;
  std::map<uint8_t, uint16_t> outputReports_;  // what the descriptor declares: identifier -> length
  bool created_ = false;
  bool started_ = false;
  // The last absolute report the kernel got: its buttons and position (0 until one is sent).
  uint8_t mouseButtons_ = 0;
  uint8_t absolutePosition_[4] = {};
  std::unique_ptr<uhid_event> out_;  // events are 4 KiB and more: one buffer for all writes
};
