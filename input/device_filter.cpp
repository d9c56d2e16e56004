/*
 * Reads raw strokes on its own thread from an Interception context and decides, per stroke,
 * whether the key map claims it. start() creates the context and publishes it under contextLock_,
 * loops wait → receive → classify, and hands mouse and keyboard strokes to onMouseStroke and
 * onKeyStroke. Those reduce a stroke to a RemapKey and a press or release for handle(), which
 * calls the Target callbacks and records swallowed presses in heldKeys_. Anything not swallowed is
 * sent back unchanged. stop() may run before, during or after start(); the lock and stopRequested_
 * make every order end the loop.
 */
#include "input/device_filter.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QThread>
#include <cstring>

#include "platform/cef/cef_logging.h"

namespace {

// Right, middle, fourth and fifth button, press and release.
constexpr InterceptionFilter kMouseFilter = 0x3FC;

// The filter's thread runs ahead of the rest of the program where the system allows it.
void raiseThreadPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10); }

}  // namespace

DEVICE_FILTER::DEVICE_FILTER(QThread* thread, Target target, HidLookup lookup)
    : target_(std::move(target)), lookup_(std::move(lookup)) {
  if (thread) {
    moveToThread(thread);
    // Because the object was moved to the thread, start() runs there when the thread starts.
    connect(thread, &QThread::started, this, &DEVICE_FILTER::start);
  }
}

// stop() only flags and wakes the loop; it does not wait for start() to return.
DEVICE_FILTER::~DEVICE_FILTER() { stop(); }

bool DEVICE_FILTER::loadKeyMap(const QString& text) {
  KeyMap map;
  const bool ok = parseKeyMap(text, lookup_, &map);
  // Parsing happens outside the lock, so the filter thread waits only for the swap. A failed parse
  // still installs the empty map it built, which clears every assignment.
  std::lock_guard<std::mutex> lock(keyMapLock_);
  keyMap_ = map;
  return ok;
}

void DEVICE_FILTER::setFlags(bool first, bool second) {
  flags_[0] = first;
  flags_[1] = second;
}

KeyMap DEVICE_FILTER::keyMapCopy() {
  std::lock_guard<std::mutex> lock(keyMapLock_);
  return keyMap_;
}

void DEVICE_FILTER::stop() {
  std::lock_guard<std::mutex> lock(contextLock_);
  stopRequested_ = true;
  if (context_) interception_wake(context_);
}

void DEVICE_FILTER::start() {
  raiseThreadPriority();
  InterceptionContext context = interception_create_context();
  // The callback hears of a failed context too, before the early return.
  if (target_.started) target_.started(context != nullptr);
  if (!context) return;
  interception_set_filter(context, interception_is_mouse, kMouseFilter);
  {
    std::lock_guard<std::mutex> lock(contextLock_);
    context_ = context;
    // A stop() that ran before the context existed only set stopRequested_; the wake here honours
    // it at once.
    if (stopRequested_) interception_wake(context);
  }

  InterceptionStroke stroke;
  for (;;) {
    const InterceptionDevice device = interception_wait(context);
    if (interception_receive(context, device, &stroke, 1) < 1) break;
    // A fresh copy per stroke lets loadKeyMap swap the map mid-stroke without this stroke seeing
    // half of each.
    const KeyMap map = keyMapCopy();
    if (interception_is_mouse(device)) {
      InterceptionMouseStroke mouse;
      std::memcpy(&mouse, stroke, sizeof(mouse));
      onMouseStroke(map, device, mouse);
    } else if (interception_is_keyboard(device)) {
      InterceptionKeyStroke key;
      std::memcpy(&key, stroke, sizeof(key));
      onKeyStroke(map, device, key);
    } else {
      // Strokes of devices that are neither mouse nor keyboard pass on untouched.
      interception_send(context, device, &stroke, 1);
    }
  }

  {
    std::lock_guard<std::mutex> lock(contextLock_);
    // The context is cleared under the lock before it is destroyed, so a late stop() cannot wake a
    // destroyed context.
    context_ = nullptr;
  }
  interception_destroy_context(context);
}

