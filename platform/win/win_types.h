#pragma once
// The Windows data types the program's code is written with, sized as on Windows (32-bit LONG/ULONG,
// UTF-16 WCHAR) so record layouts and string lengths stay those of the original platform.

#include <cstdint>

using BOOL = int;
using BYTE = uint8_t;
using UCHAR = uint8_t;
using USHORT = uint16_t;
using WORD = uint16_t;
using SHORT = int16_t;
using UINT = uint32_t;
using INT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using WCHAR = char16_t;
using PVOID = void*;
using LPVOID = void*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
// A native window handle: the X11 window id of a Qt widget (QWidget::winId), carried as a pointer.
using HWND = struct HWND__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct POINT {
  LONG x;
  LONG y;
};
static_assert(sizeof(RECT) == 16, "RECT is four LONGs");
