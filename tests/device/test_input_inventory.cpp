// The input device inventory over a fake sysfs tree: which keyboards and mice give entries, with
// which texts and keys.

#include "device/devices_handler.h"
#include "platform/hid/hid_testing.h"
#include "tests/hid/fake_sysfs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The report descriptor given to every fake HID device in these tests, the keyboard-kind inputs
// included.
const std::vector<uint8_t> kMouseDescriptor = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00,
    0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01, 0x09, 0x30,
    0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

class InputInventory : public ::testing::Test {
 protected:
  void SetUp() override {
    // No device library here: the inventory does not need it.
    ASSERT_TRUE(empty.isValid());
    // Points the handler at an empty temporary directory. TearDown sets the folder back before the
    // fixture's directory is destroyed.
    devices_handler::setLibraryFolder(empty.path());
  }
  void TearDown() override { devices_handler::setLibraryFolder(QString()); }
  QTemporaryDir empty;
};

// Expected results: the first mouse gives a single entry, for interface 0 (mi_00), and is typed as
// a mouse even though interface 1 carries keyboard input. The twin shares key 258A0013 and adds
// nothing. The uhid keyboard only prints a failure. The single-interface keyboard's path has no
// mi_ part and carries its serial in lower case. The two serio 1 inputs give one entry.
TEST_F(InputInventory, ListsOneEntryPerKeyboardOrMouseByKey) {
  FakeSysfs sys;
  // A USB mouse with interfaces 0 (mouse) and 1 (keyboard keys).
  const std::string mouse = sys.addUsbDevice("1-2", 0x258A, 0x0013, 0x0102, 2);
  sys.addInput(sys.addHidDevice(sys.addUsbInterface(mouse, 0), 0x03, 0x258A, 0x0013, kMouseDescriptor, 0), 5,
               FakeSysfs::InputKind::Mouse);
  sys.addInput(sys.addHidDevice(sys.addUsbInterface(mouse, 1), 0x03, 0x258A, 0x0013, kMouseDescriptor, 1), 6,
               FakeSysfs::InputKind::Keyboard);
  // A second mouse of the same model: same key, no entry.
  const std::string twin = sys.addUsbDevice("1-4", 0x258A, 0x0013, 0x0102, 2);
  sys.addInput(sys.addHidDevice(sys.addUsbInterface(twin, 0), 0x03, 0x258A, 0x0013, kMouseDescriptor, 2), 7,
               FakeSysfs::InputKind::Mouse);
  // A keyboard off USB: no USB interface to find, so no entry.
  sys.addInput(sys.addHidDevice(sys.uhidDir(), 0x06, 0x1234, 0x5678, kMouseDescriptor, 3), 8,
               FakeSysfs::InputKind::Keyboard, 0x1234, 0x5678, 1);
  // A single-interface USB keyboard, and PS/2 devices.
  const std::string plain = sys.addUsbDevice("1-6", 0x046D, 0xC31C, 0x6400, 1, "ABC123");
  sys.addInput(sys.addHidDevice(sys.addUsbInterface(plain, 0), 0x03, 0x046D, 0xC31C, kMouseDescriptor, 5), 10,
               FakeSysfs::InputKind::Keyboard);
  sys.addInput(sys.serioDir(0), 11, FakeSysfs::InputKind::Keyboard);
  sys.addInput(sys.serioDir(1), 12, FakeSysfs::InputKind::Mouse);
  sys.addInput(sys.serioDir(1), 13, FakeSysfs::InputKind::ConsumerKeys);

  devices_handler handler;
  // Listing prints to stdout; the output is captured so that the failure line can be checked
  // below.
  testing::internal::CaptureStdout();
  const auto inventory = handler.listInputDevices();
  const std::string printed = testing::internal::GetCapturedStdout();

  // The keys come in the same order as the entries, though the last key, *PNP0F0E, differs from
  // its entry's PNP0F13 text.
  EXPECT_EQ(inventory.second, (QStringList{"258A0013", "046DC31C", "*PNP0303", "*PNP0F0E"}));
  ASSERT_EQ(inventory.first.size(), 4);
  EXPECT_EQ(inventory.first[0], DeviceEntry("\\\\?\\usb#vid_258a&pid_0013&mi_00#6&1-2&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                                            "USB\\VID_258A&PID_0013&REV_0102&MI_00", "0013", "258A", "", "mouse"));
  EXPECT_EQ(inventory.first[1], DeviceEntry("\\\\?\\usb#vid_046d&pid_c31c#abc123#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                                            "USB\\VID_046D&PID_C31C&REV_6400", "C31C", "046D", "", "keyboard"));
  EXPECT_EQ(inventory.first[2], DeviceEntry("ACPI\\PNP0303", "ACPI\\PNP0303", "0303", "ACPI", "", "keyboard"));
  EXPECT_EQ(inventory.first[3], DeviceEntry("ACPI\\PNP0F13", "ACPI\\PNP0F13", "0F0E", "ACPI", "", "mouse"));

  EXPECT_NE(printed.find("Failure: Could not find our HID device \n"), std::string::npos) << printed;
  // Each device information set opened during the listing must have been released.
  EXPECT_EQ(qs_hid::testing::liveDeviceInfoSets(), 0u) << "every device information set is released";
}

TEST_F(InputInventory, FindsUsbInterfacePathsByKey) {
  FakeSysfs sys;
  const std::string mouse = sys.addUsbDevice("1-2", 0x258A, 0x0013, 0x0102, 2);
  sys.addUsbInterface(mouse, 0);
  sys.addUsbInterface(mouse, 1);
  devices_handler handler;
  testing::internal::CaptureStdout();
  EXPECT_EQ(handler.findDevicePath("258A0013"),
            "\\\\?\\usb#vid_258a&pid_0013&mi_00#6&1-2&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  // The lower-case form of a key that is present finds nothing.
  EXPECT_EQ(handler.findDevicePath("258a0013"), "") << "keys compare case-sensitively";
  EXPECT_EQ(handler.findDevicePath("1234ABCD"), "");
  // The captured output is discarded; it was captured only to keep it off the test log.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(qs_hid::testing::liveDeviceInfoSets(), 0u);
}

TEST_F(InputInventory, NoInputDevicesGiveEmptyLists) {
  FakeSysfs sys;
  devices_handler handler;
  // An empty fake tree yields two empty lists.
  const auto inventory = handler.listInputDevices();
  EXPECT_TRUE(inventory.first.isEmpty());
  EXPECT_TRUE(inventory.second.isEmpty());
}

}  // namespace
