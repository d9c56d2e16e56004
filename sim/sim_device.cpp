/*
 * Simulates a USB device's state for tests and saves or loads it as JSON. Properties are byte
 * arrays keyed by the low byte of the property number, memory is a sparse map of single bytes, and
 * every accepted command goes into a capped journal. Normal reads and writes are refused while the
 * boot loader is active. Entering it allows the ROM update order eraseRom, writeRom, checkRom,
 * finishUpdateRom. For one family of model ids, memory writes are mirrored into the DPI-stage
 * properties. stateJson and loadState exchange the same hex-string layout.
 */
#include "sim/sim_device.h"

#include <cctype>

#include "device/usb_interface.h"

#include <QJsonArray>
#include <cstring>
#include <utility>

namespace usbsim {

namespace {

// Returns the digit's value, or -1 for anything else; fromHex relies on -1 to end a run of digits.
int hexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}


}  // namespace

// Accepts surrounding spaces and an optional 0x or 0X prefix; " 0x0C " gives 12. An empty text or
// a value above 32 bits fails, and out is left unchanged.
bool parseAddress(const QString& text, uint32_t* out) {
  QString t = text.trimmed();
  bool ok = false;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  const qulonglong v = t.toULongLong(&ok, 16);
  if (!ok || v > 0xFFFFFFFFull) return false;
  *out = uint32_t(v);
  return true;
}

// Produces one unseparated run of lowercase digit pairs, which fromHex reads back as pairs.
QString toHex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex()); }

// Example: "0x1 ab,cdef" gives 01 AB CD EF. A one-digit run becomes a single byte, an odd run
// longer than two digits fails, and an empty text succeeds with no bytes.
bool fromHex(const QString& text, QByteArray* out) {
  // Bytes are either separated (spaces, commas, optional 0x each) or one run of digit pairs.
  QByteArray result;
  int i = 0;
  const int n = text.size();
  while (i < n) {
    const QChar c = text.at(i);
    if (c.isSpace() || c == QLatin1Char(',')) {
      ++i;
      continue;
    }
    if (c == QLatin1Char('0') && i + 1 < n && (text.at(i + 1) == QLatin1Char('x') || text.at(i + 1) == QLatin1Char('X'))) {
      i += 2;
    }
    int start = i;
    while (i < n && hexDigit(text.at(i)) >= 0) ++i;
    const int digits = i - start;
    if (digits == 0) return false;
    // A run must end at a separator or at the end of the text, so "12g" fails instead of stopping
    // at g.
    if (i < n && !(text.at(i).isSpace() || text.at(i) == QLatin1Char(','))) return false;
    if (digits <= 2) {
      int v = 0;
      for (int k = start; k < i; ++k) v = v * 16 + hexDigit(text.at(k));
      result.append(char(v));
    } else {
      if (digits % 2) return false;
      for (int k = start; k < i; k += 2) result.append(char(hexDigit(text.at(k)) * 16 + hexDigit(text.at(k + 1))));
    }
  }
  *out = result;
  return true;
}

SimDevice::SimDevice(DeviceIdentity identity) : identity_(std::move(identity)) {}

bool SimDevice::lengthOk(int length) { return length >= 0 && length <= usb::kDataBlockSize; }

// The end may touch but not pass 2^32: address 0xFFFFFFF0 with length 16 passes, with length 17
// fails.
bool SimDevice::rangeOk(int64_t address, int length) {
  return address >= 0 && lengthOk(length) && address + length <= int64_t(0x100000000ll);
}

// An unknown property still succeeds. Only min(length, stored size) bytes are copied, so the rest
// of out keeps whatever the caller put there.
bool SimDevice::readProperty(uint32_t property, uint8_t* out, int length) const {
  if (!lengthOk(length) || (length > 0 && !out) || bootLoader_) return false;
  const QByteArray value = properties_.value(int(property & 0xFF));
  std::memcpy(out, value.constData(), size_t(qMin(length, value.size())));
  return true;
}

// The value grows but never shrinks: writing 2 bytes over a 5-byte value keeps its bytes 2..4.
bool SimDevice::writeProperty(uint32_t property, const uint8_t* data, int length) {
  if (!lengthOk(length) || (length > 0 && !data) || bootLoader_) return false;
  QByteArray& value = properties_[int(property & 0xFF)];
  if (value.size() < length) value.resize(length);
  std::memcpy(value.data(), data, size_t(length));
  return true;
}

// Addresses never written leave their bytes in out untouched rather than zeroed.
bool SimDevice::readMemory(int64_t address, uint8_t* out, int length) const {
  if (!rangeOk(address, length) || (length > 0 && !out) || bootLoader_) return false;
  auto it = memory_.lower_bound(uint32_t(address));
  const int64_t end = address + length;
  for (; it != memory_.end() && int64_t(it->first) < end; ++it) out[it->first - address] = it->second;
  return true;
}

