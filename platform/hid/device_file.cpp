/*
 * Emulates the Windows file calls for HID interface paths on Linux hidraw. CreateFileA splits the
 * path into a hidraw node and a top-level collection, confirms both through readHidrawNode, opens
 * the node under devRoot() and returns a heap HidFile as the HANDLE, registered in a mutex-guarded
 * set. WriteFile, CloseHandle, the input helpers and the hidsdi calls resolve the handle through
 * lookupHandle, so a pointer not in the set is refused with ERROR_INVALID_HANDLE. CloseHandle
 * takes the handle out of the set before closing its descriptor.
 */
#include "platform/hid/device_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/hid/hid_handle.h"
#include "platform/hid/hid_testing.h"
#include "platform/hid/hidsdi.h"
#include "platform/hid/system_devices.h"

namespace qs_hid {
namespace {

// Guards the set of live handles; handles() builds the set on first use.
std::mutex handlesLock;
std::set<HidFile*>& handles() {
  static std::set<HidFile*> all;
  return all;
}

// Errno values not listed here all become ERROR_GEN_FAILURE.
DWORD errorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

// ASCII-only lowering, independent of the C locale.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = lowerChar(c);
  return out;
}

// "\\?\hid#vid_001f&pid_ba1c&col04#hidraw3#{4d1e55b2-...}" -> node "hidraw3", collection 4.
bool parseHidPath(const std::string& path, std::string* node, int* collection) {
  // The whole path is lowered first, so the prefix and "&col" match in any case and the node comes
  // back lowercase.
  const std::string p = lowered(path);
  const std::string prefix = "\\\\?\\hid#";
  if (p.compare(0, prefix.size(), prefix) != 0) return false;
  std::vector<std::string> parts;
  size_t start = prefix.size();
  for (;;) {
    size_t hash = p.find('#', start);
    parts.push_back(p.substr(start, hash == std::string::npos ? std::string::npos : hash - start));
    if (hash == std::string::npos) break;
    start = hash + 1;
  }
  // Exactly three '#'-separated parts must follow the prefix; the node is the middle one, and a
  // path with an extra '#' is rejected.
  if (parts.size() != 3) return false;
  *node = parts[1];
  *collection = 1;
  const size_t col = parts[0].find("&col");
  if (col != std::string::npos) {
    const std::string digits = parts[0].substr(col + 4);
    if (digits.empty() || digits.size() > 2) return false;
    char* end = nullptr;
    // The digits are hexadecimal: "&col04" gives 4, "&col0a" gives 10; a third digit, a trailing
    // non-hex character or a value of zero rejects the path.
    long n = std::strtol(digits.c_str(), &end, 16);
    if (*end || n < 1) return false;
    *collection = static_cast<int>(n);
  }
  return true;
}

}  // namespace

// The HANDLE is the HidFile pointer itself; membership in the set is checked before the pointer is
// used.
HidFile* lookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> guard(handlesLock);
  auto* file = static_cast<HidFile*>(handle);
  if (!handles().count(file)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return file;
}

namespace testing {
size_t openHandles() {
  std::lock_guard<std::mutex> guard(handlesLock);
  return handles().size();
}
ULONG numInputBuffers(HANDLE handle) {
  std::lock_guard<std::mutex> guard(handlesLock);
  auto* file = static_cast<HidFile*>(handle);
  return handles().count(file) ? file->inputBuffers : 0;
}
}  // namespace testing

}  // namespace qs_hid

using qs_hid::HidFile;

