#include "driver/host/uhid_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

UhidPeer::~UhidPeer() {
  if (pid_ > 0 && stop(SIGTERM, 3000) < 0) stop(SIGKILL, 3000);
  closeEnd();
}

bool UhidPeer::start(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return false;
  // Our end stays out of the child; the child's end is inherited.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv = {program, "--uhid-fd", std::to_string(fds[1])};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid;
  int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, cargv.data(), environ);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return false;
  }
  fd_ = fds[0];
  pid_ = pid;
  return true;
}

bool UhidPeer::sendRaw(const void* data, size_t size) {
  if (fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

bool UhidPeer::receive(uhid_event* ev, int timeoutMs, size_t* size) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  std::memset(ev, 0, sizeof(*ev));
  ssize_t n = ::recv(fd_, ev, sizeof(*ev), 0);
  if (n <= 0) return false;
  if (size) *size = static_cast<size_t>(n);
  return true;
}

bool UhidPeer::sendStart() {
  uhid_event ev{};
  ev.type = UHID_START;
  ev.u.start.dev_flags = UHID_DEV_NUMBERED_FEATURE_REPORTS | UHID_DEV_NUMBERED_OUTPUT_REPORTS |
                         UHID_DEV_NUMBERED_INPUT_REPORTS;
  return send(ev);
}

bool UhidPeer::sendOutput(const std::vector<uint8_t>& report, uint8_t rtype) {
  uhid_event ev{};
  ev.type = UHID_OUTPUT;
  if (report.size() > sizeof(ev.u.output.data)) return false;
  if (!report.empty()) std::memcpy(ev.u.output.data, report.data(), report.size());
  ev.u.output.size = static_cast<uint16_t>(report.size());
  ev.u.output.rtype = rtype;
  return send(ev);
}

bool UhidPeer::sendGetReport(uint32_t id, uint8_t rnum, uint8_t rtype) {
  uhid_event ev{};
  ev.type = UHID_GET_REPORT;
  ev.u.get_report.id = id;
  ev.u.get_report.rnum = rnum;
  ev.u.get_report.rtype = rtype;
  return send(ev);
}

bool UhidPeer::sendSetReport(uint32_t id, uint8_t rnum, uint8_t rtype, const std::vector<uint8_t>& data) {
  uhid_event ev{};
  ev.type = UHID_SET_REPORT;
  ev.u.set_report.id = id;
  ev.u.set_report.rnum = rnum;
  ev.u.set_report.rtype = rtype;
  if (data.size() > sizeof(ev.u.set_report.data)) return false;
  if (!data.empty()) std::memcpy(ev.u.set_report.data, data.data(), data.size());
  ev.u.set_report.size = static_cast<uint16_t>(data.size());
  return send(ev);
}

void UhidPeer::closeEnd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int UhidPeer::waitExit(int timeoutMs) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    // Waiting on a real process: a short, bounded poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

int UhidPeer::stop(int signal, int timeoutMs) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, signal);
  return waitExit(timeoutMs);
}
