// Task builders of the device data handler: a task type and task text from the page become the
// payload of one setting, by the builder of the device's protocol family.

#include "device/device_data_handler.h"
#include "device/hex_list.h"

namespace {

using hex_list::byteHex;
using hex_list::longDecimal;

// Returned by the K4 family for task types it does not build.
const QString kClearn = QStringLiteral("Clearn");

bool isBareModifier(const QString& key) {
  return key == QLatin1String("Alt") || key == QLatin1String("Ctrl") || key == QLatin1String("Shift") ||
         key == QLatin1String("Win");
}

// "E90000" -> "E9,00,00" (the first six characters as three pairs).
QString colourPairs(const QString& text) {
  // Text shorter than six characters gives short or empty pairs, for example "E9" becomes "E9,,".
  return QStringList{text.mid(0, 2), text.mid(2, 2), text.mid(4, 2)}.join(QLatin1Char(','));
}

}  // namespace

// Splitting on ')' leaves parts shaped "word(argument". Parts with no '(' or nothing before it are
// skipped. The argument is looked up as a Task code, except for delays and moves, which keep it
// raw.
QVector<device_data_handler::MacroStep> device_data_handler::parseMacroScript(const QString& script,
                                                                              bool withMoves) {
  QVector<MacroStep> steps;
  for (const QString& part : script.split(QLatin1Char(')'), Qt::SkipEmptyParts)) {
    const int open = part.indexOf(QLatin1Char('('));
    if (open <= 0) continue;
    const QString word = part.left(open).trimmed();
    const QString argument = part.mid(open + 1).trimmed();
    QString value = driverTaskCode(argument);
    QString type;
    // These two arguments turn press and release steps into mouse-button steps instead of key
    // steps.
    const bool button = argument == QStringLiteral("左键") || argument == QStringLiteral("右键");
    if (word == QStringLiteral("按下")) {
      type = button ? QStringLiteral("mDown") : QStringLiteral("keyDown");
    } else if (word == QStringLiteral("弹起")) {
      type = button ? QStringLiteral("mUp") : QStringLiteral("keyUp");
    } else if (word == QStringLiteral("延迟")) {
      type = QStringLiteral("delay");
      value = argument;
    } else if (word == QStringLiteral("相对位移XY") && withMoves) {
      type = QStringLiteral("moveXY");
      value = argument;
    } else if (word == QStringLiteral("滚轮")) {
      // The scroll value only has to be non-empty. An unknown direction leaves type empty, so the
      // step is dropped.
      value = QStringLiteral("1");
      if (argument == QStringLiteral("下滚")) type = QStringLiteral("ScrollDown");
      else if (argument == QStringLiteral("上滚")) type = QStringLiteral("ScrollUp");
    }
    // A step is dropped when its word is unknown or when its argument has no Task code.
    if (!type.isEmpty() && !value.isEmpty()) steps.append({type, value});
  }
  return steps;
}

QString device_data_handler::hotKeyPayload(Family family, const QString& deviceId, const QString& Index,
                                           const QString& TaskType, const QString& Task) {
  const QStringList keys = Task.split(QLatin1Char('+'), Qt::SkipEmptyParts);
  // The flag is only set for a HotKey task of exactly one key, and buildPayload resets it on every
  // build.
  if (keys.size() == 1 && TaskType == QLatin1String("HotKey")) singleKeyHotKey = 1;
  if (family == Family::Address) {
    QStringList codes;
    for (const QString& key : keys) codes << driverTaskCode(key);
    QString recordCodes = codes.join(QLatin1Char(','));
    int mode = 0;
    // With four or more keys, only the third and fourth codes form a mode 2 record. For example
    // "A+B+C+D" keeps the codes of C and D.
    if (codes.size() >= 4) {
      recordCodes = codes[2] + QLatin1Char(',') + codes[3];
      mode = 2;
    }
    const QString address = driverTaskAddr(Index);
    // The record is written to the device here, so success returns only the "HotKey" marker.
    // Failure sets buildRefused and returns null.
    if (address.isEmpty() || !writeShortcutRecord(deviceId, address, recordCodes, mode)) {
      buildRefused = true;
      return QString();
    }
    return QStringLiteral("HotKey");
  }
  if (singleKeyHotKey) return encodeHotKey(driverTaskCode(keys.first()));
  uint m = 0;
  QString t;
  // Modifier codes are summed as decimals, and every other key is appended as ",code".
  for (const QString& key : keys) {
    if (isBareModifier(key))
      m += uint(longDecimal(driverTaskCode(key)));
    else
      t += QLatin1Char(',') + driverTaskCode(key);
  }
  // Only the low four bits are kept as one hex digit, for example m=17 gives "1". With no
  // modifier, t starts with a comma, and the empty first part is skipped when encodeHotKey splits
  // it.
  if (m != 0) t.prepend(QString::number(m & 0xF, 16));
  return encodeHotKey(t);
}

