#pragma once
// The minidriver's Linux host: it plays the HID class driver above the driver (platform/wdf) and presents
// the device to the kernel through a uhid descriptor. It creates the device from the descriptors and
// identity the driver answers, keeps input reads pending once the kernel has started the device, turns
// every output report into a write request and every completed read into an input report, and answers
// each feature request exactly once.

#include <csignal>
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
  void handleOutput(const uhid::Received& ev);
  void handleGetReport(const uhid::Received& ev);
  void handleSetReport(const uhid::Received& ev, bool wellFormed);

  int fd_;
  wdf::ClassDriver classDriver_;
  uhid::Identity identity_;
  std::vector<ReadSlot> reads_;
  bool created_ = false;
  bool started_ = false;
  std::unique_ptr<uhid_event> out_;  // events are 4 KiB and more: one buffer for all writes
};
