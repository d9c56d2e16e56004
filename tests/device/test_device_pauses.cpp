// A mouse-family device's 25 ms pause before each command write holds that device only: the device
// handler's thread serves the other devices meanwhile, and the paused device still gets its writes in
// the order they came, each after its pause.

#include "device/device_data_handler.h"
#include "tests/device/device_test_app.h"
#include "tests/device/sim_fixture.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>
#include <memory>

namespace {

QCoreApplication& app() { return deviceTestApp("test_device_pauses"); }

const char kDevices[] = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2060","interface":1,"collections":["07"]}]})";

const QString kKeyboard = "258A1001";
const QString kMouse = "25A7FA60";
constexpr std::chrono::minutes kBound{1};

// Every pause, on a thread or on a timer, lasts until the test ends it (a pause on a thread at most
// twice as long as any wait of the test, so a held thread fails the test before it comes free).
class HeldClock : public DeviceClock {
 public:
  void sleepFor(std::chrono::milliseconds d) override {
    std::unique_lock<std::mutex> lock(mutex);
    const int generation = ended;
    pauses.push_back(int(d.count()));
    changed.notify_all();
    changed.wait_for(lock, 2 * kBound, [&] { return free || ended > generation; });
  }
  void runAfter(std::chrono::milliseconds d, QObject* context, std::function<void()> then) override {
    std::lock_guard<std::mutex> lock(mutex);
    pauses.push_back(int(d.count()));
    changed.notify_all();
    if (free)
      QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
    else
      timed.push_back({context, std::move(then)});
  }
  bool waitForPauses(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, kBound, [&] { return pauses.size() >= n; });
  }
  // Ends the pauses under way; with `forGood`, the ones to come too.
  void endPauses(bool forGood) {
    std::lock_guard<std::mutex> lock(mutex);
    ++ended;
    free = free || forGood;
    for (auto& t : timed) QMetaObject::invokeMethod(t.first, std::move(t.second), Qt::QueuedConnection);
    timed.clear();
    changed.notify_all();
  }
  std::vector<int> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return pauses;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> pauses;
  std::vector<std::pair<QObject*, std::function<void()>>> timed;
  int ended = 0;
  bool free = false;
};

// What a piece of work on the handler's thread gave, once it has run.
struct Outcome {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool result = false;
  void set(bool ok) {
    std::lock_guard<std::mutex> lock(mutex);
    result = ok;
    done = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, kBound, [&] { return done; });
  }
};

class DevicePauses : public SimFixture {
 protected:
  void SetUp() override {
    app();
    SimFixture::SetUp();
    setDeviceClock(&held);
    startSim(kDevices);
    handler = new device_data_handler(&thread);
    handler->loadDriverXml(":/drive/K1.0");
    handler->loadDriverXml(":/drive/W1.0");
    deviceMap = handler->deviceFunctions()->buildDeviceMap();
    ASSERT_EQ(deviceMap.keys(), (QStringList{kKeyboard, kMouse}));
  }
  void TearDown() override {
    held.endPauses(true);
    thread.quit();
    thread.wait();
    delete handler;
    SimFixture::TearDown();
  }

  // Runs `work` on the handler's thread; the outcome is shared, as the work may end after the test.
  std::shared_ptr<Outcome> onHandlerThread(std::function<bool(device_data_handler*)> work) {
    auto out = std::make_shared<Outcome>();
    device_data_handler* h = handler;
    QMetaObject::invokeMethod(h, [h, work, out] { out->set(work(h)); }, Qt::QueuedConnection);
    return out;
  }
  // Waits until the handler's thread has done everything queued so far.
  bool drain() {
    return onHandlerThread([](device_data_handler*) { return true; })->wait();
  }
  // The commands the mouse received, in order.
  std::vector<int> mouseCommands() {
    std::vector<int> out;
    for (const QJsonValue& v : deviceState("M1").value("commands").toArray())
      out.push_back(v.toObject().value("command").toInt());
    return out;
  }
  // The keyboard's first key colour, as the device holds it.
  QString keyboardColour() {
    return QByteArray::fromHex(deviceState("K1").value("lighting").toString().toLatin1()).mid(8, 3).toHex();
  }
  // A page's "WriteDevice" as the window hands it to the handler; its answer is the next result the
  // handler reports.
  void pageWrite(const char* device, const char* protocol, const char* index, const char* task, const char* type) {
    QMetaObject::invokeMethod(handler, "slot_writeDevice", Qt::QueuedConnection, Q_ARG(QString, device),
                              Q_ARG(QString, protocol), Q_ARG(QString, index), Q_ARG(QString, task),
                              Q_ARG(QString, type), Q_ARG(QString, "1"), Q_ARG(QString, "0"), Q_ARG(QString, "0"));
  }
  // The library's device writes in order: "poll", "reset" (mouse commands 4, 9) and "lighting".
  QStringList deviceWrites() {
    QStringList out;
    QFile f(path("calls.log"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith("dcNotifyRGBDevice ")) out << "lighting";
      if (line.startsWith("dcW1WriteAddress ")) out << (line.contains(" command=4 ") ? "poll" : "reset");
    }
    return out;
  }

  HeldClock held;
  QThread thread;
  device_data_handler* handler = nullptr;
};

