/*
 * Declares the framework and WDM surface the minidriver compiles against: status codes, opaque
 * handles, IRP and stack-location layout, pool allocation, and the config and attribute structs
 * with their INIT helpers. Each INIT helper zeroes the whole struct, stamps Size with its own
 * sizeof, and then sets only the defaults named in its body. A driver fills a WDF_DRIVER_CONFIG
 * and calls WdfDriverCreate. Its device-add callback then sets up the WDFDEVICE_INIT, creates the
 * device and its queues. Requests reach the driver through a queue callback, and each one ends
 * with one of the request completion calls.
 */
#pragma once
// The driver framework as the minidriver sees it: driver and device creation, the default and manual
// queues, requests with their buffers and completion, and the WDM pieces a PnP ID query needs. Only what
// the minidriver calls is declared, under the framework's names; the objects behind the handles live in
// user space and are driven by wdf::ClassDriver (platform/wdf/class_driver.h).

#include <cstddef>
#include <cstdint>

#include "platform/win/win_types.h"

using NTSTATUS = LONG;
using BOOLEAN = UCHAR;
using CHAR = char;
using CCHAR = char;
using PUCHAR = UCHAR*;
using PWCHAR = WCHAR*;
using ULONG_PTR = uintptr_t;
using SIZE_T = size_t;

// Only the sign bit decides. STATUS_PENDING (0x103) counts as success, while
// STATUS_NO_MORE_ENTRIES, whose top bit is set, is negative as a LONG and counts as failure.
inline bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_PENDING = 0x00000103;
// Codes with the top bit set are written unsigned and cast, so they become negative LONG values
// and NT_SUCCESS rejects them.
constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = static_cast<NTSTATUS>(0x8000001AU);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000DU);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010U);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = static_cast<NTSTATUS>(0xC0000023U);
constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056U);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009AU);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = static_cast<NTSTATUS>(0xC00000BBU);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120U);
constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = static_cast<NTSTATUS>(0xC0000184U);

// Framework object handles.
struct WDFDRIVER__;
struct WDFDEVICE__;
struct WDFQUEUE__;
struct WDFREQUEST__;
struct WDFMEMORY__;
struct WDFDEVICE_INIT;
using WDFDRIVER = WDFDRIVER__*;
using WDFDEVICE = WDFDEVICE__*;
using WDFQUEUE = WDFQUEUE__*;
using WDFREQUEST = WDFREQUEST__*;
using WDFMEMORY = WDFMEMORY__*;
using WDFOBJECT = void*;
using PWDFDEVICE_INIT = WDFDEVICE_INIT*;

#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr

// WDM objects the framework exposes to a driver.
struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;

// Following WDM, Length and MaximumLength count bytes, not WCHARs, and Buffer need not end in a
// null.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWCHAR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

enum BUS_QUERY_ID_TYPE {
  BusQueryDeviceID = 0,
  BusQueryHardwareIDs = 1,
  BusQueryCompatibleIDs = 2,
  BusQueryInstanceID = 3,
  BusQueryDeviceSerialNumber = 4,
  BusQueryContainerID = 5,
};

constexpr UCHAR IRP_MJ_PNP = 0x1B;
constexpr UCHAR IRP_MN_QUERY_ID = 0x13;
constexpr CCHAR IO_NO_INCREMENT = 0;

// Information is pointer-sized so that it can carry either a byte count or a pointer handed back
// with the status.
struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  PDEVICE_OBJECT DeviceObject;
  // Only the QueryId member of Parameters is declared, so IdType is meaningful only when
  // MinorFunction is IRP_MN_QUERY_ID.
  union {
    struct {
      BUS_QUERY_ID_TYPE IdType;
    } QueryId;
  } Parameters;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

// Stack locations are numbered 1..StackCount from the lowest driver up; the driver that passed the request
// down to the current one owns location CurrentLocation + 1, when CurrentLocation < StackCount.
constexpr int IRP_MAX_STACK = 4;
struct IRP {
  IO_STATUS_BLOCK IoStatus;
  PVOID UserBuffer;
  CHAR StackCount;
  CHAR CurrentLocation;
  // The array has room for IRP_MAX_STACK (4) locations, so StackCount must not exceed 4.
  IO_STACK_LOCATION Stack[IRP_MAX_STACK];
  BOOLEAN Completed;
};
using PIRP = IRP*;

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp);
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);

