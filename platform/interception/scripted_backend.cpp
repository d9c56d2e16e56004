// The scripted backend: frames from the test instead of /dev/input, recorded output instead of uinput.

#include <chrono>
#include <functional>
#include <map>

#include "platform/interception/context.h"
#include "platform/interception/evdev_frames.h"
#include "platform/interception/interception_testing.h"

namespace qs_interception::testing {

struct Script::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cond;
  std::map<InterceptionDevice, std::vector<Event>> output;
  std::vector<std::function<void(Context*)>> waiting;  // before the client set its filter

  std::mutex deliverMutex;  // held while a frame is delivered and while the context comes or goes
  Context* context = nullptr;
  bool filterSet = false;  // frames wait until the client has set its filter

  void record(InterceptionDevice device, const std::vector<input_event>& events) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const input_event& ev : events) output[device].push_back({ev.type, ev.code, ev.value});
    }
    cond.notify_all();
  }
};

namespace {

std::mutex installedMutex;
std::shared_ptr<Script::State> installed;

class RecordingOutput : public Output {
 public:
  RecordingOutput(std::shared_ptr<Script::State> state, InterceptionDevice device)
      : state_(std::move(state)), device_(device) {}
  void write(const std::vector<input_event>& events) override { state_->record(device_, events); }

 private:
  std::shared_ptr<Script::State> state_;
  InterceptionDevice device_;
};

class ScriptedBackend : public Backend {
 public:
  ScriptedBackend(Context* context, std::shared_ptr<Script::State> state) : state_(std::move(state)) {
    for (InterceptionDevice d = INTERCEPTION_MAX_KEYBOARD + 1; d <= INTERCEPTION_MAX_DEVICE; ++d)
      context->attach(d, std::make_shared<RecordingOutput>(state_, d));
    std::lock_guard<std::mutex> lock(state_->deliverMutex);
    state_->context = context;
  }
  void filterSet() override {
    std::lock_guard<std::mutex> lock(state_->deliverMutex);
    Context* context = state_->context;
    if (!context) return;
    state_->filterSet = true;
    std::vector<std::function<void(Context*)>> waiting;
    {
      std::lock_guard<std::mutex> l(state_->mutex);
      waiting.swap(state_->waiting);
    }
    for (const auto& deliver : waiting) deliver(context);
  }
  ~ScriptedBackend() override {
    std::lock_guard<std::mutex> lock(state_->deliverMutex);
    state_->context = nullptr;
    state_->filterSet = false;
  }

 private:
  std::shared_ptr<Script::State> state_;
};

input_event toInput(const Event& e) {
  input_event ev{};
  ev.type = e.type;
  ev.code = e.code;
  ev.value = e.value;
  return ev;
}

}  // namespace

Script::Script() : state_(std::make_shared<State>()) {
  std::lock_guard<std::mutex> lock(installedMutex);
  installed = state_;
}

Script::~Script() {
  std::lock_guard<std::mutex> lock(installedMutex);
  if (installed == state_) installed.reset();
}

void Script::frame(InterceptionDevice device, const std::vector<Event>& events) {
  std::vector<input_event> frame;
  for (const Event& e : events) frame.push_back(toInput(e));
  deliver([device, frame](Context* context) { context->deliverFrame(device, frame); });
}

void Script::stroke(InterceptionDevice device, const InterceptionMouseStroke& stroke) {
  deliver([device, stroke](Context* context) { context->deliverStroke(device, stroke); });
}

void Script::deliver(const std::function<void(Context*)>& what) {
  std::lock_guard<std::mutex> lock(state_->deliverMutex);
  if (state_->context && state_->filterSet) {
    what(state_->context);
    return;
  }
  std::lock_guard<std::mutex> l(state_->mutex);
  state_->waiting.push_back(what);
}

void Script::button(InterceptionDevice device, unsigned short state) {
  InterceptionMouseStroke stroke{};
  stroke.state = state;
  std::vector<Event> events;
  for (const input_event& ev : strokeEvents(stroke))
    if (ev.type != EV_SYN) events.push_back({ev.type, ev.code, ev.value});
  frame(device, events);
}

std::vector<Event> Script::output(InterceptionDevice device) const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto it = state_->output.find(device);
  return it == state_->output.end() ? std::vector<Event>() : it->second;
}

bool Script::waitOutput(InterceptionDevice device, size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    auto it = state_->output.find(device);
    return it != state_->output.end() && it->second.size() >= count;
  });
}

void Script::clearOutput() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->output.clear();
}

bool Script::contextOpen() const {
  std::lock_guard<std::mutex> lock(state_->deliverMutex);
  return state_->context != nullptr;
}

}  // namespace qs_interception::testing

namespace qs_interception {

std::unique_ptr<Backend> makeScriptedBackend(Context* context) {
  std::shared_ptr<testing::Script::State> state;
  {
    std::lock_guard<std::mutex> lock(testing::installedMutex);
    state = testing::installed;
  }
  if (!state) return nullptr;
  return std::make_unique<testing::ScriptedBackend>(context, state);
}

}  // namespace qs_interception
