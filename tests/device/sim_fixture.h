#pragma once
// A fixture that gives device tests the real simulator library: its environment pointed at a temp
// folder, the handlers loading it from the application folder, the shell hooks standing in for the
// main window's device map and page messages, and a clock that records pauses instead of sleeping.

#include "common/app_globals.h"
#include "device/device_clock.h"
#include "device/devices_handler.h"
#include "sim/usbsim_hooks.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <vector>

class RecordingClock : public DeviceClock {
 public:
  void sleepFor(std::chrono::milliseconds d) override {
    std::lock_guard<std::mutex> lock(mutex);
    pauses.push_back(int(d.count()));
  }
  // A timed pause is over at once: its work runs next on the context's thread.
  void runAfter(std::chrono::milliseconds d, QObject* context, std::function<void()> then) override {
    sleepFor(d);
    QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
  }
  std::vector<int> taken() {
    std::lock_guard<std::mutex> lock(mutex);
    return pauses;
  }
  std::mutex mutex;
  std::vector<int> pauses;
};

// What the page would have received through "onDeviceData".
struct SentData {
  std::mutex mutex;
  std::condition_variable cv;
  QStringList texts;

  bool waitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(5), [&] { return texts.size() >= n; });
  }
};

class SimFixture : public ::testing::Test {
 protected:
  static QString runtimeDir() { return QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR")); }

  // The simulator module the handlers load (the same one: dlopen finds it loaded).
  static void* sim() {
    static void* handle = dlopen((runtimeDir() + QStringLiteral("/libUsbInterface.so")).toLocal8Bit().constData(),
                                 RTLD_NOW | RTLD_LOCAL);
    return handle;
  }
  template <typename T>
  static T hook(const char* name) {
    return reinterpret_cast<T>(dlsym(sim(), name));
  }

  // Writes the devices file (empty: the simulator's built-in devices) and restarts the simulator.
  void startSim(const QByteArray& devicesJson) {
    ASSERT_TRUE(dir.isValid());
    ASSERT_NE(sim(), nullptr) << dlerror();
    if (devicesJson.isEmpty()) {
      qunsetenv("QS_USBSIM_DEVICES");
    } else {
      QFile f(path("devices.json"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(devicesJson);
      f.close();
      qputenv("QS_USBSIM_DEVICES", path("devices.json").toUtf8());
    }
    qputenv("QS_USBSIM_STATE", path("state.json").toUtf8());
    qputenv("QS_USBSIM_LOG", path("calls.log").toUtf8());
    qputenv("QS_USBSIM_INPUT", path("input.fifo").toUtf8());
    qunsetenv("QS_USBSIM_FAIL");
    hook<void (*)()>("usbsim_reload")();
    devices_handler::setLibraryFolder(runtimeDir());
  }

  void SetUp() override {
    setDeviceClock(&clock);
    shellHooks().deviceMap = [this] { return deviceMap; };
    shellHooks().sendDeviceData = [this](const QString& text) {
      std::lock_guard<std::mutex> lock(sent.mutex);
      sent.texts.append(text);
      sent.cv.notify_all();
    };
  }

  void TearDown() override {
    // The simulator's reader thread must not call into this fixture any more.
    if (sim()) {
      for (const char* v : {"QS_USBSIM_DEVICES", "QS_USBSIM_STATE", "QS_USBSIM_LOG", "QS_USBSIM_INPUT"}) qunsetenv(v);
      hook<void (*)()>("usbsim_reload")();
    }
    shellHooks().deviceMap = nullptr;
    shellHooks().sendDeviceData = nullptr;
    setDeviceClock(nullptr);
    devices_handler::setLibraryFolder(QString());
  }

  QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

  int calls(const char* entry) { return hook<int (*)(const char*)>("usbsim_call_count")(entry); }

  QStringList logLines(const QString& entry) {
    QFile f(path("calls.log"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      if (line.startsWith(entry + QLatin1Char(' '))) out.append(line);
    return out;
  }

  QJsonObject deviceState(const QString& stateKey) {
    QFile f(path("state.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject().value(stateKey).toObject();
  }

  // What a device's W1 commands wrote, in order, as "address:data" texts (hexadecimal).
  QStringList commandJournal(const QString& stateKey) {
    QStringList out;
    for (const QJsonValue& v : deviceState(stateKey).value("commands").toArray()) {
      const QJsonObject o = v.toObject();
      out << QString::number(o.value("address").toString().toUInt(nullptr, 16), 16) + ":" + o.value("data").toString();
    }
    return out;
  }

  QTemporaryDir dir;
  RecordingClock clock;
  SentData sent;
  QMap<QString, QJsonObject> deviceMap;
};
