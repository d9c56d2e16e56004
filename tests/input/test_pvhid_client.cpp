#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "driver/vhid_descriptor.h"
#include "input/pvhid_client.h"
#include "platform/hid/hid_testing.h"
#include "tests/hid/fake_sysfs.h"

namespace {

std::vector<uint8_t> vhidDescriptor() {
  return std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize);
}

// Another vendor's device whose vendor collection has the control channel's page and usage.
const std::vector<uint8_t> kLookalikeChannel = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x40, 0x75, 0x08,
                                                0x95, 0x40, 0x09, 0x02, 0x81, 0x02, 0x95, 0x40, 0x09, 0x02, 0x91,
                                                0x02, 0xC0};
const std::vector<uint8_t> kBootKeyboard = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,
                                            0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x06,
                                            0x75, 0x08, 0x26, 0xFF, 0x00, 0x19, 0x00, 0x2A, 0xFF, 0x00, 0x81, 0x00,
                                            0xC0};

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

// 65-byte records written to a node, in order.
std::vector<std::vector<uint8_t>> records(const std::vector<uint8_t>& data) {
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + 65 <= data.size(); at += 65) out.emplace_back(data.begin() + at, data.begin() + at + 65);
  return out;
}

class Client : public ::testing::Test {
 protected:
  void addOtherDevices() {
    // Other HID devices listed before the virtual one: a keyboard and another vendor's lookalike channel.
    const std::string usb = sys.addUsbDevice("1-4", 0x258A, 0x0013, 0x0100, 2);
    sys.addHidDevice(sys.addUsbInterface(usb, 0), 0x03, 0x258A, 0x0013, kBootKeyboard, 0);
    sys.addHidDevice(sys.addUsbInterface(usb, 1), 0x03, 0x258A, 0x0013, kLookalikeChannel, 1);
  }
  void addVirtualDevice(const std::vector<uint8_t>& descriptor, bool devNode = true) {
    sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C, descriptor, 2, devNode);
  }
  void TearDown() override {
    EXPECT_EQ(qs_hid::testing::openHandles(), 0u);
    EXPECT_EQ(qs_hid::testing::liveDeviceInfoSets(), 0u);
    EXPECT_EQ(qs_hid::testing::livePreparsedData(), 0u);
  }

  FakeSysfs sys;
};

TEST_F(Client, ConnectsToBothChannelsOfTheVirtualDeviceOnly) {
  addOtherDevices();
  addVirtualDevice(vhidDescriptor());
  pvhid_client* c = vmclient_create();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vmclient_connect(c), 1);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "\n....looking for our HID device (with UP=0xff00 and Usage=0x1)\nSuccess: Found my device.. \n"
            "\n....looking for our HID device (with UP=0xff00 and Usage=0x2)\nSuccess: Found my device.. \n");
  EXPECT_EQ(qs_hid::testing::openHandles(), 2u);  // every other collection opened on the way was closed
  EXPECT_EQ(qs_hid::testing::numInputBuffers(c->message), 10u);

  PHIDP_PREPARSED_DATA pp;
  HIDP_CAPS caps;
  ASSERT_TRUE(HidD_GetPreparsedData(c->control, &pp));
  HidP_GetCaps(pp, &caps);
  HidD_FreePreparsedData(pp);
  EXPECT_EQ(caps.Usage, 0x01);
  ASSERT_TRUE(HidD_GetPreparsedData(c->message, &pp));
  HidP_GetCaps(pp, &caps);
  HidD_FreePreparsedData(pp);
  EXPECT_EQ(caps.Usage, 0x02);

  vmclient_disconnect(c);
  EXPECT_EQ(c->control, nullptr);
  EXPECT_EQ(c->message, nullptr);
  vmclient_destroy(c);
}

TEST_F(Client, WritesExactlyTheControlReports) {
  addOtherDevices();
  addVirtualDevice(vhidDescriptor());
  pvhid_client* c = vmclient_create();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vmclient_connect(c), 1);
  ::testing::internal::GetCapturedStdout();

  const BYTE keys[6] = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  const BYTE none[6] = {0, 0, 0, 0, 0, 0};
  EXPECT_EQ(vmclient_send_relative_mouse(c, 0x01, -10, 20, -1), 1);
  EXPECT_EQ(vmclient_send_keyboard(c, 0x02, keys), 1);
  EXPECT_EQ(vmclient_send_relative_mouse(c, 0x1F, 127, -128, 0), 1);
  EXPECT_EQ(vmclient_send_keyboard(c, 0x00, none), 1);
  vmclient_disconnect(c);
  vmclient_destroy(c);

  auto expect = [](std::vector<uint8_t> head, std::vector<uint8_t> tailFrom11) {
    std::vector<uint8_t> r(65, 0);
    std::copy(head.begin(), head.end(), r.begin());
    std::copy(tailFrom11.begin(), tailFrom11.end(), r.begin() + 7);
    return r;
  };
  const auto written = records(sys.readDevNode("hidraw2"));
  ASSERT_EQ(written.size(), 4u);
  EXPECT_EQ(sys.readDevNode("hidraw2").size(), 4u * 65);
  // The bytes after an inner report keep what earlier reports left; a keyboard report's reserved byte is 0
  // although the mouse report before it had its x movement there.
  EXPECT_EQ(written[0], expect(bytes({0x40, 5, 0x04, 0x01, 0xF6, 0x14, 0xFF}), {}));
  EXPECT_EQ(written[1], expect(bytes({0x40, 9, 0x07, 0x02, 0x00, 0x04, 0x05}), bytes({0x06, 0x07, 0x08, 0x09})));
  EXPECT_EQ(written[2], expect(bytes({0x40, 5, 0x04, 0x1F, 0x7F, 0x80, 0x00}), bytes({0x06, 0x07, 0x08, 0x09})));
  EXPECT_EQ(written[3], expect(bytes({0x40, 9, 0x07, 0x00, 0x00, 0x00, 0x00}), bytes({0, 0, 0, 0})));
}

