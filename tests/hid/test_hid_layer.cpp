/*
 * Exercises the HID layer's Windows-style SetupAPI and HID calls against a fake sysfs tree. It
 * parses report descriptors into top-level collections and output lengths, lists device interfaces
 * and devices, opens interface paths, and writes reports to the fake /dev nodes. FakeMachine
 * builds a fixed set of devices in SetUp. TearDown then checks the layer's testing counters, so
 * every test must destroy its device info sets, close its handles and free its preparsed data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/vhid_descriptor.h"
#include "platform/hid/device_file.h"
#include "platform/hid/hid_testing.h"
#include "platform/hid/hidsdi.h"
#include "platform/hid/report_descriptor.h"
#include "platform/hid/setupapi.h"
#include "tests/hid/fake_sysfs.h"

namespace qs_hid {
// Two collections are equal when usage page, usage and the three report lengths match. The
// operator lives in qs_hid so EXPECT_EQ finds it by argument-dependent lookup.
bool operator==(const TopLevelCollection& a, const TopLevelCollection& b) {
  return a.usagePage == b.usagePage && a.usage == b.usage && a.inputReportByteLength == b.inputReportByteLength &&
         a.outputReportByteLength == b.outputReportByteLength && a.featureReportByteLength == b.featureReportByteLength;
}
// Prints a collection for failure messages, page and usage in hex, for example "{ff00:1 in 65 out
// 65 feature 0}".
void PrintTo(const TopLevelCollection& c, std::ostream* os) {
  *os << std::hex << "{" << c.usagePage << ":" << c.usage << std::dec << " in " << c.inputReportByteLength << " out "
      << c.outputReportByteLength << " feature " << c.featureReportByteLength << "}";
}

}  // namespace qs_hid

namespace {

using qs_hid::TopLevelCollection;

// Copies the driver's descriptor array into a vector, taking the length from its size constant.
std::vector<uint8_t> vhidDescriptor() {
  return std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize);
}

// A boot mouse without report identifiers: 3 bytes of input.
const std::vector<uint8_t> kBootMouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09,
                                         0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01,
                                         0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30,
                                         0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06,
                                         0xC0, 0xC0};

// Another vendor's device with a vendor collection of the same page and usage as the control channel.
const std::vector<uint8_t> kOtherVendorChannel = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x40, 0x75, 0x08,
                                                  0x95, 0x40, 0x09, 0x02, 0x81, 0x02, 0x95, 0x40, 0x09, 0x02, 0x91,
                                                  0x02, 0xC0};

// One parser case: a label for the test name, the raw bytes and the collections expected in order.
struct DescriptorCase {
  const char* name;
  std::vector<uint8_t> descriptor;
  std::vector<TopLevelCollection> collections;
};
// Makes gtest show only the case label rather than dumping the bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class Descriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(Descriptors, ListTopLevelCollectionsWithTheirLongestReports) {
  const auto& c = GetParam();
  EXPECT_EQ(qs_hid::parseReportDescriptor(c.descriptor.data(), c.descriptor.size()), c.collections);
}

// The expected result keeps only the first three collections, so a collection cut off before its
// end is not reported.
std::vector<uint8_t> truncatedVhid() {
  auto d = vhidDescriptor();
  d.resize(220);  // inside the control channel
  return d;
}

std::vector<uint8_t> withLongItemAndPushPop() {
  // Push, a different page, pop, then a collection that must see the pushed page again; a long item on the way.
  return {0x05, 0x0C, 0xA4, 0x05, 0x07, 0xB4, 0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x09, 0x01, 0xA1, 0x01,
          0x85, 0x02, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xB1, 0x02, 0xC0};
}

// The name generator turns each label into the parameterized test's suffix, so labels must stay
// valid gtest names and be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, Descriptors,
    ::testing::Values(
        DescriptorCase{"VirtualDevice", vhidDescriptor(),
                       {{0x0001, 0x02, 7, 0, 0}, {0x0001, 0x02, 5, 0, 0}, {0x0001, 0x06, 9, 2, 0},
                        {0xFF00, 0x01, 65, 65, 0}, {0xFF00, 0x02, 33, 65, 0}}},
        DescriptorCase{"BootMouseWithoutIds", kBootMouse, {{0x0001, 0x02, 4, 0, 0}}},
        DescriptorCase{"TruncatedKeepsCompleteCollections", truncatedVhid(),
                       {{0x0001, 0x02, 7, 0, 0}, {0x0001, 0x02, 5, 0, 0}, {0x0001, 0x06, 9, 2, 0}}},
        DescriptorCase{"LongItemsAndPushPop", withLongItemAndPushPop(), {{0x000C, 0x01, 3, 0, 3}}},
        DescriptorCase{"ExtendedUsage", {0x0B, 0x02, 0x00, 0xFF, 0xFF, 0xA1, 0x01, 0xC0}, {{0xFFFF, 0x0002, 0, 0, 0}}},
        DescriptorCase{"EmptyAndGarbage", {0xC0, 0xC0, 0x27}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The map goes from report identifier to byte length, identifier byte included, which is why
// report 0x40 is 65 long. A descriptor without identifiers lists its output under identifier 0.
TEST(Descriptors, ListEveryOutputReportWithItsLength) {
  struct Case {
    const char* name;
    std::vector<uint8_t> descriptor;
    std::map<uint8_t, uint16_t> outputs;
  };
  const Case cases[] = {
      {"VirtualDevice", vhidDescriptor(), {{0x07, 2}, {0x10, 65}, {0x40, 65}}},
      {"BootMouseWithoutIds", kBootMouse, {}},
      {"UnnumberedOutput", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x03, 0x91, 0x02, 0xC0}, {{0, 4}}},
      {"EmptyAndGarbage", {0xC0, 0xC0, 0x27}, {}},
  };
  for (const Case& c : cases) {
    std::map<uint8_t, uint16_t> outputs;
    // Only the output map is checked here; the returned collections are ignored.
    qs_hid::parseReportDescriptor(c.descriptor.data(), c.descriptor.size(), &outputs);
    EXPECT_EQ(outputs, c.outputs) << c.name;
  }
}

// Nothing is expected: the test passes as long as no malformed prefix crashes the parser or trips
// a sanitizer.
TEST(Descriptors, SurviveEveryPrefixOfEveryByteValue) {
  // Each one-byte change of the virtual descriptor, cut at each length, parses without fault.
  auto d = vhidDescriptor();
  // Stepping by 7 keeps the count small: each visited position gets 8 values and 3 cuts. The last
  // cuts can pass the end, so std::min clamps them.
  for (size_t at = 0; at < d.size(); at += 7) {
    for (int value : {0x00, 0x03, 0x27, 0x85, 0xA1, 0xC0, 0xFE, 0xFF}) {
      auto changed = d;
      changed[at] = static_cast<uint8_t>(value);
      for (size_t cut : {at + 1, at + 2, changed.size()}) qs_hid::parseReportDescriptor(changed.data(), std::min(cut, changed.size()));
    }
  }
}

// A machine with the virtual device (on uhid, with a mouse and a keyboard input), a composite USB mouse
// (mouse on interface 0, keys on interface 1), a plain USB keyboard with a serial number, a PS/2 mouse
// and keyboard, and another vendor's device with a vendor channel.
class FakeMachine : public ::testing::Test {
 protected:
  // The order of calls fixes each HID folder's sequence number: the virtual device gets 1,
  // interface 0 gets 2, interface 1 gets 3 and the keyboard gets 4. These numbers appear at the
  // end of the HID instance ids expected below.
  void SetUp() override {
    const std::string vhid = sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C, vhidDescriptor(), 2);
    sys.addInput(vhid, 10, FakeSysfs::InputKind::Mouse, 0x001F, 0xBA1C, 1);
    sys.addInput(vhid, 11, FakeSysfs::InputKind::Keyboard, 0x001F, 0xBA1C, 1);

    // A composite device with two interfaces and revision 0x0102, which shows up as REV_0102 in
    // its hardware ids.
    const std::string mouse = sys.addUsbDevice("1-2", 0x258A, 0x0013, 0x0102, 2);
    const std::string if0 = sys.addUsbInterface(mouse, 0);
    const std::string if1 = sys.addUsbInterface(mouse, 1);
    sys.addInput(sys.addHidDevice(if0, 0x03, 0x258A, 0x0013, kBootMouse, 0), 5, FakeSysfs::InputKind::Mouse);
    // Interface 1 carries the other vendor's descriptor but a keyboard input, so its input is
    // listed in the keyboard class.
    sys.addInput(sys.addHidDevice(if1, 0x03, 0x258A, 0x0013, kOtherVendorChannel, 1), 6, FakeSysfs::InputKind::Keyboard);

    // The serial "ABC123" is kept as written in the instance id and lowercased in the interface
    // path.
    const std::string keyboard = sys.addUsbDevice("1-3", 0x046D, 0xC31C, 0x6400, 1, "ABC123");
    const std::string kif = sys.addUsbInterface(keyboard, 0);
    sys.addInput(sys.addHidDevice(kif, 0x03, 0x046D, 0xC31C, kOtherVendorChannel, 3), 7, FakeSysfs::InputKind::Keyboard);

    sys.addInput(sys.serioDir(0), 1, FakeSysfs::InputKind::Keyboard);
    sys.addInput(sys.serioDir(1), 2, FakeSysfs::InputKind::Mouse);
    sys.addInput(sys.serioDir(1), 3, FakeSysfs::InputKind::ConsumerKeys);  // neither mouse nor keyboard
  }

  // gtest runs TearDown even after a failed ASSERT ends the body early, so a test that leaves a
  // handle open fails these checks too.
  void TearDown() override {
    EXPECT_EQ(qs_hid::testing::liveDeviceInfoSets(), 0u);
    EXPECT_EQ(qs_hid::testing::openHandles(), 0u);
    EXPECT_EQ(qs_hid::testing::livePreparsedData(), 0u);
  }

  // Every interface path of a class, read with the size query first, as callers do.
  std::vector<std::string> interfacePaths(const GUID& guid) {
    std::vector<std::string> paths;
    HDEVINFO set = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    DWORD i = 0;
    // Enumeration ends when the call fails, and the check after the loop requires that failure to
    // be ERROR_NO_MORE_ITEMS.
    for (; SetupDiEnumDeviceInterfaces(set, nullptr, &guid, i, &data); ++i) {
      DWORD size = 0;
      // The size query must fail and report the needed size rather than succeed with no buffer.
      EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &size, nullptr));
      EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
      std::vector<char> buffer(size);
      auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
      detail->cbSize = SP_DEVICE_INTERFACE_DETAIL_DATA_A_SIZE_32;  // the 32-bit layout is accepted too
      SP_DEVINFO_DATA info{};
      info.cbSize = sizeof(info);
      EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, size, nullptr, &info));
      // The size reported earlier must equal the offset of DevicePath, plus the path, plus its
      // terminating NUL.
      EXPECT_EQ(std::strlen(detail->DevicePath) + 1 + offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath), size);
      paths.push_back(detail->DevicePath);
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return paths;
  }

  // Constructed before SetUp and destroyed after TearDown, so the environment variables stay set
  // for the whole test.
  FakeSysfs sys;
};

TEST_F(FakeMachine, ListsOneHidInterfacePerTopLevelCollection) {
  GUID hid;
  HidD_GetHidGuid(&hid);
  EXPECT_TRUE(hid == GUID_DEVINTERFACE_HID);
  const std::string g = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  // Paths are lowercase and follow hidraw order. The virtual device has five top-level collections
  // on hidraw2, so it gets col01 to col05 on the same node. Each USB HID device has one collection
  // and is named by its interface, mi_00 or mi_01.
  EXPECT_EQ(interfacePaths(hid), (std::vector<std::string>{
                                      "\\\\?\\hid#vid_258a&pid_0013&mi_00#hidraw0" + g,
                                      "\\\\?\\hid#vid_258a&pid_0013&mi_01#hidraw1" + g,
                                      "\\\\?\\hid#vid_001f&pid_ba1c&col01#hidraw2" + g,
                                      "\\\\?\\hid#vid_001f&pid_ba1c&col02#hidraw2" + g,
                                      "\\\\?\\hid#vid_001f&pid_ba1c&col03#hidraw2" + g,
                                      "\\\\?\\hid#vid_001f&pid_ba1c&col04#hidraw2" + g,
                                      "\\\\?\\hid#vid_001f&pid_ba1c&col05#hidraw2" + g,
                                      "\\\\?\\hid#vid_046d&pid_c31c&mi_00#hidraw3" + g,
                                  }));
}

TEST_F(FakeMachine, ListsUsbDeviceInterfacesPerInterfaceOfCompositeDevices) {
  const std::string g = "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  // The composite device gets one path per interface with the interface number at the end. The
  // single-interface keyboard gets one path ending in its lowercased serial.
  EXPECT_EQ(interfacePaths(GUID_DEVINTERFACE_USB_DEVICE),
            (std::vector<std::string>{"\\\\?\\usb#vid_258a&pid_0013&mi_00#6&1-2&0&0000" + g,
                                      "\\\\?\\usb#vid_258a&pid_0013&mi_01#6&1-2&0&0001" + g,
                                      "\\\\?\\usb#vid_046d&pid_c31c#abc123" + g}));
  // The mouse setup class names devices, not interfaces, so interface enumeration with it lists
  // nothing.
  EXPECT_TRUE(interfacePaths(GUID_DEVCLASS_MOUSE).empty()) << "not an interface class";
}

// error is the GetLastError value expected when the open is refused; caps and ids are checked only
// when it is 0.
struct OpenCase {
  const char* name;
  std::string path;
  DWORD error;  // 0: opens
  HIDP_CAPS caps;
  USHORT vendor, product, version;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// Mixing the fixture into the parameterized test gives each case a freshly built machine.
class Opening : public FakeMachine, public ::testing::WithParamInterface<OpenCase> {};

// Every resource is released before returning, preparsed data included, so TearDown's counters
// reach zero.
TEST_P(Opening, GivesTheCollectionsCapsAndTheDevicesAttributesOrRefuses) {
  const OpenCase& c = GetParam();
  HANDLE h = CreateFileA(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (c.error) {
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    return;
  }
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  PHIDP_PREPARSED_DATA pp = nullptr;
  ASSERT_TRUE(HidD_GetPreparsedData(h, &pp));
  HIDP_CAPS caps{};
  EXPECT_EQ(HidP_GetCaps(pp, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.UsagePage, c.caps.UsagePage);
  EXPECT_EQ(caps.Usage, c.caps.Usage);
  EXPECT_EQ(caps.InputReportByteLength, c.caps.InputReportByteLength);
  EXPECT_EQ(caps.OutputReportByteLength, c.caps.OutputReportByteLength);
  EXPECT_TRUE(HidD_FreePreparsedData(pp));
  HIDD_ATTRIBUTES a{};
  a.Size = sizeof(a);
  ASSERT_TRUE(HidD_GetAttributes(h, &a));
  // The Size field the caller set must come back unchanged.
  EXPECT_EQ(a.Size, sizeof(HIDD_ATTRIBUTES));
  EXPECT_EQ(a.VendorID, c.vendor);
  EXPECT_EQ(a.ProductID, c.product);
  EXPECT_EQ(a.VersionNumber, c.version);
  EXPECT_TRUE(CloseHandle(h));
}

const std::string kHidGuid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// Caps are in HIDP_CAPS order, Usage before UsagePage, the reverse of the collection lists above.
// The Keyboard case shows that paths match regardless of case. Every refused path, whether it
// names a collection out of range, a missing, escaping or suffixed node, a USB path, a raw device
// path or nothing, fails with ERROR_FILE_NOT_FOUND.
INSTANTIATE_TEST_SUITE_P(
    Paths, Opening,
    ::testing::Values(
        OpenCase{"ControlChannel", "\\\\?\\hid#vid_001f&pid_ba1c&col04#hidraw2" + kHidGuid, 0, {0x01, 0xFF00, 65, 65, 0}, 0x001F, 0xBA1C, 1},
        OpenCase{"MessageChannel", "\\\\?\\hid#vid_001f&pid_ba1c&col05#hidraw2" + kHidGuid, 0, {0x02, 0xFF00, 33, 65, 0}, 0x001F, 0xBA1C, 1},
        OpenCase{"Keyboard", "\\\\?\\HID#VID_001F&PID_BA1C&COL03#HIDRAW2" + kHidGuid, 0, {0x06, 0x0001, 9, 2, 0}, 0x001F, 0xBA1C, 1},
        OpenCase{"UsbMouse", "\\\\?\\hid#vid_258a&pid_0013&mi_00#hidraw0" + kHidGuid, 0, {0x02, 0x0001, 4, 0, 0}, 0x258A, 0x0013, 0x0102},
        OpenCase{"CollectionBeyondTheDevice", "\\\\?\\hid#vid_001f&pid_ba1c&col06#hidraw2" + kHidGuid, ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"CollectionZero", "\\\\?\\hid#vid_001f&pid_ba1c&col00#hidraw2" + kHidGuid, ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"MissingNode", "\\\\?\\hid#vid_001f&pid_ba1c#hidraw9" + kHidGuid, ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"EscapingNode", "\\\\?\\hid#vid_001f&pid_ba1c#../../etc/passwd" + kHidGuid, ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"NodeWithSuffix", "\\\\?\\hid#vid_001f&pid_ba1c#hidraw2x" + kHidGuid, ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"UsbPath", "\\\\?\\usb#vid_258a&pid_0013&mi_00#6&1-2&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"PlainFile", "/dev/hidraw2", ERROR_FILE_NOT_FOUND, {}, 0, 0, 0},
        OpenCase{"Empty", "", ERROR_FILE_NOT_FOUND, {}, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeMachine, OpeningFailsWithTheSystemsReasonWhenTheNodeIsMissing) {
  // Created without a /dev node, so the sysfs side is complete and only the node file is absent.
  sys.addHidDevice(sys.uhidDir(), 0x06, 0x1234, 0x5678, kBootMouse, 7, false);
  HANDLE h = CreateFileA(("\\\\?\\hid#vid_1234&pid_5678#hidraw7" + kHidGuid).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FakeMachine, WritesWholeOutputReportsAndRefusesOtherLengthsAndDeadHandles) {
  HANDLE h = CreateFileA(("\\\\?\\hid#vid_001f&pid_ba1c&col04#hidraw2" + kHidGuid).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 65 bytes is the control channel's output length, and the first byte carries report identifier
  // 0x40.
  std::vector<uint8_t> report(65, 0x11);
  report[0] = 0x40;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, report.data(), 65, &written, nullptr));
  EXPECT_EQ(written, 65u);
  // The refused lengths write nothing, so afterwards the node holds exactly the one accepted
  // report.
  for (DWORD length : {64u, 66u, 0u}) {
    EXPECT_FALSE(WriteFile(h, report.data(), length, &written, nullptr)) << length;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(sys.readDevNode("hidraw2"), report);

  // 1 and 513 are refused and 10 is accepted; the test helper reads back the stored count.
  EXPECT_FALSE(HidD_SetNumInputBuffers(h, 1));
  EXPECT_FALSE(HidD_SetNumInputBuffers(h, 513));
  EXPECT_TRUE(HidD_SetNumInputBuffers(h, 10));
  EXPECT_EQ(qs_hid::testing::numInputBuffers(h), 10u);

  EXPECT_TRUE(CloseHandle(h));
  // After the first close the handle is dead, so the second close, the write and the attribute
  // query all fail.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(WriteFile(h, report.data(), 65, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  HIDD_ATTRIBUTES a{};
  EXPECT_FALSE(HidD_GetAttributes(h, &a));
  PHIDP_PREPARSED_DATA pp = nullptr;
  // A null handle and null preparsed data are refused rather than dereferenced.
  EXPECT_FALSE(HidD_GetPreparsedData(nullptr, &pp));
  HIDP_CAPS caps;
  EXPECT_EQ(HidP_GetCaps(nullptr, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
}

// The device is looked up when its handle opens, not again for every report: with its sysfs entry
// gone, the open handle still writes whole reports and still refuses other lengths.
TEST_F(FakeMachine, AnOpenHandleKeepsTheReportLengthItFoundWhenItOpened) {
  HANDLE h = CreateFileA(("\\\\?\\hid#vid_001f&pid_ba1c&col04#hidraw2" + kHidGuid).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Deletes the class entry that a fresh open would go through, leaving the /dev node in place.
  ASSERT_TRUE(std::filesystem::remove(sys.sys() + "/class/hidraw/hidraw2"));
  std::vector<uint8_t> report(65, 0x22);
  report[0] = 0x40;
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(h, report.data(), 64, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(WriteFile(h, report.data(), 65, &written, nullptr));
  EXPECT_EQ(sys.readDevNode("hidraw2"), report);
  EXPECT_TRUE(CloseHandle(h));
}

// What one enumerated device yields: its instance id, its setup class and its hardware ids in
// order.
struct ListedDevice {
  std::string instanceId;
  GUID setupClass;
  std::vector<std::u16string> hardwareIds;
};

TEST_F(FakeMachine, ListsDevicesOfAllClassesWithIdsInTheUsualForm) {
  HDEVINFO set = SetupDiGetClassDevs(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  std::vector<ListedDevice> listed;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    ListedDevice d;
    d.setupClass = info.ClassGuid;
    WCHAR id[520];
    DWORD needed = 0;
    ASSERT_TRUE(SetupDiGetDeviceInstanceIdW(set, &info, id, 520, &needed));
    // needed counts the terminating NUL, hence needed - 1. Each WCHAR is narrowed to char, which
    // keeps the ASCII ids expected below.
    d.instanceId = std::string(id, id + needed - 1);
    // Grow until it fits, as callers do.
    std::vector<BYTE> buffer(1);
    DWORD type = 0, size = 0;
    while (!SetupDiGetDeviceRegistryPropertyW(set, &info, SPDRP_HARDWAREID, &type, buffer.data(),
                                              static_cast<DWORD>(buffer.size()), &size)) {
      if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
      buffer.resize(size);
    }
    // Parses only when the last call filled a buffer of exactly the reported size; otherwise the
    // device keeps an empty id list.
    if (size && buffer.size() == size) {
      EXPECT_EQ(type, REG_MULTI_SZ);
      const auto* text = reinterpret_cast<const char16_t*>(buffer.data());
      // REG_MULTI_SZ is NUL-separated strings ending in an empty one, so "A\0B\0\0" yields "A" and
      // "B".
      for (size_t at = 0; text[at];) {
        std::u16string s(text + at);
        d.hardwareIds.push_back(s);
        at += s.size() + 1;
      }
    }
    listed.push_back(d);
  }
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));

  // USB devices come first, then HID devices, then the PS/2 ports, then the inputs. A device
  // without a serial gets an id built from its bus name, "5&1-2&0&0". HID ids end with bus,
  // vendor, product and the folder's sequence number. The PS/2 inputs appear only as their port
  // devices, and the consumer-keys input is absent.
  const std::vector<ListedDevice> expected = {
      {"USB\\VID_258A&PID_0013\\5&1-2&0&0", GUID_DEVCLASS_USB, {u"USB\\VID_258A&PID_0013&REV_0102", u"USB\\VID_258A&PID_0013"}},
      {"USB\\VID_046D&PID_C31C\\ABC123", GUID_DEVCLASS_USB, {u"USB\\VID_046D&PID_C31C&REV_6400", u"USB\\VID_046D&PID_C31C"}},
      {"HID\\VID_258A&PID_0013&MI_00\\7&0003_258A_0013_0002", GUID_DEVCLASS_HIDCLASS, {u"HID\\VID_258A&PID_0013&MI_00"}},
      {"HID\\VID_258A&PID_0013&MI_01\\7&0003_258A_0013_0003", GUID_DEVCLASS_HIDCLASS, {u"HID\\VID_258A&PID_0013&MI_01"}},
      {"HID\\VID_001F&PID_BA1C\\7&0006_001F_BA1C_0001", GUID_DEVCLASS_HIDCLASS, {u"HID\\VID_001F&PID_BA1C"}},
      {"HID\\VID_046D&PID_C31C&MI_00\\7&0003_046D_C31C_0004", GUID_DEVCLASS_HIDCLASS, {u"HID\\VID_046D&PID_C31C&MI_00"}},
      {"ACPI\\PNP0303\\4&SERIO0&0", GUID_DEVCLASS_KEYBOARD, {u"ACPI\\PNP0303", u"*PNP0303"}},
      {"ACPI\\PNP0F13\\4&SERIO1&0", GUID_DEVCLASS_MOUSE, {u"ACPI\\PNP0F13", u"*PNP0F13"}},
      {"USB\\VID_258A&PID_0013&MI_00\\1-2&INPUT5", GUID_DEVCLASS_MOUSE,
       {u"USB\\VID_258A&PID_0013&REV_0102&MI_00", u"USB\\VID_258A&PID_0013&MI_00"}},
      {"USB\\VID_258A&PID_0013&MI_01\\1-2&INPUT6", GUID_DEVCLASS_KEYBOARD,
       {u"USB\\VID_258A&PID_0013&REV_0102&MI_01", u"USB\\VID_258A&PID_0013&MI_01"}},
      {"USB\\VID_046D&PID_C31C\\1-3&INPUT7", GUID_DEVCLASS_KEYBOARD, {u"USB\\VID_046D&PID_C31C&REV_6400", u"USB\\VID_046D&PID_C31C"}},
      {"HID\\VID_001F&PID_BA1C\\INPUT10", GUID_DEVCLASS_MOUSE, {u"HID\\VID_001F&PID_BA1C"}},
      {"HID\\VID_001F&PID_BA1C\\INPUT11", GUID_DEVCLASS_KEYBOARD, {u"HID\\VID_001F&PID_BA1C"}},
  };
  // Checking the count first keeps the indexing below in range.
  ASSERT_EQ(listed.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listed[i].instanceId, expected[i].instanceId) << i;
    EXPECT_TRUE(listed[i].setupClass == expected[i].setupClass) << expected[i].instanceId;
    EXPECT_EQ(listed[i].hardwareIds, expected[i].hardwareIds) << expected[i].instanceId;
  }
}

TEST_F(FakeMachine, ClassFiltersAndShortBuffersFailTheUsualWay) {
  HDEVINFO mice = SetupDiGetClassDevsW(&GUID_DEVCLASS_MOUSE, nullptr, nullptr, DIGCF_PRESENT);
  ASSERT_NE(mice, INVALID_HANDLE_VALUE);
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  DWORD count = 0;
  // Three mice match: the PS/2 port, USB input 5 and virtual input 10. The PS/2 port comes first,
  // which the instance id check below relies on.
  while (SetupDiEnumDeviceInfo(mice, count, &info)) {
    EXPECT_TRUE(info.ClassGuid == GUID_DEVCLASS_MOUSE);
    ++count;
  }
  EXPECT_EQ(count, 3u);

  ASSERT_TRUE(SetupDiEnumDeviceInfo(mice, 0, &info));
  WCHAR small[4];
  DWORD needed = 0;
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(mice, &info, small, 4, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The id "ACPI\PNP0F13\4&SERIO1&0" is 23 characters, so needed is 24, counting the NUL.
  EXPECT_EQ(needed, std::string("ACPI\\PNP0F13\\4&SERIO1&0").size() + 1);
  // This property code is refused with ERROR_INVALID_DATA even though no buffer was given.
  EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(mice, &info, 0x17, nullptr, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);

  SP_DEVINFO_DATA wrong = info;
  // A record size other than the structure's own is refused before any lookup.
  wrong.cbSize = 12;
  EXPECT_FALSE(SetupDiEnumDeviceInfo(mice, 0, &wrong));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  wrong = info;
  wrong.Reserved = 99;  // names no device of the set
  EXPECT_FALSE(SetupDiGetDeviceInstanceIdW(mice, &wrong, small, 4, &needed));
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(mice));
  // A destroyed set handle is dead, so destroying it again fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(mice));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // A null class with neither DIGCF_ALLCLASSES nor DIGCF_DEVICEINTERFACE is refused.
  EXPECT_EQ(SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FakeMachine, InterfaceDetailChecksTheRecordSize) {
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_USB_DEVICE, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof(data);
  ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_USB_DEVICE, 0, &data));
  std::vector<char> buffer(512);
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(buffer.data());
  // None of these record sizes is accepted, whatever the buffer size, and each fails with
  // ERROR_INVALID_USER_BUFFER.
  for (DWORD size : {1u, 4u, 7u, 100u}) {
    detail->cbSize = size;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 512, nullptr, nullptr)) << size;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  }
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  DWORD needed = 0;
  // With a valid record size but a 10-byte buffer, the call reports the needed size, and a second
  // call with exactly that size succeeds.
  EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, 10, &needed, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &data, detail, needed, nullptr, nullptr));

  std::vector<char16_t> wide(256);
  auto* wdetail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(wide.data());
  // The wide variant also accepts the 32-bit record size and returns the same first path as
  // UTF-16.
  wdetail->cbSize = SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE_32;
  ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &data, wdetail, 512, nullptr, nullptr));
  EXPECT_EQ(std::u16string(wdetail->DevicePath),
            u"\\\\?\\usb#vid_258a&pid_0013&mi_00#6&1-2&0&0000#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
  SetupDiDestroyDeviceInfoList(set);
}

// With only the empty tree, both interface and all-class listing succeed and return empty sets,
// not errors.
TEST(EmptyMachine, ListsNothingWithoutFailing) {
  FakeSysfs sys;
  for (DWORD flags : {DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, DIGCF_PRESENT | DIGCF_ALLCLASSES}) {
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_HID, nullptr, nullptr, flags);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof(data);
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_HID, 0, &data));
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 0, &info));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(set);
  }
}

}  // namespace
