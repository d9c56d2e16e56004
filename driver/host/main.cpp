// qvtouch: runs the virtual HID minidriver in user space and presents its device to the kernel through
// uhid, so the system gets a real virtual keyboard and mouse.
//
//   qvtouch [--uhid PATH]   the uhid device (default /dev/uhid)
//   qvtouch --uhid-fd N     an open descriptor speaking uhid events (a test playing the kernel)
//
// Once the descriptor is open it gives up its rights (see process_rights.h).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/host/process_rights.h"
#include "driver/host/uhid_host.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

void usage() {
  std::fprintf(stderr, "usage: qvtouch [--uhid PATH | --uhid-fd N] [--reads N]\n");
}

bool parseNumber(const char* text, long min, long max, long* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || *end || v < min || v > max) return false;
  *value = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "/dev/uhid";
  long fd = -1;
  long reads = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--uhid" && i + 1 < argc) {
      path = argv[++i];
    } else if (arg == "--uhid-fd" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 0, 1 << 20, &fd)) {
        usage();
        return 2;
      }
    } else if (arg == "--reads" && i + 1 < argc) {
      if (!parseNumber(argv[++i], 1, 64, &reads)) {
        usage();
        return 2;
      }
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  if (fd >= 0) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
      std::fprintf(stderr, "qvtouch: descriptor %ld is not open\n", fd);
      return 1;
    }
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  } else {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "qvtouch: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
  }

  // Opening the device was the only step that needed rights.
  std::string error;
  if (!dropProcessRights(&error)) {
    std::fprintf(stderr, "qvtouch: cannot give up its rights (%s)\n", error.c_str());
    ::close(static_cast<int>(fd));
    return 1;
  }

  // A closed peer is seen as a failed write, not a fatal signal.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);

  UhidHost host(static_cast<int>(fd), static_cast<int>(reads));
  if (!host.start()) return 1;
  int code = host.run(&stopRequested);
  host.shutdown();
  return code;
}
