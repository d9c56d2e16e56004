#pragma once
// The key map of the mouse's extra buttons: the page's XML text turned into one CommandTask per button
// (or key), and each assignment type turned into the player's (command, parameter) pairs.
//
// Key names become HID usages through a lookup the caller supplies (the key code table); the loader
// itself holds no table but the four left modifiers, which always give E0-E3.

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>

// The key of the map: a mouse button (flag 10, scan code = the button's press state: 4 right, 16 middle,
// 64 fourth, 256 fifth) or a keyboard key (flag 0 or 1 = without or with the E0 prefix).
struct RemapKey {
  uint16_t scanCode = 0;
  uint16_t flag = 0;
  bool operator==(const RemapKey& o) const { return scanCode == o.scanCode && flag == o.flag; }
  bool operator!=(const RemapKey& o) const { return !(*this == o); }
};
inline uint qHash(const RemapKey& k, uint seed = 0) { return ::qHash((uint(k.scanCode) << 16) | k.flag, seed); }

constexpr uint16_t kMouseButtonFlag = 10;

using Command = QPair<QString, QString>;  // (command, parameter)

enum PlayType {
  kPlayHold = 0,     // passes on press; the release plays a release
  kPlayOnPress = 1,  // passes on press; the release stops them
  kPlayRepeat = 2,   // passes until the release
  kPlayOnRelease = 3,
};

struct CommandTask {
  int playType = 0;
  int playCount = 0;
  int playDelay = 0;  // milliseconds after every pass
  int playAuxiliary = 0;
  QList<Command> commands;
};

using KeyMap = QHash<RemapKey, CommandTask>;
using HidLookup = std::function<QString(const QString& upperName)>;

// The (command, parameter) pairs of one assignment of the given type.
QList<Command> buildCommands(const QString& type, const QString& value, const HidLookup& lookup);

// Builds the map from the key-map text. False (and an empty map) when the text does not parse or has
// no root "map" with a child; true otherwise, also when nothing was assigned.
bool parseKeyMap(const QString& text, const HidLookup& lookup, KeyMap* map);
