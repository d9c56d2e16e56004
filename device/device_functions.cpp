/*
 * Wraps the device library for the rest of the program: it maps the library's device list into
 * cached device maps, registers readable devices for input and forwards their reports to the shell
 * hook, and turns hexadecimal list texts into data blocks for property, address and command
 * writes. Writes queued with runForDevice wait in one queue per device key. When its turn comes, a
 * work item is planned by running its function while t_planning names it, so writeCommand, pause
 * and checkSent record steps instead of acting. advance then plays the steps back, handing pauses
 * to a device clock timer when the work has a context, and finish pops the item and calls its done
 * callback. A writeCommand made outside planning first plays out that device's whole queue on the
 * calling thread.
 */
#include "device/device_functions.h"

#include "common/app_globals.h"
#include "device/device_clock.h"
#include "device/device_list_map.h"
#include "device/hex_list.h"
#include "platform/cef/cef_logging.h"

#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <chrono>
#include <cstring>

namespace {

// The ReadDevice value that marks a readable map entry for registration in startDeviceReading.
const QString kEnableRead = QStringLiteral("EnableRead");
// An inclusive range of 256 key values; isMouseFamily parses the key as hexadecimal and checks it
// against both ends.
constexpr quint32 kMouseFamilyFirst = 0x25A7FA00u;
constexpr quint32 kMouseFamilyLast = 0x25A7FAFFu;
// Mouse-family devices need this pause before every W1 command write.
constexpr std::chrono::milliseconds kMouseFamilyPause{25};

// Rebuilt on the Qt main thread; locked because other threads may ask for copies.
QMutex& mapsLock() {
  // Function-local statics are built on first use, and C++ makes that first construction
  // thread-safe.
  static QMutex m;
  return m;
}
DeviceListMap& listMap() {
  static DeviceListMap m;
  return m;
}
// The list the maps were built from, and the page's text of the listed map (null: not made yet).
QByteArray& mappedListBytes() {
  // Null until the first build, so the first buildDeviceMap always reports a change.
  static QByteArray bytes;
  return bytes;
}
// Reset to null on every rebuild; listedDeviceText refills it lazily under the lock.
QString& listedText() {
  static QString text;
  return text;
}

// Both ends are inclusive, so a length of exactly kDataBlockSize fits and a negative one does not.
bool lengthFits(int length) { return length >= 0 && length <= usb::kDataBlockSize; }

// Only the first `length` bytes are checked; a length of 0 counts as all zero.
bool allZero(const devices_handler::DataBlock& block, int length) {
  for (int i = 0; i < length; ++i)
    if (block[size_t(i)] != 0) return false;
  return true;
}

// A block from list entries; false when there are more than a block holds.
template <typename ByteOf>
bool fillBlock(const QStringList& entries, devices_handler::DataBlock* block, ByteOf byteOf) {
  // Fewer entries than a block holds leave the remaining bytes zero after the fill.
  if (entries.size() > usb::kDataBlockSize) return false;
  block->fill(0);
  // Callers choose the conversion: property writes pass wholeEntryByte, address and command writes
  // leadingDigitsByte.
  for (int i = 0; i < entries.size(); ++i) (*block)[size_t(i)] = byteOf(entries.at(i));
  return true;
}

// Entry i of a hexadecimal list text, or an empty text past its end (which reads as 0).
QString entryAt(const QStringList& entries, int i) { return i < entries.size() ? entries.at(i) : QString(); }

}  // namespace

DeviceFunctions::DeviceFunctions(QObject* parent) : devices_handler(parent) {}

DeviceFunctions::~DeviceFunctions() = default;

// ---------------------------------------------------------------- device list and input

void DeviceFunctions::pathIdentity(const QString& devicePath, QString* vendorProduct, QString* collection) {
  // The greedy `.*` puts the collection capture on the last "&col" after the product part; a path
  // with vid and pid but no "&col" does not match, so both outputs come back empty. Matching is
  // case-sensitive.
  static const QRegularExpression pattern(QStringLiteral("vid_([^&#]*)&pid_([^&#]*).*&col([^&#]*)"));
  QString vp, col;
  QRegularExpressionMatchIterator it = pattern.globalMatch(devicePath);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    vp = (m.captured(1) + m.captured(2)).toUpper();
    col = m.captured(3);
  }
  // Either output pointer may be null when the caller wants only the other value.
  if (vendorProduct) *vendorProduct = vp;
  if (collection) *collection = col;
}

