#pragma once
// What the SetupAPI layer lists, read from sysfs: HID devices behind hidraw nodes (one interface per
// top-level collection), USB devices and their interfaces, and the keyboards and mice among the input
// devices, each named the way the other platform names them. The roots are $QS_SYSFS_ROOT (default
// /sys) and $QS_DEV_ROOT (default /dev), so tests can build a fake tree.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid/report_descriptor.h"

namespace qs_hid {

std::string sysfsRoot();
std::string devRoot();

enum class SetupClass { Usb, HidClass, Mouse, Keyboard };

struct HidInterface {
  std::string devicePath;  // "\\?\hid#vid_001f&pid_ba1c&col04#hidraw3#{4d1e55b2-...}"
  std::string node;        // "hidraw3"
  int collection = 1;      // 1-based
};

struct UsbInterface {
  std::string devicePath;  // "\\?\usb#vid_258a&pid_0013&mi_00#6&1-2&0&0000#{a5dcbf10-...}"
};

struct SystemDevice {
  SetupClass setupClass;
  std::string instanceId;                // "USB\VID_258A&PID_0013&MI_00\1-2&INPUT5"
  std::vector<std::string> hardwareIds;  // the hardware-id multi-string, first entry first
};

// One hidraw node: its identity and collections.
struct HidrawNode {
  std::string node;
  std::string hidDir;  // the HID device's sysfs folder
  uint16_t bus = 0;
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t version = 0;
  int interfaceNumber = -1;  // USB interface, -1 when not on USB
  std::vector<TopLevelCollection> collections;
};

std::vector<HidrawNode> listHidrawNodes();
// Reads one node by name ("hidraw3"); false when it is not there or the name is not a hidraw name.
bool readHidrawNode(const std::string& node, HidrawNode* out);

std::vector<HidInterface> listHidInterfaces();
std::vector<UsbInterface> listUsbInterfaces();
std::vector<SystemDevice> listSystemDevices();

}  // namespace qs_hid
