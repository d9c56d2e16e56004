// The exported entry points of the device simulator: argument checks, one lock over every call, the
// call log and failure injection. Device behaviour lives in SimDevice / SimWorld.

#include "device/usb_interface.h"

#include "sim/sim_input_reader.h"
#include "sim/sim_world.h"
#include "sim/usbsim_hooks.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>
#include <thread>

#define USBSIM_EXPORT extern "C" __attribute__((visibility("default")))

using usbsim::SimDevice;

namespace {

// Longest path the library accepts; a longer one, or one without a terminator by then, is refused.
constexpr int kMaxPathUnits = 32768;

struct Library {
  std::mutex lock;
  bool initialized = false;
  usbsim::SimWorld world;
  QSet<QString> failing;
  QHash<QString, int> failingCall;  // entry -> the one call (1-based, since the reload) that fails
  QString logPath;
  QHash<QString, int> calls;
  usb::ReadCallback callback = nullptr;
  usbsim::InputReader reader;
  std::string fifoPath;
  int delivered = 0;
  int rejected = 0;
  bool exitHookSet = false;
  // How long one transfer to or from a device takes, with the lock held throughout (0: at once).
  int transferMs = 0;
};

// Never destroyed: the reader thread is stopped by an exit hook instead, before the program's own
// statics go away.
Library& lib() {
  static Library* l = new Library;
  return *l;
}

QString envText(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

void setFailing(Library& l, const QString& csv) {
  l.failing.clear();
  for (const QString& name : csv.split(QLatin1Char(','), Qt::SkipEmptyParts)) l.failing.insert(name.trimmed());
}

// Sets up all library state from the environment; the caller holds the lock. It runs once, and
// again only after usbsim_reload clears initialized. The state path is emptied before the devices
// load and is set from QS_USBSIM_STATE only afterwards, so keep new steps on the right side of
// that order.
void initLocked(Library& l) {
  if (l.initialized) return;
  l.initialized = true;
  l.calls.clear();
  l.failingCall.clear();
  l.callback = nullptr;
  l.delivered = 0;
  l.rejected = 0;
  // Registrations from before a reload are dropped, so deliverLine refuses input until DeviceData
  // registers channels again.
  l.world.setReadChannels({});
  l.logPath = envText("QS_USBSIM_LOG");
  l.fifoPath = qgetenv("QS_USBSIM_INPUT").toStdString();
  setFailing(l, envText("QS_USBSIM_FAIL"));
  // A library may hold its one lock for a whole transfer: benchmarks make the transfers last.
  l.transferMs = qBound(0, envText("QS_USBSIM_TRANSFER_MS").toInt(), 1000);
  l.world.setStatePath(QString());
  const QString devices = envText("QS_USBSIM_DEVICES");
  if (devices.isEmpty()) {
    l.world.loadDefaultDevices();
  } else {
    QString error;
    // A bad devices file is only reported on stderr; initialization goes on and the calls still
    // run.
    if (!l.world.loadDevicesFile(devices, &error))
      std::fprintf(stderr, "usbsim: %s; no devices\n", error.toLocal8Bit().constData());
  }
  l.world.setStatePath(envText("QS_USBSIM_STATE"));
}

// Null gives an empty path, and so does a path with no terminator within kMaxPathUnits units.
// Either way the device lookup finds nothing. For "abc\0" the loop stops at n = 3.
QString readPath(const char16_t* path) {
  if (!path) return QString();
  int n = 0;
  while (n < kMaxPathUnits && path[n]) ++n;
  if (n == kMaxPathUnits) return QString();
  return QString::fromUtf16(path, n);
}

// Lowercase hex for the log, e.g. bytes 0x0A 0xFF give "0aff"; a null pointer or a length of zero
// or less gives an empty string.
QString hexOf(const uint8_t* data, int length) {
  if (!data || length <= 0) return QString();
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(data), length).toHex());
}

// Decides whether a Call sleeps for transferMs before the entry point does its work.
enum class Moves { Nothing, Data };

