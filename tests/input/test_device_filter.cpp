// The mouse-button filter against the scripted backend of the filter layer: what is swallowed, passed
// on, started and stopped for each play type.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <mutex>

#include "input/device_filter.h"
#include "platform/interception/evdev_frames.h"
#include "platform/interception/interception_testing.h"
#include "tests/input/key_table.h"

namespace {

using qs_interception::testing::Event;
using qs_interception::testing::Script;

constexpr InterceptionDevice kMouse = 11;

enum : unsigned short {
  LeftDown = 0x001, LeftUp = 0x002, RightDown = 0x004, RightUp = 0x008, MiddleDown = 0x010, MiddleUp = 0x020,
  FourthDown = 0x040, FourthUp = 0x080, FifthDown = 0x100, FifthUp = 0x200,
};

// Calls the filter makes into the window, as text: "run 1", "release 0", "stop".
class Calls {
 public:
  // With reportStart, the filter's word on whether it took the mice comes too: "started 0" or "started 1".
  DEVICE_FILTER::Target target(bool reportStart = false) {
    std::function<void(bool)> started;
    if (reportStart) started = [this](bool running) { add("started " + std::to_string(int(running))); };
    return {[this](const CommandTask& t, bool release) { add((release ? "release " : "run ") + std::to_string(t.playType)); },
            [this] { add("stop"); }, started};
  }
  void add(const std::string& call) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(call);
    cv_.notify_all();
  }
  bool waitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= n; });
  }
  std::vector<std::string> get() {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> calls_;
};

// A key map assigning each (button press state, play type).
QString keyMap(const std::vector<std::pair<int, int>>& entries) {
  QString text = "<map>";
  for (const auto& e : entries)
    text += QString("<key scancode=\"%1\" flag=\"10\" type=\"Keyboard\" playtype=\"%2\" playcount=\"1\"><v value=\"A\"/></key>")
                .arg(e.first)
                .arg(e.second);
  return text + "<key scancode=\"0\" flag=\"0\"/></map>";
}

// Button states that came out of the clone, in order.
std::vector<unsigned short> passedStates(const std::vector<Event>& out) {
  std::vector<unsigned short> states;
  for (const Event& e : out) {
    input_event ev{};
    ev.type = e.type;
    ev.code = e.code;
    ev.value = e.value;
    if (unsigned short s = qs_interception::mouseState(ev)) states.push_back(s);
  }
  return states;
}

