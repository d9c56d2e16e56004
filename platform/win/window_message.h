#pragma once
// Posted window messages: PostMessageW delivers them to the window's widget as a WindowMessageEvent,
// which the widget handles like its window procedure would.

#include <QEvent>
#include <cstdint>

#include "platform/win/win_types.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;

class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
      : QEvent(eventType()), message(message), wParam(wParam), lParam(lParam) {}
  static QEvent::Type eventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  const UINT message;
  const WPARAM wParam;
  const LPARAM lParam;
};

// Queues the message for the window's widget; FALSE when no widget has that handle.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
