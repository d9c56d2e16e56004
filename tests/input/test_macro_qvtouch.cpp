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
  for (const auto& report : written) {
    ASSERT_TRUE(peer.sendOutput(report));
    ASSERT_TRUE(peer.receive(ev.get(), 5000));
    ASSERT_EQ(ev->type, UHID_INPUT2);
    const std::vector<uint8_t> inner(report.begin() + 2, report.begin() + 2 + report[1]);
    EXPECT_EQ(std::vector<uint8_t>(ev->u.input2.data, ev->u.input2.data + ev->u.input2.size), inner)
        << describe(report);
  }
  // The kernel sees Ctrl held under C, then the button held under the move.
  EXPECT_EQ(describe(written[1]), "kb 01 06");
  EXPECT_EQ(describe(written[5]), "ms 01 64 ec 00");
}

}  // namespace
