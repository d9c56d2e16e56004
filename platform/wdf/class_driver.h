#pragma once
// The side above the minidriver: what the HID class driver and the PnP manager do to it. The driver host
// and the tests use this to load the driver, add its device, send it requests and see them complete.
//
//   wdf::ClassDriver cd(DriverEntry);
//   cd.load();        // DriverEntry
//   cd.addDevice();   // the driver's device-add callback
//   wdf::Io read = cd.send({IOCTL_HID_READ_REPORT, nullptr, 0, buf, sizeof buf});
//   ... read.completed(), read.status(), read.information()
//
// Requests are dispatched on the calling thread; several threads may send at once (the framework's
// parallel dispatch). A completion callback runs on the thread that completes the request.

#include <functional>
#include <memory>
#include <string>

#include "platform/wdf/wdf.h"

namespace wdf {

using DriverEntryRoutine = NTSTATUS (*)(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// One internal device-control request. The buffers belong to the caller and must stay valid until the
// request completes.
struct Ioctl {
  ULONG code = 0;
  const void* input = nullptr;
  size_t inputLength = 0;
  void* output = nullptr;
  size_t outputLength = 0;
  void* userBuffer = nullptr;  // the request's user buffer (a transfer packet)
  ULONG_PTR type3Input = 0;    // the request's type-3 input value (a string number)
};

// A sent request, as its sender sees it.
class Io {
 public:
  Io() = default;
  explicit Io(std::shared_ptr<WDFREQUEST__> request) : request_(std::move(request)) {}
  bool completed() const;
  NTSTATUS status() const;  // STATUS_PENDING until completed
  ULONG_PTR information() const;
  // Cancels the request while it waits in a manual queue (completed with STATUS_CANCELLED); false when it
  // is not waiting there.
  bool cancel();

 private:
  std::shared_ptr<WDFREQUEST__> request_;
};

struct QueryIdResult {
  NTSTATUS status = STATUS_PENDING;
  bool passedDown = false;         // handed on to the framework (down the stack) rather than answered
  std::u16string buffer;           // the whole answered buffer, NULs included
  ULONG poolTag = 0;
};

class ClassDriver {
 public:
  explicit ClassDriver(DriverEntryRoutine entry);
  ~ClassDriver();  // removes the device first
  ClassDriver(const ClassDriver&) = delete;
  ClassDriver& operator=(const ClassDriver&) = delete;

  NTSTATUS load();
  NTSTATUS addDevice();
  WDFDEVICE device() const { return device_; }

  using Completion = std::function<void(NTSTATUS status, ULONG_PTR information)>;
  // Sends one internal device-control request to the device's default queue. onComplete runs exactly
  // once, possibly before send returns.
  Io send(const Ioctl& ioctl, Completion onComplete = {});

  // Sends a PnP ID query. When fromOwnDevice is set, the location above the driver's names its own
  // device object (the query passed down from the device itself).
  QueryIdResult queryId(BUS_QUERY_ID_TYPE type, bool fromOwnDevice = false);

  // The framework's purge of the manual queues (as on removal): what waits there is cancelled and
  // forwarding there fails from then on, while the device still takes requests.
  void purgeManualQueues();
  // Removal: the manual queues are purged and later requests fail without reaching the driver.
  void removeDevice();
  // Requests waiting in the device's manual queues.
  size_t pendingRequests() const;

 private:
  DriverEntryRoutine entry_;
  std::unique_ptr<DRIVER_OBJECT> driverObject_;
  WDFDEVICE device_ = nullptr;
};

// The pool behind ExAllocatePoolWithTag, observable for tests.
namespace pool {
void failNextAllocations(int count);
size_t outstanding();
bool describe(const void* p, ULONG* tag, size_t* size);
}  // namespace pool

}  // namespace wdf