void DEVICE_FILTER::onMouseStroke(const KeyMap& map, InterceptionDevice device, const InterceptionMouseStroke& stroke) {
  // Classified first: a single press bit names the button, a single release bit names it shifted back;
  // any other state is not a button stroke of ours and goes on.
  bool swallowed = false;
  switch (stroke.state) {
    case INTERCEPTION_MOUSE_RIGHT_BUTTON_DOWN:
    case INTERCEPTION_MOUSE_MIDDLE_BUTTON_DOWN:
    case INTERCEPTION_MOUSE_BUTTON_4_DOWN:
    case INTERCEPTION_MOUSE_BUTTON_5_DOWN:
      swallowed = handle(map, RemapKey{stroke.state, kMouseButtonFlag}, true);
      break;
    case INTERCEPTION_MOUSE_RIGHT_BUTTON_UP:
    case INTERCEPTION_MOUSE_MIDDLE_BUTTON_UP:
    case INTERCEPTION_MOUSE_BUTTON_4_UP:
    case INTERCEPTION_MOUSE_BUTTON_5_UP:
      // Each release bit is its press bit shifted left once, so shifting back yields the press's
      // key: right up 8 >> 1 = 4, the same key as right down.
      swallowed = handle(map, RemapKey{static_cast<uint16_t>(stroke.state >> 1), kMouseButtonFlag}, false);
      break;
    default:
      break;
  }
  if (!swallowed) {
    InterceptionStroke raw;
    std::memcpy(raw, &stroke, sizeof(stroke));
    interception_send(context_, device, &raw, 1);
  }
}

void DEVICE_FILTER::onKeyStroke(const KeyMap& map, InterceptionDevice device, const InterceptionKeyStroke& stroke) {
  // Flag 1 marks an E0-prefixed key, matching the flag a keyboard entry carries in the map.
  const RemapKey key{stroke.code, static_cast<uint16_t>((stroke.state & INTERCEPTION_KEY_E0) ? 1 : 0)};
  if (!handle(map, key, !(stroke.state & INTERCEPTION_KEY_UP))) {
    InterceptionStroke raw;
    // The key stroke is smaller than the raw buffer, so the rest is zeroed before sending.
    std::memset(raw, 0, sizeof(raw));
    std::memcpy(raw, &stroke, sizeof(stroke));
    interception_send(context_, device, &raw, 1);
  }
}

bool DEVICE_FILTER::handle(const KeyMap& map, const RemapKey& key, bool press) {
  if (press) {
    auto found = map.constFind(key);
    if (found == map.constEnd()) return false;
    const CommandTask& task = found.value();
    // Hold, press and repeat start on the press; release and any other value start nothing.
    if ((task.playType == kPlayHold || task.playType == kPlayOnPress || task.playType == kPlayRepeat) &&
        !heldKeys_.contains(key)) {
      if (target_.runCommandTask) target_.runCommandTask(task, false);
    }
    // The task stored is the one found at the first press, so the release plays it even if the map
    // was reloaded meanwhile.
    if (!heldKeys_.contains(key)) heldKeys_.insert(key, task);
    return true;
  }

  auto held = heldKeys_.find(key);
  if (held == heldKeys_.end()) return false;  // its press went on, so does the release
  const CommandTask task = held.value();
  heldKeys_.erase(held);
  // Hold and release types play on the release with release set; press and repeat only stop the
  // output; other types are swallowed with nothing done.
  if (task.playType == kPlayHold || task.playType == kPlayOnRelease) {
    if (target_.runCommandTask) target_.runCommandTask(task, true);
  } else if (task.playType == kPlayOnPress || task.playType == kPlayRepeat) {
    if (target_.stopCommandOutput) target_.stopCommandOutput();
  }
  return true;
}