TEST_F(DevicePauses, AKeyboardWriteIsNotHeldBehindAMousePause) {
  handler->pollMouseDevices({kMouse});
  ASSERT_TRUE(held.waitForPauses(1)) << "the mouse poll never began its pause";

  // The keyboard's colours while the mouse's pause is under way: written, and nothing sent to the mouse.
  const auto lighting =
      onHandlerThread([](device_data_handler* h) { return h->writeKeyRgb(kKeyboard, "K1.0", {"ESC#FF0000"}); });
  ASSERT_TRUE(lighting->wait()) << "the keyboard write waited for the mouse's pause";
  EXPECT_TRUE(lighting->result);
  EXPECT_EQ(deviceWrites(), QStringList{"lighting"});
  EXPECT_TRUE(mouseCommands().empty());

  // The mouse gets its command once its pause is over.
  held.endPauses(false);
  ASSERT_TRUE(drain());
  EXPECT_EQ(deviceWrites(), (QStringList{"lighting", "poll"}));
  EXPECT_EQ(mouseCommands(), std::vector<int>{4});
  EXPECT_EQ(held.taken(), std::vector<int>{25});
}

TEST_F(DevicePauses, AMouseGetsItsWritesInOrderEachAfterItsPause) {
  // Two polls in a row, then a reset of the mouse while the first poll's pause is under way.
  handler->pollMouseDevices({kMouse});
  handler->pollMouseDevices({kMouse});
  ASSERT_TRUE(held.waitForPauses(1));
  const auto reset =
      onHandlerThread([](device_data_handler* h) { return h->deviceFunctions()->writeCommand(kMouse, "0", "0", "1", 9); });
  held.endPauses(true);
  ASSERT_TRUE(reset->wait());
  EXPECT_TRUE(reset->result);
  ASSERT_TRUE(drain());
  ASSERT_TRUE(drain()) << "a pause that ended late has had its turn";

  EXPECT_EQ(mouseCommands(), (std::vector<int>{4, 4, 9}));
  const std::vector<int> pauses = held.taken();
  EXPECT_GE(pauses.size(), 3u) << "a pause before every command";
  for (const int pause : pauses) EXPECT_EQ(pause, 25);
}

// A page writes a hot key to the mouse (two record chunks, each after its 25 ms pause and followed by
// 300 ms, then the setting and its checksum, each after 25 ms) and then its DPI; the keyboard's
// colours written meanwhile reach the keyboard during each kind of pause, while the mouse waits.
TEST_F(DevicePauses, KeyboardWritesGoThroughWhileAMouseWaitsOutThePausesOfAPageWrite) {
  std::mutex mutex;
  std::vector<bool> answers;
  QObject::connect(handler, &device_data_handler::SigcallbackReasult, handler, [&](bool ok) {
    std::lock_guard<std::mutex> lock(mutex);
    answers.push_back(ok);
  }, Qt::DirectConnection);
  const auto answered = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return answers;
  };
  // Through the keyboard's own queue, as a page's lighting write goes.
  const auto colour = [&](const char* rgb) {
    auto out = std::make_shared<Outcome>();
    handler->writeToDevice(
        kKeyboard, [rgb](device_data_handler* h) { return h->writeKeyRgb(kKeyboard, "K1.0", {QString("ESC#") + rgb}); },
        [out](bool ok) { out->set(ok); });
    return out;
  };

  pageWrite("25A7FA60", "W1.0", "61", "Ctrl+A", "HotKey");
  pageWrite("25A7FA60", "W1.0", "50", "1|1600|1600", "DPI");
  ASSERT_TRUE(held.waitForPauses(1)) << "the hot key never began its first pause";

  struct Stage {
    const char* name;
    const char* rgb;
    size_t pauses;  // taken once the keyboard is written
    QStringList mouse;
  } stages[] = {
      {"during the first chunk's 25 ms", "FF0000", 1, {}},
      {"during the 300 ms after the first chunk", "00FF00", 2, {"100:04800100810400410400"}},
      {"during the second chunk's 25 ms", "FFFFFF", 3, {"100:04800100810400410400"}},
      {"during the 300 ms after the second chunk", "0000FF", 4, {"100:04800100810400410400", "10a:400100c5"}},
  };
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.name);
    ASSERT_TRUE(held.waitForPauses(stage.pauses));
    const auto lighting = colour(stage.rgb);
    ASSERT_TRUE(lighting->wait()) << "the keyboard write waited for the mouse's pause";
    EXPECT_TRUE(lighting->result);
    EXPECT_EQ(keyboardColour(), QString(stage.rgb).toLower());
    EXPECT_EQ(commandJournal("M1"), stage.mouse);
    EXPECT_TRUE(answered().empty()) << "the page is answered before the mouse has its hot key";
    EXPECT_EQ(held.taken().size(), stage.pauses);
    // Ends the pause under way: what comes next for the mouse runs up to its next pause.
    held.endPauses(false);
  }

  // The rest of the hot key, then the DPI, each write after its pause; each answered once sent.
  held.endPauses(true);
  ASSERT_TRUE(drain());
  const QDeadlineTimer bound(kBound);
  while (answered().size() < 2 && !bound.hasExpired()) ASSERT_TRUE(drain());
  EXPECT_EQ(answered(), (std::vector<bool>{true, true}));
  EXPECT_EQ(commandJournal("M1"), (QStringList{"100:04800100810400410400", "10a:400100c5", "60:050000", "63:50", "c:202000",
                                         "f:15"}));
  EXPECT_EQ(held.taken(), (std::vector<int>{25, 300, 25, 300, 25, 25, 25, 25}));
  EXPECT_EQ(keyboardColour(), "0000ff");
}

}  // namespace
