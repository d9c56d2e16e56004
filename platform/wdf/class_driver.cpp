/*
 * Emulates the HID class driver and PnP manager above a minidriver: load runs the driver entry,
 * addDevice its device-add callback, and send, queryId, purge and removal drive requests into it.
 * Devices and queues belong to the DRIVER_OBJECT, so only a raw device handle is kept here and
 * load must come before addDevice.
 */
#include "platform/wdf/class_driver.h"

#include <algorithm>
#include <cstring>

#include "platform/cef/cef_logging.h"
#include "platform/wdf/wdf_objects.h"

DRIVER_OBJECT::~DRIVER_OBJECT() = default;

namespace wdf {
namespace detail {

// Fails without a driver object in the init record. The context is zeroed storage in max_align_t
// cells, rounded up and never empty: with 16-byte cells a 40-byte context gets 3 cells, 48 bytes.
NTSTATUS createDevice(PWDFDEVICE_INIT deviceInit, const WDF_OBJECT_CONTEXT_TYPE_INFO* contextType,
                      WDFDEVICE* device) {
  if (!deviceInit->driverObject) return STATUS_INVALID_DEVICE_STATE;
  auto created = std::make_unique<WDFDEVICE__>();
  created->wdm.device = created.get();
  created->driverObject = deviceInit->driverObject;
  created->filter = deviceInit->filter;
  created->preprocess = deviceInit->preprocess;
  created->preprocessMajor = deviceInit->preprocessMajor;
  created->preprocessMinors = deviceInit->preprocessMinors;
  if (contextType) {
    const size_t cells = (contextType->ContextSize + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
    created->context = std::make_unique<std::max_align_t[]>(std::max<size_t>(cells, 1));
    std::memset(created->context.get(), 0, std::max<size_t>(cells, 1) * sizeof(std::max_align_t));
    created->contextType = contextType;
  }
  *device = created.get();
  deviceInit->driverObject->devices.push_back(std::move(created));
  return STATUS_SUCCESS;
}

namespace {

// Takes every request out of a queue and keeps later ones out.
std::deque<WDFREQUEST> purge(WDFQUEUE queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  // Setting purged makes later forwards here fail, and clearing each request's queue pointer makes
  // Io::cancel leave it alone; the caller completes the returned requests after the lock is
  // released.
  queue->purged = true;
  std::deque<WDFREQUEST> taken;
  taken.swap(queue->pending);
  for (WDFREQUEST r : taken) r->queue.store(nullptr);
  return taken;
}

}  // namespace
}  // namespace detail

bool Io::completed() const { return request_ && request_->completed.load(); }

NTSTATUS Io::status() const { return completed() ? request_->status : STATUS_PENDING; }

ULONG_PTR Io::information() const { return completed() ? request_->information : 0; }

// The queue pointer is read without the lock, so the request is looked up again under it: a
// concurrent retrieve or purge may already have taken it, and then cancel returns false.
bool Io::cancel() {
  if (!request_) return false;
  WDFQUEUE queue = request_->queue.load();
  if (!queue) return false;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    auto it = std::find(queue->pending.begin(), queue->pending.end(), request_.get());
    if (it == queue->pending.end()) return false;
    queue->pending.erase(it);
    request_->queue.store(nullptr);
  }
  detail::complete(request_.get(), STATUS_CANCELLED, 0, true);
  return true;
}

ClassDriver::ClassDriver(DriverEntryRoutine entry) : entry_(entry) {}

// Removal comes first so requests waiting in manual queues are cancelled, their callbacks running,
// before the queues are destroyed.
ClassDriver::~ClassDriver() {
  removeDevice();
  // Queues and devices go with the driver object; nothing waits in them any more.
  driverObject_.reset();
}

NTSTATUS ClassDriver::load() {
  if (driverObject_) return STATUS_INVALID_DEVICE_STATE;
  driverObject_ = std::make_unique<DRIVER_OBJECT>();
  // Length and MaximumLength are in bytes; the buffer is this local string, valid only during the
  // entry call.
  std::u16string path = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\qvtouch";
  UNICODE_STRING registryPath{static_cast<USHORT>(path.size() * sizeof(WCHAR)),
                              static_cast<USHORT>(path.size() * sizeof(WCHAR)), path.data()};
  NTSTATUS status = entry_(driverObject_.get(), &registryPath);
  // An entry that succeeds without calling WdfDriverCreate still fails; either way the driver
  // object is dropped so load can be tried again.
  if (!NT_SUCCESS(status) || !driverObject_->framework) {
    driverObject_.reset();
    return NT_SUCCESS(status) ? STATUS_INVALID_DEVICE_STATE : status;
  }
  return status;
}

NTSTATUS ClassDriver::addDevice() {
  if (!driverObject_ || device_) return STATUS_INVALID_DEVICE_STATE;
  WDFDRIVER driver = driverObject_->framework.get();
  if (!driver->config.EvtDriverDeviceAdd) return STATUS_NOT_SUPPORTED;
  WDFDEVICE_INIT init;
  init.driverObject = driverObject_.get();
  // Comparing the device count before and after shows whether the callback created a device;
  // success without one leaves device_ null.
  const size_t before = driverObject_->devices.size();
  NTSTATUS status = driver->config.EvtDriverDeviceAdd(driver, &init);
  if (driverObject_->devices.size() > before) {
    if (NT_SUCCESS(status)) {
      device_ = driverObject_->devices.back().get();
    } else {
      // A device created before a later step failed goes away with the failure.
      driverObject_->devices.pop_back();
    }
  }
  return status;
}

Io ClassDriver::send(const Ioctl& ioctl, Completion onComplete) {
  // The request holds a reference to itself until completion, so it survives even if the sender
  // drops its Io; a null buffer's length is recorded as 0.
  auto request = std::make_shared<WDFREQUEST__>();
  request->ioControlCode = ioctl.code;
  request->input = ioctl.input;
  request->inputLength = ioctl.input ? ioctl.inputLength : 0;
  request->output = ioctl.output;
  request->outputLength = ioctl.output ? ioctl.outputLength : 0;
  request->type3Input = ioctl.type3Input;
  request->irp.UserBuffer = ioctl.userBuffer;
  request->irp.IoStatus.Status = STATUS_PENDING;
  request->irp.StackCount = 1;
  request->irp.CurrentLocation = 1;
  request->onComplete = std::move(onComplete);
  request->self = request;
  Io io(request);

  if (!device_ || device_->removed.load()) {
    detail::complete(request.get(), STATUS_DELETE_PENDING, 0, true);
    return io;
  }
  WDFQUEUE queue = device_->defaultQueue;
  if (!queue || !queue->config.EvtIoInternalDeviceControl) {
    detail::complete(request.get(), STATUS_INVALID_DEVICE_REQUEST, 0, true);
    return io;
  }
  // Dispatch is synchronous on this thread; the driver may complete the request here or forward it
  // to a manual queue for later.
  queue->config.EvtIoInternalDeviceControl(queue, request.get(), request->outputLength, request->inputLength,
                                           request->ioControlCode);
  return io;
}

QueryIdResult ClassDriver::queryId(BUS_QUERY_ID_TYPE type, bool fromOwnDevice) {
  QueryIdResult result;
  if (!device_) {
    result.status = STATUS_DELETE_PENDING;
    return result;
  }
  DEVICE_OBJECT caller;  // some other device above this one
  IRP irp{};
  irp.IoStatus.Status = STATUS_NOT_SUPPORTED;  // what an unanswered PnP request carries
  // Location 1, the current one, is the driver's; the second is the location above it, naming
  // either the driver's own device or an unrelated caller.
  irp.StackCount = 2;
  irp.CurrentLocation = 1;
  irp.Stack[0].MajorFunction = IRP_MJ_PNP;
  irp.Stack[0].MinorFunction = IRP_MN_QUERY_ID;
  irp.Stack[0].DeviceObject = &device_->wdm;
  irp.Stack[0].Parameters.QueryId.IdType = type;
  irp.Stack[1] = irp.Stack[0];
  irp.Stack[1].DeviceObject = fromOwnDevice ? &device_->wdm : &caller;

  const auto& minors = device_->preprocessMinors;
  // The preprocess callback sees the query when registered for IRP_MJ_PNP with an empty minor
  // list, taken as all minors, or one containing IRP_MN_QUERY_ID; otherwise the query goes down
  // and completes with the STATUS_NOT_SUPPORTED it carries.
  const bool preprocessed = device_->preprocess && device_->preprocessMajor == IRP_MJ_PNP &&
                            (minors.empty() || std::find(minors.begin(), minors.end(), IRP_MN_QUERY_ID) != minors.end());
  const unsigned long dispatchedBefore = device_->passedDown.load();
  result.status = preprocessed ? device_->preprocess(device_, &irp) : WdfDeviceWdmDispatchPreprocessedIrp(device_, &irp);
  if (!irp.Completed) LOG(INFO) << "Driver Error: ID query left uncompleted";
  result.passedDown = device_->passedDown.load() != dispatchedBefore;

  void* buffer = reinterpret_cast<void*>(irp.IoStatus.Information);
  size_t size = 0;
  // An answer counts only on success and when Information points at a live pool block; its
  // recorded byte size gives the length, e.g. 10 bytes copy as 5 char16_t.
  if (buffer && NT_SUCCESS(irp.IoStatus.Status) && pool::describe(buffer, &result.poolTag, &size)) {
    result.buffer.assign(static_cast<const char16_t*>(buffer), size / sizeof(char16_t));
    ExFreePool(buffer);  // the PnP manager owns the answer
  }
  return result;
}

void ClassDriver::purgeManualQueues() {
  if (!device_) return;
  for (auto& queue : device_->queues) {
    if (queue->config.DispatchType != WdfIoQueueDispatchManual) continue;
    // Only manual queues are purged, and their requests are cancelled after purge has released the
    // queue lock.
    for (WDFREQUEST r : detail::purge(queue.get())) detail::complete(r, STATUS_CANCELLED, 0, true);
  }
}

void ClassDriver::removeDevice() {
  // The exchange makes removal happen once; the removed flag is what makes later sends fail.
  if (!device_ || device_->removed.exchange(true)) return;
  purgeManualQueues();
}

size_t ClassDriver::pendingRequests() const {
  if (!device_) return 0;
  size_t count = 0;
  for (auto& queue : device_->queues) {
    std::lock_guard<std::mutex> guard(queue->lock);
    count += queue->pending.size();
  }
  return count;
}

}  // namespace wdf
