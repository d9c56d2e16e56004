/*
 * Builds a throwaway tree under the system temp folder that mimics sysfs and /dev for tests. The
 * constructor makes the root and the class and bus folders and exports both roots through
 * environment variables; the destructor unsets them and deletes the tree. Each add call writes
 * plain-text attribute files under a real device folder and adds relative symlinks from the class
 * or bus folders. Callers build parents first (USB device, then interface, then HID device, then
 * input) and pass each returned folder down.
 */
#include "tests/hid/fake_sysfs.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Lowercase, zero-padded to four digits and masked to 16 bits: 0x258A gives "258a" and 0x1F gives
// "001f".
std::string hex4(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof(b), "%04x", v & 0xFFFF);
  return b;
}

// The target is stored relative to the link's folder, so the link resolves inside the temp root.
// create_directory_symlink throws if something already sits at the path, so adding the same name
// twice fails.
void link(const std::string& target, const std::string& at) {
  fs::create_directories(fs::path(at).parent_path());
  fs::create_directory_symlink(fs::relative(target, fs::path(at).parent_path()), at);
}

// A capability mask as the kernel prints it: 64-bit words, most significant first.
std::string mask(const std::vector<int>& bits) {
  // The highest bit sets the number of words: bits {0,1,2,4} fit one word and print "17", while
  // keys 1 to 127 need two and print "ffffffffffffffff fffffffffffffffe". An empty list still
  // yields one zero word, "0".
  int top = 0;
  for (int b : bits) top = std::max(top, b);
  std::vector<unsigned long long> words(top / 64 + 1, 0);
  for (int b : bits) words[b / 64] |= 1ULL << (b % 64);
  std::string out;
  // Counts down so the highest word prints first, with single spaces between words and none at the
  // end.
  for (size_t i = words.size(); i-- > 0;) {
    char buffer[24];
    std::snprintf(buffer, sizeof(buffer), "%llx", words[i]);
    out += buffer;
    if (i) out += ' ';
  }
  return out;
}

}  // namespace