enum POOL_TYPE {
  NonPagedPool = 0,
  PagedPool = 1,
  NonPagedPoolNx = 512,
};
PVOID ExAllocatePoolWithTag(POOL_TYPE poolType, SIZE_T numberOfBytes, ULONG tag);
void ExFreePoolWithTag(PVOID p, ULONG tag);
void ExFreePool(PVOID p);

// Driver.
using PFN_WDF_DRIVER_DEVICE_ADD = NTSTATUS (*)(WDFDRIVER driver, PWDFDEVICE_INIT deviceInit);
using PFN_WDF_DRIVER_UNLOAD = void (*)(WDFDRIVER driver);

struct WDF_DRIVER_CONFIG {
  ULONG Size;
  PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
  PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
  ULONG DriverInitFlags;
  ULONG DriverPoolTag;
};
// Because the struct is zeroed first, EvtDriverUnload, DriverInitFlags and DriverPoolTag start as
// null or zero unless the caller sets them afterwards.
inline void WDF_DRIVER_CONFIG_INIT(WDF_DRIVER_CONFIG* config, PFN_WDF_DRIVER_DEVICE_ADD deviceAdd) {
  *config = WDF_DRIVER_CONFIG{};
  config->Size = sizeof(WDF_DRIVER_CONFIG);
  config->EvtDriverDeviceAdd = deviceAdd;
}

// Object attributes and typed contexts.
struct WDF_OBJECT_CONTEXT_TYPE_INFO {
  ULONG Size;
  const char* ContextName;
  size_t ContextSize;
};
struct WDF_OBJECT_ATTRIBUTES {
  ULONG Size;
  const WDF_OBJECT_CONTEXT_TYPE_INFO* ContextTypeInfo;
};
// ContextTypeInfo starts null, which means no typed context.
// WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE sets it.
inline void WDF_OBJECT_ATTRIBUTES_INIT(WDF_OBJECT_ATTRIBUTES* attributes) {
  *attributes = WDF_OBJECT_ATTRIBUTES{};
  attributes->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
}
PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, const WDF_OBJECT_CONTEXT_TYPE_INFO* typeInfo);

// For example, WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEVICE_CONTEXT, GetCtx) defines
// WDF_DEVICE_CONTEXT_TYPE_INFO, holding the name and sizeof(DEVICE_CONTEXT), plus GetCtx(handle),
// which casts the worker's result. Both are inline, so the macro may appear in a header included
// by several translation units. The address of the info object is what identifies the type.
#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(_contexttype, _castingfunction)                     \
  inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_##_contexttype##_TYPE_INFO = {                 \
      sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #_contexttype, sizeof(_contexttype)};              \
  inline _contexttype* _castingfunction(WDFOBJECT handle) {                                   \
    return static_cast<_contexttype*>(WdfObjectGetTypedContextWorker(handle, &WDF_##_contexttype##_TYPE_INFO)); \
  }
// The declaring macro must come first, because this one takes the address of WDF_<type>_TYPE_INFO.
// The do/while(0) wrapper makes it behave as one statement after an if.
#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(_attributes, _contexttype) \
  do {                                                                     \
    WDF_OBJECT_ATTRIBUTES_INIT(_attributes);                               \
    (_attributes)->ContextTypeInfo = &WDF_##_contexttype##_TYPE_INFO;      \
  } while (0)

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath,
                         WDF_OBJECT_ATTRIBUTES* driverAttributes, WDF_DRIVER_CONFIG* driverConfig,
                         WDFDRIVER* driver);

// Device.
using PFN_WDFDEVICE_WDM_IRP_PREPROCESS = NTSTATUS (*)(WDFDEVICE device, PIRP irp);

void WdfFdoInitSetFilter(PWDFDEVICE_INIT deviceInit);
// minorFunctions points to numMinorFunctions codes under majorFunction. For example, IRP_MJ_PNP
// with a one-element array holding IRP_MN_QUERY_ID selects only PnP ID queries for the callback.
NTSTATUS WdfDeviceInitAssignWdmIrpPreprocessCallback(PWDFDEVICE_INIT deviceInit,
                                                      PFN_WDFDEVICE_WDM_IRP_PREPROCESS evtDeviceWdmIrpPreprocess,
                                                      UCHAR majorFunction, PUCHAR minorFunctions,
                                                      ULONG numMinorFunctions);
NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* deviceInit, WDF_OBJECT_ATTRIBUTES* deviceAttributes, WDFDEVICE* device);
PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE device);
NTSTATUS WdfDeviceWdmDispatchPreprocessedIrp(WDFDEVICE device, PIRP irp);