bool SimDevice::writeMemory(int64_t address, const uint8_t* data, int length) {
  if (!rangeOk(address, length) || (length > 0 && !data) || bootLoader_) return false;
  for (int i = 0; i < length; ++i) memory_[uint32_t(address + i)] = data[i];
  followDpiMemory(address, length);
  return true;
}

// An address never written reads as 0.
uint8_t SimDevice::memoryByte(uint32_t address) const {
  const auto it = memory_.find(address);
  return it == memory_.end() ? 0 : it->second;
}

// Acts only when modelId parses as hex with top 24 bits 0x25A7FA. It rebuilds the stage-in-use
// property and each stage property whose bytes the write overlapped.
void SimDevice::followDpiMemory(int64_t address, int length) {
  bool ok = false;
  const uint32_t model = identity_.modelId.toUInt(&ok, 16);
  if (!ok || (model & 0xFFFFFF00u) != 0x25A7FA00u) return;
  // Memory: the stage in use at 0x04; stage i's x, y and range flag at 0x0C + 4i, its colour at 0x2C + 4i.
  // Properties: 48 the stage in use; 50 + i as mode, x and y in steps of 50 (16 bits each), colour.
  constexpr uint32_t kStageInUse = 0x04, kFirstStage = 0x0C, kFirstColour = 0x2C;
  constexpr int kStages = 8, kStageInUseProperty = 48, kFirstStageProperty = 50;
  const int64_t end = address + length;
  // Overlap of the half-open ranges [address, end) and [at, at+n). A 1-byte write at 0x0E touches
  // stage 0 (0x0C..0x0E) but not stage 1.
  auto touches = [&](uint32_t at, int n) { return address < int64_t(at) + n && end > int64_t(at); };
  if (touches(kStageInUse, 1)) properties_[kStageInUseProperty] = QByteArray(1, char(memoryByte(kStageInUse)));
  // The models with a wide sensor store halved steps: the flag says a stage was halved (once more).
  auto factor = [model](uint8_t flag) {
    // Models ...91 and ...92 double with the flag set. Models ...93 and ...96 always double, and
    // quadruple with the flag.
    if (model == 0x25A7FA91u || model == 0x25A7FA92u) return flag ? 2 : 1;
    if (model == 0x25A7FA93u || model == 0x25A7FA96u) return flag ? 4 : 2;
    return 1;
  };
  for (int i = 0; i < kStages; ++i) {
    const uint32_t stage = kFirstStage + 4u * uint32_t(i), colour = kFirstColour + 4u * uint32_t(i);
    const bool dpi = touches(stage, 3), rgb = touches(colour, 3);
    if (!dpi && !rgb) continue;
    QByteArray& value = properties_[kFirstStageProperty + i];
    // Pads to 8 bytes so the indexed stores below stay in range; a longer stored value keeps its
    // extra bytes.
    if (value.size() < 8) value.append(QByteArray(8 - value.size(), '\0'));
    if (dpi) {
      const int f = factor(memoryByte(stage + 2));
      // Example: model 0x25A7FA93 with x=0x80, y=0x80 and flag 1 gives factor 4, so x=y=512 and
      // the bytes are 01 00 02 00 02.
      const int x = memoryByte(stage) * f, y = memoryByte(stage + 1) * f;
      value[0] = char(x == y ? 1 : 2);
      value[1] = char(x & 0xFF);
      value[2] = char(x >> 8);
      value[3] = char(y & 0xFF);
      value[4] = char(y >> 8);
    }
    if (rgb)
      for (int k = 0; k < 3; ++k) value[5 + k] = char(memoryByte(colour + uint32_t(k)));
  }
}

// Only the memory-write command changes memory, and it also mirrors DPI stages. Unknown commands
// are still journaled, and the oldest entries are dropped beyond kMaxJournal.
bool SimDevice::w1Write(int64_t address, const uint8_t* data, int length, uint32_t command) {
  if (!rangeOk(address, length) || (length > 0 && !data) || bootLoader_) return false;
  if (command == kCommandMemoryWrite && !writeMemory(address, data, length)) return false;
  // A reset command counts as a restart and goes back to the factory snapshot, like a restart
  // reset.
  if (command == kCommandReset) {
    ++restarts_;
    restoreFactoryState();
  }
  if (command == kCommandPoll) ++polls_;
  CommandRecord record;
  record.address = uint32_t(address);
  record.command = command;
  record.data = QByteArray(reinterpret_cast<const char*>(data), length);
  journal_.append(record);
  if (journal_.size() > kMaxJournal) journal_.remove(0, journal_.size() - kMaxJournal);
  return true;
}

