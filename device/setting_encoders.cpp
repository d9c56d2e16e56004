// Setting encoders, shortcut records, chunked address writes and macro slots of the device data
// handler: a setting the page sends becomes the byte list texts the device operations write.

#include "device/device_data_handler.h"
#include "device/hex_list.h"

#include <chrono>

namespace {

using hex_list::byteHex;
using hex_list::longDecimal;
using hex_list::numberHex;

constexpr int kChunkEntries = 10;  // entries per memory command
constexpr std::chrono::milliseconds kShortcutChunkPause{300};
constexpr int kMaxDelay = 0xFFFF;  // a macro delay has two bytes
// The wait of a mouse macro's action that has none after it: what the last action has always had.
constexpr int kUnpausedWait = 5;
constexpr int kPropertySlotFirst = 181;
constexpr int kPropertySlotCount = 20;
// A slot count beyond any device's: a damaged definition must not make the store walk forever.
constexpr int kMaxAddressSlots = 256;

// Signed hexadecimal with an optional "0x" ("-5", "0x10"); 0 when it does not parse.
int signedHex(const QString& text) {
  QString t = text.trimmed();
  bool negative = false;
  if (t.startsWith(QLatin1Char('-'))) {
    negative = true;
    t = t.mid(1);
  }
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
  bool ok = false;
  const qint64 v = t.toLongLong(&ok, 16);
  if (!ok || v > 0xFFFF) return 0;
  return int(negative ? -v : v);
}

// The modifier bit of a modifier key's usage (E0-E7); 0 for any other usage.
uint modifierBit(uint code) { return code >= 0xE0 && code <= 0xE7 ? (1u << (code - 0xE0)) : 0u; }

int clampDelay(const QString& text) { return int(qBound<qint64>(0, longDecimal(text), kMaxDelay)); }

}  // namespace

QStringList device_data_handler::numberToBytes(qint64 n) {
  if (n < 0) n = 0;
  const QString h = numberHex(n);
  if (n <= 255) return {h, QStringLiteral("0x00")};
  return {h.right(2), h.left(h.size() - 2)};
}

QStringList device_data_handler::padBytes(QStringList list, int count) {
  while (list.size() < count) list.append(QStringLiteral("0x00"));
  return list;
}

quint8 device_data_handler::packetChecksum(const QString& text) {
  uint sum = 0;
  for (const QString& entry : hex_list::entries(text)) sum += hex_list::hexadecimal(entry);
  return quint8((0x55u - sum) & 0xFF);
}

QString device_data_handler::encodeDpiEntry(const QString& mode, const QString& x, const QString& y,
                                             const QString& colour) {
  const QStringList X = numberToBytes(longDecimal(x) / 50);
  QStringList Y = numberToBytes(longDecimal(y) / 50);
  if (longDecimal(mode) == 1) Y = X;
  QString r = QStringLiteral("FF"), g = r, b = r;
  // Only a whole RRGGBB colour is taken; anything else leaves the stage white.
  quint32 ignored = 0;
  if (colour.size() == 6 && hex_list::parseHexadecimal(colour, &ignored) && !colour.startsWith(QLatin1String("0x"))) {
    r = colour.mid(0, 2);
    g = colour.mid(2, 2);
    b = colour.mid(4, 2);
  }
  return QStringList{mode, X[0], X[1], Y[0], Y[1], r, g, b}.join(QLatin1Char(','));
}

QString device_data_handler::encodeRepeatKey(const QString& code, const QString& count, const QString& delay) {
  return QStringLiteral("0x05,%1,%2,%3").arg(code, numberHex(qMax<qint64>(0, longDecimal(count))),
                                             numberHex(qMax<qint64>(0, longDecimal(delay))));
}

QString device_data_handler::encodeHotKey(const QString& codes) {
  QStringList parts = codes.split(QLatin1Char(','), Qt::SkipEmptyParts);
  if (parts.size() == 1) parts.prepend(QStringLiteral("0x00"));
  parts = padBytes(parts, 3);
  return QStringLiteral("0x02,%1,%2,%3").arg(parts[0], parts[1], parts[2]);
}

