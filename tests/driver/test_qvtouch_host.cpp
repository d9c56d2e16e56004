// qvtouch as a real child process, with the test playing the kernel over a socket pair.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "driver/host/uhid_peer.h"
#include "driver/vhid_descriptor.h"

namespace {

constexpr int kTimeoutMs = 5000;

std::string qvtouchPath() {
  const char* dir = std::getenv("QS_RUNTIME_DIR");
  return std::string(dir ? dir : ".") + "/qvtouch";
}

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> out;
  for (int b : list) out.push_back(static_cast<uint8_t>(b));
  return out;
}

std::vector<uint8_t> control(std::vector<uint8_t> inner, uint8_t lengthByte = 0, bool useLength = false) {
  std::vector<uint8_t> r(65, 0);
  r[0] = 0x40;
  r[1] = useLength ? lengthByte : static_cast<uint8_t>(inner.size());
  for (size_t i = 0; i < inner.size() && i + 2 < r.size(); ++i) r[i + 2] = inner[i];
  return r;
}

class QvtouchHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ev.reset(new uhid_event);
    ASSERT_TRUE(peer.start(qvtouchPath())) << qvtouchPath();
    ASSERT_TRUE(peer.receive(ev.get(), kTimeoutMs));
    ASSERT_EQ(ev->type, UHID_CREATE2);
    create = ev->u.create2;
  }

  void startDevice() { ASSERT_TRUE(peer.sendStart()); }

  // Receives the next event, which must be of the given type.
  const uhid_event& expectEvent(uint32_t type) {
    EXPECT_TRUE(peer.receive(ev.get(), kTimeoutMs)) << "no event " << type;
    EXPECT_EQ(ev->type, type);
    return *ev;
  }

  std::vector<uint8_t> expectInput() {
    const uhid_event& e = expectEvent(UHID_INPUT2);
    return std::vector<uint8_t>(e.u.input2.data, e.u.input2.data + std::min<size_t>(e.u.input2.size, 4096));
  }

  // A round trip that proves everything sent before it has been handled: the reply to a get-report with
  // a fresh id comes back, and nothing came before it.
  void expectNothingBeforeSync(uint32_t id) {
    ASSERT_TRUE(peer.sendGetReport(id, 1, UHID_FEATURE_REPORT));
    const uhid_event& e = expectEvent(UHID_GET_REPORT_REPLY);
    EXPECT_EQ(e.u.get_report_reply.id, id);
  }

  UhidPeer peer;
  std::unique_ptr<uhid_event> ev;
  uhid_create2_req create{};
};

TEST_F(QvtouchHost, AnnouncesTheDriversDescriptorAndIdentity) {
  EXPECT_EQ(create.rd_size, 260);
  EXPECT_EQ(std::vector<uint8_t>(create.rd_data, create.rd_data + 260),
            std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + 260));
  EXPECT_EQ(create.vendor, 0x001Fu);
  EXPECT_EQ(create.product, 0xBA1Cu);
  EXPECT_EQ(create.version, 1u);
  EXPECT_EQ(create.country, 0u);
  EXPECT_EQ(create.bus, 0x06);  // virtual
  EXPECT_STREQ(reinterpret_cast<const char*>(create.name), "Kelm Inc. Virtual Input Device");
  EXPECT_STREQ(reinterpret_cast<const char*>(create.uniq), "123123123");
  EXPECT_STREQ(reinterpret_cast<const char*>(create.phys), "zel\\qvtouch");
}

TEST_F(QvtouchHost, SendsNoInputBeforeTheKernelStartsTheDevice) {
  ASSERT_TRUE(peer.sendOutput(control(bytes({0x04, 1, 2, 3, 4}))));
  expectNothingBeforeSync(7);
  startDevice();
  ASSERT_TRUE(peer.sendOutput(control(bytes({0x04, 0, 5, 6, 7}))));
  EXPECT_EQ(expectInput(), bytes({0x04, 0, 5, 6, 7}));
}

struct Carried {
  const char* name;
  std::vector<uint8_t> report;
  std::vector<uint8_t> input;
};
void PrintTo(const Carried& c, std::ostream* os) { *os << c.name; }

class CarriedReports : public QvtouchHost, public ::testing::WithParamInterface<Carried> {};

