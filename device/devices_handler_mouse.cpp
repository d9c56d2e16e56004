// The Windows mouse settings of devices_handler: the page's step numbers to system values and back.

#include "device/devices_handler.h"

#include "platform/win/system_parameters.h"

#include <cstdint>
#include <iterator>

namespace {

// Each setter stores its value in the user profile and broadcasts the change to running windows.
constexpr UINT kUpdateAndAnnounce = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;

struct AccelerationPreset {
  int threshold1;
  int threshold2;
  int acceleration;
};

// Setter presets, by the page's index.
constexpr AccelerationPreset kAccelerationPresets[] = {{0, 0, 0}, {7, 0, 1}, {4, 6, 2}, {4, 0, 1}};
// Twelve steps: indexes 0 and 1 both set speed 1, and index 11 sets 20.
constexpr int kSpeeds[] = {1, 1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20};
// Step 0 gives 970 ms and step 11 gives 970 - 70 × 11 = 200 ms.
constexpr int kDoubleClickSteps = 12;  // 970 - 70 x index ms

// Read-back tables: they differ from the setters', so a value set does not always read back as the
// index it was set with.
constexpr AccelerationPreset kAccelerationRows[] = {{0, 0, 0}, {7, 0, 1}, {4, 6, 4}, {8, 0, 6}, {2, 5, 3},
                                                    {1, 10, 5}, {1, 10, 8}, {1, 10, 9}, {1, 10, 2}, {1, 10, 7}};
// Only 970 also appears among the setter's times. A time set with step 1 (900 ms) finds no row
// here, so `doubleClickStep` returns 900 itself.
constexpr UINT kDoubleClickTimes[] = {970, 890, 780, 650, 550, 480, 410, 340, 270, 200};

}  // namespace

bool devices_handler::setMouseAcceleration(int index) {
  // An index outside the four presets is refused without any call to the system.
  if (index < 0 || index >= int(std::size(kAccelerationPresets))) return false;
  const AccelerationPreset& p = kAccelerationPresets[index];
  // SPI_SETMOUSE takes the two thresholds and the acceleration as an array of three ints.
  int values[3] = {p.threshold1, p.threshold2, p.acceleration};
  return SystemParametersInfoW(SPI_SETMOUSE, 0, values, kUpdateAndAnnounce) != FALSE;
}

bool devices_handler::setMouseSpeed(int index) {
  if (index < 0 || index >= int(std::size(kSpeeds))) return false;
  // SPI_SETMOUSESPEED takes the speed in the pointer argument itself, not through a pointer.
  return SystemParametersInfoW(SPI_SETMOUSESPEED, 0, reinterpret_cast<PVOID>(uintptr_t(kSpeeds[index])),
                               kUpdateAndAnnounce) != FALSE;
}

bool devices_handler::setWheelScrollLines(int lines) {
  // 65535 requests page scrolling. Any other value passes through unchanged, and a negative value
  // wraps when cast to UINT.
  const UINT value = lines == 65535 ? WHEEL_PAGESCROLL : UINT(lines);
  return SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, value, nullptr, kUpdateAndAnnounce) != FALSE;
}

bool devices_handler::setWheelScrollChars(int chars) {
  return SystemParametersInfoW(SPI_SETWHEELSCROLLCHARS, UINT(chars), nullptr, kUpdateAndAnnounce) != FALSE;
}

bool devices_handler::setDoubleClickTime(int index) {
  if (index < 0 || index >= kDoubleClickSteps) return false;
  return SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, UINT(970 - 70 * index), nullptr, kUpdateAndAnnounce) != FALSE;
}

int devices_handler::mouseAccelerationRow() {
  int values[3] = {0, 0, 0};
  // Rows are matched on the acceleration value alone, and the thresholds are ignored. For example,
  // setter index 2 stores acceleration 2, which reads back as row 8. A failed call or an unknown
  // value gives row 0.
  if (!SystemParametersInfoW(SPI_GETMOUSE, 0, values, 0)) return 0;
  for (int row = 0; row < int(std::size(kAccelerationRows)); ++row)
    if (kAccelerationRows[row].acceleration == values[2]) return row;
  return 0;
}

quint32 devices_handler::wheelScrollChars() {
  UINT chars = 0;
  if (!SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0)) return 0;
  return chars;
}

int devices_handler::mouseSpeedHalf() {
  // If the call fails, the default of 10 remains and the result is 5. Otherwise the speed is
  // halved, so 15 gives 7.
  int speed = 10;
  SystemParametersInfoW(SPI_GETMOUSESPEED, 0, &speed, 0);
  return speed / 2;
}

int devices_handler::doubleClickStep() {
  const UINT ms = GetDoubleClickTime();
  for (int step = 0; step < int(std::size(kDoubleClickTimes)); ++step)
    if (kDoubleClickTimes[step] == ms) return step;
  // A time missing from the table comes back as its raw milliseconds, so the result is either a
  // step from 0 to 9 or a time in ms.
  return int(ms);
}

quint32 devices_handler::wheelScrollLines() {
  // If the call fails, 3 lines is reported.
  UINT lines = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
  return lines;
}
