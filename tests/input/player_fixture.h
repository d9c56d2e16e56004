#pragma once
// The command player against a real virtual HID client on a fake sysfs tree, with a fake clock: a run
// gives the reports the client wrote and the player's waits, in order, as text.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "driver/vhid_descriptor.h"
#include "input/command_exec.h"
#include "input/pvhid_client.h"
#include "tests/hid/fake_sysfs.h"

// Never sleeps: records each wait after the reports written so far, and can stop the player after a
// number of waits.
class FakeClock : public CommandClock {
 public:
  int msecsSinceStartOfDay() const override { return 3000; }  // even: jitter adds
  void sleep(int ms, std::unique_lock<std::mutex>& playerLock, std::condition_variable&,
             const std::function<bool()>&) override {
    bool limit;
    {
      std::lock_guard<std::mutex> lock(m);
      waits.emplace_back(reportCount ? reportCount() : 0, ms);
      limit = stopAfter && waits.size() == stopAfter && onLimit;
    }
    if (!limit) return;
    playerLock.unlock();  // the player's own calls take its lock
    onLimit();
    playerLock.lock();
  }
  std::mutex m;
  std::vector<std::pair<size_t, int>> waits;  // (reports written before it, milliseconds)
  std::function<size_t()> reportCount;
  size_t stopAfter = 0;
  std::function<void()> onLimit;
};

inline std::string hex2(int v) {
  char b[4];
  std::snprintf(b, sizeof(b), "%02x", v & 0xFF);
  return b;
}

// "kb <modifiers>[ keys...]" or "ms <buttons> <x> <y> <wheel>".
inline std::string describe(const std::vector<uint8_t>& r) {
  if (r[1] == 9) {
    std::string s = "kb " + hex2(r[3]);
    for (int i = 5; i < 11; ++i)
      if (r[i]) s += " " + hex2(r[i]);
    return s;
  }
  return "ms " + hex2(r[3]) + " " + hex2(r[4]) + " " + hex2(r[5]) + " " + hex2(r[6]);
}

class Player : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C,
                     std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize), 2);
    client = vmclient_create();
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(vmclient_connect(client), 1);
    ::testing::internal::GetCapturedStdout();
    clock->reportCount = [this] { return sys.readDevNode("hidraw2").size() / 65; };
  }

  void TearDown() override {
    if (player) {
      player->quit();
      thread.quit();
      EXPECT_TRUE(thread.wait(5000));
      delete player;
    }
    vmclient_disconnect(client);
    vmclient_destroy(client);
  }

  std::vector<std::vector<uint8_t>> reports() const {
    const std::vector<uint8_t> data = sys.readDevNode("hidraw2");
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at + 65 <= data.size(); at += 65) out.emplace_back(data.begin() + at, data.begin() + at + 65);
    return out;
  }

  // Reports and waits merged in the order they happened.
  std::vector<std::string> trace() {
    std::vector<std::string> out;
    const auto written = reports();
    std::lock_guard<std::mutex> lock(clock->m);
    size_t w = 0;
    for (size_t r = 0; r <= written.size(); ++r) {
      for (; w < clock->waits.size() && clock->waits[w].first == r; ++w)
        out.push_back("wait " + std::to_string(clock->waits[w].second));
      if (r < written.size()) out.push_back(describe(written[r]));
    }
    return out;
  }

  // Plays one task (the first one starts the player's thread) and waits for its end.
  void play(const QList<Command>& commands, int playType, int playCount = 1, int playDelay = 0, bool release = false) {
    const size_t before = finishedCount();
    if (!player) {
      player = new commandExec(&thread, commands, &client, playType, playCount, playDelay, 0, release, clock);
      QObject::connect(player, &commandExec::taskFinished, player, [this](pvhid_client*) { finished(); },
                       Qt::DirectConnection);
      thread.start();
    } else {
      player->setTask(commands, &client, playType, playCount, playDelay, 0, release);
    }
    waitFinished(before + 1);
  }

  void finished() {
    std::lock_guard<std::mutex> lock(m);
    ++finishedRuns;
    cv.notify_all();
  }
  size_t finishedCount() {
    std::lock_guard<std::mutex> lock(m);
    return finishedRuns;
  }
  bool waitFinished(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return finishedRuns >= n; });
  }

  FakeSysfs sys;
  pvhid_client* client = nullptr;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  QThread thread;
  commandExec* player = nullptr;
  std::mutex m;
  std::condition_variable cv;
  size_t finishedRuns = 0;
};
