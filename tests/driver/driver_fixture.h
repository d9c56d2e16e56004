#pragma once
// The minidriver loaded under the framework layer, with the class driver's side as the test.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/vhid_driver.h"
#include "platform/wdf/class_driver.h"

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(cd.load(), STATUS_SUCCESS);
    ASSERT_EQ(cd.addDevice(), STATUS_SUCCESS);
  }

  wdf::Io read(std::vector<uint8_t>& buffer, ULONG code = IOCTL_HID_READ_REPORT) {
    wdf::Ioctl io;
    io.code = code;
    io.output = buffer.empty() ? nullptr : buffer.data();
    io.outputLength = buffer.size();
    return cd.send(io);
  }

  // A write of the given report bytes (byte 0 is the report identifier unless reportId says otherwise).
  wdf::Io write(std::vector<uint8_t>& bytes, int reportId = -1, ULONG code = IOCTL_HID_WRITE_REPORT,
                size_t inputLength = sizeof(HID_XFER_PACKET)) {
    packet = HID_XFER_PACKET{};
    packet.reportBuffer = bytes.empty() ? nullptr : bytes.data();
    packet.reportBufferLen = static_cast<ULONG>(bytes.size());
    packet.reportId = reportId >= 0 ? static_cast<UCHAR>(reportId) : (bytes.empty() ? 0 : bytes[0]);
    wdf::Ioctl io;
    io.code = code;
    io.input = &packet;
    io.inputLength = inputLength;
    io.userBuffer = &packet;
    return cd.send(io);
  }

  static std::vector<uint8_t> controlReport(std::vector<uint8_t> inner, size_t total = 65) {
    std::vector<uint8_t> r(total, 0);
    r[0] = 0x40;
    r[1] = static_cast<uint8_t>(inner.size());
    std::memcpy(r.data() + 2, inner.data(), std::min(inner.size(), total - 2));
    return r;
  }

  wdf::ClassDriver cd{DriverEntry};
  HID_XFER_PACKET packet{};
};