bool DeviceFunctions::isMouseFamily(const QString& key) {
  quint32 value = 0;
  return hex_list::parseHexadecimal(key, &value) && value >= kMouseFamilyFirst && value <= kMouseFamilyLast;
}

// Builds maps from a given list with a fresh DeviceListMap, leaving the cached maps untouched.
DeviceFunctions::DeviceMap DeviceFunctions::mapDeviceList(const DeviceList& list, DeviceMap* readable) {
  DeviceListMap map;
  map.map(list);
  if (readable) *readable = map.readable();
  return map.listed();
}

DeviceFunctions::DeviceMap DeviceFunctions::buildDeviceMap(bool* changed) {
  const DeviceList list = getDevices();
  DeviceListMap map;
  {
    QMutexLocker lock(&mapsLock());
    // Compares the raw list bytes: an unchanged list returns the cached listed map without
    // remapping.
    const bool same = !mappedListBytes().isNull() && mappedListBytes() == list.bytes();
    if (changed) *changed = !same;
    if (same) return listMap().listed();
    // The copy of the current maps is what map() updates below.
    map = listMap();
  }
  // Mapped without the lock: readers of the maps keep the last ones meanwhile.
  map.map(list);
  QMutexLocker lock(&mapsLock());
  // The maps, their source bytes and the cleared listed text are replaced under one lock, so
  // readers see them together.
  listMap() = std::move(map);
  mappedListBytes() = list.bytes();
  listedText() = QString();
  return listMap().listed();
}

QString DeviceFunctions::listedDeviceText() {
  QMutexLocker lock(&mapsLock());
  if (listedText().isNull()) listedText() = listMap().listedText();
  return listedText();
}

DeviceFunctions::DeviceMap DeviceFunctions::listedDeviceMap() {
  QMutexLocker lock(&mapsLock());
  return listMap().listed();
}

DeviceFunctions::DeviceMap DeviceFunctions::readableDeviceMap() {
  QMutexLocker lock(&mapsLock());
  return listMap().readable();
}

void DeviceFunctions::startDeviceReading() {
  // A copy taken under the lock; the loop below reads it without holding the lock.
  const DeviceMap readable = readableDeviceMap();
  std::vector<std::u16string> paths;
  std::vector<uint32_t> ids;
  // Entries past the read set's capacity are dropped, as are entries whose ReadDevice is not
  // "EnableRead".
  for (auto it = readable.cbegin(); it != readable.cend() && int(paths.size()) < usb::kReadSetCapacity; ++it) {
    if (it->value(QStringLiteral("ReadDevice")).toString() != kEnableRead) continue;
    paths.push_back(it->value(QStringLiteral("DevicePath")).toString().toStdU16String());
    ids.push_back(hex_list::hexadecimal(it->value(QStringLiteral("ReadDeviceID")).toString()));
  }
  // The strings stay with the handler until the next registration.
  readPaths_ = std::move(paths);
  // Cleared first, so slots left over from an earlier registration with more devices do not stay
  // set.
  readSet_ = usb::DeviceReadSet{};
  for (size_t i = 0; i < readPaths_.size(); ++i) {
    readSet_.paths[i] = readPaths_[i].c_str();
    readSet_.readIds[i] = ids[i];
  }
  // With no library entry point nothing is registered, though the new path strings are already
  // stored.
  if (DeviceData_) DeviceData_(&readSet_, &DeviceFunctions::deviceReadCallback, int32_t(readPaths_.size()));
}

QString DeviceFunctions::formatDeviceInput(const uint8_t* data, uint32_t length) {
  if (!data) return QString();
  QString text;
  // Each byte needs at most two digits and a comma; the reservation is capped at 1<<20 bytes'
  // worth so a huge length does not reserve a huge text.
  text.reserve(int(qMin<uint32_t>(length, 1u << 20)) * 3);
  for (uint32_t i = 0; i < length; ++i) {
    if (i) text += QLatin1Char(',');
    // Lower-case hexadecimal with no padding or prefix: bytes 0x0A and 0xFF give "a,ff".
    text += QString::number(data[i], 16);
  }
  return text;
}

void DeviceFunctions::deviceReadCallback(const uint8_t* data, uint32_t length) {
  // An empty report would reach the page as an empty text; it carries nothing, so it is not sent.
  if (!data || length == 0) return;
  // With no hook set the report is dropped.
  const auto& send = shellHooks().sendDeviceData;
  if (send) send(formatDeviceInput(data, length));
}

