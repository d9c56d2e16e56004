#pragma once
// The device-installation calls the program makes, over sysfs (platform/hid/system_devices.h):
//
//   HDEVINFO set = SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
//   SP_DEVICE_INTERFACE_DATA data{sizeof(data)};
//   for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, i, &data); ++i) {
//     DWORD size = 0;
//     SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr);  // ERROR_INSUFFICIENT_BUFFER
//     ... allocate size bytes, set cbSize, call again: DevicePath is the path for CreateFileA
//   }
//   SetupDiDestroyDeviceInfoList(set);
//
// Interface classes: the HID class (HidD_GetHidGuid), one interface per top-level collection of each
// hidraw device; and GUID_DEVINTERFACE_USB_DEVICE, one per USB device, or per interface of a composite one.
// DIGCF_ALLCLASSES lists devices: USB devices (setup class USB), HID devices (HIDClass), and the keyboards
// and mice among the input devices (Keyboard, Mouse classes, by their capabilities), with instance ids
// and hardware ids in the other platform's form ("USB\VID_258A&PID_0013&MI_00\...", "ACPI\PNP0F13\...").
// Record sizes (cbSize) are accepted for this build's layout and for the 32-bit one.

#include "platform/win/last_error.h"
#include "platform/win/win_types.h"

#ifndef QS_GUID_DEFINED
#define QS_GUID_DEFINED
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
#endif

using CHAR = char;
using PCSTR = const char*;
using PCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using ULONG_PTR = uintptr_t;
using HDEVINFO = void*;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

constexpr DWORD DIGCF_DEFAULT = 0x01;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_ALLCLASSES = 0x04;
constexpr DWORD DIGCF_PROFILE = 0x08;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

constexpr DWORD SPDRP_HARDWAREID = 0x01;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// Setup classes and interface classes the layer knows.
constexpr GUID GUID_DEVCLASS_MOUSE = {0x4D36E96F, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GUID GUID_DEVCLASS_KEYBOARD = {0x4D36E96B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
constexpr GUID GUID_DEVCLASS_HIDCLASS = {0x745A17A0, 0x74D3, 0x11D0, {0xB6, 0xFE, 0x00, 0xA0, 0xC9, 0x0F, 0x57, 0xDA}};
constexpr GUID GUID_DEVCLASS_USB = {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
constexpr GUID GUID_DEVINTERFACE_HID = {0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

struct SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;

struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_A = SP_DEVICE_INTERFACE_DETAIL_DATA_A*;

struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];
};
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;

// The record sizes of the 32-bit layout, which a 32-bit caller sets.
constexpr DWORD SP_DEVINFO_DATA_SIZE_32 = 28;
constexpr DWORD SP_DEVICE_INTERFACE_DATA_SIZE_32 = 28;
constexpr DWORD SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE_32 = 5;
constexpr DWORD SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE_32 = 6;

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);
inline HDEVINFO SetupDiGetClassDevs(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) {
  return SetupDiGetClassDevsW(classGuid, enumerator, parent, flags);
}
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, DWORD* requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData);
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, DWORD* requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData);

BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData);
// bufferSize and requiredSize count WCHARs, the NUL included.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, DWORD* requiredSize);
// SPDRP_HARDWAREID: a REG_MULTI_SZ; bufferSize and requiredSize count bytes. Too small a buffer fails with
// ERROR_INSUFFICIENT_BUFFER and the size needed; a device without hardware ids fails with ERROR_INVALID_DATA.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       DWORD* propertyRegDataType, BYTE* propertyBuffer, DWORD propertyBufferSize,
                                       DWORD* requiredSize);
