// The scripted backend: frames from the test instead of /dev/input, recorded output instead of uinput.

#include <chrono>
#include <functional>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/interception/context.h"
#include "platform/interception/evdev_frames.h"
#include "platform/interception/interception_testing.h"

namespace qs_interception::testing {

// Shared through shared_ptr by a Script, the backends it serves and their recording outputs, so it
// outlives whichever of them goes first. Where both locks are held, deliverMutex is taken before
// mutex.
struct Script::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cond;
  std::map<InterceptionDevice, std::vector<Event>> output;
  std::vector<std::function<void(Context*)>> waiting;  // before the client set its filter

  std::mutex deliverMutex;  // held while a frame is delivered and while the context comes or goes
  Context* context = nullptr;
  bool filterSet = false;  // frames wait until the client has set its filter

  std::FILE* outputFile = nullptr;  // a program's script: what the clones pass on, a line an event

  // Appends under mutex and, for a program's script, writes each event as a line and flushes so a
  // reader of the .out file sees it at once; waiters in waitOutput are woken after the lock is
  // released.
  void record(InterceptionDevice device, const std::vector<input_event>& events) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      for (const input_event& ev : events) {
        output[device].push_back({ev.type, ev.code, ev.value});
        if (outputFile) std::fprintf(outputFile, "%d %u %u %d\n", device, ev.type, ev.code, ev.value);
      }
      if (outputFile) std::fflush(outputFile);
    }
    cond.notify_all();
  }

  // Holding deliverMutex across the check and the call means a frame can neither overtake queued
  // frames that filterSet is still replaying nor reach a context that is being destroyed.
  void deliver(const std::function<void(Context*)>& what) {
    std::lock_guard<std::mutex> lock(deliverMutex);
    if (context && filterSet) {
      what(context);
      return;
    }
    std::lock_guard<std::mutex> l(mutex);
    waiting.push_back(what);
  }
};

namespace {

// The state of the most recently constructed Script, read by scriptedInput and
// makeScriptedBackend.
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
  // Attaches a recording output for every device number above INTERCEPTION_MAX_KEYBOARD before
  // publishing the context; fed frames keep waiting because filterSet is still false.
  ScriptedBackend(Context* context, std::shared_ptr<Script::State> state) : state_(std::move(state)) {
    for (InterceptionDevice d = INTERCEPTION_MAX_KEYBOARD + 1; d <= INTERCEPTION_MAX_DEVICE; ++d)
      context->attach(d, std::make_shared<RecordingOutput>(state_, d));
    std::lock_guard<std::mutex> lock(state_->deliverMutex);
    state_->context = context;
  }
  // Replays the queued frames in feed order while still holding deliverMutex, so a frame fed
  // meanwhile waits until the replay is done.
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
  // Later frames queue again instead of reaching this context, and a delivery already under way
  // finishes first because it holds deliverMutex.
  ~ScriptedBackend() override {
    std::lock_guard<std::mutex> lock(state_->deliverMutex);
    state_->context = nullptr;
    state_->filterSet = false;
  }

 private:
  std::shared_ptr<Script::State> state_;
};

// A program under test reads its script from the file (a FIFO) named by QS_INTERCEPTION_SCRIPT, a
// line a frame: "button <device> <state>" or "frame <device> <type> <code> <value>...". What the clones
// pass on goes to the same name with ".out" added.
class FileScriptBackend : public Backend {
 public:
  FileScriptBackend(Context* context, const std::string& path)
      : state_(std::make_shared<Script::State>()), scripted_(context, state_) {
    state_->outputFile = std::fopen((path + ".out").c_str(), "a");
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);  // read-write: no end of file between writers
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    // The reader thread starts only when both descriptors opened; without it the script is never
    // read, though outputs are still recorded.
    if (fd_ >= 0 && wakeFd_ >= 0) thread_ = std::thread([this] { run(); });
  }
  // The reader is woken through the eventfd and joined before the descriptors it polls are closed;
  // the output file is closed under mutex so a concurrent record cannot write to it afterwards.
  ~FileScriptBackend() override {
    if (thread_.joinable()) {
      uint64_t one = 1;
      (void)!write(wakeFd_, &one, sizeof(one));
      thread_.join();
    }
    if (fd_ >= 0) close(fd_);
    if (wakeFd_ >= 0) close(wakeFd_);
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->outputFile) std::fclose(state_->outputFile);
    state_->outputFile = nullptr;
  }
  void filterSet() override { scripted_.filterSet(); }

 private:
  // Reads arrive in arbitrary chunks, so pending keeps the unfinished tail: "button 11 4\nfra"
  // hands "button 11 4" to line and keeps "fra". Poll errors and empty or failed reads just loop;
  // a wake ends the thread even with input pending.
  void run() {
    std::string pending;
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      char buffer[1024];
      const ssize_t n = read(fd_, buffer, sizeof(buffer));
      if (n <= 0) continue;
      pending.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        line(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }

  // A line whose first word is neither button nor frame is dropped; a device number that fails to
  // parse stays 0.
  void line(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    int device = 0;
    in >> word >> device;
    std::vector<input_event> frame;
    if (word == "button") {
      InterceptionMouseStroke stroke{};
      unsigned state = 0;
      in >> state;
      stroke.state = static_cast<unsigned short>(state);
      for (const input_event& ev : strokeEvents(stroke))
        if (ev.type != EV_SYN) frame.push_back(ev);
    } else if (word == "frame") {
      unsigned type, code;
      int value;
      // Triples are read until one fails to parse, so "frame 11 1 2 3 4 5" yields one event (1, 2,
      // 3) and drops the incomplete rest.
      while (in >> type >> code >> value) {
        input_event ev{};
        ev.type = static_cast<uint16_t>(type);
        ev.code = static_cast<uint16_t>(code);
        ev.value = value;
        frame.push_back(ev);
      }
    } else {
      return;
    }
    // The frame is captured by value because the delivery may wait in the queue long after this
    // line returns.
    state_->deliver([device, frame](Context* c) { c->deliverFrame(device, frame); });
  }

  std::shared_ptr<Script::State> state_;
  ScriptedBackend scripted_;
  int fd_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;
};

input_event toInput(const Event& e) {
  input_event ev{};
  ev.type = e.type;
  ev.code = e.code;
  ev.value = e.value;
  return ev;
}

}  // namespace

// Installs this state for contexts created from now on; the destructor uninstalls it only if no
// newer Script replaced it.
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

void Script::deliver(const std::function<void(Context*)>& what) { state_->deliver(what); }

// Builds the frame as a "button" script line does: the stroke's events with its SYN events
// dropped.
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
  // Returns the predicate's value, so false means the timeout came first; even count 0 needs the
  // device to have recorded something since the last clearOutput.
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

bool scriptedInput() {
  {
    std::lock_guard<std::mutex> lock(testing::installedMutex);
    if (testing::installed) return true;
  }
  const char* path = std::getenv("QS_INTERCEPTION_SCRIPT");
  return path && *path;
}

// An installed Script takes precedence over QS_INTERCEPTION_SCRIPT; with neither, nullptr is
// returned.
std::unique_ptr<Backend> makeScriptedBackend(Context* context) {
  std::shared_ptr<testing::Script::State> state;
  {
    std::lock_guard<std::mutex> lock(testing::installedMutex);
    state = testing::installed;
  }
  if (state) return std::make_unique<testing::ScriptedBackend>(context, state);
  const char* path = std::getenv("QS_INTERCEPTION_SCRIPT");
  if (path && *path) return std::make_unique<testing::FileScriptBackend>(context, path);
  return nullptr;
}

}  // namespace qs_interception