// ---------------------------------------------------------------- device operations

QString DeviceFunctions::devicePath(const QString& key, bool* found) {
  const auto& hook = shellHooks().deviceMap;
  // Without a deviceMap hook the map is empty, so every key is not found and the path is empty.
  const DeviceMap map = hook ? hook() : DeviceMap();
  const auto it = map.constFind(key);
  if (found) *found = it != map.constEnd();
  return it != map.constEnd() ? it->value(QStringLiteral("DevicePath")).toString() : QString();
}

bool DeviceFunctions::resetDevice(const QString& key) {
  bool found = false;
  const QString path = devicePath(key, &found);
  // The library is called only for a key found in the map.
  return found && reset(path, 2, 0);
}

QString DeviceFunctions::readPropertyHex(const QString& key, const QString& property, const QString& length) {
  const int n = hex_list::decimal(length);
  // A length out of range gives a null text without reading the device.
  if (!lengthFits(n)) return QString();
  const DataBlock block = readProperty(devicePath(key), hex_list::decimal(property), n);
  QStringList parts;
  parts.reserve(n);
  // Each byte becomes "0x" and two lower-case digits, so 5 reads as "0x05".
  for (int i = 0; i < n; ++i) parts.append(QStringLiteral("0x%1").arg(uint(block[size_t(i)]), 2, 16, QLatin1Char('0')));
  return parts.join(QLatin1Char(','));
}

int DeviceFunctions::dpiProperty(const QString& slot) {
  const int n = hex_list::decimal(slot);
  // Slots 0 to 4 map to properties 50 to 54; any other number passes through, so "2" gives 52 and
  // "7" gives 7.
  return n >= 0 && n <= 4 ? 50 + n : n;
}

QString DeviceFunctions::readDpiValue(const QString& key, const QString& slot) {
  const QString text = readPropertyHex(key, QString::number(dpiProperty(slot)), QStringLiteral("8"));
  const QStringList entries = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
  // Entries 1 and 3 of the eight bytes, each times 50: a byte of 0x20 gives 1600; a missing entry
  // reads as 0.
  const quint64 x = quint64(hex_list::hexadecimal(entryAt(entries, 1))) * 50;
  const quint64 y = quint64(hex_list::hexadecimal(entryAt(entries, 3))) * 50;
  QJsonObject dpi;
  dpi.insert(QStringLiteral("DpiXVal"), QString::number(x));
  dpi.insert(QStringLiteral("DpiYVal"), QString::number(y));
  return QString::fromUtf8(QJsonDocument(dpi).toJson(QJsonDocument::Compact));
}

QString DeviceFunctions::getMouseConfig(const QString& key) { return withDesktopMouseConfig(readMouseDeviceConfig(key)); }

QString DeviceFunctions::readMouseDeviceConfig(const QString& key) {
  using hex_list::entryDecimal;
  using hex_list::entryHex;
  const auto read = [&](int property, int length) {
    return readPropertyHex(key, QString::number(property), QString::number(length)).split(QLatin1Char(','));
  };
  // The current slot is read first because it picks the property the DPI read uses.
  const QStringList slot = read(48, 1);
  const QStringList rate = read(40, 1);
  const QStringList dpi = read(dpiProperty(entryDecimal(entryAt(slot, 0))), 8);
  const QStringList light = read(42, 10);
  const QStringList jitters = read(43, 10);
  const QStringList sound = read(44, 10);
  const auto dec = [](const QStringList& l, int i) { return entryDecimal(entryAt(l, i)); };
  const auto hexn = [](const QStringList& l, int i) { return entryHex(entryAt(l, i)); };
  const auto times50 = [](const QStringList& l, int i) {
    return QString::number(quint64(hex_list::hexadecimal(entryAt(l, i))) * 50);
  };

  QStringList parts;
  parts << QStringLiteral("reporVal:") + dec(rate, 0);
  parts << QStringLiteral("curDpi:") + dec(slot, 0);
  parts << QStringLiteral("DpiXVal:") + times50(dpi, 1);
  parts << QStringLiteral("DpiYVal:") + times50(dpi, 3);
  // Entries 3, 4 and 5 are joined as hexadecimal with no separator between them; the others are
  // decimal.
  parts << QStringLiteral("lightVal:") + dec(light, 0) + QLatin1Char(',') + dec(light, 1) + QLatin1Char(',') +
               dec(light, 2) + QLatin1Char(',') + hexn(light, 3) + hexn(light, 4) + hexn(light, 5) +
               QLatin1Char(',') + dec(light, 6) + QLatin1Char(',') + dec(light, 7) + QLatin1Char(',') + dec(light, 8);
  parts << QStringLiteral("jittersVal:") + dec(jitters, 0) + QLatin1Char(',') + dec(jitters, 1);
  parts << QStringLiteral("soundVal:") + dec(sound, 0) + QLatin1Char(',') + dec(sound, 1);
  return parts.join(QLatin1Char(','));
}

