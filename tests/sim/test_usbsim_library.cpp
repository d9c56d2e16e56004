// The simulator as the program meets it: the built libUsbInterface.so loaded at run time, driven
// through its C entry points and its environment (devices file, state file, input FIFO, call log,
// failure injection).

#include "device/usb_interface.h"
#include "sim/usbsim_hooks.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The devices continue from the state file across reloads of the library, as across program runs.
const char kDevices[] = R"({"resumeState":true,"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K1","mask":"01",
   "vendorId":"258a","productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"10","serial":"M1","mask":"02",
   "vendorId":"258a","productId":"2027","interface":1,"collections":["05","07"],
   "properties":{"48":"02","52":"0040004000000000"}}]})";

// Holds the reports delivered by the library's callback, shared with the test thread. The mutex
// guards reports, and the condition variable wakes waitForReports on each new one.
struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> reports;
} g_received;

// The read callback turns each report into lower-case hex, two digits a byte, so tests compare
// strings. It then appends and notifies under the lock.
void onInput(const uint8_t* data, uint32_t length) {
  std::string hex;
  for (uint32_t i = 0; i < length; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02x", data[i]);
    hex += b;
  }
  std::lock_guard<std::mutex> lock(g_received.mutex);
  g_received.reports.push_back(hex);
  g_received.cv.notify_all();
}

// Waits up to five seconds for at least n reports in total. It returns false on timeout, so a lost
// report fails the test instead of hanging it.
bool waitForReports(size_t n) {
  std::unique_lock<std::mutex> lock(g_received.mutex);
  return g_received.cv.wait_for(lock, std::chrono::seconds(5), [n] { return g_received.reports.size() >= n; });
}

