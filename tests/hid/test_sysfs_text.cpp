// The sysfs texts the HID layer reads, as a device that chooses them could write them.

#include <gtest/gtest.h>

#include "platform/hid/sysfs_text.h"

namespace {

TEST(SysfsText, NumbersMasksAndIdsAreReadOrRefused) {
  struct Hex {
    std::string text;
    bool ok;
    uint32_t value;
  } hex[] = {{"258a\n", true, 0x258A}, {"0x13", true, 0x13}, {"", false, 0}, {"\n12", false, 0},
             {"zz", false, 0},         {"1ffffffff", false, 0}, {"ffffffff\r\n", true, 0xFFFFFFFFu}};
  for (const Hex& h : hex) {
    uint32_t v = 0;
    EXPECT_EQ(qs_hid::parseHexLine(h.text, &v), h.ok) << h.text;
    if (h.ok) EXPECT_EQ(v, h.value) << h.text;
  }
  // Most significant word first; only the line's first 64 words from the end count.
  const std::vector<bool> bits = qs_hid::parseCapabilityLine("1 3\nff");
  const size_t word = sizeof(unsigned long) * 8;
  ASSERT_EQ(bits.size(), 2 * word);
  EXPECT_TRUE(bits[0] && bits[1] && !bits[2] && bits[word] && !bits[word + 1]);
  EXPECT_EQ(qs_hid::parseCapabilityLine(std::string(100000, '1') + " 1").size(), 2 * word);
  std::string many;
  for (int i = 0; i < 200; ++i) many += "1 ";
  EXPECT_EQ(qs_hid::parseCapabilityLine(many).size(), 64 * word);

  uint16_t bus = 0, vendor = 0, product = 0;
  EXPECT_TRUE(qs_hid::parseHidId("DRIVER=x\nHID_ID=0003:0000258A:00000013\n", &bus, &vendor, &product));
  EXPECT_EQ(bus, 3);
  EXPECT_EQ(vendor, 0x258A);
  EXPECT_EQ(product, 0x13);
  EXPECT_FALSE(qs_hid::parseHidId("HID_ID=3:4\nHID_NAME=x", &bus, &vendor, &product));
}

}  // namespace
