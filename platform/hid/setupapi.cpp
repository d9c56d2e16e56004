/*
 * Serves the device-installation calls from snapshots of the sysfs lists. A class-devices call
 * copies either interfaces or devices into a heap DeviceInfoSet whose address is itself the
 * handle, and records that address in a registry under a mutex. Every later call looks the handle
 * up there first, so a handle never issued or already destroyed fails with ERROR_INVALID_HANDLE.
 * Enumeration writes each entry's position into the caller record's Reserved field, and the
 * detail, instance id and property calls read that position back to find the entry.
 */
#include "platform/hid/setupapi.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hid/hid_testing.h"
#include "platform/hid/system_devices.h"

namespace {

// Filled once, before registration, and not changed by any call here afterwards, so positions
// stored in Reserved stay valid until the set is destroyed.
struct DeviceInfoSet {
  struct Interface {
    GUID interfaceClass;
    GUID setupClass;  // of the device behind it
    std::string path;
  };
  struct Device {
    GUID setupClass;
    std::string instanceId;
    std::vector<std::string> hardwareIds;
  };
  std::vector<Interface> interfaces;
  std::vector<Device> devices;
};

std::mutex setsLock;
std::set<DeviceInfoSet*>& sets() {
  static std::set<DeviceInfoSet*> all;
  return all;
}

// Only membership is checked: the handle is accepted when it is a pointer this file handed out and
// has not yet freed.
DeviceInfoSet* lookup(HDEVINFO handle) {
  std::lock_guard<std::mutex> guard(setsLock);
  auto* set = static_cast<DeviceInfoSet*>(handle);
  if (!sets().count(set)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return set;
}

GUID classGuid(qs_hid::SetupClass c) {
  switch (c) {
    case qs_hid::SetupClass::Usb: return GUID_DEVCLASS_USB;
    case qs_hid::SetupClass::HidClass: return GUID_DEVCLASS_HIDCLASS;
    case qs_hid::SetupClass::Mouse: return GUID_DEVCLASS_MOUSE;
    case qs_hid::SetupClass::Keyboard: return GUID_DEVCLASS_KEYBOARD;
  }
  return GUID{};
}

// Without DIGCF_ALLCLASSES a class GUID is required. With DIGCF_DEVICEINTERFACE the set holds
// interfaces (HID, USB device, or both with HID first); otherwise it holds the devices whose setup
// class matches, or all of them. An unrecognised GUID gives an empty set, not a failure.
HDEVINFO getClassDevs(const GUID* guid, DWORD flags) {
  const bool all = flags & DIGCF_ALLCLASSES;
  if (!guid && !all) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto* set = new DeviceInfoSet;
  if (flags & DIGCF_DEVICEINTERFACE) {
    if (all || *guid == GUID_DEVINTERFACE_HID)
      for (const auto& i : qs_hid::listHidInterfaces())
        set->interfaces.push_back({GUID_DEVINTERFACE_HID, GUID_DEVCLASS_HIDCLASS, i.devicePath});
    if (all || *guid == GUID_DEVINTERFACE_USB_DEVICE)
      for (const auto& i : qs_hid::listUsbInterfaces())
        set->interfaces.push_back({GUID_DEVINTERFACE_USB_DEVICE, GUID_DEVCLASS_USB, i.devicePath});
  } else {
    for (const auto& d : qs_hid::listSystemDevices()) {
      const GUID c = classGuid(d.setupClass);
      if (all || c == *guid) set->devices.push_back({c, d.instanceId, d.hardwareIds});
    }
  }
  // Registered only after filling, so a lookup from another thread never sees a half-built set.
  std::lock_guard<std::mutex> guard(setsLock);
  sets().insert(set);
  return set;
}

bool sizeIs(DWORD cbSize, DWORD native, DWORD legacy) { return cbSize == native || cbSize == legacy; }

// The device a SP_DEVINFO_DATA names within its set.
const DeviceInfoSet::Device* deviceOf(DeviceInfoSet* set, PSP_DEVINFO_DATA data) {
  if (!data || !sizeIs(data->cbSize, sizeof(SP_DEVINFO_DATA), SP_DEVINFO_DATA_SIZE_32)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  // Reserved is the position SetupDiEnumDeviceInfo stored; it is compared with the set's own
  // vector, so a stale or made-up value fails with ERROR_INVALID_PARAMETER.
  if (data->Reserved >= set->devices.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set->devices[data->Reserved];
}

const DeviceInfoSet::Interface* interfaceOf(DeviceInfoSet* set, PSP_DEVICE_INTERFACE_DATA data) {
  if (!data || !sizeIs(data->cbSize, sizeof(SP_DEVICE_INTERFACE_DATA), SP_DEVICE_INTERFACE_DATA_SIZE_32)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  if (data->Reserved >= set->interfaces.size()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return &set->interfaces[data->Reserved];
}

// DevInst is the position plus one, so the first device gets 1; Reserved keeps the plain position
// for later lookups. A null record is left alone.
void fillDeviceInfo(PSP_DEVINFO_DATA out, const GUID& setupClass, size_t index) {
  if (!out) return;
  out->ClassGuid = setupClass;
  out->DevInst = static_cast<DWORD>(index + 1);
  out->Reserved = index;
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }  // the texts are ASCII

}  // namespace

// Counts sets created and not yet destroyed, so a test can see whether every handle was released.
size_t qs_hid::testing::liveDeviceInfoSets() {
  std::lock_guard<std::mutex> guard(setsLock);
  return sets().size();
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) { return getClassDevs(classGuid, flags); }

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR, HWND, DWORD flags) { return getClassDevs(classGuid, flags); }

// Removal happens under the lock and the delete after it, so destroying the same handle twice
// finds nothing the second time and fails with ERROR_INVALID_HANDLE.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet) {
  DeviceInfoSet* set;
  {
    std::lock_guard<std::mutex> guard(setsLock);
    set = static_cast<DeviceInfoSet*>(deviceInfoSet);
    if (!sets().erase(set)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete set;
  return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData) {
  DeviceInfoSet* set = lookup(deviceInfoSet);
  if (!set) return FALSE;
  if (!interfaceClassGuid || !deviceInterfaceData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!sizeIs(deviceInterfaceData->cbSize, sizeof(SP_DEVICE_INTERFACE_DATA), SP_DEVICE_INTERFACE_DATA_SIZE_32)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  // memberIndex counts only interfaces of the requested class while Reserved stores the position
  // in the whole list: with interfaces HID, USB, HID, member 1 of the HID class is position 2.
  // Past the last match the call fails with ERROR_NO_MORE_ITEMS, which ends the caller's loop.
  DWORD seen = 0;
  for (size_t i = 0; i < set->interfaces.size(); ++i) {
    if (set->interfaces[i].interfaceClass != *interfaceClassGuid) continue;
    if (seen++ == memberIndex) {
      deviceInterfaceData->InterfaceClassGuid = set->interfaces[i].interfaceClass;
      deviceInterfaceData->Flags = 1;  // active
      deviceInterfaceData->Reserved = i;
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return FALSE;
}

template <typename Detail, typename Char>
static BOOL interfaceDetail(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData, Detail* detail,
                            DWORD detailSize, DWORD* requiredSize, PSP_DEVINFO_DATA deviceInfoData,
                            DWORD legacySize) {
  DeviceInfoSet* set = lookup(deviceInfoSet);
  if (!set) return FALSE;
  const DeviceInfoSet::Interface* i = interfaceOf(set, deviceInterfaceData);
  if (!i) return FALSE;
  std::basic_string<Char> path;
  if constexpr (sizeof(Char) == 1) path = i->path;
  else path = widen(i->path);
  // The header up to DevicePath plus the path and its NUL: a 40-character path needs 4 + 41 = 45
  // bytes in the A form and 4 + 41 × 2 = 86 in the W form. requiredSize is written before any
  // buffer check so the sizing call gets it.
  const size_t needed = offsetof(Detail, DevicePath) + (path.size() + 1) * sizeof(Char);
  if (requiredSize) *requiredSize = static_cast<DWORD>(needed);
  if (!detail) {
    // A null buffer with a zero size is the sizing call and gets ERROR_INSUFFICIENT_BUFFER; a null
    // buffer with a nonzero size gets ERROR_INVALID_USER_BUFFER.
    SetLastError(detailSize ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // cbSize is the fixed record size, 5 or 6 in the 32-bit layout, not the buffer length, which
  // arrives in detailSize.
  if (!sizeIs(detail->cbSize, sizeof(Detail), legacySize)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (detailSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(detail->DevicePath, path.c_str(), (path.size() + 1) * sizeof(Char));
  if (deviceInfoData) {
    if (!sizeIs(deviceInfoData->cbSize, sizeof(SP_DEVINFO_DATA), SP_DEVINFO_DATA_SIZE_32)) {
      SetLastError(ERROR_INVALID_USER_BUFFER);
      return FALSE;
    }
    fillDeviceInfo(deviceInfoData, i->setupClass, deviceInterfaceData->Reserved);
  }
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, DWORD* requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
  return interfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>(
      deviceInfoSet, deviceInterfaceData, deviceInterfaceDetailData, deviceInterfaceDetailDataSize, requiredSize,
      deviceInfoData, SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE_32);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, PSP_DEVICE_INTERFACE_DATA deviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W deviceInterfaceDetailData,
                                      DWORD deviceInterfaceDetailDataSize, DWORD* requiredSize,
                                      PSP_DEVINFO_DATA deviceInfoData) {
  return interfaceDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, char16_t>(
      deviceInfoSet, deviceInterfaceData, deviceInterfaceDetailData, deviceInterfaceDetailDataSize, requiredSize,
      deviceInfoData, SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE_32);
}

// memberIndex is the position in the device list itself, so enumeration runs from 0 until
// ERROR_NO_MORE_ITEMS.
BOOL SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData) {
  DeviceInfoSet* set = lookup(deviceInfoSet);
  if (!set) return FALSE;
  if (!deviceInfoData || !sizeIs(deviceInfoData->cbSize, sizeof(SP_DEVINFO_DATA), SP_DEVINFO_DATA_SIZE_32)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (memberIndex >= set->devices.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  fillDeviceInfo(deviceInfoData, set->devices[memberIndex].setupClass, memberIndex);
  return TRUE;
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, PWSTR deviceInstanceId,
                                 DWORD deviceInstanceIdSize, DWORD* requiredSize) {
  DeviceInfoSet* set = lookup(deviceInfoSet);
  if (!set) return FALSE;
  const DeviceInfoSet::Device* d = deviceOf(set, deviceInfoData);
  if (!d) return FALSE;
  // Sizes count WCHARs with the NUL: an instance id "ABC" reports 4. A null or shorter buffer
  // fails with ERROR_INSUFFICIENT_BUFFER after requiredSize is written.
  const std::u16string id = widen(d->instanceId);
  if (requiredSize) *requiredSize = static_cast<DWORD>(id.size() + 1);
  if (!deviceInstanceId || deviceInstanceIdSize < id.size() + 1) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(deviceInstanceId, id.c_str(), (id.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData, DWORD property,
                                       DWORD* propertyRegDataType, BYTE* propertyBuffer, DWORD propertyBufferSize,
                                       DWORD* requiredSize) {
  DeviceInfoSet* set = lookup(deviceInfoSet);
  if (!set) return FALSE;
  const DeviceInfoSet::Device* d = deviceOf(set, deviceInfoData);
  if (!d) return FALSE;
  // Only SPDRP_HARDWAREID is served; any other property, like a device with no hardware ids, fails
  // with ERROR_INVALID_DATA.
  if (property != SPDRP_HARDWAREID || d->hardwareIds.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::u16string multi;
  // Each id is followed by a NUL and the list by one more: ids "AB" and "C" become AB, NUL, C,
  // NUL, NUL, which is 5 WCHARs or 10 bytes.
  for (const auto& id : d->hardwareIds) multi += widen(id) + u'\0';
  multi += u'\0';
  const DWORD bytes = static_cast<DWORD>(multi.size() * sizeof(WCHAR));
  if (requiredSize) *requiredSize = bytes;
  if (propertyRegDataType) *propertyRegDataType = REG_MULTI_SZ;
  // The data type and byte count are reported even when the buffer is missing or too small.
  if (!propertyBuffer || propertyBufferSize < bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(propertyBuffer, multi.data(), bytes);
  return TRUE;
}
