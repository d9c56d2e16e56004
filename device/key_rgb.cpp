// Per-key lighting of the device data handler: the colour of each named key goes into the lighting
// block at the key's place in the 6 x 21 key matrix, and the whole block is sent to the device.

#include "device/device_data_handler.h"

#include <algorithm>

namespace {

constexpr int kMatrixColumns = 21;
constexpr int kColourStart = 8;  // after the block's header

int hexDigit(QChar ch) {
  const ushort u = ch.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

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
  if (!useDefinition(version)) return false;

  // Empty cells hold no key: only the names in the table have a place. The table never changes.
  if (rgbKeyPositions.isEmpty()) {
    const QStringList& names = keyMatrixNames();
    for (int p = 0; p < names.size(); ++p)
      if (!names[p].isEmpty()) rgbKeyPositions.insert(names[p], p);
  }

  const auto colourAt = [&](const QString& name) -> quint8* {
    const auto it = rgbKeyPositions.constFind(name);
    return it == rgbKeyPositions.constEnd() ? nullptr : rgbBlock.data() + kColourStart + 3 * it.value();
  };

  rgbLastKeys = rgbCurrentKeys;
  rgbCurrentKeys.clear();
  for (const QString& name : rgbLastKeys)
    if (quint8* c = colourAt(name)) c[0] = c[1] = c[2] = 0;

  for (const QString& entry : list) {
    // "NAME#RRGGBB": exactly one '#'.
    const int mark = entry.indexOf(QLatin1Char('#'));
    if (mark < 0 || entry.indexOf(QLatin1Char('#'), mark + 1) >= 0) continue;
    const QString name = entry.left(mark);
    rgbCurrentKeys.append(name);
    const QStringView colour = QStringView(entry).mid(mark + 1);
    if (colour.size() < 2) continue;
    quint8 rgb[3] = {0, 0, 0};
    // A pair with anything but hexadecimal digits (a sign, a blank) reads as 0; a lone last digit
    // reads as itself.
    for (int i = 0; i < 3 && 2 * i < colour.size(); ++i) {
      const int high = hexDigit(colour[2 * i]);
      const int low = 2 * i + 1 < colour.size() ? hexDigit(colour[2 * i + 1]) : -2;
      if (low == -2) rgb[i] = high < 0 ? 0 : quint8(high);
      else rgb[i] = high < 0 || low < 0 ? 0 : quint8(high * 16 + low);
    }
    if (quint8* c = colourAt(name)) std::copy(std::begin(rgb), std::end(rgb), c);
  }
  return deviceFunctions_.notifyRgb(deviceId, rgbBlock);
}
