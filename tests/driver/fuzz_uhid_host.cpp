// Arbitrary events from the kernel's side into qvtouch's host: each input is cut into events (two
// length bytes, then the event's bytes, as a short read would deliver them), handed to the host
// over a socket pair whose other end takes what the host answers.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "driver/host/uhid_host.h"
#include "platform/cef/cef_logging.h"

namespace {

struct Peer {
  Peer() {
    cef_logging::SetMinLogLevel(cef_logging::LOGSEVERITY_FATAL + 1);
    int fds[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    kernel = fds[1];
    host = new UhidHost(fds[0]);
    started = host->start();
    drain();
  }
  void drain() {
    static uhid_event sink;
    while (read(kernel, &sink, sizeof sink) > 0) {
    }
  }
  int kernel = -1;
  UhidHost* host = nullptr;
  bool started = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Peer* peer = new Peer;  // lives for the whole run
  if (!peer->started) __builtin_trap();
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(size - at - 2, data[at] | (data[at + 1] << 8));
    uhid_event ev;
    std::memset(&ev, 0, sizeof ev);
    std::memcpy(&ev, data + at + 2, std::min(length, sizeof ev));
    peer->host->handleEvent(ev, std::min(length, sizeof ev));
    at += 2 + length;
    peer->drain();
  }
  return 0;
}