struct MissingCase {
  const char* name;
  std::vector<uint8_t> descriptor;  // of the device at 001F:BA1C; empty: no such device
  bool devNode;
  std::string output;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class NotConnecting : public Client, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(NotConnecting, ReturnsZeroWithNoHandleLeftOpen) {
  const MissingCase& m = GetParam();
  addOtherDevices();
  if (!m.descriptor.empty()) addVirtualDevice(m.descriptor, m.devNode);
  pvhid_client* c = vmclient_create();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(vmclient_connect(c), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), m.output);
  EXPECT_EQ(c->control, nullptr);
  EXPECT_EQ(c->message, nullptr);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(vmclient_send_relative_mouse(c, 1, 1, 1, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "failed WriteFile 6\n");
  vmclient_destroy(c);
}

const std::string kControlBanner = "\n....looking for our HID device (with UP=0xff00 and Usage=0x1)\n";
const std::string kMessageBanner = "\n....looking for our HID device (with UP=0xff00 and Usage=0x2)\n";
const std::string kNotFound = "Failure: Could not find our HID device \n";

std::vector<uint8_t> controlChannelOnly() {
  auto d = vhidDescriptor();
  d.resize(231);
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, NotConnecting,
    ::testing::Values(MissingCase{"DeviceMissing", {}, true, kControlBanner + kNotFound},
                      MissingCase{"MessageChannelMissing", controlChannelOnly(), true,
                                  kControlBanner + "Success: Found my device.. \n" + kMessageBanner + kNotFound},
                      MissingCase{"NodeMissing", vhidDescriptor(), false,
                                  kControlBanner + "Error: CreateFile failed: 2\nError: CreateFile failed: 2\n"
                                                   "Error: CreateFile failed: 2\nError: CreateFile failed: 2\n"
                                                   "Error: CreateFile failed: 2\n" + kNotFound}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Client, ConcurrentWritersNeverMixTwoReports) {
  addVirtualDevice(vhidDescriptor());
  pvhid_client* c = vmclient_create();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vmclient_connect(c), 1);
  ::testing::internal::GetCapturedStdout();
  constexpr int kEach = 300;
  std::thread mouse([&] {
    for (int i = 0; i < kEach; ++i) vmclient_send_relative_mouse(c, 0x01, 5, 5, 1);
  });
  std::thread keyboard([&] {
    const BYTE keys[6] = {0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};
    for (int i = 0; i < kEach; ++i) vmclient_send_keyboard(c, 0x80, keys);
  });
  mouse.join();
  keyboard.join();
  vmclient_disconnect(c);
  vmclient_destroy(c);
  int mice = 0, keyboards = 0;
  for (const auto& r : records(sys.readDevNode("hidraw2"))) {
    if (r[1] == 5) {
      EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 7), bytes({0x40, 5, 0x04, 0x01, 5, 5, 1}));
      ++mice;
    } else {
      EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 11),
                bytes({0x40, 9, 0x07, 0x80, 0, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23}));
      ++keyboards;
    }
  }
  EXPECT_EQ(mice, kEach);
  EXPECT_EQ(keyboards, kEach);
}

