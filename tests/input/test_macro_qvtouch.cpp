// Macros played to the end: the player's reports through the real qvtouch host, with the test playing
// the kernel's side, arrive as the inner input reports, in order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "driver/host/uhid_peer.h"
#include "input/key_map.h"
#include "tests/input/key_table.h"
#include "tests/input/player_fixture.h"

namespace {

std::string qvtouchPath() {
  const char* dir = std::getenv("QS_RUNTIME_DIR");
  return std::string(dir ? dir : ".") + "/qvtouch";
}

TEST_F(Player, MacrosArriveAsInputReportsInOrder) {
  const HidLookup table = builtInKeyTable();
  play(buildCommands("Macro", QString::fromUtf8("按下(Ctrl)按下(C)延迟(50)弹起(C)弹起(Ctrl)"), table), 1);
  play(buildCommands("Macro", QString::fromUtf8("按下(左键)相对位移XY(200,40)弹起(左键)"), table), 1);
  play({{"text", "ok"}}, 1);
  const auto written = reports();
  ASSERT_EQ(written.size(), 12u);

  UhidPeer peer;
  ASSERT_TRUE(peer.start(qvtouchPath()));
  auto ev = std::make_unique<uhid_event>();
  ASSERT_TRUE(peer.receive(ev.get(), 5000));
  ASSERT_EQ(ev->type, UHID_CREATE2);
  ASSERT_TRUE(peer.sendStart());
  // The button's press and release also reach the kernel as absolute reports at the position it holds:
  // the press before the report that carries it, the release after.
  const std::vector<uint8_t> pressed = {0x03, 0x01, 0, 0, 0, 0, 0}, released = {0x03, 0x00, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < written.size(); ++i) {
    const auto& report = written[i];
    ASSERT_TRUE(peer.sendOutput(report));
    std::vector<std::vector<uint8_t>> expected = {{report.begin() + 2, report.begin() + 2 + report[1]}};
    if (i == 4) expected.insert(expected.begin(), pressed);
    if (i == 7) expected.push_back(released);
    for (const auto& input : expected) {
      ASSERT_TRUE(peer.receive(ev.get(), 5000));
      ASSERT_EQ(ev->type, UHID_INPUT2);
      EXPECT_EQ(std::vector<uint8_t>(ev->u.input2.data, ev->u.input2.data + ev->u.input2.size), input)
          << describe(report);
    }
  }
  // The kernel sees Ctrl held under C, then the button held under the move.
  EXPECT_EQ(describe(written[1]), "kb 01 06");
  EXPECT_EQ(describe(written[4]), "ms 01 00 00 00");
  EXPECT_EQ(describe(written[5]), "ms 01 64 ec 00");
  EXPECT_EQ(describe(written[7]), "ms 00 00 00 00");
}

}  // namespace
