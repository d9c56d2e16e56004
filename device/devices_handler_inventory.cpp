// The input device inventory of devices_handler, through the system's device installation calls.
// Failures end in empty results and lines on the standard output; none reaches the page.

#include "device/devices_handler.h"

#include "platform/hid/setupapi.h"

#include <QRegularExpression>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Instance ids are read into a buffer of this many UTF-16 units.
constexpr DWORD kInstanceIdUnits = 520;
// Hardware id lists grow their buffer until they fit, but never past this.
constexpr DWORD kMaxHardwareIdBytes = 64 * 1024;

// Counts UTF-16 units up to the first zero unit or up to `capacityUnits`, whichever comes first. A
// buffer with no terminator therefore ends at its capacity instead of reading past it.
QString fromWide(const WCHAR* text, size_t capacityUnits) {
  size_t n = 0;
  while (n < capacityUnits && text[n] != 0) ++n;
  return QString::fromUtf16(text, int(n));
}

// The first string of the device's hardware id list; empty when it has none.
QString firstHardwareId(HDEVINFO set, SP_DEVINFO_DATA* device) {
  // Starts with 256 bytes. When the call reports ERROR_INSUFFICIENT_BUFFER, the buffer is resized
  // to the reported `required` size and the loop tries again.
  std::vector<BYTE> buffer(256);
  for (;;) {
    DWORD type = 0;
    DWORD required = 0;
    // The hardware id property is a list of zero-terminated strings. `fromWide` stops at the first
    // zero, so only the first string of the list is returned.
    if (SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_HARDWAREID, &type, buffer.data(), DWORD(buffer.size()),
                                          &required)) {
      // The whole byte buffer is copied into WCHAR storage. An odd byte count rounds down, so a
      // stray last byte is dropped.
      const size_t units = buffer.size() / sizeof(WCHAR);
      std::vector<WCHAR> text(units);
      std::memcpy(text.data(), buffer.data(), units * sizeof(WCHAR));
      return fromWide(text.data(), units);
    }
    // Gives up with an empty result on any other error. It also gives up when `required` would not
    // grow the buffer, which would otherwise retry forever, and when the list would exceed the 64
    // KiB cap.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= buffer.size() || required > kMaxHardwareIdBytes)
      return QString();
    // `assign` replaces the contents with `required` zero bytes, so nothing from the failed
    // attempt remains.
    buffer.assign(required, 0);
  }
}

// Destroys a device information list held by `DeviceInfoSetPtr`. The deleter skips null and
// INVALID_HANDLE_VALUE, so neither handle is passed to SetupDiDestroyDeviceInfoList.
struct DeviceInfoSetCloser {
  void operator()(void* set) const {
    if (set && set != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set);
  }
};
using DeviceInfoSetPtr = std::unique_ptr<void, DeviceInfoSetCloser>;

}  // namespace

// Walks every present device of every class and keeps only mice and keyboards. A device qualifies
// when its instance id carries VID_ and PID_ parts, or its first hardware id contains ACPI\PNP.
// The first list holds the entries and the second holds their keys in the same order.
QPair<QList<DeviceEntry>, QStringList> devices_handler::listInputDevices() {
  QPair<QList<DeviceEntry>, QStringList> result;
  DeviceInfoSetPtr set(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
  if (set.get() == INVALID_HANDLE_VALUE) {
    // `release` drops the invalid handle without calling the closer, and the result stays empty.
    set.release();
    return result;
  }
  // The patterns are compiled once and shared by every call. `\w` stops at '&', so
  // "VID_046D&PID_C52B" yields "VID_046D", and `mid(4)` later leaves "046D".
  static const QRegularExpression vendorPattern(QStringLiteral("VID_\\w+"));
  static const QRegularExpression productPattern(QStringLiteral("PID_\\w+"));
  // One or two word characters after MI_, for example "MI_01".
  static const QRegularExpression interfacePattern(QStringLiteral("MI_\\w{1,2}"));

  // Holds every key handled so far, each followed by ';', so that later devices with the same key
  // are skipped.
  QString inventory;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    // Enumeration ends at the first index the call refuses, which includes the end of the list.
    if (!SetupDiEnumDeviceInfo(set.get(), index, &device)) break;
    WCHAR idBuffer[kInstanceIdUnits] = {};
    // A device whose instance id cannot be read ends the whole walk, not just this device.
    if (!SetupDiGetDeviceInstanceIdW(set.get(), &device, idBuffer, kInstanceIdUnits, nullptr)) break;
    // The id is upper-cased so the upper-case patterns match whatever case the system reports.
    const QString id = fromWide(idBuffer, kInstanceIdUnits).toUpper();
    const QString hardwareId = firstHardwareId(set.get(), &device);

    // The device class GUID alone decides whether the device counts as a mouse or a keyboard.
    const bool mouse = device.ClassGuid == GUID_DEVCLASS_MOUSE;
    const bool keyboard = device.ClassGuid == GUID_DEVCLASS_KEYBOARD;
    if (!mouse && !keyboard) continue;

    const QRegularExpressionMatch vendorMatch = vendorPattern.match(id);
    const QRegularExpressionMatch productMatch = productPattern.match(id);
    const bool usbIds = vendorMatch.hasMatch() && productMatch.hasMatch();
    const bool acpi = hardwareId.contains(QLatin1String("ACPI\\PNP"), Qt::CaseInsensitive);
    if (!usbIds && !acpi) continue;

    QString key, vendor, product;
    if (usbIds) {
      // For example, VID_046D and PID_C52B give vendor "046D", product "C52B" and key "046DC52B".
      vendor = vendorMatch.captured(0).mid(4).toUpper();
      product = productMatch.captured(0).mid(4).toUpper();
      key = vendor + product;
    } else if (mouse) {
      key = QStringLiteral("*PNP0F0E");
      vendor = QStringLiteral("ACPI");
      product = QStringLiteral("0F0E");
    } else {
      key = QStringLiteral("*PNP0303");
      vendor = QStringLiteral("ACPI");
      product = QStringLiteral("0303");
    }
    const QRegularExpressionMatch interfaceMatch = interfacePattern.match(id);
    // The interface digits are read as decimal, and no MI_ part counts as interface 0. Only
    // interface 0 passes the check below, so a composite device is listed once.
    const int interfaceNumber = interfaceMatch.hasMatch() ? interfaceMatch.captured(0).mid(3).toInt() : 0;
    if (inventory.contains(key) || inventory.contains(id) || interfaceNumber != 0) continue;

    const QString kind = mouse ? QStringLiteral("mouse") : QStringLiteral("keyboard");
    // The lookup runs for ACPI devices too, where the result is not used.
    const QString interfacePath = findDevicePath(key);
    // An ACPI entry uses its hardware id as the path. A USB device with no matching interface path
    // is left out.
    if (acpi || !interfacePath.isEmpty()) {
      result.first.append(DeviceEntry(acpi ? hardwareId : interfacePath, hardwareId.toUpper(), product, vendor,
                                      QString(), kind));
      result.second.append(key);
    }
    // The key is recorded even when nothing was appended, so a later device with the same key is
    // skipped as well.
    inventory += key + QLatin1Char(';');
  }
  return result;
}

