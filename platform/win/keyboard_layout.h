#pragma once
// Keyboard layouts. The desktop's layout is the user's and shared by every program, so a program here
// cannot switch it for itself alone: the layout asked for is kept as the process's active layout (so
// callers and tests can read it) and the desktop's own layout is left alone.

#include <string>

#include "platform/win/win_types.h"

using HKL = struct HKL__*;

constexpr UINT KLF_ACTIVATE = 0x00000001;
constexpr UINT KLF_SETFORPROCESS = 0x00000100;

// The layout named by a hexadecimal layout id ("00000409" or "0x0409"); null for a name that is not one.
HKL LoadKeyboardLayoutW(const WCHAR* name, UINT flags);

namespace win_testing {
// The id of the process's active layout, 0 before any was activated.
unsigned activeKeyboardLayout();
}  // namespace win_testing