// One entry point call: holds the lock, counts the call and writes its log line. A call that moves
// data to or from a device takes the transfer time, still holding the lock.
class Call {
 public:
  // Members start in declaration order, so the lock is taken before initLocked runs and before the
  // call is counted. The count goes up before failing() can be asked, so the first call after a
  // reload is call 1. The sleep keeps the lock, so every other entry point waits for it.
  explicit Call(const char* entry, Moves moves = Moves::Nothing)
      : l_(lib()), guard_(l_.lock), entry_(QLatin1String(entry)), line_(entry_) {
    initLocked(l_);
    ++l_.calls[entry_];
    if (moves == Moves::Data && l_.transferMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(l_.transferMs));
  }
  // A Call that ends without result() is still logged, with "-" as its result. The destructor body
  // runs before guard_ is destroyed, so the line is written while the lock is held.
  ~Call() {
    if (!logged_) finish(QStringLiteral("-"));
  }
  Library& library() { return l_; }
  usbsim::SimWorld& world() { return l_.world; }
  // The constructor has already counted this call, so an entry with no failingCall (value 0) never
  // matches. After usbsim_set_fail_call("Reset", 3), only the third Reset since the reload fails.
  bool failing() const {
    return l_.failing.contains(entry_) || l_.failingCall.value(entry_, 0) == l_.calls.value(entry_);
  }
  // Appends " name=value" to the log line, e.g. "dcReadProperty path=p property=5 length=8".
  Call& arg(const char* name, const QString& value) {
    line_ += QLatin1Char(' ') + QLatin1String(name) + QLatin1Char('=') + value;
    return *this;
  }
  Call& arg(const char* name, long long value) { return arg(name, QString::number(value)); }
  int result(int value) {
    finish(QString::number(value));
    return value;
  }
  // Saves the state after a successful change.
  int changed(int value) {
    // The state is saved only when value is nonzero; a save that fails is reported but does not
    // change the returned value.
    if (value && !l_.world.saveState()) std::fprintf(stderr, "usbsim: cannot write the state file\n");
    return result(value);
  }

 private:
  // The log is opened and closed for each line, so each line is complete on disk before the lock
  // is released. If the file cannot be opened, the line is silently lost.
  void finish(const QString& result) {
    logged_ = true;
    if (l_.logPath.isEmpty()) return;
    QFile log(l_.logPath);
    if (!log.open(QIODevice::Append | QIODevice::Text)) return;
    log.write((line_ + QStringLiteral(" => ") + result + QLatin1Char('\n')).toUtf8());
  }

  Library& l_;
  std::lock_guard<std::mutex> guard_;
  QString entry_;
  QString line_;
  bool logged_ = false;
};

// The callback is cleared under the lock, so the reader delivers nothing more. The reader is then
// stopped outside the lock, because the reader thread takes the lock in deliverLine.
void stopReaderAtExit() {
  Library& l = lib();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    l.callback = nullptr;
  }
  l.reader.stop();
}

// Runs on the reader's thread. The callback is called without the lock so it may call back in.
void deliverLine(const QString& line) {
  usbsim::InputReport report;
  QString error;
  // Parsing happens before the lock is taken, so a long line does not hold up the entry points.
  const bool parsed = usbsim::parseInputLine(line, &report, &error);
  usb::ReadCallback callback = nullptr;
  {
    Library& l = lib();
    std::lock_guard<std::mutex> guard(l.lock);
    if (!parsed) {
      // A line that parses as "empty" is counted neither as delivered nor as rejected.
      if (error != QLatin1String("empty")) ++l.rejected;
      return;
    }
    // A report with no address goes through when any channel is registered; an addressed one needs
    // a channel with the same readId.
    bool registered = !l.world.readChannels().isEmpty();
    if (report.addressed) {
      registered = false;
      for (const usbsim::ReadChannel& c : l.world.readChannels())
        if (c.readId == report.readId) registered = true;
    }
    if (!registered || !l.callback) {
      ++l.rejected;
      return;
    }
    ++l.delivered;
    // The callback is copied under the lock and called after it is released. report stays alive on
    // this stack until the callback returns.
    callback = l.callback;
  }
  callback(reinterpret_cast<const uint8_t*>(report.bytes.constData()), uint32_t(report.bytes.size()));
}

// Caller holds the lock.
bool ensureReaderLocked(Library& l) {
  // The exit hook is registered at most once, on the first start attempt. A start that fails
  // returns false and is tried again on the next call, because running() stays false.
  if (l.reader.running()) return true;
  if (!l.exitHookSet) {
    l.exitHookSet = true;
    std::atexit(stopReaderAtExit);
  }
  return l.reader.start(l.fifoPath, deliverLine);
}