class UsbSimLibrary : public ::testing::Test {
 protected:
  // Loads the library once for the whole suite from QS_RUNTIME_DIR. RTLD_NOW resolves its symbols
  // at load, and RTLD_LOCAL keeps them out of the global scope, so entry points are reached
  // through dlsym on this handle.
  static void SetUpTestSuite() {
    const QByteArray dir = qgetenv("QS_RUNTIME_DIR");
    handle_ = dlopen((dir + "/libUsbInterface.so").constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
  }

  template <typename T>
  T fn(const char* name) {
    void* p = dlsym(handle_, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<T>(p);
  }

  // Every test gets a fresh temporary directory with the devices file, no state file yet, and no
  // injected failures. usbsim_reload makes the library read the environment again, and old reports
  // are cleared after it.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QFile f(path("devices.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kDevices);
    f.close();
    qputenv("QS_USBSIM_DEVICES", path("devices.json").toUtf8());
    qputenv("QS_USBSIM_STATE", path("state.json").toUtf8());
    qputenv("QS_USBSIM_LOG", path("calls.log").toUtf8());
    qputenv("QS_USBSIM_INPUT", path("input.fifo").toUtf8());
    qunsetenv("QS_USBSIM_FAIL");
    fn<void (*)()>("usbsim_reload")();
    std::lock_guard<std::mutex> lock(g_received.mutex);
    g_received.reports.clear();
  }
  // Unsets the paths and reloads, so the library stops using files in the directory that is about
  // to be removed.
  void TearDown() override {
    for (const char* v : {"QS_USBSIM_DEVICES", "QS_USBSIM_STATE", "QS_USBSIM_LOG", "QS_USBSIM_INPUT"}) qunsetenv(v);
    fn<void (*)()>("usbsim_reload")();
  }

  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

  // Lists the devices through dcDevices into a zeroed record. The filter holds two pairs, 1/ffa0
  // and 1/ffaa, which is how the call log prints them.
  std::unique_ptr<usb::DeviceListRecord> list() {
    auto l = std::make_unique<usb::DeviceListRecord>();
    std::memset(l.get(), 0, sizeof *l);
    usb::DeviceUsageFilter filter{};
    filter.entries[0] = {1, 0xFFA0};
    filter.entries[1] = {1, 0xFFAA};
    fn<usb::DcDevicesFn>("dcDevices")(reinterpret_cast<uint8_t*>(l.get()), &filter);
    return l;
  }

  // Lists again and returns one record's path. Record 0 is the keyboard; records 1 and 2 are the
  // mouse's collections 05 and 07.
  std::u16string pathOf(int record) {
    auto l = list();
    return usb::wideFieldText(l->entries[record].devicePath);
  }

  // Returns one device's entry in the state file, keyed by serial, or an empty object when the
  // file is not there.
  QJsonObject deviceState(const char* key) {
    QFile f(path("state.json"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject().value(key).toObject();
  }

  QString log() {
    QFile f(path("calls.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }

  static void* handle_;
  QTemporaryDir dir_;
};

void* UsbSimLibrary::handle_ = nullptr;

// The entry after the three records stays zero. The log line shows the filter, the count and the
// result 1. usbsim_set_reported_count overrides the count the list reports.
TEST_F(UsbSimLibrary, ListsOneRecordPerCollectionAndLogsTheCall) {
  auto l = list();
  ASSERT_EQ(int(l->count), 3);
  EXPECT_STREQ(l->entries[0].name, "Keyboard");
  EXPECT_STREQ(l->entries[1].modelId, "25A7FA60");
  EXPECT_EQ(std::string(l->entries[1].serial), "M1");
  EXPECT_EQ(std::string(l->entries[1].versionNum, 2), "10");
  EXPECT_EQ(std::string(l->entries[1].mask, 2), "02");
  EXPECT_EQ(uint32_t(l->entries[2].productId), 0x2027u);
  const QString p = QString::fromStdU16String(usb::wideFieldText(l->entries[2].devicePath));
  EXPECT_TRUE(p.startsWith("\\\\?\\hid#vid_258a&pid_2027&mi_01&col07#")) << p.toStdString();
  EXPECT_TRUE(QString::fromStdU16String(usb::wideFieldText(l->entries[2].deviceId)).startsWith("HID\\VID_258A&PID_2027&MI_01&COL07\\"));
  EXPECT_EQ(int(l->entries[3].name[0]), 0);
  EXPECT_TRUE(log().contains("dcDevices filter=1/ffa0,1/ffaa count=3 => 1")) << log().toStdString();
  EXPECT_EQ(fn<int (*)(const char*)>("usbsim_call_count")("dcDevices"), 1);

  fn<void (*)(int)>("usbsim_set_reported_count")(999);
  EXPECT_EQ(int(list()->count), 999);
}

// No save is called here: the state file already holds each write when deviceState reads it.
TEST_F(UsbSimLibrary, WritesReachTheStateFileAndReadBack) {
  const std::u16string mouse = pathOf(2);
  std::vector<uint8_t> block(usb::kDataBlockSize, 0);
  block[0] = 0x11;
  block[1] = 0x22;
  // 40 + 256 = 296 has low byte 40, so the state file records this write under property 40.
  EXPECT_EQ(fn<usb::DcWritePropertyFn>("dcWriteProperty")(mouse.c_str(), block.data(), 40 + 256, 2), 1)
      << "only the low byte of the property number counts";
  EXPECT_EQ(fn<usb::DcW1WriteAddressFn>("dcW1WriteAddress")(mouse.c_str(), block.data(), 0x10, 2, 7), 1);

  const QJsonObject s = deviceState("M1");
  EXPECT_EQ(s.value("properties").toObject().value("40").toString(), "1122");
  EXPECT_EQ(s.value("memory").toObject().value("0x00000010").toString(), "1122");

  std::vector<uint8_t> out(usb::kDataBlockSize, 0);
  // Property 52 comes from the devices file as 00 40 00 40 ..., so its second byte is 0x40.
  EXPECT_EQ(fn<usb::DcReadPropertyFn>("dcReadProperty")(mouse.c_str(), out.data(), 52, 8), 1);
  EXPECT_EQ(out[1], 0x40);
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(fn<usb::DcReadAddressFn>("dcReadAddress")(mouse.c_str(), out.data(), 0x10, 2), 1);
  EXPECT_EQ(out[1], 0x22);

  // What was written is there after a restart of the library.
  fn<void (*)()>("usbsim_reload")();
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(fn<usb::DcReadPropertyFn>("dcReadProperty")(mouse.c_str(), out.data(), 40, 2), 1);
  EXPECT_EQ(out[0], 0x11);

  // A reset is counted, and the device is back to what the devices file gives it.
  EXPECT_EQ(fn<usb::ResetFn>("Reset")(mouse.c_str(), 2, 0), 1);
  const QJsonObject reset = deviceState("M1");
  EXPECT_EQ(reset.value("restarts").toInt(), 1);
  EXPECT_FALSE(reset.value("properties").toObject().contains("40"));
  EXPECT_EQ(reset.value("properties").toObject().value("52").toString(), "0040004000000000");
  EXPECT_TRUE(reset.value("memory").toObject().isEmpty());
}

// Each bad case makes all three calls return 0, and property 60 is never stored. The cases are a
// length above the block size, a negative length, a null block or path, an empty path, a path no
// device has, and a 40000-unit path longer than any record's field.
TEST_F(UsbSimLibrary, BadArgumentsAndInjectedFailuresChangeNothing) {
  const std::u16string mouse = pathOf(2);
  std::vector<uint8_t> block(2 * usb::kDataBlockSize, 0x5A);
  std::u16string unterminated(40000, u'x');
  auto writeProperty = fn<usb::DcWritePropertyFn>("dcWriteProperty");
  auto readProperty = fn<usb::DcReadPropertyFn>("dcReadProperty");
  struct Case {
    const char16_t* path;
    uint8_t* block;
    int length;
  } cases[] = {
      {mouse.c_str(), block.data(), usb::kDataBlockSize + 1},
      {mouse.c_str(), block.data(), -1},
      {mouse.c_str(), nullptr, 4},
      {nullptr, block.data(), 4},
      {u"", block.data(), 4},
      {u"\\\\?\\hid#vid_1234&pid_5678&col01#x#y", block.data(), 4},
      {unterminated.data(), block.data(), 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeProperty(c.path, c.block, 60, c.length), 0) << c.length;
    EXPECT_EQ(readProperty(c.path, c.block, 60, c.length), 0) << c.length;
    EXPECT_EQ(fn<usb::DcW1WriteAddressFn>("dcW1WriteAddress")(c.path, c.block, 0, c.length, 7), 0);
  }
  EXPECT_FALSE(deviceState("M1").value("properties").toObject().contains("60"));
  // dcNotifyRGBDevice refuses 1000 bytes and accepts 1024.
  EXPECT_EQ(fn<usb::DcNotifyRGBDeviceFn>("dcNotifyRGBDevice")(mouse.c_str(), block.data(), 1000), 0);
  EXPECT_EQ(fn<usb::DcNotifyRGBDeviceFn>("dcNotifyRGBDevice")(mouse.c_str(), block.data(), 1024), 1);

  // usbsim_set_fail takes entry point names separated by comma and space. Each named call then
  // returns 0 and changes nothing, but is still logged.
  fn<void (*)(const char*)>("usbsim_set_fail")("dcWriteProperty, Reset");
  EXPECT_EQ(writeProperty(mouse.c_str(), block.data(), 61, 2), 0);
  EXPECT_EQ(fn<usb::ResetFn>("Reset")(mouse.c_str(), 2, 0), 0);
  EXPECT_FALSE(deviceState("M1").value("properties").toObject().contains("61"));
  EXPECT_TRUE(log().contains("Reset path=")) << "failed calls are logged too";

  // The environment names failing entry points from the start.
  qputenv("QS_USBSIM_FAIL", "dcDevices");
  fn<void (*)()>("usbsim_reload")();
  EXPECT_EQ(int(list()->count), 0);
  fn<void (*)(const char*)>("usbsim_set_fail")(nullptr);
  EXPECT_EQ(int(list()->count), 3);
}

// Record 1 is the mouse's collection 05. DeviceExist reports the boot loader only after Reset mode
// 1. The list then has two records, the boot loader's second.
TEST_F(UsbSimLibrary, BootLoaderAndRomPrimitives) {
  const std::u16string mouse = pathOf(1);
  auto deviceExist = fn<usb::DeviceExistFn>("DeviceExist");
  EXPECT_EQ(deviceExist(usb::kBootLoaderVidPid, mouse.c_str()), 0);
  EXPECT_EQ(fn<usb::ResetFn>("Reset")(mouse.c_str(), 1, 0), 1);
  EXPECT_EQ(deviceExist(usb::kBootLoaderVidPid, mouse.c_str()), 1);
  auto l = list();
  ASSERT_EQ(int(l->count), 2);
  const std::u16string boot = usb::wideFieldText(l->entries[1].devicePath);
  EXPECT_EQ(QString::fromStdU16String(boot).left(26), QStringLiteral("\\\\?\\hid#vid_258a&pid_ff12#"));
  EXPECT_EQ(fn<usb::BootLoaderFn>("BootLoader")(boot.c_str()), 1);

  std::vector<uint8_t> block(usb::kDataBlockSize, 0);
  for (int i = 0; i < 2000; ++i) block[i] = uint8_t(i);
  // The check value CheckRom accepts here is the plain sum of the 2000 bytes.
  uint32_t sum = 0;
  for (int i = 0; i < 2000; ++i) sum += block[i];
  EXPECT_EQ(fn<usb::EraseRomFn>("EraseRom")(boot.c_str()), 1);
  EXPECT_EQ(fn<usb::WriteRomFn>("WriteRom")(boot.c_str(), block.data(), 2000, 0), 1);
  // A 2049-byte write is refused, and the check over the first 2000 bytes still passes after it.
  EXPECT_EQ(fn<usb::WriteRomFn>("WriteRom")(boot.c_str(), block.data(), 2049, 2000), 0);
  EXPECT_EQ(fn<usb::CheckRomFn>("CheckRom")(boot.c_str(), 2000, sum + 1), 0);
  EXPECT_EQ(fn<usb::CheckRomFn>("CheckRom")(boot.c_str(), 2000, sum), 1);
  // Finishing leaves the boot loader, so the mouse is listed with both collections again. The
  // state file records one update and the check value as a JSON number.
  EXPECT_EQ(fn<usb::FinishUpdateRomFn>("FinishUpdateRom")(boot.c_str()), 1);
  EXPECT_EQ(int(list()->count), 3);
  EXPECT_EQ(deviceState("M1").value("firmwareUpdates").toInt(), 1);
  EXPECT_EQ(deviceState("M1").value("romCheck").toDouble(), double(sum));
}

// DeviceData registers one read channel for the mouse's path and id 0x25A7FA60. set.paths points
// into channel, which outlives every read below.
TEST_F(UsbSimLibrary, FifoInputReachesTheReadCallbackOnTheLibrarysThread) {
  const std::u16string channel = pathOf(1);
  usb::DeviceReadSet set{};
  set.paths[0] = channel.c_str();
  set.readIds[0] = 0x25A7FA60;
  fn<usb::DeviceDataFn>("DeviceData")(&set, onInput, 1);
  ASSERT_EQ(fn<int (*)()>("usbsim_read_channel_count")(), 1);
  char text[600];
  ASSERT_GT(fn<int (*)(int, char*, int)>("usbsim_read_channel_path")(0, text, sizeof text), 0);
  EXPECT_EQ(QString::fromUtf8(text), QString::fromStdU16String(channel));
  // A 4-byte buffer cannot hold the path, so the call gives -1.
  EXPECT_EQ(fn<int (*)(int, char*, int)>("usbsim_read_channel_path")(0, text, 4), -1);
  EXPECT_EQ(fn<uint32_t (*)(int)>("usbsim_read_channel_id")(0), 0x25A7FA60u);

  // Opening a FIFO write-only without blocking fails when no reader has it open, so this succeeds
  // only once the library is reading it.
  const int fd = open(path("input.fifo").toUtf8().constData(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  // Of these five lines, the bare report and the one addressed to the registered id are delivered.
  // The comment is skipped, and the unknown id and 'not hex' are counted as rejected.
  const char lines[] = "05 00 ff 10\n# ignored\n12345678: 01\nnot hex\n25A7FA60: 0a0b\n";
  ASSERT_EQ(write(fd, lines, sizeof lines - 1), ssize_t(sizeof lines - 1));
  close(fd);
  ASSERT_TRUE(waitForReports(2));
  // usbsim_push_input feeds a line without the FIFO, and it arrives as the third report.
  ASSERT_EQ(fn<int (*)(const char*)>("usbsim_push_input")("ff"), 1);
  ASSERT_TRUE(waitForReports(3));
  {
    std::lock_guard<std::mutex> lock(g_received.mutex);
    EXPECT_EQ(g_received.reports, (std::vector<std::string>{"0500ff10", "0a0b", "ff"}));
  }
  EXPECT_EQ(fn<int (*)()>("usbsim_delivered_count")(), 3);
  EXPECT_EQ(fn<int (*)()>("usbsim_rejected_count")(), 2) << "unregistered id and a malformed line";

  // Over capacity: nothing is registered.
  fn<usb::DeviceDataFn>("DeviceData")(&set, onInput, 11);
  EXPECT_EQ(fn<int (*)()>("usbsim_read_channel_count")(), 1);
  // An empty registration keeps input from being delivered.
  fn<usb::DeviceDataFn>("DeviceData")(&set, onInput, 0);
  EXPECT_EQ(fn<int (*)()>("usbsim_read_channel_count")(), 0);
}

}  // namespace