// Share mode, security attributes, flags and template are ignored, and only OPEN_EXISTING is
// accepted.
HANDLE CreateFileA(PCSTR fileName, DWORD desiredAccess, DWORD, void*, DWORD creationDisposition, DWORD, HANDLE) {
  std::string node;
  int collection = 1;
  if (!fileName || creationDisposition != OPEN_EXISTING || !qs_hid::parseHidPath(fileName, &node, &collection)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  qs_hid::HidrawNode info;
  // Bounds the 1-based collection, which keeps the index at collection - 1 below valid.
  if (!qs_hid::readHidrawNode(node, &info) || collection > static_cast<int>(info.collections.size())) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // With neither GENERIC_READ nor GENERIC_WRITE requested, the node is still opened read-only.
  int flags = O_CLOEXEC | O_NOCTTY;
  const bool reads = desiredAccess & GENERIC_READ, writes = desiredAccess & GENERIC_WRITE;
  flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  const std::string path = qs_hid::devRoot() + "/" + node;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    SetLastError(qs_hid::errorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto* file = new HidFile;
  file->fd = fd;
  file->node = node;
  file->collection = collection;
  file->outputReportLength = info.collections[collection - 1].outputReportByteLength;
  // The handle joins the set only once every field is filled.
  std::lock_guard<std::mutex> guard(qs_hid::handlesLock);
  qs_hid::handles().insert(file);
  return file;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten, void*) {
  // Zeroed first so every failure path reports 0 bytes written.
  if (numberOfBytesWritten) *numberOfBytesWritten = 0;
  HidFile* file = qs_hid::lookupHandle(handle);
  if (!file) return FALSE;
  if (!buffer || numberOfBytesToWrite == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The class takes whole output reports only.
  if (file->outputReportLength == 0 || numberOfBytesToWrite != file->outputReportLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only EINTR is retried. A short write fails with ERROR_GEN_FAILURE but still reports its count:
  // a 65-byte report of which 30 bytes are written yields FALSE with 30 written.
  for (;;) {
    ssize_t n = ::write(file->fd, buffer, numberOfBytesToWrite);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(qs_hid::errorFromErrno(errno));
      return FALSE;
    }
    if (numberOfBytesWritten) *numberOfBytesWritten = static_cast<DWORD>(n);
    if (static_cast<DWORD>(n) != numberOfBytesToWrite) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    return TRUE;
  }
}

// Erasing under the lock means a second close of the same handle fails; close and delete run after
// the lock is released.
BOOL CloseHandle(HANDLE handle) {
  HidFile* file;
  {
    std::lock_guard<std::mutex> guard(qs_hid::handlesLock);
    file = static_cast<HidFile*>(handle);
    if (!qs_hid::handles().erase(file)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  ::close(file->fd);
  delete file;
  return TRUE;
}

namespace qs_hid {
namespace {

// Read buffer for one report, since each hidraw read takes one report.
constexpr size_t kLongestReport = 4096;

// The handle's descriptor when its node is a device that delivers input, else -1.
int inputFd(HANDLE handle) {
  // An unknown handle, a failed fstat and a node that is not a character device all give -1.
  HidFile* file = lookupHandle(handle);
  struct stat st {};
  if (!file || ::fstat(file->fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
  return file->fd;
}

}  // namespace

bool DiscardInput(HANDLE handle) {
  const int fd = inputFd(handle);
  if (fd < 0) return false;
  std::vector<uint8_t> buffer(kLongestReport);
  pollfd p{fd, POLLIN, 0};
  bool any = false;
  while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && ::read(fd, buffer.data(), buffer.size()) > 0) any = true;
  return any;
}

BOOL AwaitInputReport(HANDLE handle, const void* report, DWORD length, int timeoutMs) {
  // An unknown handle fails here, so the TRUE below is reached only for a valid handle without
  // input.
  if (!lookupHandle(handle)) return FALSE;
  const int fd = inputFd(handle);
  if (fd < 0) return TRUE;
  std::vector<uint8_t> buffer(kLongestReport);
  // The deadline is fixed once: if a mismatching report arrives 120 ms into a 500 ms wait, the
  // next poll waits about 380 ms. A timeoutMs of zero or less fails at once with
  // ERROR_GEN_FAILURE.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that times out loops back so the check above reports the timeout.
    if (ready == 0) continue;
    if (ready < 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      SetLastError(ready < 0 ? errorFromErrno(errno) : ERROR_GEN_FAILURE);
      return FALSE;
    }
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      SetLastError(n < 0 ? errorFromErrno(errno) : ERROR_GEN_FAILURE);
      return FALSE;
    }
    // A report matches only with the same length and bytes; any other report is consumed and
    // skipped.
    if (static_cast<DWORD>(n) == length && std::memcmp(buffer.data(), report, length) == 0) return TRUE;
  }
}

}  // namespace qs_hid