QString DeviceFunctions::withDesktopMouseConfig(const QString& deviceConfig) {
  // The device's own text comes first, then the desktop mouse settings.
  QStringList parts{deviceConfig};
  parts << QStringLiteral("defaultMouseAccel:") + QString::number(mouseAccelerationRow());
  parts << QStringLiteral("defaultScrollLinesX:") + QString::number(wheelScrollChars());
  parts << QStringLiteral("defaultMouseSpeed:") + QString::number(mouseSpeedHalf());
  parts << QStringLiteral("defaultMouseDoubleClick:") + QString::number(doubleClickStep());
  parts << QStringLiteral("defaultScrollLinesY:") + QString::number(wheelScrollLines());
  const QString text = parts.join(QLatin1Char(','));
  LOG(INFO) << text;
  return text;
}

// Always an empty text.
QString DeviceFunctions::getKeyboardConfig() { return QString(); }

bool DeviceFunctions::isPropertyEmpty(const QString& key, int property, int length) {
  // A length the block cannot hold is not known to be empty: nothing gets written over it.
  if (!lengthFits(length)) return false;
  return allZero(readProperty(devicePath(key), property, length), length);
}

bool DeviceFunctions::writePropertyList(const QString& key, int property, int count, const QString& list) {
  const QStringList entries = hex_list::entries(list);
  DataBlock block;
  // The list must hold exactly `count` entries and fit one block, otherwise nothing is written.
  if (entries.size() != count || !fillBlock(entries, &block, hex_list::wholeEntryByte)) return false;
  return writeProperty(devicePath(key), block, property, count);
}

bool DeviceFunctions::clearProperty(const QString& key, int property, int length) {
  // A value-initialised block, so `length` zero bytes are written.
  return writeProperty(devicePath(key), DataBlock{}, property, length);
}

bool DeviceFunctions::writeProperty(const QString& key, const QString& property, const QString& list,
                                    const QString& count) {
  bool found = false;
  const QString path = devicePath(key, &found);
  // An unknown key fails before the list is parsed.
  if (!found) return false;
  const QStringList entries = hex_list::entries(list);
  const int n = hex_list::decimal(count);
  DataBlock block;
  if (entries.size() != n || !fillBlock(entries, &block, hex_list::wholeEntryByte)) return false;
  return writeProperty(path, block, hex_list::decimal(property), n);
}

bool DeviceFunctions::writePropertyBytes(const QString& key, const QString& property, const quint8* bytes,
                                         int length) {
  bool found = false;
  const QString path = devicePath(key, &found);
  // Refuses an unknown key, a length the block cannot hold, or a null buffer with a positive
  // length; length 0 writes an empty block.
  if (!found || !lengthFits(length) || (length > 0 && !bytes)) return false;
  DataBlock block{};
  if (length > 0) std::memcpy(block.data(), bytes, size_t(length));
  return writeProperty(path, block, hex_list::decimal(property), length);
}

bool DeviceFunctions::isAddressEmpty(const QString& key, const QString& address, const QString& length) {
  const int n = hex_list::decimal(length);
  if (!lengthFits(n)) return false;
  // The address text is hexadecimal, the length decimal.
  return allZero(readAddress(devicePath(key), hex_list::hexadecimal(address), n), n);
}

bool DeviceFunctions::writeAddressList(const QString& key, const QString& address, const QString& count,
                                       const QString& list) {
  const QStringList entries = hex_list::entries(list);
  const int n = hex_list::decimal(count);
  DataBlock block;
  if (entries.size() != n || !fillBlock(entries, &block, hex_list::leadingDigitsByte)) return false;
  return writeAddress(devicePath(key), block, hex_list::hexadecimal(address), n);
}