QString device_data_handler::encodeMacro(const QVector<MacroStep>& steps, const QString& playCount) {
  QString text;
  for (const MacroStep& step : steps) {
    const QString& type = step.first;
    const QString& value = step.second;
    if (type == QLatin1String("keyDown")) {
      text += QStringLiteral("0x84,%1,0x00").arg(value);
    } else if (type == QLatin1String("keyUp")) {
      text += QStringLiteral("0x04,%1,0x00").arg(value);
    } else if (type == QLatin1String("mDown")) {
      text += QStringLiteral("0x81,%1,0x00").arg(value);
    } else if (type == QLatin1String("mUp")) {
      text += QStringLiteral("0x01,%1,0x00").arg(value);
    } else if (type == QLatin1String("ScrollUp")) {
      text += QStringLiteral("0x03,0x01,0x00");
    } else if (type == QLatin1String("ScrollDown")) {
      text += QStringLiteral("0x03,0xff,0x00");
    } else if (type == QLatin1String("delay")) {
      const int n = clampDelay(value);
      text += QStringLiteral("0x06,%1,%2").arg(numberHex(n % 256), numberHex(n / 256));
    } else if (type == QLatin1String("moveXY")) {
      const QStringList xy = value.split(QLatin1Char(','));
      const int x = signedHex(xy.value(0));
      const int y = signedHex(xy.value(1));
      if (x != 0) text += QStringLiteral("0x85,%1,%2").arg(byteHex(uint(x) >> 8), byteHex(uint(x)));
      if (x != 0 && y != 0) text += QLatin1Char(',');
      if (y != 0) text += QStringLiteral("0x05,%1,%2").arg(byteHex(uint(-y) >> 8), byteHex(uint(-y)));
    }
    text += QLatin1Char(',');
  }
  if (steps.isEmpty()) return QString();
  const QString version = currentDriverVersion();
  if (version != QLatin1String("M2.0") && version != QLatin1String("M4.0"))
    text += QStringLiteral("0x07,%1,0x00").arg(numberHex(qMax<qint64>(0, longDecimal(playCount))));
  QStringList entries = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
  const int n = entries.size();
  // A macro longer than a slot would be cut short on the device: refuse it before any slot is touched.
  if (n > kMacroEntries) {
    buildRefused = true;
    return QString();
  }
  const QString payload = padBytes(entries, kMacroEntries).join(QLatin1Char(','));
  if (propertySlotFamily) {
    const QString slot = storeMacroInPropertySlot(payload);
    if (slot.isNull()) {
      buildRefused = true;
      return QString();
    }
    return QStringLiteral("0x04,%1,%2,0").arg(numberHex(longDecimal(slot)), numberHex(n));
  }
  const QString slot = storeMacroInAddressSlot(payload);
  if (slot.isNull()) {
    buildRefused = true;
    return QString();
  }
  return QStringLiteral("0x04,0,%1,%2").arg(numberHex(longDecimal(slot)), numberHex(n));
}

QString device_data_handler::storeMacroInAddressSlot(const QString& payload) {
  const int count = int(qBound<qint64>(0, longDecimal(driverKeyLength(QStringLiteral("MacroData"))), kMaxAddressSlots));
  const QString length = QString::number(kMacroEntries);
  // When every slot is taken they are all cleared and the store runs once more, never again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool cleared = false;
    for (int i = 0; i < count; ++i) {
      const QString address = driverTaskCode(QStringLiteral("Macro") + QString::number(i));
      if (address.isEmpty()) continue;
      if (deviceFunctions_.isAddressEmpty(currentDeviceId, address, length)) {
        if (deviceFunctions_.writeAddressList(currentDeviceId, address, length, payload)) return QString::number(i);
        continue;
      }
      if (i == count - 1 && attempt == 0) {
        for (int k = 0; k < count; ++k) {
          const QString slot = driverTaskCode(QStringLiteral("Macro") + QString::number(k));
          if (!slot.isEmpty()) deviceFunctions_.clearAddress(currentDeviceId, slot, length);
        }
        cleared = true;
        break;
      }
    }
    if (!cleared) break;
  }
  return QString();
}

