#pragma once
// The HID class driver's requests to a minidriver: the control codes and the records they carry. The codes
// only need to be distinct within this host; the record layouts are those a 64-bit minidriver sees.

#include "platform/wdf/wdf.h"

// Internal device-control codes of the class driver (this host's own numbering).
constexpr ULONG IOCTL_HID_GET_DEVICE_DESCRIPTOR = 0x4801;
constexpr ULONG IOCTL_HID_GET_REPORT_DESCRIPTOR = 0x4802;
constexpr ULONG IOCTL_HID_GET_DEVICE_ATTRIBUTES = 0x4803;
constexpr ULONG IOCTL_HID_READ_REPORT = 0x4804;
constexpr ULONG IOCTL_HID_GET_INPUT_REPORT = 0x4805;
constexpr ULONG IOCTL_HID_WRITE_REPORT = 0x4806;
constexpr ULONG IOCTL_HID_SET_OUTPUT_REPORT = 0x4807;
constexpr ULONG IOCTL_HID_GET_STRING = 0x4808;
constexpr ULONG IOCTL_HID_SET_FEATURE = 0x4809;
constexpr ULONG IOCTL_HID_GET_FEATURE = 0x480A;

// One report travelling between the class driver and the minidriver (writes, features). reportBuffer
// starts with the report identifier byte.
struct HID_XFER_PACKET {
  PUCHAR reportBuffer;
  ULONG reportBufferLen;
  UCHAR reportId;
};
using PHID_XFER_PACKET = HID_XFER_PACKET*;
static_assert(sizeof(HID_XFER_PACKET) == 16, "a 64-bit minidriver sees a 16-byte transfer packet");

#pragma pack(push, 1)
struct HID_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdHID;
  UCHAR bCountry;
  UCHAR bNumDescriptors;
  struct DescriptorListEntry {
    UCHAR bReportType;
    USHORT wReportLength;
  } DescriptorList[1];
};
#pragma pack(pop)
static_assert(sizeof(HID_DESCRIPTOR) == 9, "the HID descriptor is 9 bytes on the wire");

struct HID_DEVICE_ATTRIBUTES {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
  USHORT Reserved[11];
};
using PHID_DEVICE_ATTRIBUTES = HID_DEVICE_ATTRIBUTES*;
static_assert(sizeof(HID_DEVICE_ATTRIBUTES) == 32, "device attributes are 32 bytes");

constexpr UCHAR HID_HID_DESCRIPTOR_TYPE = 0x21;
constexpr UCHAR HID_REPORT_DESCRIPTOR_TYPE = 0x22;
