// The command player's output, report by report, with the clock faked.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "input/key_map.h"
#include "tests/input/key_table.h"
#include "tests/input/player_fixture.h"

namespace {

using Trace = std::vector<std::string>;

QList<Command> macro(const char* value) { return buildCommands("Macro", QString::fromUtf8(value), builtInKeyTable()); }

struct PlayCase {
  const char* name;
  QList<Command> commands;
  int playType;
  int playCount;
  int playDelay;
  bool release;
  Trace expected;
};
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class Plays : public Player, public ::testing::WithParamInterface<PlayCase> {};

TEST_P(Plays, ReportByReport) {
  const PlayCase& c = GetParam();
  play(c.commands, c.playType, c.playCount, c.playDelay, c.release);
  EXPECT_EQ(trace(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Macros, Plays,
    ::testing::Values(
        // Ctrl stays held while C goes down and up: the reports carry the whole state.
        PlayCase{"CtrlC", macro("按下(Ctrl)按下(C)延迟(50)弹起(C)弹起(Ctrl)"), 1, 1, 0, false,
                 {"kb 01", "kb 01 06", "wait 50", "kb 01", "kb 00"}},
        PlayCase{"KeyboardCombination", {{"keyboard", "E0,E1,06"}}, 1, 1, 0, false,
                 {"kb 03 06", "wait 10", "kb 03", "wait 10", "kb 00"}},
        PlayCase{"KeyboardTrailingComma", {{"keyboard", "06,"}}, 3, 1, 0, false, {"kb 00 06", "wait 50", "kb 00"}},
        // The button stays down while the pointer moves; long moves go in steps of at most 127.
        PlayCase{"Drag", macro("按下(左键)相对位移XY(300,-10)弹起(左键)"), 1, 1, 0, false,
                 {"ms 01 00 00 00", "ms 01 64 03 00", "ms 01 64 03 00", "ms 01 64 04 00", "ms 00 00 00 00"}},
        PlayCase{"MoveUpIsMinusDy", {{"moveXY", "10,10"}}, 1, 1, 0, false, {"ms 00 0a f6 00"}},
        PlayCase{"Text", {{"text", "Hi!\xe4"}}, 1, 1, 0, false,
                 {"kb 02 0b", "kb 00", "kb 00 0c", "kb 00", "kb 02 1e", "kb 00"}},
        PlayCase{"RepeatWithDelays", {{"keyboard", "04"}}, 1, 3, 100, false,
                 {"kb 00 04", "wait 50", "kb 00", "wait 100", "kb 00 04", "wait 50", "kb 00", "wait 100", "kb 00 04",
                  "wait 50", "kb 00", "wait 100"}},
        // A hold task keeps its key for the run and lets go at its end; its release run sends only a release.
        PlayCase{"HoldPress", {{"keyboard", "04"}}, 0, 1, 30, false, {"kb 00 04", "wait 30", "kb 00"}},
        PlayCase{"HoldRelease", {{"keyboard", "E0,04"}}, 0, 5, 30, true, {"kb 00"}},
        // "mouse" is a 50 ms click in every play type, the press and the release of a hold task alike.
        PlayCase{"HoldMouse", {{"mouse", "10"}}, 0, 1, 0, false, {"ms 10 00 00 00", "wait 50", "ms 00 00 00 00"}},
        PlayCase{"HoldMouseRelease", {{"mouse", "01"}}, 0, 3, 20, true,
                 {"ms 01 00 00 00", "wait 50", "ms 00 00 00 00"}},
        PlayCase{"MouseClick", {{"mouse", "10"}}, 1, 1, 0, false, {"ms 10 00 00 00", "wait 50", "ms 00 00 00 00"}},
        PlayCase{"HotKey", {{"hotKey", "E0,06"}}, 1, 1, 0, false, {"kb 01 06", "wait 50", "kb 01", "wait 50", "kb 00"}},
        PlayCase{"HotKeyOfThreeDoesNothing", {{"hotKey", "E0,06,07"}}, 1, 1, 0, false, {}},
        PlayCase{"Wheel", {{"WheelDown", "FF"}, {"WheelUp", "1"}}, 1, 1, 0, false, {"ms 00 00 00 ff", "ms 00 00 00 01"}},
        // StopCustom ends the list and lets everything go.
        PlayCase{"StopCustom", {{"KeybroadDown", "04"}, {"StopCustom", ""}, {"KeybroadDown", "05"}}, 1, 1, 0, false,
                 {"kb 00 04", "kb 00", "ms 00 00 00 00"}},
        // A run that ends holding keys and buttons lets them go itself.
        PlayCase{"ReleasedAtTheEnd", {{"KeybroadDown", "E2"}, {"KeybroadDown", "2B"}, {"MouseDown", "2"}}, 1, 1, 0,
                 false, {"kb 04", "kb 04 2b", "ms 02 00 00 00", "kb 00", "ms 00 00 00 00"}},
        // Bad input: nothing that does not parse sends or waits.
        PlayCase{"BadInput",
                 {{"DelayTime", "abc"}, {"DelayTime", "-5"}, {"keyboard", ",,,"}, {"MouseDown", "zz"},
                  {"moveXY", "x"}, {"", "04"}, {"Unknown", "1"}},
                 1, 1, -7, false, {"ms 00 00 00 00", "ms 00 00 00 00"}},
        PlayCase{"NegativeCountPlaysNothing", {{"keyboard", "04"}}, 1, -3, 0, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Player, SwitchCustomSilencesLaterTasksUntilItComesAgain) {
  play({{"SwitchCustom", ""}, {"keyboard", "04"}}, 1);
  play({{"keyboard", "05"}}, 1);
  play({{"SwitchCustom", ""}, {"keyboard", "06"}}, 1);
  EXPECT_EQ(trace(), (Trace{"kb 00 06", "wait 50", "kb 00"}));
}

TEST_F(Player, RepeatRunsUntilStoppedAndWaitsAtLeastAMillisecondAPass) {
  clock->stopAfter = 3;
  clock->onLimit = [this] { player->stopOutput(); };
  play({{"moveXY", "1,0"}}, 2, 1, 0);
  EXPECT_EQ(trace(), (Trace{"ms 00 01 00 00", "wait 1", "ms 00 01 00 00", "wait 1", "ms 00 01 00 00", "wait 1"}));
}

// A report the device does not take ends the run there: nothing after it plays or waits.
TEST_F(Player, AFailedWriteEndsTheRun) {
  clock->stopAfter = 1;
  clock->onLimit = [this] { vmclient_disconnect(client); };
  ::testing::internal::CaptureStdout();
  play({{"keyboard", "04"}, {"keyboard", "05"}, {"DelayTime", "70"}, {"text", "abc"}}, 1, 3, 0);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(trace(), (Trace{"kb 00 04", "wait 50"}));
}

// A release that comes before the idle player has taken the task ends it after one pass: a repeat task
// sent and stopped at once never plays on after the stop, and a click faster than the player still
// plays once. (The fake clock never sleeps, so a run the player took before the stop came may have
// played passes by then; one pass may be under way.)
TEST_F(Player, AStopBeforeThePlayerTakesTheTaskEndsIt) {
  play({{"keyboard", "04"}}, 1);  // the player's thread is up and idle
  clock->onLimit = [this] { player->stopOutput(); };  // ends a run that plays on
  auto passes = [this] {
    std::lock_guard<std::mutex> lock(clock->m);
    return clock->waits.size();
  };
  for (int run = 0; run < 50; ++run) {
    const size_t before = finishedCount();
    {
      std::lock_guard<std::mutex> lock(clock->m);
      clock->stopAfter = clock->waits.size() + 1000;
    }
    player->setTask({{"moveXY", "1,0"}}, &client, 2, 1, 0, 0, false);
    player->stopOutput();
    const size_t atStop = passes();
    ASSERT_TRUE(waitFinished(before + 1)) << "run " << run;
    EXPECT_LE(passes() - atStop, 1u) << "run " << run << ": passes after the stop";
  }
}

// A click's release may come before the player takes the task, between the take and the first command,
// or once the run plays: wherever it falls, the click plays its first report, a key's press or a text's
// first character. The release comes a little later each run, so it falls across the player's take.
TEST_F(Player, AClickPlaysWhereverItsReleaseFalls) {
  play({{"keyboard", "04"}}, 1);  // the player's thread is up and idle
  {
    std::lock_guard<std::mutex> lock(clock->m);
    clock->reportCount = nullptr;  // the node grows with every run; the waits are not looked at
  }
  const std::string node = sys.dev() + "/hidraw2";
  auto reportAt = [&](uintmax_t offset) {
    std::ifstream in(node, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<uint8_t> r(65);
    return in.read(reinterpret_cast<char*>(r.data()), 65) ? describe(r) : std::string("none");
  };
  for (int run = 0; run < 2000; ++run) {
    const size_t before = finishedCount();
    const uintmax_t at = std::filesystem::file_size(node);
    player->setTask(run % 2 ? QList<Command>{{"text", "ab"}} : QList<Command>{{"keyboard", "04"}}, &client, 1, 1, 0, 0,
                    false);
    for (volatile int spin = 0; spin < run; spin = spin + 1) {
    }
    player->stopOutput();
    ASSERT_TRUE(waitFinished(before + 1)) << "run " << run;
    ASSERT_EQ(reportAt(at), "kb 00 04") << "run " << run;
  }
}

TEST_F(Player, HoldReleaseOfAnotherCommandChangesNothing) {
  play({{"keyboard", "04"}}, 1);
  const size_t before = finishedCount();
  player->setTask({{"shortcut", "/nonexistent"}}, &client, 0, 1, 0, 0, true);
  EXPECT_FALSE(player->busy());
  EXPECT_EQ(finishedCount(), before);
}

TEST(PlayerJitter, StaysWithinTwoAndIsFixedWithinASecond) {
  EXPECT_EQ(commandExec::jitterDelay(2, 12345), 2);
  for (int ms = 0; ms < 86400000; ms += 3599999) {
    const int v = commandExec::jitterDelay(10, ms);
    EXPECT_GE(v, 8);
    EXPECT_LE(v, 12);
    EXPECT_EQ(commandExec::jitterDelay(10, ms - ms % 1000 + (ms % 2)), v);
  }
}

// With the real clock: an hour's delay ends at once when the task is stopped, and what was held is let go.
TEST_F(Player, StopWakesALongDelay) {
  player = new commandExec(&thread, {{"KeybroadDown", "04"}, {"DelayTime", "3600000"}, {"KeybroadUp", "04"}}, &client,
                           1, 1, 0, 0, false, std::make_shared<CommandClock>());
  QObject::connect(player, &commandExec::taskFinished, player, [this](pvhid_client*) { finished(); },
                   Qt::DirectConnection);
  thread.start();
  for (int i = 0; i < 500 && reports().empty(); ++i) QThread::msleep(10);
  ASSERT_EQ(reports().size(), 1u);
  player->stopOutput();
  ASSERT_TRUE(waitFinished(1));
  EXPECT_EQ(trace(), (Trace{"kb 00 04", "kb 00", "ms 00 00 00 00"}));
}

}  // namespace
