// The kernel test's hands inside the guest: small commands the guest script runs against the real
// kernel's nodes, each printing plain lines the script checks.
//
//   qs_guest_tool descriptor                 the driver's report descriptor, hex, one line
//   qs_guest_tool find NAME                  the event nodes (/dev/input/eventN) whose device name
//                                           starts with NAME
//   qs_guest_tool events NODE MS [grab]      the events read from NODE until MS ms pass without one
//   qs_guest_tool send                       the client writes KEY_A down and up, then a move of (5,-3)
//   qs_guest_tool feature NODE               feature reports 1 and 2 (set 2 to 0x5A, read it back)
//   qs_guest_tool grabbed NODE               "grabbed" when another process holds NODE's grab
//   qs_guest_tool mouse NAME SCRIPT [END]    a uinput mouse with side buttons playing SCRIPT, kept
//                                           until the file END exists (at most 120 s)
//   qs_guest_tool bench NODE N               N key reports through the client to NODE, then the same
//                                           through a uinput keyboard: latency and rate of each
//   qs_guest_tool macro NAME NODE N          N releases of the side button of a uinput mouse NAME, which
//                                           a running qs_mouse_filter plays as a key: each to its key
//                                           event on NODE; then a uinput keyboard's N key changes
//   qs_guest_tool until NODE S TYPE CODE VAL [N]
//                                           the events read from NODE until the event TYPE CODE VAL
//                                           has come (N times, default once; then "end"), or
//                                           "timeout" after S seconds without it; "dropped" where the
//                                           kernel dropped events for the reader
//   qs_guest_tool play FILE                  the command player plays the task in FILE, a line
//                                           "command parameter" each; "played" or "write failed"
//   qs_guest_tool burst N                    N keyboard reports in a row through the client: a key down,
//                                           then up, then the next key of a-z; prints "text " and the
//                                           text they type
//   qs_guest_tool typed FILE                 the text the key events in FILE type on a US layout, then a
//                                           line "held: ..." naming the keys and buttons still down
//
// SCRIPT is a list of steps separated by commas: "side" / "extra" / "middle" press and release, "m"
// a move of (7,2), "w" a wait of 300 ms, "@PATH" a wait until the file PATH exists (at most 120 s).

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

#include <QFile>
#include <QTextStream>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "driver/vhid_descriptor.h"
#include "input/command_exec.h"
#include "input/pvhid_client.h"

namespace {

std::string readFirstLine(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return {};
  char line[256] = {};
  if (!std::fgets(line, sizeof line, f)) line[0] = 0;
  std::fclose(f);
  std::string s = line;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

int descriptor() {
  for (size_t i = 0; i < kVhidReportDescriptorSize; ++i) std::printf("%02x", vhidReportDescriptor[i]);
  std::printf("\n");
  return 0;
}

int find(const std::string& name) {
  DIR* dir = ::opendir("/sys/class/input");
  if (!dir) return 1;
  int found = 0;
  while (dirent* e = ::readdir(dir)) {
    if (std::strncmp(e->d_name, "event", 5) != 0) continue;
    if (readFirstLine(std::string("/sys/class/input/") + e->d_name + "/device/name").rfind(name, 0) == 0) {
      std::printf("/dev/input/%s\n", e->d_name);
      ++found;
    }
  }
  ::closedir(dir);
  return found ? 0 : 1;
}

const char* typeName(int type) {
  switch (type) {
    case EV_KEY: return "EV_KEY";
    case EV_REL: return "EV_REL";
    case EV_MSC: return "EV_MSC";
    default: return nullptr;
  }
}

// Prints "EV_KEY 30 1" lines (EV_SYN left out); ends after `quietMs` without an event.
int events(const std::string& node, int quietMs, bool grab) {
  int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("cannot open %s: %s\n", node.c_str(), std::strerror(errno));
    return 1;
  }
  if (grab) ::ioctl(fd, EVIOCGRAB, 1);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quietMs) <= 0) break;
    input_event ev[64];
    ssize_t n = ::read(fd, ev, sizeof ev);
    if (n <= 0) break;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i) {
      const char* t = typeName(ev[i].type);
      if (t) std::printf("%s %d %d\n", t, ev[i].code, ev[i].value);
    }
    std::fflush(stdout);
  }
  ::close(fd);
  return 0;
}