bool parseVidPid(const QString& text, uint32_t* vid, uint32_t* pid) {
  // The pattern may match anywhere in the text and ignores case, so "USB\\VID_1A2B&PID_00FF" gives
  // vid 0x1A2B and pid 0xFF. Eight hex digits always fit in uint32_t.
  static const QRegularExpression re(QStringLiteral("vid_([0-9a-f]{1,8})&pid_([0-9a-f]{1,8})"),
                                     QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return false;
  *vid = m.captured(1).toUInt(nullptr, 16);
  *pid = m.captured(2).toUInt(nullptr, 16);
  return true;
}

}  // namespace

USBSIM_EXPORT int dcDevices(uint8_t* list, const usb::DeviceUsageFilter* filter) {
  Call call("dcDevices", Moves::Data);
  // Each of the two filter entries is logged as usage/page, with the page in hex.
  if (filter)
    call.arg("filter", QStringLiteral("%1/%2,%3/%4")
                           .arg(filter->entries[0].usage)
                           .arg(filter->entries[0].usagePage, 0, 16)
                           .arg(filter->entries[1].usage)
                           .arg(filter->entries[1].usagePage, 0, 16));
  // A null list returns 0 before the failure check.
  if (!list) return call.result(0);
  // The list is cleared before the failure check, so a failed call still leaves it zeroed.
  std::memset(list, 0, usb::kDeviceListSize);
  if (call.failing()) return call.result(0);
  auto* record = reinterpret_cast<usb::DeviceListRecord*>(list);
  call.world().fillDeviceList(record);
  call.arg("count", record->count);
  return call.result(1);
}

USBSIM_EXPORT void DeviceData(const usb::DeviceReadSet* set, usb::ReadCallback callback, int32_t count) {
  Call call("DeviceData");
  call.arg("count", count);
  // A failed or refused call keeps the earlier channels and callback. count 0 with a null set is
  // accepted and registers no channels.
  if (call.failing() || count < 0 || count > usb::kReadSetCapacity || (count > 0 && !set)) {
    call.result(0);
    return;
  }
  QVector<usbsim::ReadChannel> channels;
  for (int i = 0; i < count; ++i) {
    usbsim::ReadChannel c;
    c.path = readPath(set->paths[i]);
    c.readId = set->readIds[i];
    // Each readId is logged as eight zero-padded hex digits, e.g. 0x1F gives "0000001f@path".
    call.arg("channel", QStringLiteral("%1@%2").arg(c.readId, 8, 16, QLatin1Char('0')).arg(c.path));
    channels.append(c);
  }
  call.world().setReadChannels(channels);
  call.library().callback = callback;
  call.result(ensureReaderLocked(call.library()) ? 1 : 0);
}

