/*
 * Walks sysfs to build the lists the Windows-style layer serves: hidraw nodes with their parsed
 * report descriptors and USB placement, one HID interface path per top-level collection, one USB
 * interface path per device or per interface of a composite device, and system devices (USB
 * devices, hidraw-backed HID devices, and input devices classified as keyboard or mouse) with
 * instance and hardware ids. Each list call rereads sysfs and keeps no state. QS_SYSFS_ROOT and
 * QS_DEV_ROOT, when set, replace the roots. Paths use lower-case hexadecimal and ids upper case.
 */
#include "platform/hid/system_devices.h"

#include "platform/hid/sysfs_text.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace qs_hid {
namespace {

constexpr const char* kHidInterfaceGuid = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr const char* kUsbInterfaceGuid = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset.
  return v && *v ? v : fallback;
}

// At most limit bytes are kept and the rest is dropped; false only when the file cannot be opened,
// so an empty file gives true and empty text.
bool readFile(const std::string& path, std::string* out, size_t limit = 65536) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string data(limit, '\0');
  in.read(&data[0], static_cast<std::streamsize>(limit));
  data.resize(static_cast<size_t>(in.gcount()));
  *out = data;
  return true;
}

std::string readLine(const std::string& path) {
  std::string text;
  if (!readFile(path, &text, 4096)) return {};
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

bool readHex(const std::string& path, uint32_t* value) { return parseHexLine(readLine(path), value); }

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string realPath(const std::string& path) {
  char buffer[PATH_MAX];
  // Class entries are symlinks into the device tree; resolving them lets the upward walks see the
  // real parent folders. Empty when resolution fails.
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // A slash at position 0 also gives empty, so upward walks stop without testing the root:
  // "/sys/a" becomes "/sys", and "/sys" becomes empty.
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Entries of a folder named prefix + number, in number order.
std::vector<std::string> numberedEntries(const std::string& dir, const std::string& prefix) {
  // Sorted by number, so hidraw10 follows hidraw2; names with nothing or a non-digit after the
  // prefix are skipped, and the nine-digit cap keeps stol in range.
  std::vector<std::pair<long, std::string>> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string digits = name.substr(prefix.size());
      if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) continue;
      found.emplace_back(std::stol(digits), name);
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(f.second);
  return names;
}

std::vector<std::string> sortedEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  // Plain byte order: "1-10" sorts before "1-2".
  std::sort(names.begin(), names.end());
  return names;
}

bool isHidrawName(const std::string& node) {
  // hidraw followed by one to nine digits, so no slash or dot reaches a path built from the name.
  if (node.size() <= 6 || node.size() > 15 || node.compare(0, 6, "hidraw") != 0) return false;
  return std::all_of(node.begin() + 6, node.end(), ::isdigit);
}

std::string hex4(unsigned value, bool upper) {
  char buffer[8];
  // The mask keeps the text to four digits, which the buffer holds with its NUL.
  std::snprintf(buffer, sizeof(buffer), upper ? "%04X" : "%04x", value & 0xFFFF);
  return buffer;
}

std::string hex2(unsigned value, bool upper) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), upper ? "%02X" : "%02x", value & 0xFF);
  return buffer;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The USB device and interface folders above a sysfs device, when it sits on USB.
struct UsbPlace {
  std::string device;     // .../usb1/1-2
  std::string interface;  // .../usb1/1-2/1-2:1.0, empty when not found
};

bool findUsbPlace(const std::string& start, UsbPlace* place) {
  for (std::string dir = start; !dir.empty(); dir = parentOf(dir)) {
    // The nearest folder with bInterfaceNumber is kept as the interface; the walk stops at the
    // first folder with both idVendor and idProduct.
    if (exists(dir + "/bInterfaceNumber") && place->interface.empty()) place->interface = dir;
    if (exists(dir + "/idVendor") && exists(dir + "/idProduct")) {
      place->device = dir;
      return true;
    }
  }
  return false;
}

// The serio port above an input device (PS/2), or empty.
std::string findSerio(const std::string& start) {
  for (std::string dir = start; !dir.empty(); dir = parentOf(dir)) {
    const std::string name = baseName(dir);
    if (name.size() > 5 && name.compare(0, 5, "serio") == 0 &&
        std::all_of(name.begin() + 5, name.end(), ::isdigit))
      return name;
  }
  return {};
}

struct UsbIdentity {
  uint16_t vendor = 0, product = 0, revision = 0;
  int interfaces = 0;
  std::string serial;
  std::string name;  // "1-2"
};

