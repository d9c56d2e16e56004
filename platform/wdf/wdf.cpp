/*
 * Emulates in user space the kernel pool and the framework calls a minidriver makes, for use under
 * ClassDriver. Pool blocks are tracked in a map under one lock so tests can read tags, sizes and
 * leaks and force allocation failures. Driver, device and queue objects are built into structures
 * ClassDriver owns; requests move between queues under each queue's lock, and every completion
 * path ends in detail::complete, which runs the sender's callback once.
 */
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

#include "platform/cef/cef_logging.h"
#include "platform/wdf/class_driver.h"
#include "platform/wdf/wdf_objects.h"

namespace {

// Pool allocations, kept so tests can see tags, sizes and leaks.
struct PoolBlock {
  ULONG tag;
  size_t size;
};
std::mutex poolLock;
std::map<void*, PoolBlock>& poolBlocks() {
  static std::map<void*, PoolBlock> blocks;
  return blocks;
}
int poolFailures = 0;

}  // namespace

namespace wdf::pool {

// Sets, rather than adds to, the number of upcoming allocations that return nullptr.
void failNextAllocations(int count) {
  std::lock_guard<std::mutex> guard(poolLock);
  poolFailures = count;
}

size_t outstanding() {
  std::lock_guard<std::mutex> guard(poolLock);
  return poolBlocks().size();
}

bool describe(const void* p, ULONG* tag, size_t* size) {
  std::lock_guard<std::mutex> guard(poolLock);
  auto it = poolBlocks().find(const_cast<void*>(p));
  if (it == poolBlocks().end()) return false;
  if (tag) *tag = it->second.tag;
  if (size) *size = it->second.size;
  return true;
}

}  // namespace wdf::pool

PVOID ExAllocatePoolWithTag(POOL_TYPE, SIZE_T numberOfBytes, ULONG tag) {
  std::lock_guard<std::mutex> guard(poolLock);
  // An injected failure is consumed before anything is allocated.
  if (poolFailures > 0) {
    --poolFailures;
    return nullptr;
  }
  // A zero-byte request still gets a distinct non-null block, recorded with size 0.
  void* p = std::malloc(numberOfBytes ? numberOfBytes : 1);
  if (!p) return nullptr;
  poolBlocks()[p] = PoolBlock{tag, numberOfBytes};
  return p;
}

void ExFreePool(PVOID p) {
  if (!p) return;
  std::lock_guard<std::mutex> guard(poolLock);
  auto it = poolBlocks().find(p);
  // A pointer not from this pool is logged and left alone rather than passed to free.
  if (it == poolBlocks().end()) {
    LOG(INFO) << "Driver Error: freeing memory that is not from the pool";
    return;
  }
  poolBlocks().erase(it);
  std::free(p);
}

void ExFreePoolWithTag(PVOID p, ULONG) { ExFreePool(p); }

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
  // CurrentLocation counts from 1: with StackCount 2 and CurrentLocation 1 the result is Stack[0];
  // a location outside 1..StackCount, or a count above IRP_MAX_STACK, gives nullptr.
  if (irp->CurrentLocation < 1 || irp->CurrentLocation > irp->StackCount || irp->StackCount > IRP_MAX_STACK)
    return nullptr;
  return &irp->Stack[irp->CurrentLocation - 1];
}

void IoCompleteRequest(PIRP irp, CCHAR) {
  // Only marks the IRP completed; a second completion is logged and ignored.
  if (irp->Completed) {
    LOG(INFO) << "Driver Error: request completed twice";
    return;
  }
  irp->Completed = TRUE;
}

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, const WDF_OBJECT_CONTEXT_TYPE_INFO* typeInfo) {
  // Devices are the only objects that carry a context here.
  auto* device = static_cast<WDFDEVICE>(handle);
  // The type is matched by the address of its type info record, so a device created without a
  // context, or with another type, yields nullptr.
  if (!device || device->contextType != typeInfo) return nullptr;
  return device->context.get();
}

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PUNICODE_STRING, WDF_OBJECT_ATTRIBUTES*,
                         WDF_DRIVER_CONFIG* driverConfig, WDFDRIVER* driver) {
  // The config is copied, so the driver's struct need not outlive the call; a second call on the
  // same driver object fails.
  if (!driverObject || !driverConfig || driverConfig->Size != sizeof(WDF_DRIVER_CONFIG))
    return STATUS_INVALID_PARAMETER;
  if (driverObject->framework) return STATUS_INVALID_DEVICE_STATE;
  auto created = std::make_unique<WDFDRIVER__>();
  created->wdm = driverObject;
  created->config = *driverConfig;
  driverObject->framework = std::move(created);
  if (driver) *driver = driverObject->framework.get();
  return STATUS_SUCCESS;
}