USBSIM_EXPORT int dcReadProperty(const char16_t* path, uint8_t* block, uint32_t property, int32_t length) {
  Call call("dcReadProperty", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("property", property).arg("length", length);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  // Only the low byte of property reaches the device (0x1234 reads 0x34), though the log shows the
  // full value.
  if (!d || !block || !d->readProperty(property & 0xFF, block, length)) return call.result(0);
  call.arg("data", hexOf(block, length));
  return call.result(1);
}

USBSIM_EXPORT int dcWriteProperty(const char16_t* path, const uint8_t* block, uint32_t property, int32_t length) {
  Call call("dcWriteProperty", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("property", property).arg("length", length);
  // Data is logged only for lengths 0 to kDataBlockSize; a null block logs empty data.
  if (length >= 0 && length <= usb::kDataBlockSize) call.arg("data", hexOf(block, length));
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d || !block) return call.result(0);
  return call.changed(d->writeProperty(property & 0xFF, block, length) ? 1 : 0);
}

USBSIM_EXPORT int dcReadAddress(const char16_t* path, uint8_t* block, int32_t address, int32_t length) {
  Call call("dcReadAddress", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("address", address).arg("length", length);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d || !block || !d->readMemory(address, block, length)) return call.result(0);
  call.arg("data", hexOf(block, length));
  return call.result(1);
}

USBSIM_EXPORT int dcWriteAddress(const char16_t* path, const uint8_t* block, int32_t address, int32_t length) {
  Call call("dcWriteAddress", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("address", address).arg("length", length);
  if (length >= 0 && length <= usb::kDataBlockSize) call.arg("data", hexOf(block, length));
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d || !block) return call.result(0);
  return call.changed(d->writeMemory(address, block, length) ? 1 : 0);
}

// A test's gate: while the file QS_USBSIM_HOLD names exists, command writes wait before they start
// (outside the library lock, at most 20 s), so a test can hold a device write in progress. While one
// waits, the file "<gate>.waiting" exists, so the test knows a write has reached the gate.
void waitAtGate() {
  // This runs before the Call is made, so the lock is free while it waits and the call is counted
  // only after the wait. 2000 waits of 10 ms give the 20 s bound.
  const QString gate = envText("QS_USBSIM_HOLD");
  if (gate.isEmpty() || !QFile::exists(gate)) return;
  QFile waiting(gate + QStringLiteral(".waiting"));
  // Opening for writing creates the marker file, empty.
  waiting.open(QIODevice::WriteOnly);
  waiting.close();
  for (int i = 0; i < 2000 && QFile::exists(gate); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The marker is removed whether the gate file went away or the time ran out.
  waiting.remove();
}

USBSIM_EXPORT int dcW1WriteAddress(const char16_t* path, const uint8_t* block, int32_t address, int32_t length,
                                   uint32_t command) {
  waitAtGate();
  Call call("dcW1WriteAddress", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("address", address).arg("length", length).arg("command", command);
  if (length >= 0 && length <= usb::kDataBlockSize) call.arg("data", hexOf(block, length));
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d || !block) return call.result(0);
  return call.changed(d->w1Write(address, block, length, command & 0xFF) ? 1 : 0);
}

USBSIM_EXPORT int Reset(const char16_t* path, uint32_t mode, uint32_t argument) {
  Call call("Reset", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("mode", mode).arg("argument", argument);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d) return call.result(0);
  // Mode and argument are both cut to their low byte before reaching the device.
  return call.changed(d->reset(mode & 0xFF, argument & 0xFF) ? 1 : 0);
}

USBSIM_EXPORT int dcNotifyRGBDevice(const char16_t* path, const uint8_t* block, int32_t length) {
  Call call("dcNotifyRGBDevice", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("length", length);
  // Lighting data is logged only when length is exactly kLightingBlockSize.
  if (length == usb::kLightingBlockSize) call.arg("data", hexOf(block, length));
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d || !block) return call.result(0);
  return call.changed(d->setLighting(block, length) ? 1 : 0);
}

USBSIM_EXPORT int DeviceExist(const char16_t* vidPid, const char16_t* path) {
  // No transfer delay here, because the default Moves::Nothing is used. The path is logged but not
  // used; only the vid/pid text decides the result.
  Call call("DeviceExist");
  const QString which = readPath(vidPid);
  call.arg("device", which).arg("path", readPath(path));
  if (call.failing()) return call.result(0);
  uint32_t vid = 0, pid = 0;
  if (!parseVidPid(which, &vid, &pid)) return call.result(0);
  return call.result(call.world().presents(vid, pid) ? 1 : 0);
}

USBSIM_EXPORT int BootLoader(const char16_t* path) {
  Call call("BootLoader");
  const QString p = readPath(path);
  call.arg("path", p);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  // An unknown path answers 0, the same as a device that is not in its boot loader.
  return call.result(d && d->inBootLoader() ? 1 : 0);
}

USBSIM_EXPORT int EraseRom(const char16_t* path) {
  Call call("EraseRom", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  return call.changed(d && d->eraseRom() ? 1 : 0);
}

USBSIM_EXPORT int WriteRom(const char16_t* path, const uint8_t* block, int32_t length, int32_t offset) {
  Call call("WriteRom", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("length", length).arg("offset", offset);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d || !block) return call.result(0);
  // This uses result(), not changed(), so a written chunk does not save the state file; EraseRom,
  // CheckRom and FinishUpdateRom do.
  return call.result(d->writeRom(block, length, offset) ? 1 : 0);
}

USBSIM_EXPORT int CheckRom(const char16_t* path, uint32_t length, uint32_t checkValue) {
  Call call("CheckRom", Moves::Data);
  const QString p = readPath(path);
  call.arg("path", p).arg("length", length).arg("check", checkValue);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  return call.changed(d && d->checkRom(length, checkValue) ? 1 : 0);
}

USBSIM_EXPORT int FinishUpdateRom(const char16_t* path) {
  Call call("FinishUpdateRom");
  const QString p = readPath(path);
  call.arg("path", p);
  if (call.failing()) return call.result(0);
  SimDevice* d = call.world().deviceForPath(p);
  if (!d) return call.result(0);
  d->finishUpdateRom();
  // For any known device the result is 1, and the state is saved.
  return call.changed(1);
}

// Exported because the program resolves them; it never calls them.
USBSIM_EXPORT int Open_vidpid() { return Call("Open_vidpid").result(0); }
// Each of these is counted and logged like any entry point and always returns 0.
USBSIM_EXPORT int ColseHandler() { return Call("ColseHandler").result(0); }
USBSIM_EXPORT int dcUpdateVersion() { return Call("dcUpdateVersion").result(0); }
USBSIM_EXPORT int Notify() { return Call("Notify").result(0); }
USBSIM_EXPORT int dcW1WriteHotKey() { return Call("dcW1WriteHotKey").result(0); }

// ---- test hooks ----

USBSIM_EXPORT void usbsim_reload(void) {
  Library& l = lib();
  {
    std::lock_guard<std::mutex> guard(l.lock);
    // Clearing the callback first stops the reader from handing out further lines while it is
    // being stopped.
    l.callback = nullptr;
  }
  // Joined without the lock: the reader takes it to hand input on.
  l.reader.stop();
  std::lock_guard<std::mutex> guard(l.lock);
  // Clearing initialized makes initLocked read the environment again and reset the counts,
  // failures and channels.
  l.initialized = false;
  initLocked(l);
}

USBSIM_EXPORT int usbsim_call_count(const char* entry) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  // An entry that was never called, or a null name, gives 0.
  return entry ? l.calls.value(QString::fromUtf8(entry)) : 0;
}

USBSIM_EXPORT void usbsim_set_fail_call(const char* entry, int call) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  if (!entry) return;
  // A second setting for the same entry replaces the first. 0 never matches, because a call is
  // already counted by the time failing() checks.
  l.failingCall.insert(QString::fromUtf8(entry), call);
}

USBSIM_EXPORT void usbsim_set_fail(const char* entries) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  setFailing(l, entries ? QString::fromUtf8(entries) : QString());
}

