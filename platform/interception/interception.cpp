#include "platform/interception/interception.h"

#include <cstring>

#include "platform/cef/cef_logging.h"
#include "platform/interception/context.h"
#include "platform/interception/evdev_frames.h"

namespace qs_interception {

namespace {
bool validDevice(InterceptionDevice device) { return device >= 1 && device <= INTERCEPTION_MAX_DEVICE; }
}  // namespace

Context::~Context() { backend.reset(); }

void Context::attach(InterceptionDevice device, std::shared_ptr<Output> output) {
  if (!validDevice(device)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  outputs_[device] = std::move(output);
}

void Context::detach(InterceptionDevice device) {
  if (!validDevice(device)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  outputs_[device].reset();
  // Strokes of a device that went away cannot be sent on any more.
  for (auto it = queue_.begin(); it != queue_.end();) it = it->first == device ? queue_.erase(it) : it + 1;
}

void Context::deliverFrame(InterceptionDevice device, const std::vector<input_event>& frame) {
  if (!validDevice(device)) return;
  std::shared_ptr<Output> output;
  InterceptionFilter filter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output = outputs_[device];
    filter = filters_[device];
  }
  SplitFrame split = splitFrame(frame, filter);
  // Whatever the filter does not take goes on at once, in a frame of its own: a held button never
  // holds back the movement that came with it.
  if (!split.passed.empty() && output) {
    input_event syn{};
    syn.type = EV_SYN;
    syn.code = SYN_REPORT;
    split.passed.push_back(syn);
    output->write(split.passed);
  }
  if (split.held.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const InterceptionMouseStroke& stroke : split.held) queue_.emplace_back(device, stroke);
  }
  cond_.notify_all();
}

void Context::deliverStroke(InterceptionDevice device, const InterceptionMouseStroke& stroke) {
  if (!validDevice(device)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.emplace_back(device, stroke);
  }
  cond_.notify_all();
}

void Context::setFilter(InterceptionPredicate predicate, InterceptionFilter filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (InterceptionDevice d = 1; d <= INTERCEPTION_MAX_DEVICE; ++d)
    if (predicate && predicate(d)) filters_[d] = filter;
}

InterceptionDevice Context::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cond_.wait(lock, [this] { return !queue_.empty() || woken_; });
  return queue_.empty() ? 0 : queue_.front().first;
}

int Context::receive(InterceptionDevice device, InterceptionStroke* stroke, unsigned int n) {
  if (!stroke || n < 1 || !validDevice(device)) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty() || queue_.front().first != device) return 0;
  std::memcpy(stroke, &queue_.front().second, sizeof(InterceptionMouseStroke));
  queue_.pop_front();
  return 1;
}

int Context::send(InterceptionDevice device, const InterceptionStroke* stroke, unsigned int n) {
  if (!stroke || n < 1 || !interception_is_mouse(device)) return 0;
  std::shared_ptr<Output> output;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output = outputs_[device];
  }
  if (!output) return 0;
  for (unsigned int i = 0; i < n; ++i) {
    InterceptionMouseStroke s;
    std::memcpy(&s, stroke + i, sizeof(s));
    const std::vector<input_event> events = strokeEvents(s);
    if (!events.empty()) output->write(events);
  }
  return static_cast<int>(n);
}

void Context::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  cond_.notify_all();
}

}  // namespace qs_interception

using qs_interception::Context;

InterceptionContext interception_create_context() {
  auto context = std::make_unique<Context>();
  context->backend = qs_interception::makeScriptedBackend(context.get());
  if (!context->backend) {
    std::string why;
    context->backend = qs_interception::makeEvdevBackend(context.get(), &why);
    if (!context->backend) {
      LOG(INFO) << "Application Error: the mouse-button filter cannot start: " << why
                << " (see \"Mouse buttons and permissions\" in the README)";
      return nullptr;
    }
  }
  return context.release();
}

void interception_destroy_context(InterceptionContext context) { delete static_cast<Context*>(context); }

void interception_set_filter(InterceptionContext context, InterceptionPredicate predicate, InterceptionFilter filter) {
  if (!context) return;
  static_cast<Context*>(context)->setFilter(predicate, filter);
  if (static_cast<Context*>(context)->backend) static_cast<Context*>(context)->backend->filterSet();
}

InterceptionDevice interception_wait(InterceptionContext context) {
  return context ? static_cast<Context*>(context)->wait() : 0;
}

int interception_send(InterceptionContext context, InterceptionDevice device, const InterceptionStroke* stroke,
                      unsigned int nstroke) {
  return context ? static_cast<Context*>(context)->send(device, stroke, nstroke) : 0;
}

int interception_receive(InterceptionContext context, InterceptionDevice device, InterceptionStroke* stroke,
                         unsigned int nstroke) {
  return context ? static_cast<Context*>(context)->receive(device, stroke, nstroke) : 0;
}

int interception_is_keyboard(InterceptionDevice device) { return device >= 1 && device <= INTERCEPTION_MAX_KEYBOARD; }

int interception_is_mouse(InterceptionDevice device) {
  return device > INTERCEPTION_MAX_KEYBOARD && device <= INTERCEPTION_MAX_DEVICE;
}

void interception_wake(InterceptionContext context) {
  if (context) static_cast<Context*>(context)->wake();
}
