// Key map texts and assignment values from the fuzzer: parsing and command building never crash, and
// every command the map holds is one the player knows or ignores.

#include <QString>
#include <cstddef>
#include <cstdint>

#include "input/key_map.h"
#include "tests/input/key_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const HidLookup lookup = builtInKeyTable();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));

  KeyMap map;
  parseKeyMap(QString::fromUtf8(bytes), lookup, &map);

  // "type\0value": one assignment on its own.
  const int split = bytes.indexOf('\0');
  const QString type = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
  const QString value = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
  for (const char* t : {"Macro", "Keyboard", "HotKey", "macrofun", "Mouse", "shortcut", "text"})
    buildCommands(QString::fromLatin1(t), type + value, lookup);
  const QList<Command> commands = buildCommands(type, value, lookup);
  for (const Command& c : commands)
    if (c.first.isEmpty() && c.second.isEmpty()) __builtin_trap();  // an empty pair is never appended
  return 0;
}