QString device_data_handler::buildPayload(Family family, const QString& deviceId, const QString& Index,
                                          const QString& TaskType, const QString& Task, const QString& PlayCount) {
  // Both flags are cleared per build so that state from an earlier call cannot leak into this one.
  macroContext = 0;
  singleKeyHotKey = 0;
  const QString other = family == Family::K4 ? kClearn : QString();

  if (TaskType == QLatin1String("MouseFunction")) return driverTaskCode(Task);
  // "Keyborad" goes to the hot-key path except on K4, where it falls through to the kClearn return
  // below.
  if (TaskType == QLatin1String("HotKey") || TaskType == QLatin1String("Keyboard") ||
      (TaskType == QLatin1String("Keyborad") && family != Family::K4))
    return hotKeyPayload(family, deviceId, Index, TaskType, Task);
  if (TaskType == QLatin1String("Keyborad")) return kClearn;
  if (TaskType == QLatin1String("Macro")) {
    macroContext = 1;
    const QVector<MacroStep> steps = parseMacroScript(Task, family != Family::Address);
    if (family != Family::Address) return encodeMacro(steps, PlayCount);
    // The Index picks a fixed-size block. For example "62" gives i=1 and address
    // 0x31F+0x180=0x49F, written "49f" in lowercase hex without a prefix. The & 0xFF wraps an
    // Index below 61, so "60" gives i=255.
    const int i = int((longDecimal(Index) - 61) & 0xFF);
    const QString address = QStringLiteral("%1").arg(0x31F + 0x180 * i, 2, 16, QLatin1Char('0'));
    if (!encodeAddressMacro(deviceId, address, steps, PlayCount)) return QString();
    return QStringLiteral("Macro");
  }
  if (TaskType == QLatin1String("GKey")) {
    const QStringList parts = Task.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.size() < 3) return QString();
    // The task is "code|count|delay", and fewer than three parts builds nothing.
    return encodeRepeatKey(driverTaskCode(parts[0]), parts[1], parts[2]);
  }
  if (TaskType == QLatin1String("MultiMedia") && family != Family::Address) {
    if (Task.size() == 6 && propertySlotFamily) return colourPairs(Task);
    return Task;
  }
  if (TaskType == QLatin1String("DPI")) {
    if (family == Family::K4) return kClearn;
    const QStringList parts = Task.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    if (parts.size() < 3) return QString();
    // A stage the device's bytes cannot hold would land as another value: nothing is written for it.
    const qint64 mostSteps = family == Family::Address ? 0xFF : 0xFFFF;
    const auto holds = [&](const QString& dpi) { return longDecimal(dpi) >= 0 && longDecimal(dpi) / 50 <= mostSteps; };
    if (!holds(parts[1]) || (longDecimal(parts[0]) != 1 && !holds(parts[2]))) {
      buildRefused = true;
      return QString();
    }
    const QString colour = parts.size() == 4 ? parts[3] : QString();
    const QString entry = encodeDpiEntry(parts[0], parts[1], parts[2], colour);
    if (family == Family::Generic) return entry;
    const QStringList e = entry.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Only the low bytes of X and Y are used, which hold the whole value for Address since stages
    // there are at most 255.
    uint x = quint8(hex_list::hexadecimal(e.value(1)));
    uint y = quint8(hex_list::hexadecimal(e.value(3)));
    uint f = 0;
    if (deviceId == QLatin1String("25A7FA91") || deviceId == QLatin1String("25A7FA92")) {
      // For example x=200 gives f=1 and x=100. In the next branch x is halved first, so x=250
      // becomes 125, which is over 119, giving f=1 and x=62.
      if (x > 144) {
        f = 1;
        x /= 2;
        y /= 2;
      }
    } else if (deviceId == QLatin1String("25A7FA93") || deviceId == QLatin1String("25A7FA96")) {
      x /= 2;
      y /= 2;
      if (x > 119) {
        f = 1;
        x /= 2;
        y /= 2;
      }
    }
    return QStringList{byteHex(x), byteHex(y), byteHex(f)}.join(QLatin1Char(','));
  }
  if (TaskType == QLatin1String("DPIRGB")) {
    if (family == Family::Generic) return QString();
    if (family == Family::K4) return kClearn;
    // Only the colour bytes of the entry are kept. An invalid colour gives FF,FF,FF.
    const QStringList e = encodeDpiEntry(QString(), QString(), QString(), Task).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QStringList{e.value(4), e.value(5), e.value(6)}.join(QLatin1Char(','));
  }
  if (TaskType == QLatin1String("LightRGB")) return colourPairs(Task.left(6));
  // The mode is written in lowercase hex without a prefix, and negatives become 0, for example
  // "12" gives "c".
  if (TaskType == QLatin1String("LightMode")) return QString::number(qMax<qint64>(0, longDecimal(Task)), 16);
  // This has to follow the LightRGB and LightMode checks, which would otherwise match here.
  if (TaskType.contains(QLatin1String("Light"))) return Task;
  if (TaskType == QLatin1String("SwitchProfile") && family == Family::Generic) return Task;
  // K4 gets kClearn and Generic gets an empty string; only Address continues to the index cases.
  if (family != Family::Address) return other;

  // Settings of the mouse family chosen by their index.
  if (Index == QLatin1String("40") || Index == QLatin1String("43") || Index == QLatin1String("44") ||
      Index == QLatin1String("48"))
    return Task;
  if (Index == QLatin1String("42")) {
    const QStringList l = Task.split(QLatin1Char(','));
    if (l.size() < 6) return QString();
    const auto v = [&](int k) { return hex_list::hexadecimal(l[k]); };
    const auto c = [](uint value) { return byteHex(0x55u - value); };
    // Six values become ten entries: the first three are followed by one byte of 0x55 minus their
    // sum, and each later value by 0x55 minus itself. For example 1, 2 and 3 are followed by 0x4F.
    return QStringList{l[0], l[1], l[2], c(v(0) + v(1) + v(2)), l[3], c(v(3)), l[4], c(v(4)), l[5], c(v(5))}.join(
        QLatin1Char(','));
  }
  return QString();
}

// Each public builder fixes the family. Generic and K4 pass no device or index, so only Address
// can write to the device while building.
QString device_data_handler::buildTaskPayload(const QString& TaskType, const QString& Task, const QString& PlayCount) {
  return buildPayload(Family::Generic, QString(), QString(), TaskType, Task, PlayCount);
}

QString device_data_handler::buildTaskPayloadK4(const QString& TaskType, const QString& Task,
                                                const QString& PlayCount) {
  return buildPayload(Family::K4, QString(), QString(), TaskType, Task, PlayCount);
}

QString device_data_handler::buildTaskPayloadAddr(const QString& deviceId, const QString& Index,
                                                  const QString& TaskType, const QString& Task,
                                                  const QString& PlayCount) {
  return buildPayload(Family::Address, deviceId, Index, TaskType, Task, PlayCount);
}