bool device_data_handler::encodeAddressMacro(const QString& deviceId, const QString& address,
                                             const QVector<MacroStep>& steps, const QString&) {
  // The mouse plays records of an action and the wait after it, so the steps are paired up here: an
  // action takes the waits that follow it, summed within their two bytes, and one with no wait after
  // it waits as long as the last action always has. Waits before the first action have no record to
  // go with and are dropped.
  struct Record {
    QString action;
    int wait = -1;  // none given
  };
  QVector<Record> records;
  for (const MacroStep& step : steps) {
    const QString& type = step.first;
    const QString& value = step.second;
    if (type == QLatin1String("delay")) {
      if (!records.isEmpty()) {
        Record& r = records.last();
        r.wait = qMin(kMaxDelay, qMax(r.wait, 0) + clampDelay(value));
      }
      continue;
    }
    const uint code = hex_list::hexadecimal(value);
    QString action;
    if (type == QLatin1String("keyDown")) {
      action = code < 0xE0 ? QStringLiteral("0x81,%1,0x00").arg(value)
                           : QStringLiteral("0x80,%1,0x00").arg(byteHex(modifierBit(code)));
    } else if (type == QLatin1String("keyUp")) {
      action = code < 0xE0 ? QStringLiteral("0x41,%1,0x00").arg(value)
                           : QStringLiteral("0x40,%1,0x00").arg(byteHex(modifierBit(code)));
    } else if (type == QLatin1String("mDown")) {
      action = QStringLiteral("0x81,%1,0x00").arg(value);
    } else if (type == QLatin1String("mUp")) {
      action = QStringLiteral("0x01,%1,0x00").arg(value);
    } else if (type == QLatin1String("ScrollDown")) {
      action = QStringLiteral("0x03,0xff,0x00");
    } else if (type == QLatin1String("ScrollUp")) {
      action = QStringLiteral("0x03,0x01,0x00");
    }
    if (!action.isEmpty()) records.append({action, -1});
  }
  const auto waitEntries = [](int wait) { return QStringList{numberHex(wait / 256), numberHex(wait % 256)}; };
  QStringList entries{numberHex(records.size())};
  for (const Record& r : records)
    entries << r.action.split(QLatin1Char(',')) << waitEntries(r.wait < 0 ? kUnpausedWait : r.wait);
  // A macro without actions still ends as every macro does.
  if (records.isEmpty()) entries << waitEntries(kUnpausedWait);
  entries.append(byteHex(packetChecksum(entries.join(QLatin1Char(',')))));
  entries.removeAll(QString());
  // The macro must end before the next button's macro begins.
  if (entries.size() > kMouseMacroPitch) {
    buildRefused = true;
    return false;
  }
  if (!writeAddressChunks(deviceId, address, entries.join(QLatin1Char(',')))) {
    buildRefused = true;
    return false;
  }
  return true;
}

