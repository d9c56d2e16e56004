#pragma once
// The built-in key code table as the key map's lookup, for the input tests.

#include "app/edition_config.h"
#include "input/key_map.h"
#include "resources/resources_init.h"

inline HidLookup builtInKeyTable() {
  initResources();
  static HidCodeTable table = [] {
    HidCodeTable t;
    t.load();
    return t;
  }();
  return [](const QString& name) { return table.getHidCode(name); };
}
