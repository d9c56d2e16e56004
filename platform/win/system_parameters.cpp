#include "platform/win/system_parameters.h"

#include "platform/win/desktop_mouse.h"
#include "platform/win/last_error.h"

#include <QtGlobal>
#include <cmath>
#include <cstdint>

namespace {

using desktop_mouse::PointerControl;

constexpr int kMinSpeed = 1;
constexpr int kMaxSpeed = 20;
constexpr int kNormalSpeed = 10;  // the pointer moves as the mouse does
constexpr int kMinThreshold = 2;  // X threshold 1 stands for "no acceleration" below

// The Windows acceleration and speed as one X pointer control. X has one ratio above one threshold:
// - acceleration off: ratio speed/10 over threshold 1, so every motion is scaled alike (the speed);
// - acceleration 1 (doubled above the first threshold): ratio 2 x speed/10 in tenths, over that threshold;
// - acceleration 2 (quadrupled above the second): ratio 4 x speed/10, written in fifths, over the first
//   threshold; the fifths tell it apart from acceleration 1 when it is read back.
struct WindowsPointer {
  int threshold1 = 0;
  int threshold2 = 0;
  int acceleration = 0;
  int speed = kNormalSpeed;
};

PointerControl toX(const WindowsPointer& p) {
  if (p.acceleration == 0) return {p.speed, 10, 1};
  const int threshold = qMax(p.threshold1, kMinThreshold);
  if (p.acceleration == 1) return {2 * p.speed, 10, threshold};
  return {2 * p.speed, 5, threshold};
}

WindowsPointer fromX(const PointerControl& x) {
  const double ratio = double(x.numerator) / x.denominator;
  WindowsPointer p;
  p.threshold1 = x.threshold;
  if (x.threshold <= 1)
    p.acceleration = 0;
  else
    p.acceleration = x.denominator == 5 ? 2 : 1;
  const int factor = p.acceleration == 0 ? 1 : p.acceleration == 1 ? 2 : 4;
  p.speed = qBound(kMinSpeed, int(std::lround(kNormalSpeed * ratio / factor)), kMaxSpeed);
  return p;
}

// GNOME's speed runs from -1 to 1 with 0 as the device moves; the Windows speed from 1 to 20 with 10.
double toGnomeSpeed(int speed) { return qBound(-1.0, (speed - kNormalSpeed) / 10.0, 1.0); }
int fromGnomeSpeed(double speed) { return qBound(kMinSpeed, int(std::lround(kNormalSpeed + 10 * speed)), kMaxSpeed); }

// The pointer as the desktop holds it: GNOME's values where it keeps them (its settings daemon applies
// them to the X server or the compositor), the X server's otherwise. GNOME has no strength of
// acceleration: "flat" is off, anything else takes the X server's strength when it has one.
bool readPointer(WindowsPointer* out) {
  PointerControl x;
  const bool haveX = desktop_mouse::readPointerControl(&x);
  WindowsPointer p = haveX ? fromX(x) : WindowsPointer{};
  desktop_mouse::GnomeMouse gnome;
  if (desktop_mouse::readGnomeMouse(&gnome)) {
    p.speed = fromGnomeSpeed(gnome.speed);
    if (gnome.accelProfile == QLatin1String("flat"))
      p.acceleration = 0;
    else if (p.acceleration == 0)
      p.acceleration = 1;
    *out = p;
    return true;
  }
  if (!haveX) return false;
  *out = p;
  return true;
}

// Writes to every place there is; TRUE when one took it.
BOOL writePointer(const WindowsPointer& p, bool speedChanged, bool accelerationChanged) {
  bool taken = false;
  PointerControl x;
  if (desktop_mouse::readPointerControl(&x)) taken = desktop_mouse::writePointerControl(toX(p)) || taken;
  if (desktop_mouse::gnomeMouseAvailable()) {
    if (speedChanged) taken = desktop_mouse::writeGnomeSpeed(toGnomeSpeed(p.speed)) || taken;
    if (accelerationChanged)
      taken = desktop_mouse::writeGnomeAccelProfile(p.acceleration ? QStringLiteral("adaptive") : QStringLiteral("flat")) ||
              taken;
  }
  SetLastError(taken ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED);
  return taken ? TRUE : FALSE;
}

BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL notHeld() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

BOOL done() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT) {
  switch (uiAction) {
    case SPI_GETMOUSE: {
      if (!pvParam) return invalid();
      WindowsPointer p;
      if (!readPointer(&p)) return notHeld();
      int* values = static_cast<int*>(pvParam);
      values[0] = p.threshold1;
      values[1] = p.threshold2;
      values[2] = p.acceleration;
      return done();
    }
    case SPI_SETMOUSE: {
      if (!pvParam) return invalid();
      const int* values = static_cast<const int*>(pvParam);
      if (values[0] < 0 || values[1] < 0 || values[2] < 0 || values[2] > 2) return invalid();
      WindowsPointer p;
      if (!readPointer(&p)) p = WindowsPointer{};
      p.threshold1 = values[0];
      p.threshold2 = values[1];
      p.acceleration = values[2];
      return writePointer(p, false, true);
    }
    case SPI_GETMOUSESPEED: {
      if (!pvParam) return invalid();
      WindowsPointer p;
      if (!readPointer(&p)) return notHeld();
      *static_cast<int*>(pvParam) = p.speed;
      return done();
    }
    case SPI_SETMOUSESPEED: {
      const uintptr_t speed = reinterpret_cast<uintptr_t>(pvParam);
      if (speed < kMinSpeed || speed > kMaxSpeed) return invalid();
      WindowsPointer p;
      if (!readPointer(&p)) p = WindowsPointer{};
      p.speed = int(speed);
      return writePointer(p, true, false);
    }
    case SPI_GETWHEELSCROLLLINES:
      if (!pvParam) return invalid();
      if (!desktop_mouse::programAvailable()) return notHeld();
      *static_cast<UINT*>(pvParam) = UINT(desktop_mouse::programWheelLines());
      return done();
    case SPI_SETWHEELSCROLLLINES:
      // One screen per notch has no counterpart in the program's wheel lines.
      if (uiParam == WHEEL_PAGESCROLL || uiParam > 0x7FFFFFFFu) return notHeld();
      return desktop_mouse::setProgramWheelLines(int(uiParam)) ? done() : notHeld();
    case SPI_GETWHEELSCROLLCHARS:
      if (!pvParam) return invalid();
      return notHeld();
    case SPI_SETWHEELSCROLLCHARS:
      return notHeld();
    case SPI_SETDOUBLECLICKTIME: {
      // As on Windows: 0 is the usual time, longer times are capped.
      const int ms = uiParam == 0 ? 500 : int(qMin(uiParam, 5000u));
      bool taken = desktop_mouse::setProgramDoubleClick(ms);
      if (desktop_mouse::gnomeMouseAvailable()) taken = desktop_mouse::writeGnomeDoubleClick(ms) || taken;
      return taken ? done() : notHeld();
    }
    default:
      return invalid();
  }
}

UINT GetDoubleClickTime() {
  desktop_mouse::GnomeMouse gnome;
  if (desktop_mouse::readGnomeMouse(&gnome) && gnome.doubleClick > 0) return UINT(gnome.doubleClick);
  return UINT(desktop_mouse::programDoubleClick());
}