// Creates missing parent folders and truncates any existing file; binary mode writes the text byte
// for byte.
void writeText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The environment variables are process-wide, so a second live FakeSysfs overwrites them, and
// destroying either one unsets both.
FakeSysfs::FakeSysfs() {
  std::string pattern = (fs::temp_directory_path() / "qs-sysfs-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, which is why the pattern is a writable string, and it
  // creates the folder under a unique name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  root_ = pattern;
  fs::create_directories(sys() + "/class/hidraw");
  fs::create_directories(sys() + "/class/input");
  fs::create_directories(sys() + "/bus/usb/devices");
  fs::create_directories(dev());
  ::setenv("QS_SYSFS_ROOT", sys().c_str(), 1);
  ::setenv("QS_DEV_ROOT", dev().c_str(), 1);
}

FakeSysfs::~FakeSysfs() {
  ::unsetenv("QS_SYSFS_ROOT");
  ::unsetenv("QS_DEV_ROOT");
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string FakeSysfs::addUsbDevice(const std::string& name, uint16_t vendor, uint16_t product, uint16_t revision,
                                    int interfaces, const std::string& serial) {
  // Every USB device sits under one fixed controller path, and the bus entry links back to it.
  const std::string dir = sys() + "/devices/pci0000:00/0000:00:14.0/usb1/" + name;
  writeText(dir + "/idVendor", hex4(vendor) + "\n");
  writeText(dir + "/idProduct", hex4(product) + "\n");
  writeText(dir + "/bcdDevice", hex4(revision) + "\n");
  // The count follows a space, so 2 becomes " 2\n", while the ids are four hex digits.
  writeText(dir + "/bNumInterfaces", " " + std::to_string(interfaces) + "\n");
  // An empty serial writes no serial file at all.
  if (!serial.empty()) writeText(dir + "/serial", serial + "\n");
  link(dir, sys() + "/bus/usb/devices/" + name);
  return dir;
}

std::string FakeSysfs::addUsbInterface(const std::string& usbDir, int number) {
  // The name is the device name, then ":1.", then the number, so "1-2" and 0 give "1-2:1.0" with
  // bInterfaceNumber "00".
  const std::string name = fs::path(usbDir).filename().string() + ":1." + std::to_string(number);
  const std::string dir = usbDir + "/" + name;
  char b[8];
  std::snprintf(b, sizeof(b), "%02x\n", number);
  writeText(dir + "/bInterfaceNumber", b);
  link(dir, sys() + "/bus/usb/devices/" + name);
  return dir;
}

std::string FakeSysfs::uhidDir() {
  const std::string dir = sys() + "/devices/virtual/misc/uhid";
  // create_directories does nothing when the folder exists, so repeated calls share one folder, as
  // both inputs on port 1 do in the tests.
  fs::create_directories(dir);
  return dir;
}

std::string FakeSysfs::serioDir(int port) {
  const std::string dir = sys() + "/devices/platform/i8042/serio" + std::to_string(port);
  fs::create_directories(dir);
  return dir;
}

std::string FakeSysfs::addHidDevice(const std::string& parent, uint16_t bus, uint16_t vendor, uint16_t product,
                                    const std::vector<uint8_t>& descriptor, int hidraw, bool devNode) {
  char name[32];
  // The sequence counts up from 1 per instance and keeps names unique even for equal ids: the
  // first device with bus 0x03, vendor 0x258A and product 0x0013 gets "0003:258A:0013.0001".
  std::snprintf(name, sizeof(name), "%04X:%04X:%04X.%04X", bus, vendor, product, hidSequence_++);
  const std::string dir = parent + "/" + name;
  char id[64];
  // Unlike the folder name, the uevent pads vendor and product to eight hex digits.
  std::snprintf(id, sizeof(id), "HID_ID=%04X:%08X:%08X\n", bus, vendor, product);
  writeText(dir + "/uevent", std::string("DRIVER=hid-generic\n") + id + "HID_NAME=Test\n");
  writeText(dir + "/report_descriptor", std::string(descriptor.begin(), descriptor.end()));
  const std::string node = "hidraw" + std::to_string(hidraw);
  const std::string nodeDir = dir + "/hidraw/" + node;
  fs::create_directories(nodeDir);
  // The node folder links back to its HID folder through "device", and the class entry links to
  // the node folder, so a lookup by hidraw number can reach the report descriptor.
  link(dir, nodeDir + "/device");
  link(nodeDir, sys() + "/class/hidraw/" + node);
  // The /dev node starts as an empty regular file, which readDevNode reads back.
  if (devNode) writeText(dev() + "/" + node, "");
  return dir;
}

std::string FakeSysfs::addInput(const std::string& parent, int number, InputKind kind, uint16_t vendor,
                                uint16_t product, uint16_t version) {
  const std::string dir = parent + "/input/input" + std::to_string(number);
  // ev holds only bit 0 unless the kind fills it. key, rel and abs stay empty unless the kind
  // fills them, and empty lists are written as "0".
  std::vector<int> ev = {0}, key, rel, abs;
  switch (kind) {
    case InputKind::Mouse:
      ev = {0, 1, 2, 4};
      key = {0x110, 0x111, 0x112};
      rel = {0, 1, 8};
      break;
    case InputKind::AbsolutePointer:
      ev = {0, 1, 3};
      key = {0x110, 0x111};
      abs = {0, 1};
      break;
    case InputKind::Keyboard:
      ev = {0, 1, 4, 17, 20};
      for (int k = 1; k < 128; ++k) key.push_back(k);
      break;
    case InputKind::ConsumerKeys:
      ev = {0, 1, 4};
      key = {113, 114, 115, 163, 164, 165};
      break;
  }
  writeText(dir + "/name", "Test input\n");
  writeText(dir + "/capabilities/ev", mask(ev) + "\n");
  writeText(dir + "/capabilities/key", (key.empty() ? std::string("0") : mask(key)) + "\n");
  writeText(dir + "/capabilities/rel", (rel.empty() ? std::string("0") : mask(rel)) + "\n");
  writeText(dir + "/capabilities/abs", (abs.empty() ? std::string("0") : mask(abs)) + "\n");
  writeText(dir + "/id/vendor", hex4(vendor) + "\n");
  writeText(dir + "/id/product", hex4(product) + "\n");
  writeText(dir + "/id/version", hex4(version) + "\n");
  // Reusing an input number throws here, because the class link already exists.
  link(dir, sys() + "/class/input/input" + std::to_string(number));
  return dir;
}

std::vector<uint8_t> FakeSysfs::readDevNode(const std::string& node) const {
  std::ifstream in(dev() + "/" + node, std::ios::binary);
  // A missing node gives a failed stream, the iterator range is then empty, and the result is an
  // empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
