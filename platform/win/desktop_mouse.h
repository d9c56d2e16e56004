#pragma once
// This computer's pointer and wheel settings where a Linux desktop keeps them:
// - the X server's pointer acceleration (acceleration ratio and threshold), in an X11 session;
// - GNOME's mouse settings (GSettings org.gnome.desktop.peripherals.mouse), on X11 and Wayland alike;
// - this program's own double-click interval and wheel lines (the Qt application's style hints).
// Each place is used only where it is there; a write says whether that place took the value. Nothing is
// kept anywhere else, so what is read back is what the desktop holds.

#include <QString>

namespace desktop_mouse {

// XChangePointerControl's values: the pointer moves numerator/denominator times as far once a motion
// is longer than threshold pixels.
struct PointerControl {
  int numerator = 0;
  int denominator = 0;
  int threshold = 0;
};

// The X server of an X11 session (DISPLAY set, WAYLAND_DISPLAY not: under Wayland the X server is only
// Xwayland's, which moves no pointer of its own). False when there is none or it cannot be reached.
bool readPointerControl(PointerControl* out);
bool writePointerControl(const PointerControl& values);

// GNOME's mouse settings, when their schema is installed and settings are stored for good (a session's
// dconf, or the keyfile backend); never the memory backend, which would forget them at exit.
struct GnomeMouse {
  double speed = 0;      // -1 .. 1
  QString accelProfile;  // "default", "flat" or "adaptive"
  int doubleClick = 0;   // milliseconds
};
bool gnomeMouseAvailable();
bool readGnomeMouse(GnomeMouse* out);
bool writeGnomeSpeed(double speed);
bool writeGnomeAccelProfile(const QString& profile);
bool writeGnomeDoubleClick(int ms);

// The program's own values; false (or 0) without a GUI application.
bool programAvailable();
int programDoubleClick();
int programWheelLines();
bool setProgramDoubleClick(int ms);
bool setProgramWheelLines(int lines);

}  // namespace desktop_mouse