// Queues.
enum WDF_IO_QUEUE_DISPATCH_TYPE {
  WdfIoQueueDispatchInvalid = 0,
  WdfIoQueueDispatchSequential,
  WdfIoQueueDispatchParallel,
  WdfIoQueueDispatchManual,
};
// WdfUseDefault leaves the choice to the framework, and it is what WDF_IO_QUEUE_CONFIG_INIT puts
// in PowerManaged.
enum WDF_TRI_STATE {
  WdfFalse = 0,
  WdfTrue = 1,
  WdfUseDefault = 2,
};
using PFN_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL = void (*)(WDFQUEUE queue, WDFREQUEST request,
                                                             size_t outputBufferLength, size_t inputBufferLength,
                                                             ULONG ioControlCode);

struct WDF_IO_QUEUE_CONFIG {
  ULONG Size;
  WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
  WDF_TRI_STATE PowerManaged;
  BOOLEAN DefaultQueue;
  PFN_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL EvtIoInternalDeviceControl;
  union {
    struct {
      ULONG NumberOfPresentedRequests;
    } Parallel;
  } Settings;
};
// Only parallel queues get NumberOfPresentedRequests set, to ~0U (the largest ULONG, 4294967295).
// Other dispatch types leave Settings zeroed, and DefaultQueue starts FALSE.
inline void WDF_IO_QUEUE_CONFIG_INIT(WDF_IO_QUEUE_CONFIG* config, WDF_IO_QUEUE_DISPATCH_TYPE dispatchType) {
  *config = WDF_IO_QUEUE_CONFIG{};
  config->Size = sizeof(WDF_IO_QUEUE_CONFIG);
  config->DispatchType = dispatchType;
  config->PowerManaged = WdfUseDefault;
  if (dispatchType == WdfIoQueueDispatchParallel) config->Settings.Parallel.NumberOfPresentedRequests = ~0U;
}
// This is the same as WDF_IO_QUEUE_CONFIG_INIT, plus DefaultQueue = TRUE, so the queue receives
// requests the device gets without a forward.
inline void WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(WDF_IO_QUEUE_CONFIG* config,
                                                   WDF_IO_QUEUE_DISPATCH_TYPE dispatchType) {
  WDF_IO_QUEUE_CONFIG_INIT(config, dispatchType);
  config->DefaultQueue = TRUE;
}

NTSTATUS WdfIoQueueCreate(WDFDEVICE device, WDF_IO_QUEUE_CONFIG* config, WDF_OBJECT_ATTRIBUTES* queueAttributes,
                          WDFQUEUE* queue);
WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue);
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* outRequest);

// Requests.
enum WDF_REQUEST_TYPE {
  WdfRequestTypeDeviceControlInternal = 0x0F,
};
struct WDF_REQUEST_PARAMETERS {
  ULONG Size;
  WDF_REQUEST_TYPE Type;
  union {
    struct {
      size_t OutputBufferLength;
      size_t InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
  } Parameters;
};
// Type and the DeviceIoControl fields stay zero until WdfRequestGetParameters fills them.
inline void WDF_REQUEST_PARAMETERS_INIT(WDF_REQUEST_PARAMETERS* parameters) {
  *parameters = WDF_REQUEST_PARAMETERS{};
  parameters->Size = sizeof(WDF_REQUEST_PARAMETERS);
}

void WdfRequestGetParameters(WDFREQUEST request, WDF_REQUEST_PARAMETERS* parameters);
PIRP WdfRequestWdmGetIrp(WDFREQUEST request);
NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destinationQueue);
// minimumRequiredSize is the fewest output bytes the caller accepts; length reports the size
// actually available.
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumRequiredSize, PVOID* buffer,
                                        size_t* length);
NTSTATUS WdfRequestRetrieveOutputMemory(WDFREQUEST request, WDFMEMORY* memory);
void WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information);
void WdfRequestComplete(WDFREQUEST request, NTSTATUS status);
// This combines WdfRequestSetInformation with WdfRequestComplete in one call; use it or the pair,
// on each request once.
void WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information);

// Memory.
NTSTATUS WdfMemoryCopyFromBuffer(WDFMEMORY destinationMemory, size_t destinationOffset, const void* buffer,
                                 size_t numBytesToCopyFrom);
