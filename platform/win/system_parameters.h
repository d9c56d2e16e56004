#pragma once
// The user's mouse settings as the Windows calls read and change them (SystemParametersInfoW and
// GetDoubleClickTime), backed by where the Linux desktop keeps them (platform/win/desktop_mouse.h):
// - acceleration and speed: the X server's pointer control in an X11 session, and GNOME's pointer
//   speed and acceleration profile where GNOME's settings are stored;
// - double-click time: GNOME's, and this program's own always;
// - wheel lines: this program's own; "a whole screen per notch" and the sideways wheel characters have
//   no place on Linux.
// A change is TRUE when at least one place took it; a read is FALSE when no place holds the value.

#include "platform/win/win_types.h"

#include <QString>

constexpr UINT SPI_GETMOUSE = 0x0003;
constexpr UINT SPI_SETMOUSE = 0x0004;
constexpr UINT SPI_SETDOUBLECLICKTIME = 0x0020;
constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
constexpr UINT SPI_SETWHEELSCROLLLINES = 0x0069;
constexpr UINT SPI_GETWHEELSCROLLCHARS = 0x006C;
constexpr UINT SPI_SETWHEELSCROLLCHARS = 0x006D;
constexpr UINT SPI_GETMOUSESPEED = 0x0070;
constexpr UINT SPI_SETMOUSESPEED = 0x0071;

// Write the change to the user profile / announce it to all windows.
constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
constexpr UINT SPIF_SENDCHANGE = 0x0002;

// Wheel lines meaning "one screen per notch".
constexpr UINT WHEEL_PAGESCROLL = 0xFFFFFFFFu;

// SPI_GETMOUSE / SPI_SETMOUSE: pvParam points to three ints (first threshold, second threshold,
// acceleration 0-2). SPI_GETMOUSESPEED: pvParam points to an int; SPI_SETMOUSESPEED: the speed (1-20)
// in place of the pointer. SPI_GETWHEELSCROLL*: pvParam points to a UINT; SPI_SETWHEELSCROLL* and
// SPI_SETDOUBLECLICKTIME: the value in uiParam. FALSE with the last error set when the action is
// unknown, an argument is out of range, or no place on this desktop holds the setting
// (ERROR_NOT_SUPPORTED). The flags change nothing: every place here announces its own changes, and X
// keeps its values for the session, GNOME for good, the program for this run.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// In milliseconds: GNOME's double-click time, else the program's own; 0 without either.
UINT GetDoubleClickTime();