TEST_P(CarriedReports, BecomeTheInnerInputReport) {
  startDevice();
  ASSERT_TRUE(peer.sendOutput(GetParam().report));
  EXPECT_EQ(expectInput(), GetParam().input);
}

std::vector<uint8_t> longest() {
  std::vector<uint8_t> r(65);
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(i);
  r[0] = 0x40;
  r[1] = 63;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CarriedReports,
    ::testing::Values(
        Carried{"RelativeMouse", control(bytes({0x04, 0x00, 0xF6, 0x14, 0x00})), bytes({0x04, 0x00, 0xF6, 0x14, 0x00})},
        Carried{"Keyboard", control(bytes({0x07, 0x02, 0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09})),
                bytes({0x07, 0x02, 0x00, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09})},
        Carried{"AllKeysReleased", control(bytes({0x07, 0, 0, 0, 0, 0, 0, 0, 0})), bytes({0x07, 0, 0, 0, 0, 0, 0, 0, 0})},
        Carried{"AbsoluteMouse", control(bytes({0x03, 0x01, 0x00, 0x40, 0xFF, 0x7F, 0x00})),
                bytes({0x03, 0x01, 0x00, 0x40, 0xFF, 0x7F, 0x00})},
        Carried{"InnerLength63", longest(), [] { auto r = longest(); return std::vector<uint8_t>(r.begin() + 2, r.end()); }()}),
    [](const auto& info) { return std::string(info.param.name); });

// The kernel maps buttons and wheel of the first mouse collection only: each button change and wheel
// step of a relative report also goes out as an absolute report at the last absolute position, a press
// before its report's motion, a release after it.
struct MouseStep {
  std::vector<uint8_t> inner;                  // carried in a control report
  std::vector<std::vector<uint8_t>> inputs;  // what the kernel gets, in order
};

TEST_F(QvtouchHost, GivesTheKernelMouseButtonsAndWheelThroughTheAbsoluteReport) {
  const std::vector<MouseStep> steps = {
      {bytes({0x04, 0x00, 0x05, 0x06, 0x00}), {bytes({0x04, 0x00, 0x05, 0x06, 0x00})}},  // motion alone
      {bytes({0x03, 0x00, 0x10, 0x20, 0x30, 0x40, 0x00}), {bytes({0x03, 0x00, 0x10, 0x20, 0x30, 0x40, 0x00})}},
      {bytes({0x04, 0x01, 0x00, 0x00, 0x00}),  // left press
       {bytes({0x03, 0x01, 0x10, 0x20, 0x30, 0x40, 0x00}), bytes({0x04, 0x01, 0x00, 0x00, 0x00})}},
      {bytes({0x04, 0x01, 0x64, 0x00, 0x00}), {bytes({0x04, 0x01, 0x64, 0x00, 0x00})}},  // drag: held
      {bytes({0x04, 0x00, 0x07, 0x00, 0x00}),  // release with the last motion: after it
       {bytes({0x04, 0x00, 0x07, 0x00, 0x00}), bytes({0x03, 0x00, 0x10, 0x20, 0x30, 0x40, 0x00})}},
      {bytes({0x04, 0x00, 0x00, 0x00, 0xFF}),  // wheel step down
       {bytes({0x04, 0x00, 0x00, 0x00, 0xFF}), bytes({0x03, 0x00, 0x10, 0x20, 0x30, 0x40, 0xFF})}},
      {bytes({0x04, 0x12, 0x00, 0x00, 0x00}),  // right and fifth pressed together
       {bytes({0x03, 0x12, 0x10, 0x20, 0x30, 0x40, 0x00}), bytes({0x04, 0x12, 0x00, 0x00, 0x00})}},
      {bytes({0x04, 0x02, 0x00, 0x00, 0x00}),  // fifth released, right still held
       {bytes({0x04, 0x02, 0x00, 0x00, 0x00}), bytes({0x03, 0x02, 0x10, 0x20, 0x30, 0x40, 0x00})}},
  };
  startDevice();
  for (size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(peer.sendOutput(control(steps[i].inner)));
    for (const auto& input : steps[i].inputs) EXPECT_EQ(expectInput(), input) << "step " << i;
  }
  expectNothingBeforeSync(31);
}