bool readUsbIdentity(const std::string& dir, UsbIdentity* id) {
  uint32_t v, p, r = 0, n = 0;
  // Vendor and product are required; a missing bcdDevice leaves the revision 0, and bNumInterfaces
  // is read as decimal, 0 when unreadable.
  if (!readHex(dir + "/idVendor", &v) || !readHex(dir + "/idProduct", &p)) return false;
  readHex(dir + "/bcdDevice", &r);
  const std::string count = readLine(dir + "/bNumInterfaces");
  n = static_cast<uint32_t>(std::strtoul(count.c_str(), nullptr, 10));
  id->vendor = static_cast<uint16_t>(v);
  id->product = static_cast<uint16_t>(p);
  id->revision = static_cast<uint16_t>(r);
  id->interfaces = static_cast<int>(n);
  id->serial = readLine(dir + "/serial");
  id->name = baseName(dir);
  return true;
}

bool readInterfaceNumber(const std::string& dir, int* number) {
  uint32_t n;
  // Read as hexadecimal, so "0a" gives 10; values over 0xFF are refused.
  if (!readHex(dir + "/bInterfaceNumber", &n) || n > 0xFF) return false;
  *number = static_cast<int>(n);
  return true;
}

// The instance part of an id: letters, digits and a few separators only, so it never breaks a path apart.
std::string instancePart(const std::string& text) {
  std::string out;
  // Any other character becomes an underscore: "1-2.3" gives "1-2_3".
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) || c == '&' || c == '-' || c == '_' ? c : '_';
  return out;
}

std::string usbSerialInstance(const UsbIdentity& usb) {
  // The serial is used only when it is 1 to 64 letters and digits; otherwise the instance comes
  // from the port name, "1-2" giving "5&1-2&0&0".
  const bool plain = !usb.serial.empty() && usb.serial.size() <= 64 &&
                     std::all_of(usb.serial.begin(), usb.serial.end(), ::isalnum);
  return plain ? usb.serial : "5&" + instancePart(usb.name) + "&0&0";
}

// Bits of an input capability mask: hexadecimal words, most significant first, one long each.
std::vector<bool> readCapabilities(const std::string& path) { return parseCapabilityLine(readLine(path)); }

// Bits past the end read as clear, so a missing or empty capability file means no capability.
bool bit(const std::vector<bool>& bits, size_t n) { return n < bits.size() && bits[n]; }

constexpr size_t kEvKey = 1, kEvRel = 2, kEvAbs = 3;
constexpr size_t kRelX = 0, kRelY = 1, kAbsX = 0, kAbsY = 1;
constexpr size_t kBtnLeft = 0x110;

enum class InputKind { None, Mouse, Keyboard };

// Mouse is tested first, so a device passing both tests is a mouse; it needs key events with the
// left button and either relative or absolute X and Y.
InputKind classify(const std::string& inputDir) {
  const std::vector<bool> ev = readCapabilities(inputDir + "/capabilities/ev");
  const std::vector<bool> key = readCapabilities(inputDir + "/capabilities/key");
  if (bit(ev, kEvKey) && bit(key, kBtnLeft)) {
    const std::vector<bool> rel = readCapabilities(inputDir + "/capabilities/rel");
    const std::vector<bool> abs = readCapabilities(inputDir + "/capabilities/abs");
    if ((bit(ev, kEvRel) && bit(rel, kRelX) && bit(rel, kRelY)) || (bit(ev, kEvAbs) && bit(abs, kAbsX) && bit(abs, kAbsY)))
      return InputKind::Mouse;
  }
  // A full keyboard has Escape, the digits and the first letter rows (key codes 1 to 31).
  if (bit(ev, kEvKey)) {
    bool all = true;
    for (size_t k = 1; k < 32 && all; ++k) all = bit(key, k);
    if (all) return InputKind::Keyboard;
  }
  return InputKind::None;
}

}  // namespace

std::string sysfsRoot() { return envOr("QS_SYSFS_ROOT", "/sys"); }
std::string devRoot() { return envOr("QS_DEV_ROOT", "/dev"); }