int send() {
  pvhid_client* c = vmclient_create();
  if (!vmclient_connect(c)) {
    std::printf("no virtual device\n");
    vmclient_destroy(c);
    return 1;
  }
  BYTE keys[vhid::kKeyboardKeys] = {0x04};  // A
  BYTE none[vhid::kKeyboardKeys] = {};
  int ok = vmclient_send_keyboard(c, 0, keys);
  ok &= vmclient_send_keyboard(c, 0, none);
  ok &= vmclient_send_relative_mouse(c, 0, 5, -3, 0);
  std::printf(ok ? "sent\n" : "write failed\n");
  vmclient_disconnect(c);
  vmclient_destroy(c);
  return ok ? 0 : 1;
}

int feature(const std::string& node) {
  int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::printf("cannot open %s: %s\n", node.c_str(), std::strerror(errno));
    return 1;
  }
  unsigned char one[2] = {1, 0};
  int r1 = ::ioctl(fd, HIDIOCGFEATURE(sizeof one), one);
  std::printf("feature 1: %d %u\n", r1, one[1]);
  unsigned char set[3] = {2, 0x5A, 0};
  int rs = ::ioctl(fd, HIDIOCSFEATURE(sizeof set), set);
  unsigned char two[3] = {2, 0, 0xEE};
  int r2 = ::ioctl(fd, HIDIOCGFEATURE(sizeof two), two);
  std::printf("feature 2 set: %d\n", rs);
  std::printf("feature 2: %d %u %u\n", r2, two[1], two[2]);
  ::close(fd);
  return 0;
}

// "free", "grabbed" (another descriptor holds the grab) or "grab error"; nullptr when NODE cannot be opened.
const char* grabState(const std::string& node) {
  int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const char* state = "free";
  // A grab fails with EBUSY while another descriptor holds it.
  if (::ioctl(fd, EVIOCGRAB, 1) == 0)
    ::ioctl(fd, EVIOCGRAB, 0);
  else
    state = errno == EBUSY ? "grabbed" : "grab error";
  ::close(fd);
  return state;
}

int grabbed(const std::string& node) {
  const char* state = grabState(node);
  if (!state) return 1;
  std::printf("%s\n", state);
  return 0;
}

void emitEvent(int fd, int type, int code, int value) {
  input_event ev{};
  ev.type = static_cast<unsigned short>(type);
  ev.code = static_cast<unsigned short>(code);
  ev.value = value;
  if (::write(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) std::perror("uinput write");
}

// A uinput mouse with side buttons; -1 (said why) when it cannot be made.
int makeMouse(const std::string& name) {
  int fd = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("cannot open /dev/uinput: %s\n", std::strerror(errno));
    return -1;
  }
  ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
  ::ioctl(fd, UI_SET_EVBIT, EV_REL);
  for (int b : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA}) ::ioctl(fd, UI_SET_KEYBIT, b);
  ::ioctl(fd, UI_SET_RELBIT, REL_X);
  ::ioctl(fd, UI_SET_RELBIT, REL_Y);
  ::ioctl(fd, UI_SET_RELBIT, REL_WHEEL);
  uinput_setup setup{};
  setup.id.bustype = BUS_USB;
  setup.id.vendor = 0x1234;
  setup.id.product = 0x5678;
  std::snprintf(setup.name, sizeof setup.name, "%s", name.c_str());
  if (::ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ::ioctl(fd, UI_DEV_CREATE) < 0) {
    std::printf("cannot create the mouse: %s\n", std::strerror(errno));
    ::close(fd);
    return -1;
  }
  return fd;
}