TEST_F(QvtouchHost, RefusesMalformedEventsAndReportsAndKeepsServing) {
  startDevice();
  // Each of these is refused without an input report; the host must still be there afterwards.
  std::vector<std::vector<uint8_t>> refusedReports = {
      control(bytes({0x04, 0, 0, 0, 0}), 64, true),  // inner length past the report
      control(bytes({0x04, 0, 0, 0, 0}), 255, true),
      bytes({0x07, 0x02}),                            // keyboard lights
      bytes({0x40}),
      {},
      bytes({0x10, 0x05, 0x04, 0, 0, 0, 0}),          // message channel
      bytes({0x40, 0x05, 0x04, 0, 1, 1, 0}),          // a control report shorter than the device declares
      [] { auto r = control(bytes({0x04, 0, 1, 1, 0})); r.push_back(0); return r; }(),  // and longer
      [] { auto r = control(bytes({0x04, 0, 1, 1, 0})); r[0] = 0x41; return r; }(),     // undeclared id
  };
  for (const auto& r : refusedReports) ASSERT_TRUE(peer.sendOutput(r));

  uhid_event bad{};
  bad.type = UHID_OUTPUT;
  bad.u.output.size = 5000;  // more than an event holds
  ASSERT_TRUE(peer.send(bad));
  const uint8_t tiny[3] = {1, 2, 3};
  ASSERT_TRUE(peer.sendRaw(tiny, sizeof(tiny)));  // shorter than an event type
  uhid_event unknown{};
  unknown.type = 99;
  ASSERT_TRUE(peer.send(unknown));
  uhid_event truncated{};
  truncated.type = UHID_OUTPUT;
  ASSERT_TRUE(peer.sendRaw(&truncated, 10));  // an output event cut short
  uhid_event legacy{};
  legacy.type = UHID_CREATE2;  // an event only the kernel receives
  ASSERT_TRUE(peer.send(legacy));

  expectNothingBeforeSync(11);
  ASSERT_TRUE(peer.sendOutput(control(bytes({0x04, 0x00, 0x02, 0x03, 0x00}))));
  EXPECT_EQ(expectInput(), bytes({0x04, 0x00, 0x02, 0x03, 0x00}));
  EXPECT_EQ(::kill(peer.pid(), 0), 0);
}

struct FeatureExchange {
  const char* name;
  uint32_t type;  // UHID_GET_REPORT or UHID_SET_REPORT
  uint8_t rnum;
  uint8_t rtype;
  std::vector<uint8_t> data;  // set-report data
  uint16_t err;
  std::vector<uint8_t> reply;  // get-report reply data
};

