// Per-key lighting of the device data handler: the colour of each named key goes into the lighting
// block at the key's place in the 6 x 21 key matrix, and the whole block is sent to the device.

#include "device/device_data_handler.h"

#include <algorithm>

namespace {

constexpr int kMatrixColumns = 21;
constexpr int kColourStart = 8;  // after the block's header

}  // namespace

const QStringList& device_data_handler::keyMatrixNames() {
  static const QStringList names = [] {
    const char* rows[6][kMatrixColumns] = {
        {"ESC", "", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "PRINTSCREEN",
         "SCROLLLOCK", "PAUSE", "", "", "", ""},
        {"TILDE", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "MINUS", "EQUAL", "BACKSPACE", "INSERT", "HOME",
         "PAGEUP", "NUMLOCK", "NUMSLASH", "NUMSTAR", "NUMMINUS"},
        {"TAB", "Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "LBRACKET", "RBRACKET", "BACKSLASH", "DELETE", "END",
         "PAGEDOWN", "NUM7", "NUM8", "NUM9", "NUMPLUS"},
        {"CAPSLOCK", "A", "S", "D", "F", "G", "H", "J", "K", "L", "SEMICOLON", "QUOTE", "ENTER", "", "", "", "", "NUM4",
         "NUM5", "NUM6", ""},
        {"LSHIFT", "Z", "X", "C", "V", "B", "N", "M", "COMMA", "PERIOD", "SLASH", "", "RSHIFT", "", "", "UP", "",
         "NUM1", "NUM2", "NUM3", "NUMENTER"},
        {"LCTRL", "LWIN", "LALT", "", "", "SPACEBAR", "", "", "", "RALT", "FN", "APPKEY", "", "RCTRL", "LEFT", "DOWN",
         "RIGHT", "NUM0", "", "NUMPERIOD", ""},
    };
    QStringList list;
    for (const auto& row : rows)
      for (const char* name : row) list << QString::fromLatin1(name);
    return list;
  }();
  return names;
}

bool device_data_handler::writeKeyRgb(const QString& deviceId, const QString& version, const QStringList& list) {
  currentDeviceId = deviceId;
  if (!driverDoc.parse(driverXmlMap.value(version))) return false;

  // Empty cells hold no key: only the names in the table have a place.
  rgbKeyPositions.clear();
  const QStringList& names = keyMatrixNames();
  for (int p = 0; p < names.size(); ++p)
    if (!names[p].isEmpty()) rgbKeyPositions.insert(names[p], p);

  const auto colourAt = [&](const QString& name) -> quint8* {
    const auto it = rgbKeyPositions.constFind(name);
    return it == rgbKeyPositions.constEnd() ? nullptr : rgbBlock.data() + kColourStart + 3 * it.value();
  };

  rgbLastKeys = rgbCurrentKeys;
  rgbCurrentKeys.clear();
  for (const QString& name : rgbLastKeys)
    if (quint8* c = colourAt(name)) c[0] = c[1] = c[2] = 0;

  for (const QString& entry : list) {
    const QStringList parts = entry.split(QLatin1Char('#'));
    if (parts.size() != 2) continue;
    rgbCurrentKeys.append(parts[0]);
    const QString& colour = parts[1];
    if (colour.size() < 2) continue;
    quint8 rgb[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      const QString pair = colour.mid(2 * i, 2);
      bool ok = false;
      const uint v = pair.toUInt(&ok, 16);
      // toUInt would take a sign or blank; a colour pair is hexadecimal digits only.
      const bool digits = !pair.isEmpty() && std::all_of(pair.begin(), pair.end(), [](QChar ch) {
        const ushort u = ch.unicode();
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
      });
      rgb[i] = ok && digits ? quint8(v) : 0;
    }
    if (quint8* c = colourAt(parts[0])) std::copy(std::begin(rgb), std::end(rgb), c);
  }
  return deviceFunctions_.notifyRgb(deviceId, rgbBlock);
}