struct FilterCase {
  const char* name;
  std::vector<std::pair<int, int>> map;
  std::vector<unsigned short> strokes;
  std::vector<std::string> calls;
  std::vector<unsigned short> passed;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterStrokes : public ::testing::TestWithParam<FilterCase> {};

// The strokes wait in the script; the filter is asked to stop first, so start() hands out every
// waiting stroke and then returns: no thread, no timing.
TEST_P(FilterStrokes, SwallowPassStartAndStop) {
  const FilterCase& c = GetParam();
  Script script;
  for (unsigned short s : c.strokes) {
    InterceptionMouseStroke stroke{};
    stroke.state = s;
    script.stroke(kMouse, stroke);
  }
  Calls calls;
  DEVICE_FILTER filter(nullptr, calls.target(), builtInKeyTable());
  ASSERT_TRUE(filter.loadKeyMap(keyMap(c.map)));
  filter.stop();
  filter.start();
  EXPECT_EQ(calls.get(), c.calls);
  EXPECT_EQ(passedStates(script.output(kMouse)), c.passed);
  EXPECT_FALSE(script.contextOpen());
}

INSTANTIATE_TEST_SUITE_P(
    PlayTypes, FilterStrokes,
    ::testing::Values(
        FilterCase{"PressStartsReleaseStops", {{4, 1}}, {RightDown, RightUp}, {"run 1", "stop"}, {}},
        FilterCase{"UnmappedPassesUnchanged", {{4, 1}}, {MiddleDown, MiddleUp}, {}, {MiddleDown, MiddleUp}},
        FilterCase{"LeftButtonIsNeverHeldBack", {{1, 1}}, {LeftDown, LeftUp}, {}, {LeftDown, LeftUp}},
        FilterCase{"HoldPlaysOnPressAndRelease", {{64, 0}}, {FourthDown, FourthUp}, {"run 0", "release 0"}, {}},
        FilterCase{"RepeatStopsOnRelease", {{256, 2}}, {FifthDown, FifthUp}, {"run 2", "stop"}, {}},
        FilterCase{"PlayOnReleaseStartsNothingOnPress", {{16, 3}}, {MiddleDown, MiddleUp}, {"release 3"}, {}},
        // 4 was an "on and off" of an earlier page: no play type, so swallowed and nothing played.
        FilterCase{"OnAndOffIsNoPlayTypeAndStartsNothing", {{256, 4}}, {FifthDown, FifthUp, FifthDown, FifthUp}, {}, {}},
        FilterCase{"UnknownPlayTypeIsSwallowedAndStartsNothing", {{4, 9}}, {RightDown, RightUp}, {}, {}},
        FilterCase{"SecondPressBeforeReleaseStartsNothing", {{4, 1}}, {RightDown, RightDown, RightUp}, {"run 1", "stop"}, {}},
        FilterCase{"ReleaseWithoutSwallowedPressPasses", {{64, 1}}, {FourthUp, FourthDown, FourthUp}, {"run 1", "stop"}, {FourthUp}},
        FilterCase{"CombinedStatePasses", {{4, 1}}, {RightDown | RightUp, FifthDown | FourthDown, 0}, {}, {RightDown, RightUp, FourthDown, FifthDown}},
        FilterCase{"OnlyTheMappedButtonOfManyIsTaken", {{256, 1}},
                   {FourthDown, FifthDown, FourthUp, FifthUp}, {"run 1", "stop"}, {FourthDown, FourthUp}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Filter, SwallowedButtonLeavesTheMovementOfItsFrame) {
  Script script;
  script.frame(kMouse, {{EV_REL, REL_X, 5}, {EV_KEY, BTN_SIDE, 1}, {EV_REL, REL_Y, -3}});
  script.frame(kMouse, {{EV_KEY, BTN_SIDE, 0}, {EV_REL, REL_WHEEL, 1}});
  Calls calls;
  DEVICE_FILTER filter(nullptr, calls.target(), builtInKeyTable());
  ASSERT_TRUE(filter.loadKeyMap(keyMap({{64, 1}})));
  filter.stop();
  filter.start();
  const std::vector<Event> expected = {{EV_REL, REL_X, 5}, {EV_REL, REL_Y, -3}, {EV_SYN, SYN_REPORT, 0},
                                       {EV_REL, REL_WHEEL, 1}, {EV_SYN, SYN_REPORT, 0}};
  EXPECT_EQ(script.output(kMouse), expected);
  EXPECT_EQ(calls.get(), (std::vector<std::string>{"run 1", "stop"}));
}

TEST(Filter, PassedStrokeKeepsTheCodeItCameWith) {
  Script script;
  script.frame(kMouse, {{EV_KEY, BTN_BACK, 1}});
  script.frame(kMouse, {{EV_KEY, BTN_BACK, 0}});
  Calls calls;
  DEVICE_FILTER filter(nullptr, calls.target(), builtInKeyTable());
  filter.stop();
  filter.start();
  const std::vector<Event> expected = {{EV_KEY, BTN_BACK, 1}, {EV_SYN, SYN_REPORT, 0},
                                       {EV_KEY, BTN_BACK, 0}, {EV_SYN, SYN_REPORT, 0}};
  EXPECT_EQ(script.output(kMouse), expected);
}

// On its own thread, the map replaced between a press and its release: the release goes with its
// press (swallowed, and it stops what the press started); stop() ends the loop.
TEST(Filter, ReleaseFollowsItsPressAcrossAMapChange) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  Script script;
  Calls calls;
  QThread thread;
  auto* filter = new DEVICE_FILTER(&thread, calls.target(), builtInKeyTable());
  ASSERT_TRUE(filter->loadKeyMap(keyMap({{4, 1}})));
  thread.start();
  script.button(kMouse, RightDown);
  ASSERT_TRUE(calls.waitFor(1));
  EXPECT_TRUE(filter->loadKeyMap(keyMap({{16, 1}})));
  script.button(kMouse, RightUp);
  ASSERT_TRUE(calls.waitFor(2));
  script.button(kMouse, RightDown);  // no longer mapped: passes
  ASSERT_TRUE(script.waitOutput(kMouse, 2, 60000));
  filter->stop();
  thread.quit();
  ASSERT_TRUE(thread.wait(60000));
  delete filter;
  EXPECT_EQ(calls.get(), (std::vector<std::string>{"run 1", "stop"}));
  EXPECT_EQ(passedStates(script.output(kMouse)), (std::vector<unsigned short>{RightDown}));
  EXPECT_FALSE(script.contextOpen());
}

TEST(Filter, DoesNotStartWithoutAccessToTheInputDevices) {
  // An empty /dev: no uinput, no input folder.
  char root[] = "/tmp/qs-filter-XXXXXX";
  ASSERT_NE(mkdtemp(root), nullptr);
  setenv("QS_DEV_ROOT", root, 1);
  EXPECT_EQ(interception_create_context(), nullptr);
  Calls calls;
  DEVICE_FILTER filter(nullptr, calls.target(true), builtInKeyTable());
  filter.start();  // returns at once
  EXPECT_EQ(calls.get(), std::vector<std::string>{"started 0"}) << "the window is told the buttons stay as they are";
  unsetenv("QS_DEV_ROOT");
  rmdir(root);
}

}  // namespace
