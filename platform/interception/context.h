#pragma once
// Inside the filter layer: the context that the client calls, and the backends that feed it (evdev and
// the scripted one for tests).

#include <linux/input.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/interception/interception.h"

namespace qs_interception {

// Where a device's events go on to the system: its clone.
class Output {
 public:
  virtual ~Output() = default;
  // One or more whole frames, each closed by a SYN_REPORT.
  virtual void write(const std::vector<input_event>& events) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;  // stops delivering; no call into the context after it returns
  // The client has set its filter (frames that waited for it can be delivered now).
  virtual void filterSet() {}
};

class Context {
 public:
  ~Context();

  // From a backend's thread.
  void attach(InterceptionDevice device, std::shared_ptr<Output> output);
  void detach(InterceptionDevice device);
  void deliverFrame(InterceptionDevice device, const std::vector<input_event>& frame);
  // A stroke held back as it is, whatever its state.
  void deliverStroke(InterceptionDevice device, const InterceptionMouseStroke& stroke);

  // From the client.
  void setFilter(InterceptionPredicate predicate, InterceptionFilter filter);
  InterceptionDevice wait();
  int receive(InterceptionDevice device, InterceptionStroke* stroke, unsigned int n);
  int send(InterceptionDevice device, const InterceptionStroke* stroke, unsigned int n);
  void wake();

  std::unique_ptr<Backend> backend;

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::pair<InterceptionDevice, InterceptionMouseStroke>> queue_;
  bool woken_ = false;
  InterceptionFilter filters_[INTERCEPTION_MAX_DEVICE + 1] = {};
  std::shared_ptr<Output> outputs_[INTERCEPTION_MAX_DEVICE + 1];
};

// The evdev and uinput backend; null (and *why filled) when the devices cannot be reached.
std::unique_ptr<Backend> makeEvdevBackend(Context* context, std::string* why);
// The scripted backend when a test has installed a script, else null.
std::unique_ptr<Backend> makeScriptedBackend(Context* context);
// Whether new contexts read a script (installed by a test or named by QS_INTERCEPTION_SCRIPT).
bool scriptedInput();
// Where /dev is: $QS_DEV_ROOT when set.
std::string devRoot();

}  // namespace qs_interception
