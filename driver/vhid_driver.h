#pragma once
// qvtouch: the virtual HID minidriver. It answers the HID class driver with the descriptors of
// driver/vhid_descriptor.h, fixed attributes and strings, keeps the class driver's input reads pending and
// completes the oldest one with the inner report of every control report written to it.

#include "platform/wdf/hidport.h"
#include "platform/wdf/wdf.h"

struct VHID_CONTEXT {
  WDFQUEUE readReportQueue;  // pending input reads, oldest first
  UCHAR featureValue;        // set by feature report 2
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(VHID_CONTEXT, GetDeviceContext)
using PVHID_CONTEXT = VHID_CONTEXT*;

// Identity of the virtual device.
constexpr USHORT VHID_VENDOR_ID = 0x001F;
constexpr USHORT VHID_PRODUCT_ID = 0xBA1C;
constexpr USHORT VHID_VERSION_NUMBER = 1;
constexpr ULONG VHID_POOL_TAG = 0x64694856;  // "VHid" in memory
constexpr ULONG VHID_MANUFACTURER_STRING = 14;
constexpr ULONG VHID_PRODUCT_STRING = 15;
constexpr ULONG VHID_SERIAL_NUMBER_STRING = 16;
constexpr UCHAR VHID_FEATURE_1_VALUE = 20;

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);
NTSTATUS EvtDriverDeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT deviceInit);
NTSTATUS EvtWdmQueryIdPreprocess(WDFDEVICE device, PIRP irp);
void EvtIoInternalDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                size_t inputBufferLength, ULONG ioControlCode);

NTSTATUS WriteHidReport(PVHID_CONTEXT context, WDFREQUEST request);
NTSTATUS CompletePendingRead(PVHID_CONTEXT context, const UCHAR* report, size_t length, size_t* delivered);
NTSTATUS GetHidString(WDFREQUEST request);
NTSTATUS SetHidFeature(PVHID_CONTEXT context, WDFREQUEST request);
NTSTATUS GetHidFeature(PVHID_CONTEXT context, WDFREQUEST request);
