/*
 * Turns text lines into input reports and delivers them from a dedicated thread. Lines arrive
 * either from a FIFO or regular file, or from push() calls. start() opens a self-pipe and the
 * input file, then run() polls both. Pushed lines are moved out of a mutex-guarded queue before
 * delivery, and FIFO bytes are split into lines by handleBytes(). stop() raises the stopping flag
 * under the mutex, wakes the thread through the pipe, joins it and closes every descriptor.
 * Delivered lines are raw text, and parseInputLine() is what turns one into an InputReport.
 */
#include "sim/sim_input_reader.h"

#include "sim/sim_device.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace usbsim {

bool parseInputLine(const QString& line, InputReport* report, QString* error) {
  QString text = line.trimmed();
  if (text.isEmpty() || text.startsWith(QLatin1Char('#'))) {
    if (error) *error = QStringLiteral("empty");
    return false;
  }
  InputReport r;
  const int colon = text.indexOf(QLatin1Char(':'));
  // Text before the first colon is the read id, and the rest is the bytes. "25A7FA60: 05 00" gives
  // readId 0x25A7FA60 with two bytes; a line with no colon stays unaddressed.
  if (colon >= 0) {
    QString id = text.left(colon).trimmed();
    if (id.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) id = id.mid(2);
    bool ok = false;
    const qulonglong v = id.toULongLong(&ok, 16);
    if (!ok || v > 0xFFFFFFFFull) {
      if (error) *error = QStringLiteral("bad read id");
      return false;
    }
    r.addressed = true;
    r.readId = uint32_t(v);
    text = text.mid(colon + 1);
  }
  // A prefix with nothing after it, such as "10:", gives no bytes and is refused here. `report` is
  // assigned only when parsing succeeds.
  if (!fromHex(text, &r.bytes) || r.bytes.isEmpty()) {
    if (error) *error = QStringLiteral("bad bytes");
    return false;
  }
  *report = r;
  return true;
}

InputReader::~InputReader() { stop(); }

bool InputReader::start(const std::string& fifoPath, Deliver deliver) {
  if (thread_.joinable()) return false;
  int pipeFds[2];
  // Non-blocking, so push() never blocks on a full pipe and run() can drain the pipe until read
  // fails.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  if (!fifoPath.empty()) {
    struct stat st;
    // The FIFO is created only when the path does not exist. An existing regular file is opened
    // and read as it is.
    if (stat(fifoPath.c_str(), &st) != 0 && errno == ENOENT) mkfifo(fifoPath.c_str(), 0600);
    // O_NONBLOCK lets open return at once even when no writer has the FIFO open yet. If the open
    // fails, the thread still starts and serves pushed lines only.
    fifoFd_ = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifoFd_ < 0) {
      std::fprintf(stderr, "usbsim: cannot open input FIFO %s\n", fifoPath.c_str());
    } else if (fstat(fifoFd_, &st) == 0 && S_ISFIFO(st.st_mode)) {
      // Our own writer keeps the FIFO from reporting hang-up between the user's writers.
      fifoKeepOpenFd_ = open(fifoPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  deliver_ = std::move(deliver);
  stopping_ = false;
  partial_.clear();
  thread_ = std::thread([this] { run(); });
  return true;
}

void InputReader::push(const QString& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(line);
  }
  if (wakeWrite_ >= 0) {
    const char c = 1;
    (void)!write(wakeWrite_, &c, 1);
  }
}

void InputReader::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    const char c = 0;
    (void)!write(wakeWrite_, &c, 1);
    thread_.join();
  }
  for (int* fd : {&fifoFd_, &fifoKeepOpenFd_, &wakeRead_, &wakeWrite_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
}

void InputReader::handleBytes(const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\n') {
      deliver_(QString::fromUtf8(partial_.data(), int(partial_.size())));
      partial_.clear();
    } else if (partial_.size() < size_t(kMaxLine)) {
      partial_.push_back(data[i]);
    }
    // An over-long line is cut; its head is still checked by the parser.
  }
}

void InputReader::run() {
  char buffer[4096];
  for (;;) {
    pollfd fds[2];
    int nfds = 0;
    fds[nfds++] = {wakeRead_, POLLIN, 0};
    if (fifoFd_ >= 0) fds[nfds++] = {fifoFd_, POLLIN, 0};
    // Blocks with no timeout. Any poll error other than an interrupt ends the thread without a
    // message.
    if (poll(fds, nfds, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents & POLLIN) {
      while (read(wakeRead_, buffer, sizeof buffer) > 0) {
      }
      std::deque<QString> lines;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Checked before delivering, so lines still queued at stop() are never delivered.
        if (stopping_) return;
        lines.swap(queue_);
      }
      for (const QString& line : lines) deliver_(line);
    }
    // A read that would block (returns -1) is ignored, and the next poll waits again.
    if (nfds > 1 && (fds[1].revents & (POLLIN | POLLHUP))) {
      const ssize_t got = read(fifoFd_, buffer, sizeof buffer);
      if (got > 0) {
        handleBytes(buffer, size_t(got));
      } else if (got == 0 && fifoKeepOpenFd_ < 0) {
        // Not a FIFO (a plain file): read once to its end.
        if (!partial_.empty()) handleBytes("\n", 1);
        close(fifoFd_);
        fifoFd_ = -1;
      }
    }
  }
}

}  // namespace usbsim
