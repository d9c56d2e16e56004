#pragma once
// The scripted backend of the filter layer: while a Script lives, new contexts read the frames the test
// feeds instead of /dev/input, and what the clones pass on is recorded instead of written to uinput.
// Frames fed before a context exists wait for it, as events wait in a grabbed node.

#include <linux/input.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/interception/interception.h"

namespace qs_interception {
class Context;
}

namespace qs_interception::testing {

struct Event {
  uint16_t type;
  uint16_t code;
  int32_t value;
  bool operator==(const Event& o) const { return type == o.type && code == o.code && value == o.value; }
};

class Script {
 public:
  Script();
  ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // One frame from the mouse with this device number (11-20); the SYN_REPORT is added.
  void frame(InterceptionDevice device, const std::vector<Event>& events);
  // A frame of one button event for a stroke state (0x004 right down ... 0x200 fifth up).
  void button(InterceptionDevice device, unsigned short state);

  // A stroke as the driver would hand it over, held back whatever its state.
  void stroke(InterceptionDevice device, const InterceptionMouseStroke& stroke);

  // What the clone of the device passed on so far, SYN_REPORTs included.
  std::vector<Event> output(InterceptionDevice device) const;
  // Waits (bounded) until the clone has passed on at least count events.
  bool waitOutput(InterceptionDevice device, size_t count, int timeoutMs) const;
  void clearOutput();
  bool contextOpen() const;

  struct State;

 private:
  void deliver(const std::function<void(qs_interception::Context*)>& what);
  std::shared_ptr<State> state_;
};

}  // namespace qs_interception::testing
