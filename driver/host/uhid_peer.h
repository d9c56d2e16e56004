#pragma once
// The kernel's side of a uhid descriptor, played over a socket pair: starts qvtouch as a child process
// with the other end as its --uhid-fd, and exchanges whole events with it (SOCK_SEQPACKET keeps one event
// per message). Used by the tests and the benchmark.

#include <linux/uhid.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class UhidPeer {
 public:
  UhidPeer() = default;
  ~UhidPeer();  // stops the child (SIGTERM, then SIGKILL after a bounded wait)
  UhidPeer(const UhidPeer&) = delete;
  UhidPeer& operator=(const UhidPeer&) = delete;

  // Starts program (the qvtouch executable) with extra arguments after --uhid-fd.
  bool start(const std::string& program, const std::vector<std::string>& args = {});
  pid_t pid() const { return pid_; }

  // Sends raw bytes as one message (a whole event or a deliberately broken one).
  bool sendRaw(const void* data, size_t size);
  bool send(const uhid_event& ev) { return sendRaw(&ev, sizeof(ev)); }
  // Receives one event; false on timeout or when the child closed. *size gets the message length.
  bool receive(uhid_event* ev, int timeoutMs, size_t* size = nullptr);

  // Helpers for the common events.
  bool sendStart();
  bool sendOutput(const std::vector<uint8_t>& report, uint8_t rtype = UHID_OUTPUT_REPORT);
  bool sendGetReport(uint32_t id, uint8_t rnum, uint8_t rtype);
  bool sendSetReport(uint32_t id, uint8_t rnum, uint8_t rtype, const std::vector<uint8_t>& data);

  // Closes the kernel's end (the child then sees end of file).
  void closeEnd();
  // Sends a signal and waits up to timeoutMs for the child; returns its exit status (waitpid form) or -1.
  int stop(int signal, int timeoutMs);
  int waitExit(int timeoutMs);

 private:
  int fd_ = -1;
  pid_t pid_ = -1;
};
