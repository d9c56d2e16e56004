#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <tuple>
#include <thread>

#include "driver/vhid_descriptor.h"
#include "driver/vhid_report.h"
#include "tests/driver/driver_fixture.h"

namespace {

std::vector<uint8_t> fromHex(const char* hex) {
  std::vector<uint8_t> out;
  std::string digits;
  for (const char* p = hex; *p; ++p)
    if (std::isxdigit(static_cast<unsigned char>(*p))) digits += *p;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// The report descriptor as the device defines it, collection by collection.
const char* kReportDescriptorHex =
    // absolute mouse
    "05 01 09 02 A1 01 85 03 09 01 A1 00 05 09 19 01 29 05 15 00 25 01 75 01 95 05 81 02 95 03 81 03"
    "05 01 26 FF 7F 75 10 95 01 55 0F 65 11 35 00 45 00 09 30 81 02 09 31 81 02 05 01 09 38 15 81"
    "25 7F 75 08 95 01 81 06 C0 C0"
    // relative mouse
    "05 01 09 02 A1 01 85 04 09 01 A1 00 05 09 19 01 29 05 15 00 25 01 75 01 95 05 81 02 95 03 81 03"
    "05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 05 01 09 38 15 81 25 7F 75 08 95 01 81 06 C0 C0"
    // keyboard
    "05 01 09 06 A1 01 85 07 05 07 19 E0 29 E7 15 00 25 01 75 01 95 08 81 02 95 01 75 08 81 03"
    "95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 03 95 06 75 08 15 00 25 65 05 07 19 00 29 65"
    "81 00 C0"
    // control channel
    "06 00 FF 09 01 A1 01 85 40 15 00 26 FF 00 75 08 95 40 09 02 81 02 95 40 09 02 91 02 C0"
    // message channel
    "06 00 FF 09 02 A1 01 85 10 15 00 26 FF 00 75 08 95 20 09 02 81 02 95 40 09 02 91 02 C0";

TEST(ReportDescriptor, IsTheDevicesFiveCollectionsByteForByte) {
  const std::vector<uint8_t> expected = fromHex(kReportDescriptorHex);
  ASSERT_EQ(expected.size(), 260u);
  EXPECT_EQ(std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize), expected);

  // Walking the items: each application collection starts where the layout says, and the walk ends exactly
  // at the last byte.
  const size_t starts[] = {0, 73, 137, 202, 231};
  std::vector<size_t> found;
  size_t i = 0;
  int depth = 0;
  size_t lastStart = 0;
  while (i < kVhidReportDescriptorSize) {
    const uint8_t prefix = vhidReportDescriptor[i];
    const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if ((prefix & 0xFC) == 0x04) lastStart = i;  // usage page
    if ((prefix & 0xFC) == 0xA0) {
      if (depth == 0) found.push_back(lastStart);
      ++depth;
    }
    if (prefix == 0xC0) --depth;
    i += 1 + size;
  }
  EXPECT_EQ(i, kVhidReportDescriptorSize);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(found, std::vector<size_t>(std::begin(starts), std::end(starts)));
}

struct DescriptorCase {
  const char* name;
  ULONG code;
  size_t bufferSize;
  NTSTATUS status;
  ULONG_PTR information;
};
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class DescriptorRequests : public DriverTest, public ::testing::WithParamInterface<DescriptorCase> {};

TEST_P(DescriptorRequests, AnswerWholeRecordsOrTheFrameworksFailure) {
  const DescriptorCase& c = GetParam();
  std::vector<uint8_t> buffer(c.bufferSize, 0xEE);
  wdf::Io io = read(buffer, c.code);
  ASSERT_TRUE(io.completed());
  EXPECT_EQ(io.status(), c.status);
  EXPECT_EQ(io.information(), c.information);
  if (!NT_SUCCESS(c.status)) {
    EXPECT_EQ(buffer, std::vector<uint8_t>(c.bufferSize, 0xEE)) << "a refused request writes nothing";
    return;
  }
  if (c.code == IOCTL_HID_GET_DEVICE_DESCRIPTOR) {
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 9), fromHex("09 21 00 01 00 01 22 04 01"));
  }
  if (c.code == IOCTL_HID_GET_REPORT_DESCRIPTOR) {
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 260), fromHex(kReportDescriptorHex));
  }
  if (c.code == IOCTL_HID_GET_DEVICE_ATTRIBUTES) {
    HID_DEVICE_ATTRIBUTES a;
    std::memcpy(&a, buffer.data(), sizeof(a));
    EXPECT_EQ(a.Size, 32u);
    EXPECT_EQ(a.VendorID, 0x001F);
    EXPECT_EQ(a.ProductID, 0xBA1C);
    EXPECT_EQ(a.VersionNumber, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, DescriptorRequests,
    ::testing::Values(DescriptorCase{"HidExact", IOCTL_HID_GET_DEVICE_DESCRIPTOR, 9, STATUS_SUCCESS, 9},
                      DescriptorCase{"HidLarger", IOCTL_HID_GET_DEVICE_DESCRIPTOR, 64, STATUS_SUCCESS, 9},
                      DescriptorCase{"HidShort", IOCTL_HID_GET_DEVICE_DESCRIPTOR, 8, STATUS_BUFFER_TOO_SMALL, 0},
                      DescriptorCase{"HidMissing", IOCTL_HID_GET_DEVICE_DESCRIPTOR, 0, STATUS_BUFFER_TOO_SMALL, 0},
                      DescriptorCase{"ReportExact", IOCTL_HID_GET_REPORT_DESCRIPTOR, 260, STATUS_SUCCESS, 260},
                      DescriptorCase{"ReportLarger", IOCTL_HID_GET_REPORT_DESCRIPTOR, 4096, STATUS_SUCCESS, 260},
                      DescriptorCase{"ReportShort", IOCTL_HID_GET_REPORT_DESCRIPTOR, 259, STATUS_BUFFER_TOO_SMALL, 0},
                      DescriptorCase{"ReportMissing", IOCTL_HID_GET_REPORT_DESCRIPTOR, 0, STATUS_BUFFER_TOO_SMALL, 0},
                      DescriptorCase{"AttributesExact", IOCTL_HID_GET_DEVICE_ATTRIBUTES, 32, STATUS_SUCCESS, 32},
                      DescriptorCase{"AttributesLarger", IOCTL_HID_GET_DEVICE_ATTRIBUTES, 40, STATUS_SUCCESS, 32},
                      DescriptorCase{"AttributesShort", IOCTL_HID_GET_DEVICE_ATTRIBUTES, 31, STATUS_BUFFER_TOO_SMALL, 0},
                      DescriptorCase{"AttributesMissing", IOCTL_HID_GET_DEVICE_ATTRIBUTES, 0, STATUS_BUFFER_TOO_SMALL, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct ControlCase {
  const char* name;
  std::vector<uint8_t> report;  // the bytes written; byte 0 is the packet's report identifier
  size_t readBuffer;
  NTSTATUS writeStatus;
  NTSTATUS readStatus;  // STATUS_PENDING: the read stays pending
  std::vector<uint8_t> delivered;
};
void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

std::vector<uint8_t> counting(size_t n, uint8_t first) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

class ControlReports : public DriverTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlReports, CompleteTheOldestReadWithTheInnerReportOrAreRefused) {
  const ControlCase& c = GetParam();
  std::vector<uint8_t> buffer(c.readBuffer, 0xEE);
  wdf::Io pending = read(buffer);
  ASSERT_FALSE(pending.completed());

  std::vector<uint8_t> report = c.report;
  wdf::Io w = write(report);
  ASSERT_TRUE(w.completed());
  EXPECT_EQ(w.status(), c.writeStatus);
  EXPECT_EQ(w.information(), NT_SUCCESS(c.writeStatus) ? c.delivered.size() : 0u);
  EXPECT_EQ(pending.status(), c.readStatus);
  if (c.readStatus == STATUS_PENDING) {
    EXPECT_EQ(cd.pendingRequests(), 1u);
  } else {
    EXPECT_EQ(cd.pendingRequests(), 0u);
    EXPECT_EQ(pending.information(), c.delivered.size());
  }
  std::vector<uint8_t> untouched(c.readBuffer - std::min(c.readBuffer, c.delivered.size()), 0xEE);
  std::vector<uint8_t> expected = c.delivered;
  expected.insert(expected.end(), untouched.begin(), untouched.end());
  EXPECT_EQ(buffer, expected);
}

std::vector<uint8_t> withInner(std::vector<uint8_t> inner, size_t total = 65) {
  std::vector<uint8_t> r(total, 0);
  r[0] = 0x40;
  r[1] = static_cast<uint8_t>(inner.size());
  for (size_t i = 0; i < inner.size() && i + 2 < total; ++i) r[i + 2] = inner[i];
  return r;
}

std::vector<uint8_t> innerLength(uint8_t length, size_t total = 65) {
  std::vector<uint8_t> r = counting(total, 0);
  r[0] = 0x40;
  r[1] = length;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, ControlReports,
    ::testing::Values(
        ControlCase{"RelativeMouse", withInner(bytes({0x04, 0x01, 0xFB, 0x0A, 0xFF})), 65, STATUS_SUCCESS,
                    STATUS_SUCCESS, bytes({0x04, 0x01, 0xFB, 0x0A, 0xFF})},
        ControlCase{"Keyboard", withInner(bytes({0x07, 0x02, 0x00, 0x04, 0x05, 0, 0, 0, 0})), 65, STATUS_SUCCESS,
                    STATUS_SUCCESS, bytes({0x07, 0x02, 0x00, 0x04, 0x05, 0, 0, 0, 0})},
        ControlCase{"AbsoluteMouse", withInner(bytes({0x03, 0x01, 0xFF, 0x7F, 0x00, 0x40, 0x01})), 65, STATUS_SUCCESS,
                    STATUS_SUCCESS, bytes({0x03, 0x01, 0xFF, 0x7F, 0x00, 0x40, 0x01})},
        ControlCase{"TrailingBytesIgnored", [] { auto r = withInner(bytes({0x04, 0, 1, 2, 3})); r[7] = 0x99; return r; }(),
                    65, STATUS_SUCCESS, STATUS_SUCCESS, bytes({0x04, 0, 1, 2, 3})},
        ControlCase{"InnerLength63IsTheLargest", innerLength(63), 65, STATUS_SUCCESS, STATUS_SUCCESS, counting(63, 2)},
        ControlCase{"InnerLength64IsRefused", innerLength(64), 65, STATUS_INVALID_PARAMETER, STATUS_PENDING, {}},
        ControlCase{"InnerLengthBeyondAShortReport", innerLength(4, 5), 65, STATUS_INVALID_PARAMETER, STATUS_PENDING, {}},
        ControlCase{"InnerLengthFillingAShortReport", innerLength(3, 5), 65, STATUS_SUCCESS, STATUS_SUCCESS, counting(3, 2)},
        ControlCase{"EmptyInnerReport", innerLength(0, 2), 65, STATUS_SUCCESS, STATUS_SUCCESS, {}},
        ControlCase{"OneByteReport", bytes({0x40}), 65, STATUS_INVALID_PARAMETER, STATUS_PENDING, {}},
        ControlCase{"KeyboardLightsRefused", bytes({0x07, 0x02}), 65, STATUS_INVALID_PARAMETER, STATUS_PENDING, {}},
        ControlCase{"MessageChannelRefused", [] { auto r = withInner(bytes({0x04, 0, 1, 2, 3})); r[0] = 0x10; return r; }(),
                    65, STATUS_INVALID_PARAMETER, STATUS_PENDING, {}},
        ControlCase{"ReadBufferExactlyLongEnough", withInner(bytes({0x04, 1, 2, 3, 4})), 5, STATUS_SUCCESS,
                    STATUS_SUCCESS, bytes({0x04, 1, 2, 3, 4})},
        ControlCase{"ReadBufferTooSmall", withInner(bytes({0x04, 1, 2, 3, 4})), 4, STATUS_BUFFER_TOO_SMALL,
                    STATUS_BUFFER_TOO_SMALL, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MalformedWriteCase {
  const char* name;
  bool packet;
  bool reportBuffer;
  size_t inputLength;
  NTSTATUS status;
};
void PrintTo(const MalformedWriteCase& c, std::ostream* os) { *os << c.name; }

class MalformedWrites : public DriverTest, public ::testing::WithParamInterface<MalformedWriteCase> {};

TEST_P(MalformedWrites, AreRefusedAndLeaveTheReadPending) {
  const MalformedWriteCase& c = GetParam();
  std::vector<uint8_t> buffer(65);
  wdf::Io pending = read(buffer);
  std::vector<uint8_t> report = withInner(bytes({0x04, 0, 1, 2, 3}));
  HID_XFER_PACKET p{c.reportBuffer ? report.data() : nullptr, 65, 0x40};
  for (ULONG code : {IOCTL_HID_WRITE_REPORT, IOCTL_HID_SET_OUTPUT_REPORT}) {
    wdf::Ioctl io;
    io.code = code;
    io.input = &p;
    io.inputLength = c.inputLength;
    io.userBuffer = c.packet ? &p : nullptr;
    wdf::Io w = cd.send(io);
    ASSERT_TRUE(w.completed());
    EXPECT_EQ(w.status(), c.status);
  }
  EXPECT_FALSE(pending.completed());
}

INSTANTIATE_TEST_SUITE_P(
    Packets, MalformedWrites,
    ::testing::Values(MalformedWriteCase{"InputShorterThanAPacket", true, true, 15, STATUS_BUFFER_TOO_SMALL},
                      MalformedWriteCase{"NoInputAtAll", true, true, 0, STATUS_BUFFER_TOO_SMALL},
                      MalformedWriteCase{"NoPacket", false, true, 16, STATUS_INVALID_DEVICE_REQUEST},
                      MalformedWriteCase{"PacketWithoutBuffer", true, false, 16, STATUS_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, ReadsCompleteOldestFirstAndAReportWithoutAReadIsLost) {
  std::vector<uint8_t> first(65), second(65);
  wdf::Io r1 = read(first);
  wdf::Io r2 = read(second, IOCTL_HID_GET_INPUT_REPORT);  // input-report requests wait in the same queue
  EXPECT_EQ(cd.pendingRequests(), 2u);

  std::vector<uint8_t> a = withInner(bytes({0x04, 1, 0, 0, 0}));
  std::vector<uint8_t> b = withInner(bytes({0x04, 2, 0, 0, 0}));
  std::vector<uint8_t> c = withInner(bytes({0x04, 3, 0, 0, 0}));
  EXPECT_EQ(write(a).status(), STATUS_SUCCESS);
  EXPECT_TRUE(r1.completed());
  EXPECT_FALSE(r2.completed());
  EXPECT_EQ(first[1], 1);
  EXPECT_EQ(write(b, -1, IOCTL_HID_SET_OUTPUT_REPORT).status(), STATUS_SUCCESS);
  EXPECT_EQ(second[1], 2);
  wdf::Io lost = write(c);
  EXPECT_EQ(lost.status(), STATUS_NO_MORE_ENTRIES);
  EXPECT_FALSE(NT_SUCCESS(lost.status()));
  EXPECT_EQ(lost.information(), 0u);

  // Two writes on one pending read: the second finds nothing to complete.
  std::vector<uint8_t> third(65);
  wdf::Io r3 = read(third);
  EXPECT_EQ(write(a).status(), STATUS_SUCCESS);
  EXPECT_EQ(write(b).status(), STATUS_NO_MORE_ENTRIES);
  EXPECT_EQ(third[1], 1);
}

TEST_F(DriverTest, ATooSmallReadIsConsumedWithoutTheReportReachingTheNextOne) {
  std::vector<uint8_t> small(2, 0xEE), big(65, 0xEE);
  wdf::Io r1 = read(small);
  wdf::Io r2 = read(big);
  std::vector<uint8_t> report = withInner(bytes({0x07, 0, 0, 4, 0, 0, 0, 0, 0}));
  EXPECT_EQ(write(report).status(), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(r1.status(), STATUS_BUFFER_TOO_SMALL);
  EXPECT_FALSE(r2.completed());
  EXPECT_EQ(big, std::vector<uint8_t>(65, 0xEE));
}

struct StringCase {
  const char* name;
  ULONG_PTR id;
  size_t bufferBytes;
  NTSTATUS status;
  std::u16string text;  // with its NUL
};
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class Strings : public DriverTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(Strings, AreAnsweredWithTheirNulWhenTheBufferHoldsThem) {
  const StringCase& c = GetParam();
  std::vector<char16_t> buffer(c.bufferBytes / 2 + 1, u'#');
  wdf::Ioctl io;
  io.code = IOCTL_HID_GET_STRING;
  io.output = buffer.data();
  io.outputLength = c.bufferBytes;
  io.type3Input = c.id;
  wdf::Io s = cd.send(io);
  ASSERT_TRUE(s.completed());
  EXPECT_EQ(s.status(), c.status);
  if (NT_SUCCESS(c.status)) {
    EXPECT_EQ(s.information(), c.text.size() * 2);
    EXPECT_EQ(std::u16string(buffer.data(), c.text.size()), c.text);
  } else {
    EXPECT_EQ(s.information(), 0u);
    EXPECT_EQ(buffer[0], u'#');
  }
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, Strings,
    ::testing::Values(
        StringCase{"Manufacturer", 14, 256, STATUS_SUCCESS, std::u16string(u"Kelm Inc.\0", 10)},
        StringCase{"ProductExactBuffer", 15, 42, STATUS_SUCCESS, std::u16string(u"Virtual Input Device\0", 21)},
        StringCase{"ProductShortBuffer", 15, 40, STATUS_BUFFER_TOO_SMALL, u""},
        StringCase{"ProductOneByteShort", 15, 41, STATUS_BUFFER_TOO_SMALL, u""},
        StringCase{"SerialNumber", 16, 20, STATUS_SUCCESS, std::u16string(u"123123123\0", 10)},
        StringCase{"LanguageIgnored", 0x0409000F, 42, STATUS_SUCCESS, std::u16string(u"Virtual Input Device\0", 21)},
        StringCase{"UnknownNumber", 17, 256, STATUS_INVALID_PARAMETER, u""},
        StringCase{"NumberZero", 0, 256, STATUS_INVALID_PARAMETER, u""},
        StringCase{"NoBuffer", 14, 0, STATUS_BUFFER_TOO_SMALL, u""}),
    [](const auto& info) { return std::string(info.param.name); });

// Feature requests in order, each with the expected status and report bytes afterwards.
struct FeatureStep {
  ULONG code;
  std::vector<uint8_t> report;
  int reportId;
  NTSTATUS status;
  std::vector<uint8_t> after;
};

TEST_F(DriverTest, FeatureReportsOneAndTwoAreAnsweredAndEverythingElseRefused) {
  const FeatureStep steps[] = {
      {IOCTL_HID_GET_FEATURE, bytes({0xAA, 0}), 1, STATUS_SUCCESS, bytes({0xAA, 20})},
      {IOCTL_HID_GET_FEATURE, bytes({2, 0x55, 0x55}), 2, STATUS_SUCCESS, bytes({2, 0, 0})},
      {IOCTL_HID_SET_FEATURE, bytes({2, 7, 9}), 2, STATUS_SUCCESS, bytes({2, 7, 9})},
      {IOCTL_HID_GET_FEATURE, bytes({2, 0, 0x55}), 2, STATUS_SUCCESS, bytes({2, 7, 0})},
      {IOCTL_HID_SET_FEATURE, bytes({2, 8}), 2, STATUS_INVALID_PARAMETER, bytes({2, 8})},
      {IOCTL_HID_SET_FEATURE, bytes({2, 8, 0, 0}), 2, STATUS_INVALID_PARAMETER, bytes({2, 8, 0, 0})},
      {IOCTL_HID_SET_FEATURE, bytes({1, 8, 0}), 1, STATUS_INVALID_PARAMETER, bytes({1, 8, 0})},
      {IOCTL_HID_GET_FEATURE, bytes({2, 0, 0}), 2, STATUS_SUCCESS, bytes({2, 7, 0})},
      {IOCTL_HID_GET_FEATURE, bytes({1, 0, 0}), 1, STATUS_INVALID_PARAMETER, bytes({1, 0, 0})},
      {IOCTL_HID_GET_FEATURE, bytes({2, 0}), 2, STATUS_INVALID_PARAMETER, bytes({2, 0})},
      {IOCTL_HID_GET_FEATURE, bytes({3, 0, 0}), 3, STATUS_INVALID_PARAMETER, bytes({3, 0, 0})},
      {IOCTL_HID_GET_FEATURE, bytes({0x40, 0}), 0x40, STATUS_INVALID_PARAMETER, bytes({0x40, 0})},
  };
  for (const FeatureStep& s : steps) {
    std::vector<uint8_t> report = s.report;
    HID_XFER_PACKET p{report.data(), static_cast<ULONG>(report.size()), static_cast<UCHAR>(s.reportId)};
    wdf::Ioctl io;
    io.code = s.code;
    if (s.code == IOCTL_HID_SET_FEATURE) {
      io.input = &p;
      io.inputLength = sizeof(p);
    } else {
      io.output = &p;
      io.outputLength = sizeof(p);
    }
    io.userBuffer = &p;
    wdf::Io f = cd.send(io);
    ASSERT_TRUE(f.completed());
    EXPECT_EQ(f.status(), s.status) << "report " << s.reportId << " of " << s.report.size() << " bytes";
    EXPECT_EQ(f.information(), 0u);
    EXPECT_EQ(report, s.after) << "report " << s.reportId << " of " << s.report.size() << " bytes";
  }
}

struct FeatureShapeCase {
  const char* name;
  ULONG code;
  size_t length;
  bool packet;
  NTSTATUS status;
};
void PrintTo(const FeatureShapeCase& c, std::ostream* os) { *os << c.name; }

class FeatureShapes : public DriverTest, public ::testing::WithParamInterface<FeatureShapeCase> {};

TEST_P(FeatureShapes, AreCheckedBeforeTheReport) {
  const FeatureShapeCase& c = GetParam();
  std::vector<uint8_t> report = bytes({2, 5, 0});
  HID_XFER_PACKET p{report.data(), 3, 2};
  wdf::Ioctl io;
  io.code = c.code;
  if (c.code == IOCTL_HID_SET_FEATURE) {
    io.input = &p;
    io.inputLength = c.length;
  } else {
    io.output = &p;
    io.outputLength = c.length;
  }
  io.userBuffer = c.packet ? &p : nullptr;
  wdf::Io f = cd.send(io);
  ASSERT_TRUE(f.completed());
  EXPECT_EQ(f.status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FeatureShapes,
    ::testing::Values(FeatureShapeCase{"SetShort", IOCTL_HID_SET_FEATURE, 15, true, STATUS_BUFFER_TOO_SMALL},
                      FeatureShapeCase{"SetNoPacket", IOCTL_HID_SET_FEATURE, 16, false, STATUS_INVALID_DEVICE_REQUEST},
                      FeatureShapeCase{"GetShort", IOCTL_HID_GET_FEATURE, 15, true, STATUS_BUFFER_TOO_SMALL},
                      FeatureShapeCase{"GetNoPacket", IOCTL_HID_GET_FEATURE, 16, false, STATUS_INVALID_DEVICE_REQUEST}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, UnknownControlCodesAreNotSupported) {
  for (ULONG code : {0u, 1u, 0x4800u, 0x4810u, 0x000B0003u, 0xFFFFFFFFu}) {
    std::vector<uint8_t> buffer(65);
    wdf::Io io = read(buffer, code);
    ASSERT_TRUE(io.completed());
    EXPECT_EQ(io.status(), STATUS_NOT_SUPPORTED) << std::hex << code;
  }
  EXPECT_EQ(cd.pendingRequests(), 0u);
}

struct QueryIdCase {
  const char* name;
  BUS_QUERY_ID_TYPE type;
  bool fromOwnDevice;
  int poolFailures;
  NTSTATUS status;
  bool answered;
  bool passedDown;
};
void PrintTo(const QueryIdCase& c, std::ostream* os) { *os << c.name; }

class IdQueries : public DriverTest, public ::testing::WithParamInterface<QueryIdCase> {};

TEST_P(IdQueries, AnswerTheDeviceAndHardwareIdsAndPassTheRestOn) {
  const QueryIdCase& c = GetParam();
  wdf::pool::failNextAllocations(c.poolFailures);
  wdf::QueryIdResult r = cd.queryId(c.type, c.fromOwnDevice);
  wdf::pool::failNextAllocations(0);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.passedDown, c.passedDown);
  if (c.answered) {
    EXPECT_EQ(r.buffer, std::u16string(u"zel\\qvtouch\0\0", 13));
    EXPECT_EQ(r.poolTag, 0x64694856u);
    const char tag[4] = {'V', 'H', 'i', 'd'};
    EXPECT_EQ(std::memcmp(&r.poolTag, tag, 4), 0);
  } else {
    EXPECT_TRUE(r.buffer.empty());
  }
  EXPECT_EQ(wdf::pool::outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, IdQueries,
    ::testing::Values(QueryIdCase{"DeviceId", BusQueryDeviceID, false, 0, STATUS_SUCCESS, true, false},
                      QueryIdCase{"HardwareIds", BusQueryHardwareIDs, false, 0, STATUS_SUCCESS, true, false},
                      QueryIdCase{"CompatibleIdsUnchanged", BusQueryCompatibleIDs, false, 0, STATUS_NOT_SUPPORTED, false, false},
                      QueryIdCase{"InstanceIdUnchanged", BusQueryInstanceID, false, 0, STATUS_NOT_SUPPORTED, false, false},
                      QueryIdCase{"NoMemory", BusQueryHardwareIDs, false, 1, STATUS_INSUFFICIENT_RESOURCES, false, false},
                      QueryIdCase{"FromTheDeviceItself", BusQueryDeviceID, true, 0, STATUS_NOT_SUPPORTED, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, PurgedAndRemovedDevicesEndWaitingReads) {
  std::vector<uint8_t> a(65), b(65);
  wdf::Io r1 = read(a);
  cd.purgeManualQueues();
  EXPECT_EQ(r1.status(), STATUS_CANCELLED);
  // Forwarding to a purged queue fails, and the driver completes the read with that failure.
  wdf::Io r2 = read(b);
  ASSERT_TRUE(r2.completed());
  EXPECT_EQ(r2.status(), STATUS_INVALID_DEVICE_STATE);
  cd.removeDevice();
  wdf::Io r3 = read(b);
  EXPECT_TRUE(r3.completed());
  EXPECT_FALSE(NT_SUCCESS(r3.status()));
}

TEST_F(DriverTest, AWaitingReadCanBeCancelledOnce) {
  std::vector<uint8_t> a(65);
  wdf::Io r = read(a);
  EXPECT_TRUE(r.cancel());
  EXPECT_EQ(r.status(), STATUS_CANCELLED);
  EXPECT_FALSE(r.cancel());
  std::vector<uint8_t> report = withInner(bytes({0x04, 0, 0, 0, 0}));
  EXPECT_EQ(write(report).status(), STATUS_NO_MORE_ENTRIES);
}

TEST_F(DriverTest, ParallelWritersNeverDeliverOneReportTwiceOrLoseAReadsReport) {
  constexpr int kReads = 2000;
  constexpr int kWriters = 4;
  std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(65, 0));
  std::vector<wdf::Io> reads;
  for (auto& b : buffers) reads.push_back(read(b));

  std::atomic<int> delivered{0}, refused{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kReads / kWriters + 50; ++i) {
        std::vector<uint8_t> report = withInner(bytes({0x04, t, i & 0xFF, (i >> 8) & 0xFF, 0}));
        HID_XFER_PACKET p{report.data(), 65, 0x40};
        wdf::Ioctl io;
        io.code = IOCTL_HID_WRITE_REPORT;
        io.input = &p;
        io.inputLength = sizeof(p);
        io.userBuffer = &p;
        wdf::Io w = cd.send(io);
        (NT_SUCCESS(w.status()) ? delivered : refused)++;
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(delivered.load(), kReads);
  EXPECT_EQ(refused.load(), kWriters * 50);
  std::set<std::tuple<int, int>> seen;
  for (int i = 0; i < kReads; ++i) {
    ASSERT_EQ(reads[i].status(), STATUS_SUCCESS);
    EXPECT_EQ(reads[i].information(), 5u);
    EXPECT_TRUE(seen.insert({buffers[i][1], buffers[i][2] | (buffers[i][3] << 8)}).second) << "delivered twice";
  }
}

}  // namespace