// A terminal pair stands in for the device's hidraw node: a character device whose far end gets what
// the client writes and gives it what the test writes there, as the kernel gives back the input report a
// control report became.
struct EchoCase {
  const char* name;
  bool staleCopyBefore;  // the same report waits on the node before the write
  bool comesBack;        // the report comes back after the write
  int result;
  std::string output;
};
void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class Echo : public Client, public ::testing::WithParamInterface<EchoCase> {
 protected:
  void SetUp() override {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string far = ::ptsname(master);
    node = ::open(far.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(node, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(node, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(node, TCSANOW, &raw), 0);
    addVirtualDevice(vhidDescriptor(), false);
    ASSERT_EQ(::symlink(far.c_str(), (sys.dev() + "/hidraw2").c_str()), 0);
  }
  void TearDown() override {
    if (node >= 0) ::close(node);
    if (master >= 0) ::close(master);
    Client::TearDown();
  }
  // Waits until the node has something to read (the terminal passes bytes on asynchronously).
  bool nodeReadable() {
    pollfd p{node, POLLIN, 0};
    return ::poll(&p, 1, 60000) == 1;
  }
  // One written control report, read from the far end within a bound.
  std::vector<uint8_t> written() {
    std::vector<uint8_t> r;
    while (r.size() < 65) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 60000) != 1) break;
      uint8_t b[65];
      const ssize_t n = ::read(master, b, 65 - r.size());
      if (n <= 0) break;
      r.insert(r.end(), b, b + n);
    }
    return r;
  }

  int master = -1;
  int node = -1;
};

TEST_P(Echo, AWriteCountsOnceItsReportComesBack) {
  const EchoCase& e = GetParam();
  pvhid_client* c = vmclient_create();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vmclient_connect(c), 1);
  ::testing::internal::GetCapturedStdout();
  c->takenWaitMs = e.comesBack ? 60000 : 300;
  const std::vector<uint8_t> inner = bytes({0x07, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0});
  if (e.staleCopyBefore) {
    ASSERT_EQ(::write(master, inner.data(), inner.size()), static_cast<ssize_t>(inner.size()));
    ASSERT_TRUE(nodeReadable());
  }
  std::vector<uint8_t> seen;
  std::thread far([&] {
    seen = written();
    if (e.comesBack) (void)!::write(master, inner.data(), inner.size());
  });
  const BYTE keys[6] = {0x04, 0, 0, 0, 0, 0};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(vmclient_send_keyboard(c, 0x02, keys), e.result);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), e.output);
  far.join();
  ASSERT_EQ(seen.size(), 65u);
  EXPECT_EQ(std::vector<uint8_t>(seen.begin(), seen.begin() + 11),
            bytes({0x40, 9, 0x07, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0}));
  vmclient_disconnect(c);
  vmclient_destroy(c);
}

const std::string kNotTaken = "failed: the virtual device did not pass the report on\n";

INSTANTIATE_TEST_SUITE_P(Writes, Echo,
                         ::testing::Values(EchoCase{"ComesBack", false, true, 1, ""},
                                           EchoCase{"NeverComesBack", false, false, 0, kNotTaken},
                                           EchoCase{"OnlyAStaleCopy", true, false, 0, kNotTaken},
                                           EchoCase{"StaleCopyThenItself", true, true, 1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that let one report time out is not waited for again: the releases that follow still reach
// it (in order, for when it answers), but each returns at once, unconfirmed and without a line of its
// own. Input from the device again (it answers) makes the next write wait for its echo as before.
class Unanswered : public Echo {};

TEST_F(Unanswered, OneTimeOutThenNoWaitUntilTheDeviceAnswersAgain) {
  pvhid_client* c = vmclient_create();
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(vmclient_connect(c), 1);
  ::testing::internal::GetCapturedStdout();
  const BYTE ctrlC[6] = {0x06, 0, 0, 0, 0, 0};
  const BYTE none[6] = {0, 0, 0, 0, 0, 0};

  c->takenWaitMs = 300;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(vmclient_send_keyboard(c, 0x01, ctrlC), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), kNotTaken);

  // Were these waited for, each would wait a minute and say it failed.
  c->takenWaitMs = 60000;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(vmclient_send_keyboard(c, 0, none), 0);
  EXPECT_EQ(vmclient_send_relative_mouse(c, 0, 0, 0, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t> r = written();
    ASSERT_EQ(r.size(), 65u);
    seen.push_back(std::string(r.begin() + 1, r.begin() + 11));
  }
  EXPECT_EQ(seen[0], std::string("\x09\x07\x01\x00\x06\0\0\0\0\0", 10));
  EXPECT_EQ(seen[1], std::string("\x09\x07\x00\x00\x00\0\0\0\0\0", 10));
  EXPECT_EQ(seen[2].substr(0, 6), std::string("\x05\x04\x00\x00\x00\x00", 6));

  // The device answers again: what it held comes back, then each new report as it is written.
  const std::vector<uint8_t> late = bytes({0x07, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0});
  ASSERT_EQ(::write(master, late.data(), late.size()), static_cast<ssize_t>(late.size()));
  ASSERT_TRUE(nodeReadable());
  const std::vector<uint8_t> inner = bytes({0x07, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0});
  std::thread far([&] {
    if (written().size() == 65u) (void)!::write(master, inner.data(), inner.size());
  });
  const BYTE a[6] = {0x04, 0, 0, 0, 0, 0};
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(vmclient_send_keyboard(c, 0, a), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  far.join();
  vmclient_disconnect(c);
  vmclient_destroy(c);
}

}  // namespace
