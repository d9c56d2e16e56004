#pragma once
// Between evdev frames and strokes: which events of a mouse's frame are button strokes the filter may
// hold back, and the events that pass a stroke on. Pure functions, shared by the evdev backend and the
// scripted one.

#include <linux/input.h>

#include <vector>

#include "platform/interception/interception.h"

namespace qs_interception {

struct SplitFrame {
  std::vector<input_event> passed;  // to the clone at once, without the closing SYN_REPORT
  std::vector<InterceptionMouseStroke> held;
};

// The stroke state of a button event (press or release), 0 for any other event.
unsigned short mouseState(const input_event& ev);

// Splits one frame (the events before a SYN_REPORT): button events whose state the filter selects are
// held back as strokes (information = the event code); everything else passes, in order.
SplitFrame splitFrame(const std::vector<input_event>& frame, InterceptionFilter filter);

// The events that pass a mouse stroke on (buttons, wheel, movement), closed by a SYN_REPORT; empty for
// a stroke that carries nothing.
std::vector<input_event> strokeEvents(const InterceptionMouseStroke& stroke);

}  // namespace qs_interception
