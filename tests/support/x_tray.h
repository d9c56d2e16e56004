#pragma once
// A notification area of a test's own, on a display of the test's own: it takes the display's system
// tray selection, docks the icons that ask for it (the freedesktop system tray protocol) at the top
// right of the screen, and clicks them with the pointer as a user would (XTest). Programs look for the
// tray when they make their icon, so make it before starting the program.

#include <QRect>
#include <QString>

struct xcb_connection_t;

class XTray {
 public:
  XTray(const QString& display, int screenWidth);
  ~XTray();
  XTray(const XTray&) = delete;
  XTray& operator=(const XTray&) = delete;

  // True once the tray holds the selection.
  bool ok() const { return manager_ != 0; }
  // Takes the dock requests that came; the icon docked last (0 while none has).
  unsigned long icon();
  // Clicks the middle of the icon with a button (1 left, 3 right).
  void clickIcon(int button);
  // Clicks a point of the screen with the left button.
  void clickAt(const QPoint& point);
  // Whether another client holds the pointer, as a menu shown does (it takes the pointer once mapped,
  // so that a click beside it reaches it); asking takes nothing.
  bool pointerHeld() const;
  // Where the process (its _NET_WM_PID) shows a pop-up menu; empty while it shows none.
  QRect shownMenu(qint64 pid) const;

 private:
  unsigned int atom(const char* name) const;
  void click(const QPoint& point, int button);

  xcb_connection_t* c_ = nullptr;
  unsigned int manager_ = 0;
  unsigned int icon_ = 0;
  unsigned int probe_ = 0;
  QRect place_;
};