bool readHidrawNode(const std::string& node, HidrawNode* out) {
  if (!isHidrawName(node)) return false;
  const std::string hidDir = realPath(sysfsRoot() + "/class/hidraw/" + node + "/device");
  if (hidDir.empty()) return false;
  HidrawNode n;
  n.node = node;
  n.hidDir = hidDir;
  // HID_ID=0003:0000258A:00000013
  std::string uevent;
  // The result is not checked; without a HID_ID line, bus, vendor and product keep the values a
  // new HidrawNode starts with.
  readFile(hidDir + "/uevent", &uevent, 8192);
  parseHidId(uevent, &n.bus, &n.vendor, &n.product);
  std::string descriptor;
  // A node without a readable report descriptor is left out of every list.
  if (!readFile(hidDir + "/report_descriptor", &descriptor, 4096)) return false;
  n.collections = parseReportDescriptor(reinterpret_cast<const uint8_t*>(descriptor.data()), descriptor.size());

  UsbPlace usb;
  // The search starts above the HID folder; the version is the USB bcdDevice, and the interface
  // number is set only when an interface folder lies on the way up.
  if (findUsbPlace(parentOf(hidDir), &usb)) {
    UsbIdentity id;
    if (readUsbIdentity(usb.device, &id)) n.version = id.revision;
    if (!usb.interface.empty()) readInterfaceNumber(usb.interface, &n.interfaceNumber);
  } else {
    // Devices off USB (uhid, Bluetooth) show their version on their input devices, when they have any.
    for (const std::string& input : numberedEntries(hidDir + "/input", "input")) {
      // The first input device in number order with a readable version supplies it.
      uint32_t version;
      if (readHex(hidDir + "/input/" + input + "/id/version", &version)) {
        n.version = static_cast<uint16_t>(version);
        break;
      }
    }
  }
  *out = n;
  return true;
}

std::vector<HidrawNode> listHidrawNodes() {
  std::vector<HidrawNode> nodes;
  for (const std::string& name : numberedEntries(sysfsRoot() + "/class/hidraw", "hidraw")) {
    HidrawNode n;
    if (readHidrawNode(name, &n)) nodes.push_back(n);
  }
  return nodes;
}

std::vector<HidInterface> listHidInterfaces() {
  std::vector<HidInterface> list;
  for (const HidrawNode& n : listHidrawNodes()) {
    for (size_t c = 0; c < n.collections.size(); ++c) {
      // Vendor 0x258A, product 0x13, interface 0 and two collections give, for the second
      // collection of hidraw3, \\?\hid#vid_258a&pid_0013&mi_00&col02#hidraw3# followed by the
      // GUID; the col part appears only with more than one collection and counts from 1.
      std::string ids = "vid_" + hex4(n.vendor, false) + "&pid_" + hex4(n.product, false);
      if (n.interfaceNumber >= 0) ids += "&mi_" + hex2(n.interfaceNumber, false);
      if (n.collections.size() > 1) ids += "&col" + hex2(static_cast<unsigned>(c + 1), false);
      HidInterface i;
      i.node = n.node;
      i.collection = static_cast<int>(c + 1);
      i.devicePath = "\\\\?\\hid#" + ids + "#" + n.node + "#" + kHidInterfaceGuid;
      list.push_back(i);
    }
  }
  return list;
}

std::vector<UsbInterface> listUsbInterfaces() {
  std::vector<UsbInterface> list;
  const std::string bus = sysfsRoot() + "/bus/usb/devices";
  for (const std::string& name : sortedEntries(bus)) {
    // Names starting with usb are root hubs and names with a colon are interfaces, so only devices
    // remain.
    if (name.compare(0, 3, "usb") == 0 || name.find(':') != std::string::npos) continue;  // root hubs, interfaces
    const std::string dir = realPath(bus + "/" + name);
    UsbIdentity usb;
    if (dir.empty() || !readUsbIdentity(dir, &usb)) continue;
    const std::string ids = "vid_" + hex4(usb.vendor, false) + "&pid_" + hex4(usb.product, false);
    // A device reporting at most one interface gets one path from its serial instance; a composite
    // one gets a path per child folder named after it plus a colon that has a readable interface
    // number: interface 1 of "1-2" gives instance "6&1-2&0&0001" and suffix &mi_01.
    if (usb.interfaces <= 1) {
      list.push_back({"\\\\?\\usb#" + ids + "#" + lower(usbSerialInstance(usb)) + "#" + kUsbInterfaceGuid});
      continue;
    }
    for (const std::string& entry : sortedEntries(dir)) {
      int number;
      if (entry.compare(0, name.size() + 1, name + ":") != 0 || !readInterfaceNumber(dir + "/" + entry, &number)) continue;
      const std::string instance = "6&" + instancePart(usb.name) + "&0&" + hex4(static_cast<unsigned>(number), false);
      list.push_back({"\\\\?\\usb#" + ids + "&mi_" + hex2(static_cast<unsigned>(number), false) + "#" +
                      lower(instance) + "#" + kUsbInterfaceGuid});
    }
  }
  return list;
}

