/*
 * Parses a hexadecimal layout id into a handle that is the id itself and, with KLF_ACTIVATE,
 * stores it in one atomic that the test accessor reads.
 */
#include "platform/win/keyboard_layout.h"

#include <atomic>

namespace {
std::atomic<unsigned> activeLayout{0};
}

HKL LoadKeyboardLayoutW(const WCHAR* name, UINT flags) {
  if (!name) return nullptr;
  const WCHAR* p = name;
  if (p[0] == u'0' && (p[1] == u'x' || p[1] == u'X')) p += 2;
  unsigned id = 0;
  int digits = 0;
  for (; *p; ++p, ++digits) {
    int v;
    if (*p >= u'0' && *p <= u'9') v = *p - u'0';
    else if (*p >= u'a' && *p <= u'f') v = *p - u'a' + 10;
    else if (*p >= u'A' && *p <= u'F') v = *p - u'A' + 10;
    else return nullptr;
    // A ninth digit is refused, which keeps the id within 32 bits; "0x" alone or an id of all
    // zeros gives null.
    if (digits == 8) return nullptr;
    id = id * 16 + unsigned(v);
  }
  if (digits == 0 || id == 0) return nullptr;
  if (flags & KLF_ACTIVATE) activeLayout = id;
  return reinterpret_cast<HKL>(uintptr_t(id));
}

unsigned win_testing::activeKeyboardLayout() { return activeLayout; }