USBSIM_EXPORT void usbsim_set_reported_count(int count) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  l.world.setReportedCount(count);
}

USBSIM_EXPORT int usbsim_read_channel_count(void) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  return l.world.readChannels().size();
}

USBSIM_EXPORT int usbsim_read_channel_path(int index, char* utf8, int capacity) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  // Returns -1 for an index out of range, a null buffer or a capacity of zero or less.
  if (index < 0 || index >= l.world.readChannels().size() || !utf8 || capacity <= 0) return -1;
  const QByteArray text = l.world.readChannels()[index].path.toUtf8();
  // The buffer needs room for the terminator: a 5-byte path needs a capacity of 6. memcpy copies
  // QByteArray's trailing NUL along with the text.
  if (text.size() >= capacity) return -1;
  std::memcpy(utf8, text.constData(), size_t(text.size()) + 1);
  return text.size();
}

USBSIM_EXPORT uint32_t usbsim_read_channel_id(int index) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  // A bad index returns 0, which cannot be told apart from a channel whose id is 0.
  if (index < 0 || index >= l.world.readChannels().size()) return 0;
  return l.world.readChannels()[index].readId;
}

USBSIM_EXPORT int usbsim_push_input(const char* line) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  initLocked(l);
  // A null line returns 0 without starting the reader; otherwise the reader is started if needed
  // before the line is queued.
  if (!line || !ensureReaderLocked(l)) return 0;
  l.reader.push(QString::fromUtf8(line));
  return 1;
}

USBSIM_EXPORT int usbsim_delivered_count(void) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  // Unlike the other hooks, this does not call initLocked, so reading the counter does not load
  // the environment.
  return l.delivered;
}

USBSIM_EXPORT int usbsim_rejected_count(void) {
  Library& l = lib();
  std::lock_guard<std::mutex> guard(l.lock);
  return l.rejected;
}