void WdfFdoInitSetFilter(PWDFDEVICE_INIT deviceInit) { deviceInit->filter = true; }

NTSTATUS WdfDeviceInitAssignWdmIrpPreprocessCallback(PWDFDEVICE_INIT deviceInit,
                                                      PFN_WDFDEVICE_WDM_IRP_PREPROCESS evtDeviceWdmIrpPreprocess,
                                                      UCHAR majorFunction, PUCHAR minorFunctions,
                                                      ULONG numMinorFunctions) {
  if (!deviceInit || !evtDeviceWdmIrpPreprocess || (numMinorFunctions && !minorFunctions))
    return STATUS_INVALID_PARAMETER;
  deviceInit->preprocess = evtDeviceWdmIrpPreprocess;
  deviceInit->preprocessMajor = majorFunction;
  // The minor codes are copied; a count of 0 stores an empty list, which queryId treats as every
  // minor.
  deviceInit->preprocessMinors.assign(minorFunctions, minorFunctions + numMinorFunctions);
  return STATUS_SUCCESS;
}

// Implemented with the class driver, which owns the device objects.
namespace wdf::detail {
NTSTATUS createDevice(PWDFDEVICE_INIT deviceInit, const WDF_OBJECT_CONTEXT_TYPE_INFO* contextType,
                      WDFDEVICE* device);
}

NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* deviceInit, WDF_OBJECT_ATTRIBUTES* deviceAttributes, WDFDEVICE* device) {
  if (!deviceInit || !*deviceInit || !device) return STATUS_INVALID_PARAMETER;
  const WDF_OBJECT_CONTEXT_TYPE_INFO* contextType = deviceAttributes ? deviceAttributes->ContextTypeInfo : nullptr;
  NTSTATUS status = wdf::detail::createDevice(*deviceInit, contextType, device);
  if (NT_SUCCESS(status)) *deviceInit = nullptr;  // the framework took the init record
  return status;
}

PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE device) { return device ? &device->wdm : nullptr; }

NTSTATUS WdfDeviceWdmDispatchPreprocessedIrp(WDFDEVICE device, PIRP irp) {
  // A filter passes the request down; with nothing below it, the request ends with the status it carries.
  if (device) device->passedDown.fetch_add(1);
  // The carried status is read before completing; ClassDriver::queryId detects the pass-down
  // through the counter bumped above.
  NTSTATUS status = irp->IoStatus.Status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, WDF_IO_QUEUE_CONFIG* config, WDF_OBJECT_ATTRIBUTES*, WDFQUEUE* queue) {
  if (!device || !config || config->Size != sizeof(WDF_IO_QUEUE_CONFIG) ||
      config->DispatchType == WdfIoQueueDispatchInvalid)
    return STATUS_INVALID_PARAMETER;
  // A device has at most one default queue; every queue is owned by the device's list.
  if (config->DefaultQueue && device->defaultQueue) return STATUS_INVALID_DEVICE_STATE;
  auto created = std::make_unique<WDFQUEUE__>();
  created->device = device;
  created->config = *config;
  WDFQUEUE handle = created.get();
  device->queues.push_back(std::move(created));
  if (config->DefaultQueue) device->defaultQueue = handle;
  if (queue) *queue = handle;
  return STATUS_SUCCESS;
}

WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue) { return queue ? queue->device : nullptr; }

NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* outRequest) {
  if (!queue || !outRequest) return STATUS_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->pending.empty()) {
    *outRequest = nullptr;
    return STATUS_NO_MORE_ENTRIES;
  }
  // Requests come out in the order they were forwarded; clearing the queue pointer makes
  // Io::cancel return false for a retrieved request.
  WDFREQUEST request = queue->pending.front();
  queue->pending.pop_front();
  request->queue.store(nullptr);
  *outRequest = request;
  return STATUS_SUCCESS;
}

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destinationQueue) {
  if (!request || !destinationQueue) return STATUS_INVALID_PARAMETER;
  // Only manual queues hold requests, and a purged queue refuses them, leaving the request
  // unqueued.
  if (destinationQueue->config.DispatchType != WdfIoQueueDispatchManual) return STATUS_INVALID_DEVICE_REQUEST;
  std::lock_guard<std::mutex> guard(destinationQueue->lock);
  if (destinationQueue->purged) return STATUS_INVALID_DEVICE_STATE;
  request->queue.store(destinationQueue);
  destinationQueue->pending.push_back(request);
  return STATUS_SUCCESS;
}

