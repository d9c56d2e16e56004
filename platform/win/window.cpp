/*
 * Implements the Windows window calls over Qt widgets. A handle is the widget's native id, found
 * back through QWidget::find, so a handle with no live widget makes the lookup return null. Every
 * move and resize goes through moveWindow. A placement given while the window is minimized or
 * maximized is parked in a widget property, and ShowWindow applies it on restore. Deferred moves
 * gather in a heap batch that EndDeferWindowPos applies and frees.
 */
#include "platform/win/window.h"

#include <QRect>
#include <QVariant>
#include <QWidget>
#include <vector>

namespace {

// The restored rectangle a placement set, kept on the widget until the window is restored.
constexpr char kNormalRect[] = "qs_normalRect";

QWidget* rootOf(QWidget* w) { return w ? w->window() : nullptr; }

// Right and bottom are exclusive, as in Windows rectangles, so they are left plus width rather
// than QRect::right(): QRect(10, 20, 100, 50) gives {10, 20, 110, 70}.
RECT toRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }
QRect fromRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// The window rectangle in screen pixels, frame included for top-level windows.
QRect windowRect(QWidget* w) {
  if (w->isWindow()) return w->frameGeometry();
  return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

void moveWindow(QWidget* w, int x, int y, int cx, int cy, UINT flags) {
  if (w->isWindow()) {
    // The rectangle includes the frame; Qt sizes the client area.
    const QRect frame = w->frameGeometry(), client = w->geometry();
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    // The frame's extra size is taken off the requested size: a frame of 820x630 around a client
    // of 800x600, with cx 1000 and cy 700, resizes to 980x670; a result below zero becomes 0.
    if (!(flags & SWP_NOSIZE))
      w->resize(qMax(0, cx - (frame.width() - client.width())), qMax(0, cy - (frame.height() - client.height())));
  } else {
    // A child window's position is in its parent's client coordinates.
    if (!(flags & SWP_NOMOVE)) w->move(x, y);
    if (!(flags & SWP_NOSIZE)) w->resize(qMax(0, cx), qMax(0, cy));
  }
  if (flags & SWP_SHOWWINDOW) w->show();
  if (flags & SWP_HIDEWINDOW) w->hide();
}

struct DeferredMoves {
  struct Move {
    HWND window;
    int x, y, cx, cy;
    UINT flags;
  };
  std::vector<Move> moves;
};

}  // namespace

HWND hwndFromWidget(QWidget* widget) { return widget ? reinterpret_cast<HWND>(widget->winId()) : nullptr; }

QWidget* widgetFromHwnd(HWND window) {
  return window ? QWidget::find(WId(reinterpret_cast<quintptr>(window))) : nullptr;
}

BOOL IsWindow(HWND window) { return widgetFromHwnd(window) ? TRUE : FALSE; }

HWND GetAncestor(HWND window, UINT flags) {
  QWidget* w = widgetFromHwnd(window);
  if (!w) return nullptr;
  // GA_PARENT gives the nearest native parent, or null for a top-level window; every other flag
  // gives the top-level window, which is the widget itself when it is one.
  if (flags == GA_PARENT) return w->isWindow() ? nullptr : hwndFromWidget(w->nativeParentWidget());
  return hwndFromWidget(rootOf(w));
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  QWidget* w = widgetFromHwnd(window);
  if (!w || !rect) return FALSE;
  *rect = toRect(windowRect(w));
  return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  QWidget* w = widgetFromHwnd(window);
  if (!w || !placement) return FALSE;
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  placement->showCmd = w->isMinimized() ? SW_SHOWMINIMIZED : w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  const QVariant stored = w->property(kNormalRect);
  // A parked rectangle comes first. Otherwise a minimized or maximized top-level window reports
  // Qt's normalGeometry, and any other window its current rectangle, which also replaces a null
  // result.
  QRect normal = stored.isValid() ? stored.toRect() : (w->isWindow() && (w->isMaximized() || w->isMinimized()) ? w->normalGeometry() : windowRect(w));
  if (normal.isNull()) normal = windowRect(w);
  placement->rcNormalPosition = toRect(normal);
  return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  QWidget* w = widgetFromHwnd(window);
  if (!w || !placement) return FALSE;
  const QRect normal = fromRect(placement->rcNormalPosition);
  if (w->isMaximized() || w->isMinimized()) {
    // Applied when the window is restored.
    w->setProperty(kNormalRect, normal);
  } else {
    w->setProperty(kNormalRect, QVariant());
    // The rectangle is applied at once, and any parked rectangle is dropped so a later restore
    // does not move the window back.
    moveWindow(w, normal.x(), normal.y(), normal.width(), normal.height(), SWP_NOZORDER);
  }
  // Skipped only for SW_SHOWNORMAL on a normal window; otherwise ShowWindow runs, and for
  // SW_SHOWNORMAL it restores the window and applies the rectangle parked above.
  if (placement->showCmd != UINT(SW_SHOWNORMAL) || w->isMaximized() || w->isMinimized()) ShowWindow(window, int(placement->showCmd));
  return TRUE;
}

BOOL ShowWindow(HWND window, int command) {
  QWidget* w = widgetFromHwnd(window);
  if (!w) return FALSE;
  // The result is the visibility before the command, not whether the command worked.
  const BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
  switch (command) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
    case SW_SHOWMAXIMIZED: w->showMaximized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT: {
      // The window is restored first so the parked rectangle sizes the normal window rather than
      // the maximized one.
      w->showNormal();
      const QVariant stored = w->property(kNormalRect);
      if (stored.isValid()) {
        w->setProperty(kNormalRect, QVariant());
        const QRect r = stored.toRect();
        moveWindow(w, r.x(), r.y(), r.width(), r.height(), SWP_NOZORDER);
      }
      break;
    }
    default: w->show(); break;
  }
  return wasVisible;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  QWidget* w = widgetFromHwnd(window);
  if (!w) return FALSE;
  moveWindow(w, x, y, cx, cy, flags);
  return TRUE;
}

HDWP BeginDeferWindowPos(int numWindows) {
  if (numWindows < 0) return nullptr;
  // The batch belongs to the handle until EndDeferWindowPos or a failing DeferWindowPos deletes
  // it; the count only reserves space.
  auto* d = new DeferredMoves;
  d->moves.reserve(size_t(numWindows));
  return reinterpret_cast<HDWP>(d);
}

HDWP DeferWindowPos(HDWP info, HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!info) return nullptr;
  auto* d = reinterpret_cast<DeferredMoves*>(info);
  if (!widgetFromHwnd(window)) {
    // As on the original platform, a bad window ends the batch.
    delete d;
    return nullptr;
  }
  d->moves.push_back({window, x, y, cx, cy, flags});
  return info;
}

BOOL EndDeferWindowPos(HDWP info) {
  if (!info) return FALSE;
  auto* d = reinterpret_cast<DeferredMoves*>(info);
  // Moves run in the order they were deferred, each through SetWindowPos, which skips a window
  // that has gone since; their results are not checked.
  for (const auto& m : d->moves) SetWindowPos(m.window, nullptr, m.x, m.y, m.cx, m.cy, m.flags);
  delete d;
  return TRUE;
}