std::vector<SystemDevice> listSystemDevices() {
  std::vector<SystemDevice> list;
  // USB devices.
  const std::string bus = sysfsRoot() + "/bus/usb/devices";
  for (const std::string& name : sortedEntries(bus)) {
    if (name.compare(0, 3, "usb") == 0 || name.find(':') != std::string::npos) continue;
    UsbIdentity usb;
    const std::string dir = realPath(bus + "/" + name);
    if (dir.empty() || !readUsbIdentity(dir, &usb)) continue;
    const std::string ids = "USB\\VID_" + hex4(usb.vendor, true) + "&PID_" + hex4(usb.product, true);
    // Hardware ids run from most to least specific: with the revision, then without.
    list.push_back({SetupClass::Usb, ids + "\\" + upper(usbSerialInstance(usb)),
                    {ids + "&REV_" + hex4(usb.revision, true), ids}});
  }
  // HID devices (the class's own device nodes, one per hidraw node).
  for (const HidrawNode& n : listHidrawNodes()) {
    std::string ids = "HID\\VID_" + hex4(n.vendor, true) + "&PID_" + hex4(n.product, true);
    if (n.interfaceNumber >= 0) ids += "&MI_" + hex2(static_cast<unsigned>(n.interfaceNumber), true);
    // The instance comes from the HID folder's name: "0003:258A:0013.0001" gives
    // "7&0003_258A_0013_0001".
    list.push_back({SetupClass::HidClass, ids + "\\7&" + upper(instancePart(baseName(n.hidDir))), {ids}});
  }
  // Keyboards and mice among the input devices.
  const std::string inputs = sysfsRoot() + "/class/input";
  for (const std::string& name : numberedEntries(inputs, "input")) {
    const std::string dir = realPath(inputs + "/" + name);
    if (dir.empty()) continue;
    const InputKind kind = classify(dir);
    if (kind == InputKind::None) continue;
    SystemDevice d;
    d.setupClass = kind == InputKind::Mouse ? SetupClass::Mouse : SetupClass::Keyboard;
    UsbPlace usb;
    UsbIdentity id;
    const std::string serio = findSerio(dir);
    // USB placement is tried first, then a serio port, then the input device's own id; with none
    // of these the device gets a ROOT instance and no hardware ids, so its hardware id query fails
    // with ERROR_INVALID_DATA.
    if (findUsbPlace(dir, &usb) && readUsbIdentity(usb.device, &id)) {
      std::string ids = "USB\\VID_" + hex4(id.vendor, true) + "&PID_" + hex4(id.product, true);
      int number = -1;
      // The interface number is added only for composite devices.
      if (id.interfaces > 1 && !usb.interface.empty()) readInterfaceNumber(usb.interface, &number);
      const std::string mi = number >= 0 ? "&MI_" + hex2(static_cast<unsigned>(number), true) : "";
      // For input5 on interface 0 of "1-2" this gives USB\VID_258A&PID_0013&MI_00\1-2&INPUT5.
      d.instanceId = ids + mi + "\\" + upper(instancePart(id.name)) + "&" + upper(name);
      d.hardwareIds = {ids + "&REV_" + hex4(id.revision, true) + mi, ids + mi};
    } else if (!serio.empty()) {
      const std::string pnp = kind == InputKind::Mouse ? "PNP0F13" : "PNP0303";
      d.instanceId = "ACPI\\" + pnp + "\\4&" + upper(serio) + "&0";
      d.hardwareIds = {"ACPI\\" + pnp, "*" + pnp};
    } else {
      uint32_t vendor = 0, product = 0;
      readHex(dir + "/id/vendor", &vendor);
      readHex(dir + "/id/product", &product);
      if (vendor || product) {
        const std::string ids = "HID\\VID_" + hex4(vendor, true) + "&PID_" + hex4(product, true);
        d.instanceId = ids + "\\" + upper(name);
        d.hardwareIds = {ids};
      } else {
        d.instanceId = "ROOT\\" + upper(name) + "\\0000";
      }
    }
    list.push_back(d);
  }
  return list;
}

}  // namespace qs_hid