void WdfRequestGetParameters(WDFREQUEST request, WDF_REQUEST_PARAMETERS* parameters) {
  // Every request here is an internal device-control request.
  parameters->Type = WdfRequestTypeDeviceControlInternal;
  parameters->Parameters.DeviceIoControl.OutputBufferLength = request->outputLength;
  parameters->Parameters.DeviceIoControl.InputBufferLength = request->inputLength;
  parameters->Parameters.DeviceIoControl.IoControlCode = request->ioControlCode;
  parameters->Parameters.DeviceIoControl.Type3InputBuffer = reinterpret_cast<PVOID>(request->type3Input);
}

PIRP WdfRequestWdmGetIrp(WDFREQUEST request) { return &request->irp; }

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumRequiredSize, PVOID* buffer,
                                        size_t* length) {
  // The outputs are cleared first so every failure leaves a null buffer and zero length.
  if (buffer) *buffer = nullptr;
  if (length) *length = 0;
  if (!request->output || request->outputLength == 0) return STATUS_BUFFER_TOO_SMALL;
  if (request->outputLength < minimumRequiredSize) return STATUS_BUFFER_TOO_SMALL;
  if (buffer) *buffer = request->output;
  if (length) *length = request->outputLength;
  return STATUS_SUCCESS;
}

NTSTATUS WdfRequestRetrieveOutputMemory(WDFREQUEST request, WDFMEMORY* memory) {
  if (!request->output || request->outputLength == 0) return STATUS_BUFFER_TOO_SMALL;
  // The memory object lives inside the request, so nothing is allocated and it lasts as long as
  // the request.
  request->outputMemory.buffer = request->output;
  request->outputMemory.length = request->outputLength;
  *memory = &request->outputMemory;
  return STATUS_SUCCESS;
}

NTSTATUS WdfMemoryCopyFromBuffer(WDFMEMORY destinationMemory, size_t destinationOffset, const void* buffer,
                                 size_t numBytesToCopyFrom) {
  if (!destinationMemory || !buffer) return STATUS_INVALID_PARAMETER;
  // Two comparisons so offset plus size cannot overflow: length 16, offset 10 and 8 bytes fail
  // because 8 exceeds the 6 left.
  if (destinationOffset > destinationMemory->length ||
      numBytesToCopyFrom > destinationMemory->length - destinationOffset)
    return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(static_cast<UCHAR*>(destinationMemory->buffer) + destinationOffset, buffer, numBytesToCopyFrom);
  return STATUS_SUCCESS;
}

void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information) {
  // After completion the information is frozen, so a late set cannot change what the sender saw.
  if (!request->completed.load()) request->information = information;
}

// Keeps whatever WdfRequestSetInformation stored; the with-information variant overwrites it.
void WdfRequestComplete(WDFREQUEST request, NTSTATUS status) { wdf::detail::complete(request, status, 0, false); }

void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information) {
  wdf::detail::complete(request, status, information, true);
}

namespace wdf::detail {

void complete(WDFREQUEST request, NTSTATUS status, ULONG_PTR information, bool setInformation) {
  if (!request) return;
  // The exchange lets exactly one caller complete; any later completion is logged and ignored.
  if (request->completed.exchange(true)) {
    LOG(INFO) << "Driver Error: request completed twice";
    return;
  }
  request->status = status;
  if (setInformation) request->information = information;
  // The callback may release the last reference to the request.
  auto onComplete = std::move(request->onComplete);
  // The callback and the self-reference are moved out before the callback runs, so the request
  // stays alive through the call and, if nothing else holds it, is freed when this function
  // returns.
  std::shared_ptr<WDFREQUEST__> keep = std::move(request->self);
  ULONG_PTR info = request->information;
  if (onComplete) onComplete(status, info);
}

}  // namespace wdf::detail
