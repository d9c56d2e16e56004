#pragma once
// The objects behind the framework handles. Private to the layer: the driver sees handles only, and the
// class driver side (class_driver.cpp) drives them.

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/wdf/wdf.h"

struct WDFDRIVER__ {
  PDRIVER_OBJECT wdm = nullptr;
  WDF_DRIVER_CONFIG config{};
};

struct WDFDEVICE__;
struct DRIVER_OBJECT {
  std::unique_ptr<WDFDRIVER__> framework;
  std::vector<std::unique_ptr<WDFDEVICE__>> devices;
  ~DRIVER_OBJECT();
};

struct DEVICE_OBJECT {
  WDFDEVICE device = nullptr;
};

struct WDFDEVICE_INIT {
  PDRIVER_OBJECT driverObject = nullptr;
  bool filter = false;
  PFN_WDFDEVICE_WDM_IRP_PREPROCESS preprocess = nullptr;
  UCHAR preprocessMajor = 0;
  std::vector<UCHAR> preprocessMinors;
};

struct WDFMEMORY__ {
  void* buffer = nullptr;
  size_t length = 0;
};

struct WDFQUEUE__ {
  WDFDEVICE device = nullptr;
  WDF_IO_QUEUE_CONFIG config{};
  std::mutex lock;
  std::deque<WDFREQUEST> pending;  // manual queues only, oldest first
  bool purged = false;             // after removal: forwarding fails, nothing waits here any more
};

struct WDFREQUEST__ {
  ULONG ioControlCode = 0;
  const void* input = nullptr;
  size_t inputLength = 0;
  void* output = nullptr;
  size_t outputLength = 0;
  ULONG_PTR type3Input = 0;
  IRP irp{};
  WDFMEMORY__ outputMemory;

  std::atomic<bool> completed{false};
  NTSTATUS status = STATUS_PENDING;
  ULONG_PTR information = 0;
  std::function<void(NTSTATUS, ULONG_PTR)> onComplete;
  // The manual queue holding the request; changed under that queue's lock.
  std::atomic<WDFQUEUE> queue{nullptr};
  // Keeps the request alive while it is with the driver, whatever its sender does with its handle.
  std::shared_ptr<WDFREQUEST__> self;
};

struct WDFDEVICE__ {
  DEVICE_OBJECT wdm;
  PDRIVER_OBJECT driverObject = nullptr;
  bool filter = false;
  PFN_WDFDEVICE_WDM_IRP_PREPROCESS preprocess = nullptr;
  UCHAR preprocessMajor = 0;
  std::vector<UCHAR> preprocessMinors;
  const WDF_OBJECT_CONTEXT_TYPE_INFO* contextType = nullptr;
  std::unique_ptr<std::max_align_t[]> context;
  std::vector<std::unique_ptr<WDFQUEUE__>> queues;
  WDFQUEUE defaultQueue = nullptr;
  std::atomic<bool> removed{false};
  std::atomic<unsigned long> passedDown{0};  // requests handed on down the stack
};

namespace wdf::detail {
// Completes a request once; a second completion is logged and ignored instead of corrupting the caller.
void complete(WDFREQUEST request, NTSTATUS status, ULONG_PTR information, bool setInformation);
}  // namespace wdf::detail
