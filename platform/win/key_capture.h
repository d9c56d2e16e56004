#pragma once
// The low-level keyboard hook, backed by a keyboard grab on the program's own shown window (X11, over a
// connection of its own): while it is set, every key goes to the hook procedure and to no other window.
// The capture ends on UnhookWindowsHookEx, endKeyboardCapture (the page changed or its renderer ended),
// when the window is hidden, when the program quits, and after 60 s without a key.

#include "platform/win/window_message.h"

using HHOOK = struct HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

constexpr int WH_KEYBOARD_LL = 13;
constexpr int HC_ACTION = 0;
constexpr DWORD LLKHF_EXTENDED = 0x01;
constexpr DWORD LLKHF_UP = 0x80;

struct KBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;  // set-1 scan code, without the E0 prefix (see flags)
  DWORD flags;
  DWORD time;
  uintptr_t dwExtraInfo;
};

HMODULE GetModuleHandleW(const wchar_t* name);
// Only WH_KEYBOARD_LL on all threads; null when no window of the program is shown or the keyboard
// cannot be grabbed. One capture at a time: a second hook replaces the first.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);

// Ends the capture, if any (idempotent).
void endKeyboardCapture();

namespace qs_win::testing {
// The time without a key after which the capture ends (60 s unless a test sets it).
void setKeyCaptureIdleLimit(int ms);
// The idle time runs out now (as if the limit had passed without a key).
void expireKeyCaptureIdle();
bool keyCaptureActive();
}  // namespace qs_win::testing
