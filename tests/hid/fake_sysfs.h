#pragma once
// A fake sysfs tree and /dev folder in a temp folder, laid out like the kernel's (real folders, the
// class and bus entries as symlinks), with QS_SYSFS_ROOT and QS_DEV_ROOT pointing at it while it lives.

#include <cstdint>
#include <string>
#include <vector>

class FakeSysfs {
 public:
  FakeSysfs();
  ~FakeSysfs();
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  const std::string& root() const { return root_; }
  std::string sys() const { return root_ + "/sys"; }
  std::string dev() const { return root_ + "/dev"; }

  // A USB device (name like "1-2") on the first bus; returns its folder.
  std::string addUsbDevice(const std::string& name, uint16_t vendor, uint16_t product, uint16_t revision,
                           int interfaces, const std::string& serial = "");
  // Interface n of a USB device; returns its folder.
  std::string addUsbInterface(const std::string& usbDir, int number);
  // The folder of virtual devices (uhid) and of a PS/2 port.
  std::string uhidDir();
  std::string serioDir(int port);

  // A HID device under parent with the report descriptor and a hidraw node; the /dev node is a regular
  // file (devNode false: no /dev node at all). Returns the HID device's folder.
  std::string addHidDevice(const std::string& parent, uint16_t bus, uint16_t vendor, uint16_t product,
                           const std::vector<uint8_t>& descriptor, int hidraw, bool devNode = true);

  enum class InputKind { Mouse, AbsolutePointer, Keyboard, ConsumerKeys };
  // An input device under parent (inputN), with capabilities of the kind and its id files.
  std::string addInput(const std::string& parent, int number, InputKind kind, uint16_t vendor = 0,
                       uint16_t product = 0, uint16_t version = 0);

  std::vector<uint8_t> readDevNode(const std::string& node) const;

 private:
  std::string root_;
  int hidSequence_ = 1;
};

void writeText(const std::string& path, const std::string& text);