bool device_data_handler::encodeShortcutRecord(const QString& keys, int mode, ShortcutRecord* record) {
  ShortcutRecord r{};
  const QStringList entries = keys.split(QLatin1Char(','));
  int n = 0;
  if (mode == 0 || mode == 1) {
    if (entries.size() > 3) return false;
    const int k = entries.size();
    n = 2 * k;
    for (int j = 0; j < k; ++j) {
      const uint code = hex_list::hexadecimal(entries[j]);
      const bool modifier = code >= 0xE0;
      const quint8 value = quint8(modifier ? modifierBit(code) : code);
      const int press = 1 + 3 * j;
      const int release = 3 * n - 3 * j - 2;
      r[size_t(press)] = modifier ? 0x80 : 0x81;
      r[size_t(press + 1)] = value;
      r[size_t(release)] = modifier ? 0x40 : 0x41;
      r[size_t(release + 1)] = value;
    }
  } else if (mode == 2) {
    if (entries.size() > 6) return false;
    n = entries.size();
    for (int j = 0; j < n / 2; ++j) {
      const quint8 code = quint8(hex_list::hexadecimal(entries[2 * j]));
      const quint8 extra = quint8(hex_list::hexadecimal(entries[2 * j + 1]));
      const int press = 1 + 3 * j;
      const int release = 3 * n - 3 * j - 2;
      r[size_t(press)] = 0x82;
      r[size_t(press + 1)] = code;
      r[size_t(press + 2)] = extra;
      r[size_t(release)] = 0x42;
      r[size_t(release + 1)] = code;
      r[size_t(release + 2)] = extra;
    }
  }
  uint sum = uint(n);
  for (int i = 1; i <= 3 * n; ++i) sum += r[size_t(i)];
  r[0] = quint8(n);
  r[19] = quint8((0x55u - sum) & 0xFF);
  *record = r;
  return true;
}

bool device_data_handler::writeShortcutRecord(const QString& deviceId, const QString& address, const QString& keys,
                                              int mode) {
  ShortcutRecord record{};
  if (!encodeShortcutRecord(keys, mode, &record)) return false;
  QStringList list;
  const int n = record[0];
  list << byteHex(record[0]);
  for (int i = 1; i <= 3 * n; ++i) list << byteHex(record[size_t(i)]);
  list << byteHex(record[19]);
  const quint32 start = hex_list::hexadecimal(address);
  bool ok = true;
  for (int written = 0; written < list.size(); written += kChunkEntries) {
    const QStringList chunk = list.mid(written, kChunkEntries);
    ok = deviceFunctions_.writeCommand(deviceId, numberHex(start + quint32(written)), chunk.join(QLatin1Char(',')),
                                       numberHex(chunk.size()), 7) &&
         ok;
    deviceFunctions_.pause(deviceId, kShortcutChunkPause);
  }
  // Whatever is written after the record counts on all of it being there.
  deviceFunctions_.checkSent(deviceId);
  return ok;
}

bool device_data_handler::writeAddressChunks(const QString& deviceId, const QString& address, const QString& list) {
  const quint32 start = hex_list::hexadecimal(address);
  const QStringList entries = hex_list::entries(list);
  bool ok = true;
  for (int written = 0; written < entries.size(); written += kChunkEntries) {
    const QStringList chunk = entries.mid(written, kChunkEntries);
    ok = deviceFunctions_.writeCommand(deviceId, numberHex(start + quint32(written)), chunk.join(QLatin1Char(',')),
                                       numberHex(chunk.size()), 7) &&
         ok;
  }
  deviceFunctions_.checkSent(deviceId);
  return ok;
}

QString device_data_handler::storeMacroInPropertySlot(const QString& payload) {
  // The slots are the twenty properties from 181; a definition naming another area is not trusted.
  const QString code = driverTaskCode(QStringLiteral("MacroData"));
  if (code.trimmed() != QString::number(kPropertySlotFirst)) return QString();
  const int first = kPropertySlotFirst;
  const int last = first + kPropertySlotCount - 1;
  if (!deviceFunctions_.isPropertyEmpty(currentDeviceId, last, kMacroEntries)) {
    for (int p = first; p <= last; ++p)
      if (!deviceFunctions_.clearProperty(currentDeviceId, p, kMacroEntries)) return QString();
  }
  for (int p = first; p <= last; ++p) {
    if (!deviceFunctions_.isPropertyEmpty(currentDeviceId, p, kMacroEntries)) continue;
    if (!deviceFunctions_.writePropertyList(currentDeviceId, p, kMacroEntries, payload)) return QString();
    return QString::number(p - first);
  }
  return QString();
}