int mouse(const std::string& name, const std::string& script, const std::string& endFile) {
  const int fd = makeMouse(name);
  if (fd < 0) return 1;
  std::printf("mouse ready\n");
  std::fflush(stdout);
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find(',', start);
    if (end == std::string::npos) end = script.size();
    const std::string step = script.substr(start, end - start);
    start = end + 1;
    int button = step == "side" ? BTN_SIDE : step == "extra" ? BTN_EXTRA : step == "middle" ? BTN_MIDDLE : 0;
    if (button) {
      emitEvent(fd, EV_KEY, button, 1);
      emitEvent(fd, EV_SYN, SYN_REPORT, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      emitEvent(fd, EV_KEY, button, 0);
      emitEvent(fd, EV_SYN, SYN_REPORT, 0);
    } else if (step == "m") {
      emitEvent(fd, EV_REL, REL_X, 7);
      emitEvent(fd, EV_REL, REL_Y, 2);
      emitEvent(fd, EV_SYN, SYN_REPORT, 0);
    } else if (step == "w") {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else if (step.size() > 1 && step[0] == '@') {
      // Waits for the script's go: its readers are ready, however long their start took.
      for (int i = 0; i < 2400 && ::access(step.c_str() + 1, F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The mouse stays until the readers have what they wait for (a removed device loses the events
  // not yet read from it), within a bound.
  for (int i = 0; !endFile.empty() && i < 2400 && ::access(endFile.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (endFile.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::ioctl(fd, UI_DEV_DESTROY);
  ::close(fd);
  std::printf("mouse done\n");
  return 0;
}

using Clock = std::chrono::steady_clock;

// Waits for the next EV_KEY event on fd; false after a second without one.
bool readKey(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) return false;
    input_event ev[16];
    ssize_t n = ::read(fd, ev, sizeof ev);
    if (n <= 0) return false;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i)
      if (ev[i].type == EV_KEY) return true;
  }
}

void report(const char* what, std::vector<double>& us, Clock::duration total) {
  if (us.empty()) {
    std::printf("BENCH %s: no events\n", what);
    return;
  }
  std::sort(us.begin(), us.end());
  const double seconds = std::chrono::duration<double>(total).count();
  std::printf("BENCH %s: %zu events, %.0f events/s, p50 %.0f us, p99 %.0f us\n", what, us.size(),
              us.size() / seconds, us[us.size() / 2], us[us.size() * 99 / 100]);
}

// Each round writes one key change and waits until its event is read: latency per event, and the
// rate of such round trips.
template <typename Write>
void measure(const char* what, int fd, int rounds, Write write) {
  std::vector<double> us;
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = Clock::now();
    if (!write(i % 2 == 0) || !readKey(fd)) break;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  report(what, us, Clock::now() - start);
}

// The event node of the device named exactly NAME that is not the filter's copy of it, or "".
std::string deviceNode(const std::string& name) {
  std::string node;
  DIR* dir = ::opendir("/sys/class/input");
  while (dir && node.empty()) {
    dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string sys = std::string("/sys/class/input/") + e->d_name;
    if (std::strncmp(e->d_name, "event", 5) == 0 && readFirstLine(sys + "/device/name") == name &&
        readFirstLine(sys + "/device/phys").rfind("qs-interception/", 0) != 0)
      node = std::string("/dev/input/") + e->d_name;
  }
  if (dir) ::closedir(dir);
  return node;
}

// The anchor: a uinput keyboard's key changes, each to its event.
int benchUinputKeyboard(int rounds) {
  int ui = ::open("/dev/uinput", O_WRONLY | O_CLOEXEC);
  ::ioctl(ui, UI_SET_EVBIT, EV_KEY);
  ::ioctl(ui, UI_SET_KEYBIT, KEY_A);
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  std::snprintf(setup.name, sizeof setup.name, "qs bench keyboard");
  if (::ioctl(ui, UI_DEV_SETUP, &setup) < 0 || ::ioctl(ui, UI_DEV_CREATE) < 0) {
    std::printf("BENCH: no uinput device\n");
    return 1;
  }
  std::string uinode;
  for (int i = 0; i < 50 && uinode.empty(); ++i) {
    uinode = deviceNode(setup.name);
    if (uinode.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int ufd = ::open(uinode.c_str(), O_RDONLY | O_CLOEXEC);
  measure("uinput", ufd, rounds, [ui](bool down) {
    emitEvent(ui, EV_KEY, KEY_A, down ? 1 : 0);
    emitEvent(ui, EV_SYN, SYN_REPORT, 0);
    return true;
  });
  ::close(ufd);
  ::ioctl(ui, UI_DEV_DESTROY);
  ::close(ui);
  return 0;
}

int bench(const std::string& node, int rounds) {
  int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  pvhid_client* c = vmclient_create();
  if (fd < 0 || !vmclient_connect(c)) {
    std::printf("BENCH: no virtual device\n");
    return 1;
  }
  measure("virtual device", fd, rounds, [c](bool down) {
    BYTE keys[vhid::kKeyboardKeys] = {static_cast<BYTE>(down ? 0x04 : 0)};
    return vmclient_send_keyboard(c, 0, keys) == 1;
  });
  vmclient_disconnect(c);
  vmclient_destroy(c);
  ::close(fd);
  return benchUinputKeyboard(rounds);
}

// Reads events one at a time until EV_KEY CODE VALUE; false after `ms` without one.
bool readKeyEvent(int fd, int code, int value, int ms) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    input_event ev{};
    if (::read(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) return false;
    if (ev.type == EV_KEY && ev.code == code && ev.value == value) return true;
  }
}

// A mapped side button's release on a uinput mouse to the key event of the virtual keyboard: the
// filter (qs_mouse_filter, already running with the side button mapped to KeybroadDown 04 on release)
// takes it from the grabbed mouse, the player writes the key's report and waits for its echo, qvtouch
// hands it to the kernel; then the run's end lets the key go. Beside it, a uinput keyboard's key.
int macro(const std::string& mouseName, const std::string& keyboard, int rounds) {
  const int kb = ::open(keyboard.c_str(), O_RDONLY | O_CLOEXEC);
  const int mouse = makeMouse(mouseName);
  if (kb < 0 || mouse < 0) {
    std::printf("BENCH: no virtual keyboard or no mouse\n");
    return 1;
  }
  std::string node;
  for (int i = 0; i < 2400; ++i) {
    node = deviceNode(mouseName);
    const char* state = node.empty() ? nullptr : grabState(node);
    if (state && std::strcmp(state, "grabbed") == 0) break;
    node.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<double> us;
  const auto start = Clock::now();
  for (int i = 0; !node.empty() && i < rounds; ++i) {
    emitEvent(mouse, EV_KEY, BTN_SIDE, 1);
    emitEvent(mouse, EV_SYN, SYN_REPORT, 0);
    const auto t0 = Clock::now();
    emitEvent(mouse, EV_KEY, BTN_SIDE, 0);
    emitEvent(mouse, EV_SYN, SYN_REPORT, 0);
    if (!readKeyEvent(kb, KEY_A, 1, 10000)) break;
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!readKeyEvent(kb, KEY_A, 0, 10000)) break;
  }
  if (node.empty()) std::printf("BENCH: the filter did not take the mouse\n");
  report("mapped button to its key event, echo awaited", us, Clock::now() - start);
  ::ioctl(mouse, UI_DEV_DESTROY);
  ::close(mouse);
  ::close(kb);
  return benchUinputKeyboard(rounds);
}

// Ends on the awaited event, never on a pause: a missing event is a timeout the checks see.
int until(const std::string& node, int seconds, const std::string& type, int code, int value, int times) {
  // The kernel keeps only a few dozen events for a reader and drops the rest: on the guest's one
  // processor a real-time reader runs as soon as an event is there, before any writer goes on.
  sched_param realtime{};
  realtime.sched_priority = 50;
  if (::sched_setscheduler(0, SCHED_FIFO, &realtime) != 0) std::printf("not real-time: %s\n", std::strerror(errno));
  int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::printf("cannot open %s: %s\n", node.c_str(), std::strerror(errno));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      std::printf("timeout\n");
      break;
    }
    input_event ev[64];
    ssize_t n = ::read(fd, ev, sizeof ev);
    if (n <= 0) break;
    bool end = false;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof(input_event); ++i) {
      if (ev[i].type == EV_SYN && ev[i].code == SYN_DROPPED) std::printf("dropped\n");
      const char* t = typeName(ev[i].type);
      if (!t) continue;
      std::printf("%s %d %d\n", t, ev[i].code, ev[i].value);
      if (type == t && ev[i].code == code && ev[i].value == value && --times <= 0) end = true;
    }
    std::fflush(stdout);
    if (end) {
      std::printf("end\n");
      break;
    }
  }
  std::fflush(stdout);
  ::close(fd);
  return 0;
}

int play(const std::string& file) {
  QFile in(QString::fromStdString(file));
  if (!in.open(QIODevice::ReadOnly)) {
    std::printf("cannot read %s\n", file.c_str());
    return 1;
  }
  QList<Command> commands;
  QTextStream text(&in);
  text.setCodec("UTF-8");
  while (!text.atEnd()) {
    const QString line = text.readLine();
    const int space = line.indexOf(QLatin1Char(' '));
    if (line.isEmpty()) continue;
    commands.append({space < 0 ? line : line.left(space), space < 0 ? QString() : line.mid(space + 1)});
  }
  pvhid_client* c = vmclient_create();
  if (!vmclient_connect(c)) {
    std::printf("no virtual device\n");
    vmclient_destroy(c);
    return 1;
  }
  // The player runs on this thread: the task's end quits its loop.
  commandExec player(nullptr, commands, &c, kPlayOnPress, 1, 0, 0, false);
  QObject::connect(&player, &commandExec::taskFinished, &player, [&player](pvhid_client*) { player.quit(); },
                   Qt::DirectConnection);
  player.start();
  std::printf("played\n");
  vmclient_disconnect(c);
  vmclient_destroy(c);
  return 0;
}

int burst(int count) {
  pvhid_client* c = vmclient_create();
  if (!vmclient_connect(c)) {
    std::printf("no virtual device\n");
    vmclient_destroy(c);
    return 1;
  }
  std::string typed;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    const int letter = (i / 2) % 26;
    BYTE keys[vhid::kKeyboardKeys] = {};
    if (i % 2 == 0) {
      keys[0] = static_cast<BYTE>(0x04 + letter);
      typed += static_cast<char>('a' + letter);
    }
    if (vmclient_send_keyboard(c, 0, keys) != 1) ++failed;
  }
  vmclient_disconnect(c);
  vmclient_destroy(c);
  std::printf("text %s\n", typed.c_str());
  if (failed) std::printf("write failed %d\n", failed);
  return failed ? 1 : 0;
}

// The US layout by event code: unshifted and shifted characters.
const std::map<int, std::pair<char, char>>& usLayout() {
  static const std::map<int, std::pair<char, char>> table = [] {
    std::map<int, std::pair<char, char>> t;
    auto row = [&t](int first, const char* plain, const char* shifted) {
      for (int i = 0; plain[i]; ++i) t[first + i] = {plain[i], shifted[i]};
    };
    row(2, "1234567890-=", "!@#$%^&*()_+");
    row(16, "qwertyuiop[]", "QWERTYUIOP{}");
    row(30, "asdfghjkl;'`", "ASDFGHJKL:\"~");
    row(43, "\\zxcvbnm,./", "|ZXCVBNM<>?");
    t[57] = {' ', ' '};
    return t;
  }();
  return table;
}

int typed(const std::string& file) {
  std::ifstream in(file);
  std::string line, text;
  std::set<int> held;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string type;
    int code = 0, value = 0;
    if (!(fields >> type >> code >> value) || type != "EV_KEY") continue;
    if (value == 0) {
      held.erase(code);
      continue;
    }
    if (value != 1) continue;
    held.insert(code);
    auto key = usLayout().find(code);
    if (key == usLayout().end()) continue;
    const bool shift = held.count(KEY_LEFTSHIFT) || held.count(KEY_RIGHTSHIFT);
    text += shift ? key->second.second : key->second.first;
  }
  std::printf("%s\nheld:", text.c_str());
  for (int code : held) std::printf(" %d", code);
  std::printf("%s\n", held.empty() ? " none" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "descriptor") return descriptor();
  if (cmd == "find" && argc > 2) return find(argv[2]);
  if (cmd == "events" && argc > 3) return events(argv[2], std::atoi(argv[3]), argc > 4);
  if (cmd == "send") return send();
  if (cmd == "feature" && argc > 2) return feature(argv[2]);
  if (cmd == "grabbed" && argc > 2) return grabbed(argv[2]);
  if (cmd == "mouse" && argc > 3) return mouse(argv[2], argv[3], argc > 4 ? argv[4] : "");
  if (cmd == "bench" && argc > 3) return bench(argv[2], std::atoi(argv[3]));
  if (cmd == "macro" && argc > 4) return macro(argv[2], argv[3], std::atoi(argv[4]));
  if (cmd == "until" && argc > 6)
    return until(argv[2], std::atoi(argv[3]), argv[4], std::atoi(argv[5]), std::atoi(argv[6]),
                 argc > 7 ? std::atoi(argv[7]) : 1);
  if (cmd == "play" && argc > 2) return play(argv[2]);
  if (cmd == "burst" && argc > 2) return burst(std::atoi(argv[2]));
  if (cmd == "typed" && argc > 2) return typed(argv[2]);
  std::fprintf(stderr, "usage: qs_guest_tool descriptor|find|events|send|feature|grabbed|mouse|bench|macro|until|play|burst|typed ...\n");
  return 2;
}
