#include "platform/interception/evdev_frames.h"

namespace qs_interception {

namespace {

// Press state of a button code; the release state is the press shifted left by one.
unsigned short pressState(uint16_t code) {
  switch (code) {
    case BTN_LEFT: return INTERCEPTION_MOUSE_LEFT_BUTTON_DOWN;
    case BTN_RIGHT: return INTERCEPTION_MOUSE_RIGHT_BUTTON_DOWN;
    case BTN_MIDDLE: return INTERCEPTION_MOUSE_MIDDLE_BUTTON_DOWN;
    case BTN_SIDE:
    case BTN_BACK: return INTERCEPTION_MOUSE_BUTTON_4_DOWN;
    case BTN_EXTRA:
    case BTN_FORWARD: return INTERCEPTION_MOUSE_BUTTON_5_DOWN;
    default: return 0;
  }
}

uint16_t defaultCode(unsigned short pressBit) {
  switch (pressBit) {
    case INTERCEPTION_MOUSE_LEFT_BUTTON_DOWN: return BTN_LEFT;
    case INTERCEPTION_MOUSE_RIGHT_BUTTON_DOWN: return BTN_RIGHT;
    case INTERCEPTION_MOUSE_MIDDLE_BUTTON_DOWN: return BTN_MIDDLE;
    case INTERCEPTION_MOUSE_BUTTON_4_DOWN: return BTN_SIDE;
    default: return BTN_EXTRA;
  }
}

input_event event(uint16_t type, uint16_t code, int32_t value) {
  input_event ev{};
  ev.type = type;
  ev.code = code;
  ev.value = value;
  return ev;
}

}  // namespace

unsigned short mouseState(const input_event& ev) {
  if (ev.type != EV_KEY || (ev.value != 0 && ev.value != 1)) return 0;
  const unsigned short press = pressState(ev.code);
  return ev.value ? press : static_cast<unsigned short>(press << 1);
}

SplitFrame splitFrame(const std::vector<input_event>& frame, InterceptionFilter filter) {
  SplitFrame out;
  for (const input_event& ev : frame) {
    if (ev.type == EV_SYN) continue;
    const unsigned short state = mouseState(ev);
    if (state && (state & filter)) {
      InterceptionMouseStroke stroke{};
      stroke.state = state;
      stroke.information = ev.code;
      out.held.push_back(stroke);
    } else {
      out.passed.push_back(ev);
    }
  }
  return out;
}

std::vector<input_event> strokeEvents(const InterceptionMouseStroke& stroke) {
  std::vector<input_event> out;
  for (unsigned short press = INTERCEPTION_MOUSE_LEFT_BUTTON_DOWN; press <= INTERCEPTION_MOUSE_BUTTON_5_DOWN;
       press = static_cast<unsigned short>(press << 2)) {
    const unsigned short release = static_cast<unsigned short>(press << 1);
    if (!(stroke.state & (press | release))) continue;
    // The stroke keeps the code it came with (a mouse may report its fourth button as BTN_SIDE or BTN_BACK).
    const uint16_t code = pressState(static_cast<uint16_t>(stroke.information)) == press
                              ? static_cast<uint16_t>(stroke.information)
                              : defaultCode(press);
    if (stroke.state & press) out.push_back(event(EV_KEY, code, 1));
    if (stroke.state & release) out.push_back(event(EV_KEY, code, 0));
  }
  if (stroke.x) out.push_back(event(EV_REL, REL_X, stroke.x));
  if (stroke.y) out.push_back(event(EV_REL, REL_Y, stroke.y));
  if (stroke.rolling) out.push_back(event(EV_REL, REL_WHEEL, stroke.rolling / 120 ? stroke.rolling / 120 : (stroke.rolling > 0 ? 1 : -1)));
  if (!out.empty()) out.push_back(event(EV_SYN, SYN_REPORT, 0));
  return out;
}

}  // namespace qs_interception
