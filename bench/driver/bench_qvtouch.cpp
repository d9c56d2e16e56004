// Control reports to input reports: through the minidriver alone (in process, as the class driver), and
// through the qvtouch host as a child process with this program playing the kernel over a socket pair.
// Prints reports per second and the cost of one report, and checks that no report was lost or reordered.
//
//   bench_qvtouch [reports]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/host/uhid_peer.h"
#include "driver/vhid_driver.h"
#include "platform/wdf/class_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds control report i as 65 bytes with report ID 0x40 in byte 0; bytes 4 to 6 carry the low 24
// bits of i, so 16,777,216 reports apart repeat the same bytes.
std::vector<uint8_t> controlReport(uint32_t i) {
  std::vector<uint8_t> r(65, 0);
  r[0] = 0x40;
  r[1] = 5;
  r[2] = 0x04;
  r[3] = static_cast<uint8_t>(i & 0x1F);
  r[4] = static_cast<uint8_t>(i);
  r[5] = static_cast<uint8_t>(i >> 8);
  r[6] = static_cast<uint8_t>(i >> 16);
  return r;
}

// A matching input report is exactly 5 bytes equal to bytes 2 to 6 of control report i; for i =
// 0x123456 that is 04 16 56 34 12, so a report lost or out of order fails against the expected
// index.
bool matches(const uint8_t* input, size_t size, uint32_t i) {
  const auto r = controlReport(i);
  return size == 5 && std::memcmp(input, r.data() + 2, 5) == 0;
}

// Divides by reports, which is never zero here because main rejects 0.
void print(const char* what, uint64_t reports, double seconds, uint64_t lost) {
  std::printf("%-34s %10llu reports  %12.0f reports/s  %9.3f us/report  lost %llu\n", what,
              static_cast<unsigned long long>(reports), reports / seconds, seconds * 1e6 / reports,
              static_cast<unsigned long long>(lost));
}

// Keeps kReads reads posted; each completion checks its buffer against index next, advances next
// and frees its slot, and the write loop reposts freed slots after each write.
int driverAlone(uint64_t reports) {
  wdf::ClassDriver cd(DriverEntry);
  if (!NT_SUCCESS(cd.load()) || !NT_SUCCESS(cd.addDevice())) return 1;
  constexpr int kReads = 2;
  std::vector<std::vector<uint8_t>> buffers(kReads, std::vector<uint8_t>(65));
  uint64_t next = 0, lost = 0;
  std::vector<int> freeSlots;
  auto post = [&](int slot) {
    wdf::Ioctl io;
    io.code = IOCTL_HID_READ_REPORT;
    io.output = buffers[slot].data();
    io.outputLength = buffers[slot].size();
    cd.send(io, [&, slot](NTSTATUS status, ULONG_PTR info) {
      // next counts completions, so the n-th completed read is checked against report n whatever
      // slot it used.
      if (!NT_SUCCESS(status) || !matches(buffers[slot].data(), info, static_cast<uint32_t>(next))) ++lost;
      ++next;
      freeSlots.push_back(slot);
    });
  };
  for (int s = 0; s < kReads; ++s) post(s);
  HID_XFER_PACKET packet{};
  const auto start = Clock::now();
  for (uint64_t i = 0; i < reports; ++i) {
    auto r = controlReport(static_cast<uint32_t>(i));
    packet = HID_XFER_PACKET{r.data(), 65, 0x40};
    wdf::Ioctl io;
    io.code = IOCTL_HID_WRITE_REPORT;
    io.input = &packet;
    io.inputLength = sizeof(packet);
    io.userBuffer = &packet;
    wdf::Io w = cd.send(io);
    if (!NT_SUCCESS(w.status())) ++lost;
    while (!freeSlots.empty()) {
      int s = freeSlots.back();
      freeSlots.pop_back();
      post(s);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Reads that never completed count as lost: 10 reports with next at 9 adds one.
  lost += reports - next;
  print("driver alone (class driver side)", reports, seconds, lost);
  return lost ? 1 : 0;
}

// Sends up to burst output reports, then reads as many inputs; with 5 reports and a burst of 16
// there is one burst of indexes 0 to 4.
int throughHost(uint64_t reports, int burst) {
  UhidPeer peer;
  if (!peer.start(QS_QVTOUCH_PATH)) {
    std::fprintf(stderr, "cannot start %s\n", QS_QVTOUCH_PATH);
    return 1;
  }
  auto ev = std::make_unique<uhid_event>();
  // The host must announce its device with UHID_CREATE2 before this side starts it; any other
  // first event fails the run.
  if (!peer.receive(ev.get(), 5000) || ev->type != UHID_CREATE2 || !peer.sendStart()) return 1;
  uint64_t lost = 0;
  const auto start = Clock::now();
  for (uint64_t first = 0; first < reports; first += burst) {
    const uint64_t end = std::min<uint64_t>(first + burst, reports);
    for (uint64_t i = first; i < end; ++i)
      if (!peer.sendOutput(controlReport(static_cast<uint32_t>(i)))) return 1;
    for (uint64_t i = first; i < end; ++i) {
      if (!peer.receive(ev.get(), 5000) || ev->type != UHID_INPUT2 ||
          !matches(ev->u.input2.data, ev->u.input2.size, static_cast<uint32_t>(i))) {
        ++lost;
        // An event that is not an input ends reading this burst after one count, and the next
        // burst is sent.
        if (ev->type != UHID_INPUT2) break;
      }
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  char label[64];
  std::snprintf(label, sizeof(label), "through qvtouch (bursts of %d)", burst);
  print(label, reports, seconds, lost);
  return lost ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A missing argument gives 200000; a non-numeric one parses as 0 and exits with 2.
  const uint64_t reports = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  if (reports == 0) return 2;
  // The in-process path runs ten times the reports; the three results are ORed, so any failure
  // makes the exit code 1.
  int failed = driverAlone(reports * 10);
  failed |= throughHost(reports, 1);
  failed |= throughHost(reports, 16);
  return failed;
}