// Only a block of exactly kLightingBlockSize is taken.
bool SimDevice::setLighting(const uint8_t* block, int length) {
  if (!block || length != usb::kLightingBlockSize || bootLoader_) return false;
  lighting_ = QByteArray(reinterpret_cast<const char*>(block), length);
  return true;
}

// Any nonzero argument is refused. A restart is refused while in the boot loader. Entering the
// boot loader clears the erase and check flags but keeps memory and properties.
bool SimDevice::reset(uint32_t mode, uint32_t argument) {
  if (argument != 0) return false;
  if (mode == kResetModeRestart && !bootLoader_) {
    ++restarts_;
    restoreFactoryState();
    return true;
  }
  if (mode == kResetModeBootLoader) {
    bootLoader_ = true;
    romErased_ = false;
    romChecked_ = false;
    return true;
  }
  return false;
}

// This snapshot is what each restart returns to; lighting is not part of it.
void SimDevice::keepAsFactoryState() {
  factoryProperties_ = properties_;
  factoryMemory_ = memory_;
}

// The counters and the journal are kept.
void SimDevice::restoreFactoryState() {
  properties_ = factoryProperties_;
  memory_ = factoryMemory_;
  lighting_.clear();
}

bool SimDevice::eraseRom() {
  if (!bootLoader_) return false;
  rom_.clear();
  romErased_ = true;
  romChecked_ = false;
  return true;
}

// Needs a prior eraseRom. The ROM grows to cover offset+length, and every write voids an earlier
// successful check.
bool SimDevice::writeRom(const uint8_t* data, int length, int offset) {
  if (!bootLoader_ || !romErased_ || !lengthOk(length) || (length > 0 && !data) || offset < 0 ||
      int64_t(offset) + length > usb::kRomImageSize)
    return false;
  if (rom_.size() < offset + length) rom_.resize(offset + length);
  std::memcpy(rom_.data() + offset, data, size_t(length));
  romChecked_ = false;
  return true;
}

// A byte sum modulo 2^32; bytes 01 02 FF give 0x102.
uint32_t SimDevice::romCheckValue(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum += data[i];
  return sum;
}

// The length must equal the bytes written so far. Only a passing check records the length and
// value that stateJson reports.
bool SimDevice::checkRom(uint32_t length, uint32_t checkValue) {
  if (!bootLoader_ || !romErased_ || length != uint32_t(rom_.size())) return false;
  romChecked_ = romCheckValue(reinterpret_cast<const uint8_t*>(rom_.constData()), size_t(rom_.size())) == checkValue;
  if (romChecked_) {
    lastRomLength_ = length;
    lastRomCheck_ = checkValue;
  }
  return romChecked_;
}

// Always leaves the boot loader. Only a checked ROM counts as an update; a ROM starting "A3" sets
// the version to "A3".
void SimDevice::finishUpdateRom() {
  if (!bootLoader_) return;
  if (romChecked_) {
    ++firmwareUpdates_;
    // A simulated firmware names its version in its first two bytes, as the device list shows it.
    if (rom_.size() >= 2 && std::isalnum(uchar(rom_.at(0))) && std::isalnum(uchar(rom_.at(1))))
      identity_.version = QString::fromLatin1(rom_.left(2));
  }
  bootLoader_ = false;
  romErased_ = false;
  romChecked_ = false;
}