TEST_F(QvtouchHost, AnswersEveryFeatureRequestOnceWithItsId) {
  startDevice();
  const FeatureExchange steps[] = {
      {"GetOne", UHID_GET_REPORT, 1, UHID_FEATURE_REPORT, {}, 0, bytes({1, 20})},
      {"GetTwoInitially", UHID_GET_REPORT, 2, UHID_FEATURE_REPORT, {}, 0, bytes({2, 0, 0})},
      {"SetTwo", UHID_SET_REPORT, 2, UHID_FEATURE_REPORT, bytes({2, 9, 0}), 0, {}},
      {"GetTwoAfterSet", UHID_GET_REPORT, 2, UHID_FEATURE_REPORT, {}, 0, bytes({2, 9, 0})},
      {"SetTwoWrongLength", UHID_SET_REPORT, 2, UHID_FEATURE_REPORT, bytes({2, 9}), EIO, {}},
      {"SetOne", UHID_SET_REPORT, 1, UHID_FEATURE_REPORT, bytes({1, 9, 0}), EIO, {}},
      {"GetUnknown", UHID_GET_REPORT, 5, UHID_FEATURE_REPORT, {}, EIO, {}},
      {"GetInput", UHID_GET_REPORT, 4, UHID_INPUT_REPORT, {}, EIO, {}},
      {"GetOutput", UHID_GET_REPORT, 7, UHID_OUTPUT_REPORT, {}, EIO, {}},
      {"SetInput", UHID_SET_REPORT, 4, UHID_INPUT_REPORT, bytes({4, 0, 0, 0, 0}), EIO, {}},
      {"SetKeyboardLights", UHID_SET_REPORT, 7, UHID_OUTPUT_REPORT, bytes({7, 2}), EIO, {}},
  };
  uint32_t id = 100;
  for (const FeatureExchange& s : steps) {
    SCOPED_TRACE(s.name);
    ++id;
    if (s.type == UHID_GET_REPORT) {
      ASSERT_TRUE(peer.sendGetReport(id, s.rnum, s.rtype));
      const uhid_event& e = expectEvent(UHID_GET_REPORT_REPLY);
      EXPECT_EQ(e.u.get_report_reply.id, id);
      EXPECT_EQ(e.u.get_report_reply.err, s.err);
      EXPECT_EQ(std::vector<uint8_t>(e.u.get_report_reply.data, e.u.get_report_reply.data + e.u.get_report_reply.size),
                s.reply);
    } else {
      ASSERT_TRUE(peer.sendSetReport(id, s.rnum, s.rtype, s.data));
      const uhid_event& e = expectEvent(UHID_SET_REPORT_REPLY);
      EXPECT_EQ(e.u.set_report_reply.id, id);
      EXPECT_EQ(e.u.set_report_reply.err, s.err);
    }
  }
  // A set-report whose size is beyond an event is still answered, once.
  uhid_event bad{};
  bad.type = UHID_SET_REPORT;
  bad.u.set_report.id = 555;
  bad.u.set_report.rtype = UHID_FEATURE_REPORT;
  bad.u.set_report.size = 60000;
  ASSERT_TRUE(peer.send(bad));
  const uhid_event& e = expectEvent(UHID_SET_REPORT_REPLY);
  EXPECT_EQ(e.u.set_report_reply.id, 555u);
  EXPECT_EQ(e.u.set_report_reply.err, EIO);
  expectNothingBeforeSync(556);

  // An output report sent as a set-report request is carried like a written one.
  ASSERT_TRUE(peer.sendSetReport(557, 0x40, UHID_OUTPUT_REPORT, control(bytes({0x04, 0, 1, 1, 0}))));
  EXPECT_EQ(expectInput(), bytes({0x04, 0, 1, 1, 0}));
  const uhid_event& r = expectEvent(UHID_SET_REPORT_REPLY);
  EXPECT_EQ(r.u.set_report_reply.id, 557u);
  EXPECT_EQ(r.u.set_report_reply.err, 0);

  // One the device does not declare (shorter than its control report) is refused, without input.
  ASSERT_TRUE(peer.sendSetReport(558, 0x40, UHID_OUTPUT_REPORT, bytes({0x40, 0x05, 0x04, 0, 1, 1, 0})));
  const uhid_event& refused = expectEvent(UHID_SET_REPORT_REPLY);
  EXPECT_EQ(refused.u.set_report_reply.id, 558u);
  EXPECT_EQ(refused.u.set_report_reply.err, EIO);
  expectNothingBeforeSync(559);
}

TEST_F(QvtouchHost, LosesNoReportWhenManyArriveBackToBack) {
  startDevice();
  // Sent in bursts that fit the socket buffers both ways, so neither side waits on the other.
  constexpr int kReports = 3000;
  constexpr int kBurst = 16;
  for (int first = 0; first < kReports; first += kBurst) {
    for (int i = first; i < first + kBurst; ++i)
      ASSERT_TRUE(peer.sendOutput(control(bytes({0x04, 0, i & 0xFF, (i >> 8) & 0xFF, 0}))));
    for (int i = first; i < first + kBurst; ++i) {
      std::vector<uint8_t> in = expectInput();
      ASSERT_EQ(in, bytes({0x04, 0, i & 0xFF, (i >> 8) & 0xFF, 0})) << "report " << i;
    }
  }
}

TEST_F(QvtouchHost, RestartedDeviceGoesOnServing) {
  startDevice();
  uhid_event stopEv{};
  stopEv.type = UHID_STOP;
  ASSERT_TRUE(peer.send(stopEv));
  ASSERT_TRUE(peer.sendOutput(control(bytes({0x04, 1, 1, 1, 1}))));
  expectNothingBeforeSync(21);
  startDevice();
  ASSERT_TRUE(peer.sendOutput(control(bytes({0x04, 0, 2, 2, 0}))));
  EXPECT_EQ(expectInput(), bytes({0x04, 0, 2, 2, 0}));
}