bool DeviceFunctions::clearAddress(const QString& key, const QString& address, const QString& length) {
  // Address hexadecimal and length decimal, as in isAddressEmpty.
  return writeAddress(devicePath(key), DataBlock{}, hex_list::hexadecimal(address), hex_list::decimal(length));
}

bool DeviceFunctions::commandWrite(const QString& key, const QString& address, const QString& list,
                                   const QString& count, int command, CommandWrite* write) {
  bool found = false;
  // The path is stored even when the checks below fail.
  write->path = devicePath(key, &found);
  if (!found) return false;
  const QStringList entries = hex_list::entries(list);
  // Here the count is hexadecimal, unlike writeAddressList: "10" means 16 entries.
  const quint32 n = hex_list::hexadecimal(count);
  if (quint32(entries.size()) != n || !fillBlock(entries, &write->block, hex_list::leadingDigitsByte)) return false;
  write->address = hex_list::hexadecimal(address);
  write->length = int(n);
  write->command = command;
  return true;
}

bool DeviceFunctions::sendCommand(const CommandWrite& write) {
  return w1WriteAddress(write.path, write.block, write.address, write.length, write.command);
}

bool DeviceFunctions::writeCommand(const QString& key, const QString& address, const QString& list,
                                   const QString& count, int command) {
  CommandWrite write;
  // Validated first so that, while planning, a bad write still leaves a Refused step behind.
  const bool valid = commandWrite(key, address, list, count, command, &write);
  if (DeviceWork* work = planning(key)) {
    if (!valid) {
      // When played back, a Refused step marks the work as not sent.
      work->steps.push_back({Step::Refused, {}, {}});
      return false;
    }
    // Mouse-family devices get their pause as a step of its own, so a timer can run it.
    if (isMouseFamily(key)) work->steps.push_back({Step::Pause, kMouseFamilyPause, {}});
    work->steps.push_back({Step::Send, {}, write});
    return true;
  }
  if (!valid) return false;
  if (isMouseFamily(key)) {
    // Queued writes to this device go out first, on this thread, before the direct write's pause
    // and send.
    finishQueuedWork(key);
    deviceClock().sleepFor(kMouseFamilyPause);
  }
  return sendCommand(write);
}

void DeviceFunctions::writeCommandAfterPause(const QString& key, const QString& address, const QString& list,
                                             const QString& count, int command, QObject* context,
                                             std::function<void(bool)> done) {
  // Runs while this key is planning, so writeCommand records a Pause and a Send step instead of
  // writing.
  runForDevice(key, context, [this, key, address, list, count, command] {
    return writeCommand(key, address, list, count, command);
  }, std::move(done));
}

// ---------------------------------------------------------------- each device its own queue

namespace {
// The work that is gathering its steps on this thread.
struct Planning {
  const DeviceFunctions* owner = nullptr;
  QString key;
  void* work = nullptr;
};
// Per thread, so planning on one thread never turns another thread's direct writes into steps.
thread_local Planning t_planning;
}  // namespace

DeviceFunctions::DeviceWork* DeviceFunctions::planning(const QString& key) const {
  // Only this object and this key plan; a write to another key or another DeviceFunctions during
  // planning runs at once.
  return t_planning.owner == this && t_planning.key == key ? static_cast<DeviceWork*>(t_planning.work) : nullptr;
}

void DeviceFunctions::plan(const QString& key, DeviceWork* work) {
  work->started = true;
  // The outer planning is restored afterwards, so a plan started inside another plan hands it
  // back.
  const Planning outer = t_planning;
  t_planning = {this, key, work};
  // Work without a function counts as not planned, so done gets false.
  work->planned = work->work ? work->work() : false;
  t_planning = outer;
}

void DeviceFunctions::pause(const QString& key, std::chrono::milliseconds duration) {
  if (DeviceWork* work = planning(key))
    work->steps.push_back({Step::Pause, duration, {}});
  else
    deviceClock().sleepFor(duration);
}

void DeviceFunctions::checkSent(const QString& key) {
  // Outside planning this records nothing. When played back, the Check ends the work early if any
  // send so far failed or was refused.
  if (DeviceWork* work = planning(key)) work->steps.push_back({Step::Check, {}, {}});
}