// Property keys are written as decimal numbers. Memory keys are eight-digit hex addresses, one per
// run of consecutive bytes.
QJsonObject SimDevice::stateJson() const {
  QJsonObject props;
  for (auto it = properties_.constBegin(); it != properties_.constEnd(); ++it)
    props.insert(QString::number(it.key()), toHex(it.value()));

  // Memory as runs of consecutive addresses.
  QJsonObject memory;
  auto it = memory_.begin();
  while (it != memory_.end()) {
    const uint32_t start = it->first;
    QByteArray run;
    uint32_t next = start;
    // Bytes at 0x10, 0x11 and 0x13 give two runs. The break at 0xFFFFFFFF stops next from wrapping
    // to 0, which would join address 0 onto the same run.
    while (it != memory_.end() && it->first == next) {
      run.append(char(it->second));
      ++it;
      if (next == 0xFFFFFFFFu) break;
      ++next;
    }
    memory.insert(QStringLiteral("0x%1").arg(start, 8, 16, QLatin1Char('0')), toHex(run));
  }

  QJsonArray journal;
  for (const CommandRecord& r : journal_) {
    QJsonObject o;
    o.insert(QStringLiteral("address"), QStringLiteral("0x%1").arg(r.address, 8, 16, QLatin1Char('0')));
    o.insert(QStringLiteral("command"), int(r.command));
    o.insert(QStringLiteral("data"), toHex(r.data));
    journal.append(o);
  }

  QJsonObject state;
  state.insert(QStringLiteral("properties"), props);
  state.insert(QStringLiteral("memory"), memory);
  state.insert(QStringLiteral("commands"), journal);
  state.insert(QStringLiteral("restarts"), restarts_);
  state.insert(QStringLiteral("polls"), polls_);
  state.insert(QStringLiteral("bootLoader"), bootLoader_);
  state.insert(QStringLiteral("firmwareUpdates"), firmwareUpdates_);
  state.insert(QStringLiteral("version"), identity_.version);
  if (!lighting_.isEmpty()) state.insert(QStringLiteral("lighting"), toHex(lighting_));
  // Stored as doubles, which hold every 32-bit unsigned value exactly.
  state.insert(QStringLiteral("romLength"), double(lastRomLength_));
  state.insert(QStringLiteral("romCheck"), double(lastRomCheck_));
  return state;
}

// Entries with a non-numeric or out-of-range key, bad hex, or more than one data block are
// skipped; a valid entry replaces the whole stored value.
void SimDevice::setInitialProperties(const QJsonObject& properties) {
  for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
    bool ok = false;
    const int number = it.key().toInt(&ok);
    QByteArray bytes;
    if (ok && number >= 0 && number <= 255 && fromHex(it.value().toString(), &bytes) &&
        bytes.size() <= usb::kDataBlockSize)
      properties_[number] = bytes;
  }
}

// Each run is capped at 1 MiB and must end within 32-bit space. Accepted runs are mirrored into
// DPI properties like an ordinary memory write.
void SimDevice::setInitialMemory(const QJsonObject& memory) {
  for (auto it = memory.constBegin(); it != memory.constEnd(); ++it) {
    uint32_t address = 0;
    QByteArray bytes;
    if (parseAddress(it.key(), &address) && fromHex(it.value().toString(), &bytes) &&
        int64_t(address) + bytes.size() <= int64_t(0x100000000ll) && bytes.size() <= (1 << 20)) {
      for (int i = 0; i < bytes.size(); ++i) memory_[address + uint32_t(i)] = uint8_t(bytes.at(i));
      followDpiMemory(address, bytes.size());
    }
  }
}

// The factory snapshot is not touched; only the live state is replaced.
void SimDevice::loadState(const QJsonObject& state) {
  properties_.clear();
  memory_.clear();
  journal_.clear();
  // Memory first: the saved properties are what the device answered, whatever its memory holds.
  setInitialMemory(state.value(QStringLiteral("memory")).toObject());
  setInitialProperties(state.value(QStringLiteral("properties")).toObject());
  for (const QJsonValue& v : state.value(QStringLiteral("commands")).toArray()) {
    const QJsonObject o = v.toObject();
    CommandRecord r;
    QByteArray data;
    // Journal entries with a bad address or bad hex data are skipped rather than failing the load.
    if (!parseAddress(o.value(QStringLiteral("address")).toString(), &r.address) ||
        !fromHex(o.value(QStringLiteral("data")).toString(), &data))
      continue;
    r.command = uint32_t(o.value(QStringLiteral("command")).toInt());
    r.data = data;
    journal_.append(r);
  }
  if (journal_.size() > kMaxJournal) journal_.remove(0, journal_.size() - kMaxJournal);
  restarts_ = state.value(QStringLiteral("restarts")).toInt();
  polls_ = state.value(QStringLiteral("polls")).toInt();
  bootLoader_ = state.value(QStringLiteral("bootLoader")).toBool();
  firmwareUpdates_ = state.value(QStringLiteral("firmwareUpdates")).toInt();
  const QString version = state.value(QStringLiteral("version")).toString();
  // Any version other than exactly two characters keeps the current one.
  if (version.size() == 2) identity_.version = version;
  QByteArray lighting;
  // A missing key reads as an empty string, which parses to zero bytes, fails the size test, and
  // clears the lighting.
  if (fromHex(state.value(QStringLiteral("lighting")).toString(), &lighting) && lighting.size() == usb::kLightingBlockSize)
    lighting_ = lighting;
  else
    lighting_.clear();
  // Read back as doubles, as stateJson wrote them.
  lastRomLength_ = uint32_t(state.value(QStringLiteral("romLength")).toDouble());
  lastRomCheck_ = uint32_t(state.value(QStringLiteral("romCheck")).toDouble());
}

}  // namespace usbsim