TEST_F(QvtouchHost, DestroysTheDeviceAndExitsOnTermination) {
  startDevice();
  int status = peer.stop(SIGTERM, kTimeoutMs);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expectEvent(UHID_DESTROY);
}

TEST_F(QvtouchHost, ExitsWhenTheKernelSideCloses) {
  peer.closeEnd();
  int status = peer.waitExit(kTimeoutMs);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The lines of /proc/PID/status, by name.
std::map<std::string, std::string> processStatus(pid_t pid) {
  std::map<std::string, std::string> fields;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

struct RightsCase {
  const char* name;
  const char* sudoUid;  // nullptr: unset
  const char* sudoGid;
  long uidWhenRoot;     // -1: nobody's
  long gidWhenRoot;
};
void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class QvtouchRights : public ::testing::TestWithParam<RightsCase> {};

// Once /dev/uhid is open qvtouch holds no rights: a root start goes on as the user who ran sudo (or
// nobody), no start keeps a capability or can gain one, and the device still works.
TEST_P(QvtouchRights, GivesUpEveryRightOnceTheDeviceIsOpen) {
  const RightsCase& c = GetParam();
  auto setOrUnset = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  setOrUnset("SUDO_UID", c.sudoUid);
  setOrUnset("SUDO_GID", c.sudoGid);
  UhidPeer peer;
  const bool started = peer.start(qvtouchPath());
  ::unsetenv("SUDO_UID");
  ::unsetenv("SUDO_GID");
  ASSERT_TRUE(started);
  std::unique_ptr<uhid_event> ev(new uhid_event);
  ASSERT_TRUE(peer.receive(ev.get(), kTimeoutMs));
  ASSERT_EQ(ev->type, UHID_CREATE2);

  auto status = processStatus(peer.pid());
  const passwd* nobody = ::getpwnam("nobody");
  const long nobodyUid = nobody ? nobody->pw_uid : 65534, nobodyGid = nobody ? nobody->pw_gid : 65534;
  const long uid = ::getuid() != 0 ? ::getuid() : c.uidWhenRoot < 0 ? nobodyUid : c.uidWhenRoot;
  const long gid = ::getuid() != 0 ? ::getgid() : c.gidWhenRoot < 0 ? nobodyGid : c.gidWhenRoot;
  auto four = [](long id) {
    const std::string s = std::to_string(id);
    return s + "\t" + s + "\t" + s + "\t" + s;
  };
  EXPECT_EQ(status["Uid"], four(uid));
  EXPECT_EQ(status["Gid"], four(gid));
  if (::getuid() == 0) {
    EXPECT_EQ(status["Groups"], "");
    EXPECT_EQ(status["CapBnd"], "0000000000000000");
  }
  EXPECT_EQ(status["CapEff"], "0000000000000000");
  EXPECT_EQ(status["CapPrm"], "0000000000000000");
  EXPECT_EQ(status["NoNewPrivs"], "1");

  ASSERT_TRUE(peer.sendStart());
  ASSERT_TRUE(peer.sendOutput(control(bytes({0x07, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0}))));
  ASSERT_TRUE(peer.receive(ev.get(), kTimeoutMs));
  EXPECT_EQ(ev->type, UHID_INPUT2);
  EXPECT_EQ(std::vector<uint8_t>(ev->u.input2.data, ev->u.input2.data + ev->u.input2.size),
            bytes({0x07, 0x02, 0x00, 0x04, 0, 0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Starts, QvtouchRights,
                         ::testing::Values(RightsCase{"BySudo", "4321", "4322", 4321, 4322},
                                           RightsCase{"WithoutSudo", nullptr, nullptr, -1, -1},
                                           RightsCase{"SudoRootIsNotKept", "0", "0", -1, -1},
                                           RightsCase{"SudoIdsNotNumbers", "12x", "-5", -1, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QvtouchCommandLine, RefusesBadDescriptorsAndMissingDevices) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--uhid-fd", "abc"}, 2},
      {{"--uhid-fd", "-1"}, 2},
      {{"--uhid-fd", "999"}, 1},
      {{"--uhid", "/nonexistent/uhid"}, 1},
      {{"--bogus"}, 2},
  };
  for (const Case& c : cases) {
    std::string command = qvtouchPath();
    for (const auto& a : c.args) command += " '" + a + "'";
    command += " 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), c.code) << command;
  }
}

}  // namespace