void DeviceFunctions::runForDevice(const QString& key, QObject* context, std::function<bool()> work,
                                   std::function<void(bool)> done) {
  // Shared, so the queue and the item being driven keep it alive while it is popped and finished.
  auto item = std::make_shared<DeviceWork>();
  item->work = std::move(work);
  item->done = std::move(done);
  item->context = context;
  bool first = false;
  {
    QMutexLocker lock(&queuesLock_);
    // Ids only grow; pauseEnded compares them to tell whether the front item is still the one its
    // timer belongs to.
    item->id = ++lastWorkId_;
    std::deque<WorkPointer>& queue = queues_[key];
    // Only the caller that found the queue empty drives it; later items start when drive reaches
    // them.
    first = queue.empty();
    queue.push_back(item);
  }
  // Later work starts when the work before it is done.
  if (first) drive(key);
}

DeviceFunctions::WorkPointer DeviceFunctions::front(const QString& key) {
  QMutexLocker lock(&queuesLock_);
  const auto it = queues_.find(key);
  return it == queues_.end() || it->second.empty() ? nullptr : it->second.front();
}

void DeviceFunctions::drive(const QString& key) {
  for (;;) {
    const WorkPointer work = front(key);
    // An item waiting on a timer is resumed by pauseEnded, not here.
    if (!work || work->timing) return;
    if (!work->started) plan(key, work.get());
    // False means a pause was handed to a timer; the rest runs when it ends.
    if (!advance(key, work.get(), true)) return;
    finish(key, work);
  }
}

bool DeviceFunctions::advance(const QString& key, DeviceWork* work, bool timed) {
  while (work->next < work->steps.size()) {
    // `next` moves past the step before it runs, so steps[next - 1] is the pause under way.
    const Step& step = work->steps[work->next++];
    switch (step.kind) {
      case Step::Pause:
        // Without a context there is nothing to run a timer on, so the pause sleeps on this
        // thread.
        if (timed && work->context) {
          work->timing = true;
          const quint64 id = work->id;
          // The timer carries the key and id, not the item, and looks the item up again when it
          // fires.
          deviceClock().runAfter(step.duration, work->context, [this, key, id] { pauseEnded(key, id); });
          return false;
        }
        deviceClock().sleepFor(step.duration);
        break;
      case Step::Send:
        // The send is made before `sent` is checked, so later sends still go out after a failure;
        // only a Check stops them.
        work->sent = sendCommand(step.write) && work->sent;
        break;
      case Step::Refused:
        work->sent = false;
        break;
      case Step::Check:
        // Jumping to the end skips every remaining step.
        if (!work->sent) work->next = work->steps.size();
        break;
    }
  }
  return true;
}

void DeviceFunctions::pauseEnded(const QString& key, quint64 id) {
  const WorkPointer work = front(key);
  // Done already by a writeCommand to the same device from outside the queue.
  if (!work || work->id != id || !work->timing) return;
  work->timing = false;
  drive(key);
}

void DeviceFunctions::finish(const QString& key, const WorkPointer& work) {
  {
    QMutexLocker lock(&queuesLock_);
    const auto it = queues_.find(key);
    // Popped only if this item is still the front, and an emptied queue is erased so its key is
    // dropped.
    if (it != queues_.end() && !it->second.empty() && it->second.front() == work) {
      it->second.pop_front();
      if (it->second.empty()) queues_.erase(it);
    }
  }
  // Called outside the lock; true only when planning succeeded and no send failed or was refused.
  if (work->done) work->done(work->planned && work->sent);
}

void DeviceFunctions::finishQueuedWork(const QString& key) {
  // Runs until the queue is empty, including items queued while it runs.
  while (const WorkPointer work = front(key)) {
    if (!work->started) {
      plan(key, work.get());
    } else if (work->timing) {
      // The pause under way on a timer is waited out here instead; the timer then finds it done.
      work->timing = false;
      // The pause's full length is slept here. When its timer fires, pauseEnded finds timing off
      // or another id and does nothing.
      deviceClock().sleepFor(work->steps[work->next - 1].duration);
    }
    // Untimed, so every later pause of the item sleeps on this thread.
    advance(key, work.get(), false);
    finish(key, work);
  }
}

bool DeviceFunctions::notifyRgb(const QString& key, const LightingBlock& block) {
  bool found = false;
  const QString path = devicePath(key, &found);
  // A missing key or no lighting entry point in the library gives false.
  if (!found || !dcNotifyRGBDevice_) return false;
  // Any nonzero library result counts as success.
  return dcNotifyRGBDevice_(wide(path), block.data(), usb::kLightingBlockSize) != 0;
}
