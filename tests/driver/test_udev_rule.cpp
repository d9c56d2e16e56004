// The shipped udev rule, matched against input nodes as udev's input_id builtin describes them: the
// group "quarvelskytrel" reads the event nodes of mice and of nothing that has keys, so it never sees
// what is typed. udev itself cannot be run here on a made-up device, so the rule's match keys (==, !=
// with udev's glob patterns and "|" alternatives) are read by the small matcher below; a key it does
// not know fails the test rather than being skipped.

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Device {
  std::string subsystem;
  std::string kernel;
  std::string kernels;  // the node's own name and its parents', any of which KERNELS may match
  std::map<std::string, std::string> env;
};

struct Grant {
  std::string group;
  std::string mode;
  bool operator==(const Grant& o) const { return group == o.group && mode == o.mode; }
};

std::ostream& operator<<(std::ostream& os, const Grant& g) { return os << "GROUP=" << g.group << " MODE=" << g.mode; }

bool globMatches(const std::string& pattern, const std::string& value) {
  size_t from = 0;
  for (;;) {
    const size_t bar = pattern.find('|', from);
    const std::string one = pattern.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
    if (fnmatch(one.c_str(), value.c_str(), 0) == 0) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

// What the lines of the rule file that match the device assign to GROUP and MODE, in udev's order.
Grant grantFor(const std::vector<std::string>& lines, const Device& d) {
  static const std::regex token(R"re(\s*([A-Z_]+(?:\{[A-Za-z0-9_]+\})?)\s*(==|!=|\+=|:=|=)\s*"([^"]*)"\s*(,|$))re");
  Grant grant;
  for (const std::string& line : lines) {
    bool matches = true;
    Grant assigned;
    auto at = line.cbegin();
    std::smatch m;
    while (at != line.cend() && std::regex_search(at, line.cend(), m, token, std::regex_constants::match_continuous)) {
      const std::string key = m[1], op = m[2], value = m[3];
      at = m[0].second;
      if (op == "==" || op == "!=") {
        std::string actual;
        if (key == "SUBSYSTEM") {
          actual = d.subsystem;
        } else if (key == "KERNEL") {
          actual = d.kernel;
        } else if (key == "KERNELS") {
          actual = d.kernels;
        } else if (key.rfind("ENV{", 0) == 0) {
          auto it = d.env.find(key.substr(4, key.size() - 5));
          actual = it == d.env.end() ? std::string() : it->second;
        } else {
          ADD_FAILURE() << "match key the test does not know: " << key;
          return Grant{};
        }
        if (globMatches(value, actual) != (op == "==")) matches = false;
      } else if (key == "GROUP") {
        assigned.group = value;
      } else if (key == "MODE") {
        assigned.mode = value;
      }
    }
    EXPECT_EQ(at, line.cend()) << "line not read to its end: " << line;
    if (!matches) continue;
    if (!assigned.group.empty()) grant.group = assigned.group;
    if (!assigned.mode.empty()) grant.mode = assigned.mode;
  }
  return grant;
}

std::vector<std::string> ruleLines() {
  const char* source = std::getenv("QS_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/scripts/udev/70-quarvelskytrel.rules");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  return lines;
}

TEST(UdevRule, TheGroupReadsMiceAndNoNodeThatHasKeys) {
  const std::vector<std::string> lines = ruleLines();
  ASSERT_FALSE(lines.empty()) << "the rule file is read";
  const Grant reads{"quarvelskytrel", "0640"};
  const Grant none{};
  struct Case {
    const char* name;
    Device device;
    Grant expected;
  } cases[] = {
      {"a mouse", {"input", "event7", "event7", {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}}}, reads},
      {"a pointing stick of its own", {"input", "event9", "event9",
        {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}, {"ID_INPUT_POINTINGSTICK", "1"}}}, reads},
      {"a keyboard with a pointing stick on one node", {"input", "event4", "event4",
        {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}, {"ID_INPUT_KEY", "1"}, {"ID_INPUT_KEYBOARD", "1"}}}, none},
      {"a combined receiver's node with media keys", {"input", "event5", "event5",
        {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}, {"ID_INPUT_KEY", "1"}}}, none},
      {"a keyboard", {"input", "event3", "event3",
        {{"ID_INPUT", "1"}, {"ID_INPUT_KEY", "1"}, {"ID_INPUT_KEYBOARD", "1"}}}, none},
      {"a mouse's input device, not its event node", {"input", "input7", "input7",
        {{"ID_INPUT", "1"}, {"ID_INPUT_MOUSE", "1"}}}, none},
      {"the virtual device's hidraw node", {"hidraw", "hidraw2", "0003:001F:BA1C.0004", {}}, none},
  };
  for (const Case& c : cases) EXPECT_EQ(grantFor(lines, c.device), c.expected) << c.name;
}

}  // namespace