// Walks the present USB device interfaces and returns the first device path whose vid/pid digits,
// upper-cased, equal `key`. Returns empty when none matches.
QString devices_handler::findDevicePath(const QString& key) {
  GUID usbDevices = GUID_DEVINTERFACE_USB_DEVICE;
  DeviceInfoSetPtr set(SetupDiGetClassDevsW(&usbDevices, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (set.get() == INVALID_HANDLE_VALUE) {
    set.release();
    std::printf("SetupDiGetClassDevs failed: %x\n", unsigned(GetLastError()));
    std::fflush(stdout);
    return QString();
  }
  // The match is case-sensitive, so only lower-case "vid_" and "pid_" parts in a path are found.
  // Each part may hold zero to four letters or digits.
  static const QRegularExpression pattern(QStringLiteral("vid\\_([a-zA-Z0-9]{0,4})&pid\\_([a-zA-Z0-9]{0,4})"));
  std::printf("Looking for our HID device by its usage page and usage\n");
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &usbDevices, index, &data)) break;
    // An interface whose path cannot be read yields an empty path, which cannot match, and the
    // walk goes on.
    const QString path = OpenDeviceInterface(set.get(), &data);
    const QRegularExpressionMatch m = pattern.match(path);
    // For example, "...vid_046d&pid_c52b..." gives "046DC52B", which matches the key built in
    // `listInputDevices`.
    if (m.hasMatch() && (m.captured(1) + m.captured(2)).toUpper() == key) return path;
  }
  std::printf("Failure: Could not find our HID device \n");
  std::fflush(stdout);
  return QString();
}

// Uses two calls. The first, with no buffer, only reports the size the record needs. The second
// fills a zeroed allocation of exactly that size.
QString devices_handler::OpenDeviceInterface(void* deviceInfoSet, SP_DEVICE_INTERFACE_DATA* interfaceData) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(deviceInfoSet, interfaceData, nullptr, 0, &required, nullptr);
  const size_t header = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  // The reported size must leave room for at least part of DevicePath beyond the record's header.
  if (required <= header) {
    std::printf("Error: SetupDiGetInterfaceDeviceDetail failed\n");
    std::fflush(stdout);
    return QString();
  }
  // One allocation, freed on every path.
  std::unique_ptr<void, decltype(&std::free)> memory(std::calloc(1, required), &std::free);
  if (!memory) {
    std::printf("Error: OpenDeviceInterface: malloc failed\n");
    std::fflush(stdout);
    return QString();
  }
  auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(memory.get());
  // This build's record size; the 32-bit one would misdescribe the record here.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(deviceInfoSet, interfaceData, detail, required, nullptr, nullptr)) {
    std::printf("Error: SetupDiGetInterfaceDeviceDetail failed\n");
    std::fflush(stdout);
    return QString();
  }
  // The capacity is the bytes after the header, in UTF-16 units, and `fromWide` stops at the
  // path's terminating zero.
  return fromWide(detail->DevicePath, (required - header) / sizeof(WCHAR));
}
