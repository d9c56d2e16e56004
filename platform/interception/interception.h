#pragma once
// The mouse and keyboard filter's client interface, as the mouse-button filter uses it: a context with
// 20 devices (1-10 keyboards, 11-20 mice), a filter of button states per device, and the exchange of
// strokes. A stroke whose state the filter selects is held back and handed to the context; every other
// input goes on to the system at once.
//
// On Linux every mouse's event node is grabbed (evdev) and mirrored by a uinput clone that passes on
// everything not held back; /dev is $QS_DEV_ROOT when set. The virtual HID device (001F:BA1C) and the
// layer's own clones are never grabbed. Without access to the input nodes or to uinput no context is
// made, and the log says why. QS_INTERCEPTION_SCRIPT names a script file that stands in for the
// devices (for tests of the whole program; see interception_testing.h).

#include <cstdint>

typedef void* InterceptionContext;
typedef int InterceptionDevice;
typedef unsigned short InterceptionFilter;
typedef int (*InterceptionPredicate)(InterceptionDevice device);

enum InterceptionMouseState : unsigned short {
  INTERCEPTION_MOUSE_LEFT_BUTTON_DOWN = 0x001,
  INTERCEPTION_MOUSE_LEFT_BUTTON_UP = 0x002,
  INTERCEPTION_MOUSE_RIGHT_BUTTON_DOWN = 0x004,
  INTERCEPTION_MOUSE_RIGHT_BUTTON_UP = 0x008,
  INTERCEPTION_MOUSE_MIDDLE_BUTTON_DOWN = 0x010,
  INTERCEPTION_MOUSE_MIDDLE_BUTTON_UP = 0x020,
  INTERCEPTION_MOUSE_BUTTON_4_DOWN = 0x040,
  INTERCEPTION_MOUSE_BUTTON_4_UP = 0x080,
  INTERCEPTION_MOUSE_BUTTON_5_DOWN = 0x100,
  INTERCEPTION_MOUSE_BUTTON_5_UP = 0x200,
};

enum InterceptionKeyState : unsigned short {
  INTERCEPTION_KEY_DOWN = 0x00,
  INTERCEPTION_KEY_UP = 0x01,
  INTERCEPTION_KEY_E0 = 0x02,
};

struct InterceptionMouseStroke {
  unsigned short state;
  unsigned short flags;
  short rolling;
  int x;
  int y;
  unsigned int information;
};

struct InterceptionKeyStroke {
  unsigned short code;
  unsigned short state;
  unsigned int information;
};

// Room for either stroke.
typedef char InterceptionStroke[sizeof(InterceptionMouseStroke)];
static_assert(sizeof(InterceptionMouseStroke) == 20, "mouse stroke is 20 bytes");
static_assert(sizeof(InterceptionKeyStroke) == 8, "key stroke is 8 bytes");

constexpr int INTERCEPTION_MAX_KEYBOARD = 10;
constexpr int INTERCEPTION_MAX_MOUSE = 10;
constexpr int INTERCEPTION_MAX_DEVICE = INTERCEPTION_MAX_KEYBOARD + INTERCEPTION_MAX_MOUSE;

// Null when the input devices cannot be reached (logged).
InterceptionContext interception_create_context();
void interception_destroy_context(InterceptionContext context);
void interception_set_filter(InterceptionContext context, InterceptionPredicate predicate, InterceptionFilter filter);
// Blocks until a device has a stroke; returns its number, or 0 once the wait was woken.
InterceptionDevice interception_wait(InterceptionContext context);
// The number of strokes sent on (0 or nstroke).
int interception_send(InterceptionContext context, InterceptionDevice device, const InterceptionStroke* stroke,
                      unsigned int nstroke);
// The number of strokes received; 0 when the device has none waiting.
int interception_receive(InterceptionContext context, InterceptionDevice device, InterceptionStroke* stroke,
                         unsigned int nstroke);
int interception_is_keyboard(InterceptionDevice device);
int interception_is_mouse(InterceptionDevice device);

// Linux addition: makes every wait of the context return 0 from now on (strokes already waiting are
// handed out first), so a filter loop can be ended from another thread.
void interception_wake(InterceptionContext context);
