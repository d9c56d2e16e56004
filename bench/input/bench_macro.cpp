// Latency of the mouse buttons, in process: a mapped button's stroke through the filter and the player
// to the first control report the virtual HID client writes (the device node is a FIFO this program
// reads, so no report waits for its echo as it does on a hidraw node; the kernel test times that
// path), and an unmapped stroke through the filter back out of the pass-through clone (scripted).
// The mapped stroke's anchor, measured in the same run and alternated with it: two thread hand-offs
// (condition variables) and a 65-byte write to the same FIFO, which is the least any design can do.
// Prints p50 and p99; targets: mapped p99 under 0.2 ms and p50 within 2x the anchor's, unmapped p99
// under 50 us.
//
//   bench_macro [strokes]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/vhid_descriptor.h"
#include "input/command_exec.h"
#include "input/device_filter.h"
#include "input/pvhid_client.h"
#include "platform/interception/interception_testing.h"
#include "tests/hid/fake_sysfs.h"

namespace {

using Clock = std::chrono::steady_clock;
using qs_interception::testing::Script;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

void print(const char* what, const std::vector<double>& us, double target) {
  const double p99 = percentile(us, 0.99);
  std::printf("%-44s p50 %8.1f us  p99 %8.1f us  (target p99 < %.0f us: %s)\n", what, percentile(us, 0.5), p99,
              target, p99 < target ? "met" : "missed");
}

bool readReport(int fd) {
  uint8_t report[65];
  size_t got = 0;
  while (got < sizeof(report)) {
    const ssize_t n = read(fd, report + got, sizeof(report) - got);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Two threads in a row, each woken through a condition variable; the second writes one report.
class HandOffAnchor {
 public:
  explicit HandOffAnchor(int fd) : fd_(fd), first_([this] { relay(a_, &b_); }), second_([this] { relay(b_, nullptr); }) {}
  ~HandOffAnchor() {
    for (Stage* s : {&a_, &b_}) {
      std::lock_guard<std::mutex> lock(s->m);
      s->quit = true;
      s->cv.notify_one();
    }
    first_.join();
    second_.join();
  }
  void kick() { wake(a_); }

 private:
  struct Stage {
    std::mutex m;
    std::condition_variable cv;
    unsigned long seq = 0;
    bool quit = false;
  };
  static void wake(Stage& s) {
    std::lock_guard<std::mutex> lock(s.m);
    ++s.seq;
    s.cv.notify_one();
  }
  void relay(Stage& in, Stage* next) {
    unsigned long seen = 0;
    uint8_t report[65] = {0x40};
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(in.m);
        in.cv.wait(lock, [&] { return in.seq != seen || in.quit; });
        if (in.quit) return;
        seen = in.seq;
      }
      if (next)
        wake(*next);
      else if (write(fd_, report, sizeof(report)) != ssize_t(sizeof(report)))
        std::abort();
    }
  }
  int fd_;
  Stage a_, b_;
  std::thread first_, second_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int strokes = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

  FakeSysfs sys;
  sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C,
                   std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize), 2);
  const std::string node = sys.dev() + "/hidraw2";
  unlink(node.c_str());
  if (mkfifo(node.c_str(), 0600) != 0) return 1;
  const int reader = open(node.c_str(), O_RDONLY | O_NONBLOCK);
  pvhid_client* client = vmclient_create();
  std::fflush(stdout);
  const int saved = dup(1);
  freopen("/dev/null", "w", stdout);  // the client's diagnostics
  const bool connected = vmclient_connect(client);
  std::fflush(stdout);
  dup2(saved, 1);
  if (!connected || reader < 0) return 1;
  fcntl(reader, F_SETFL, 0);  // blocking reads from here on

  Script script;
  QMutex mutex;
  QThread playerThread;
  commandExec* player = nullptr;
  DEVICE_FILTER::Target target{
      [&](const CommandTask& t, bool release) {
        QMutexLocker lock(&mutex);
        if (player) {
          player->setTask(t.commands, &client, t.playType, t.playCount, t.playDelay, t.playAuxiliary, release);
          return;
        }
        player = new commandExec(&playerThread, t.commands, &client, t.playType, t.playCount, t.playDelay,
                                 t.playAuxiliary, release);
        playerThread.start();
      },
      [&] {
        QMutexLocker lock(&mutex);
        if (player) player->stopOutput();
      },
      nullptr};
  QThread filterThread;
  auto* filter = new DEVICE_FILTER(&filterThread, target, nullptr);
  // The fourth button plays on release a key press (a player command by its own name): one report,
  // then the run lets the key go: two reports a stroke, no waits.
  filterThread.start();
  filter->loadKeyMap(
      "<map><key scancode=\"64\" flag=\"10\" type=\"KeybroadDown\" playtype=\"3\" playcount=\"1\"><v value=\"04\"/></key></map>");

  const int anchorWriter = open(node.c_str(), O_WRONLY);
  if (anchorWriter < 0) return 1;
  std::vector<double> mapped, anchor;
  {
    HandOffAnchor handOff(anchorWriter);
    for (int i = 0; i < strokes + strokes / 10; ++i) {  // the first tenth warms up
      const bool measured = i >= strokes / 10;
      script.button(11, 0x040);
      auto t0 = Clock::now();
      script.button(11, 0x080);
      if (!readReport(reader)) return 1;
      if (measured) mapped.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
      if (!readReport(reader)) return 1;  // the run lets the key go
      t0 = Clock::now();
      handOff.kick();
      if (!readReport(reader)) return 1;
      if (measured) anchor.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  }
  close(anchorWriter);
  print("anchor: two hand-offs and a 65-byte write", anchor, 200);
  print("mapped stroke to the first control report", mapped, 200);
  std::printf("%-44s a FIFO: no report waits for its echo here, as on a hidraw node (the kernel test times that)\n",
              "the device node");
  const double ratio = percentile(mapped, 0.5) / std::max(percentile(anchor, 0.5), 0.001);
  std::printf("%-44s %.2fx the anchor (target at most 2x: %s)\n", "mapped stroke p50", ratio,
              ratio <= 2.0 ? "met" : "missed");

  std::vector<double> unmapped;
  size_t seen = script.output(11).size();
  for (int i = 0; i < strokes; ++i) {
    const auto t0 = Clock::now();
    script.button(11, i % 2 ? 0x020 : 0x010);
    seen += 2;  // the button event and its SYN_REPORT
    if (!script.waitOutput(11, seen, 5000)) return 1;
    unmapped.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  print("unmapped stroke through the filter to the clone", unmapped, 50);

  filter->stop();
  filterThread.quit();
  filterThread.wait();
  delete filter;
  {
    QMutexLocker lock(&mutex);
    if (player) player->quit();
  }
  playerThread.quit();
  playerThread.wait();
  delete player;
  vmclient_disconnect(client);
  vmclient_destroy(client);
  close(reader);
  return 0;
}
