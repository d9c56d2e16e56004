#pragma once
// Device input for the simulator: lines from a FIFO (or pushed by a test) become input reports,
// handed on from the reader's own thread, as the library's read callback thread does.
//
// Line format: one report per line, bytes in hexadecimal, either separated ("05 00 ff 10",
// "0x05,0x00") or as one run ("0500ff10"); an optional "<read id in hex>:" prefix addresses one read
// channel ("25A7FA60: 05 00 ff 10"). Empty lines and lines starting with "#" are ignored.

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace usbsim {

struct InputReport {
  bool addressed = false;
  uint32_t readId = 0;
  QByteArray bytes;
};

// False for a line that is empty, a comment or malformed; `error` tells which.
bool parseInputLine(const QString& line, InputReport* report, QString* error);

class InputReader {
 public:
  static constexpr int kMaxLine = 16384;

  using Deliver = std::function<void(const QString& line)>;

  InputReader() = default;
  ~InputReader();
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  // Starts the thread; `fifoPath` may be empty (pushed lines only). A missing FIFO is created.
  bool start(const std::string& fifoPath, Deliver deliver);
  bool running() const { return thread_.joinable(); }
  // Queues a line for the reader's thread.
  void push(const QString& line);
  // Stops and joins the thread; lines not yet handed on are dropped.
  void stop();

 private:
  void run();
  void handleBytes(const char* data, size_t n);

  std::thread thread_;
  Deliver deliver_;
  int fifoFd_ = -1;
  int fifoKeepOpenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::mutex mutex_;
  std::deque<QString> queue_;
  bool stopping_ = false;
  std::string partial_;
};

}  // namespace usbsim
