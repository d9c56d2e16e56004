#include "platform/breakpad/exception_handler.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/random.h>

#include "platform/breakpad/minidump_format.h"

namespace breakpad {

namespace {

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr size_t kPathBytes = 4096;
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr size_t kMaxModules = 4096;
constexpr size_t kNamePoolBytes = 512 * 1024;
constexpr size_t kMaxStackBytes = 256 * 1024;
constexpr size_t kStackBelowSp = 128;  // the red zone below the stack pointer

// Everything the handler uses, made before any crash.
struct State {
  ExceptionHandler* owner = nullptr;
  ExceptionHandler::FilterCallback filter = nullptr;
  ExceptionHandler::MinidumpCallback callback = nullptr;
  void* context = nullptr;
  bool installed = false;
  char folder[kPathBytes] = {};
  char id[40] = {};
  char dumpPath[kPathBytes + 48] = {};
  struct sigaction previous[kSignalCount] = {};
  void* altStack = nullptr;
};
State g_state;
std::atomic<long> g_crashingThread{0};

struct ModuleEntry {
  uint64_t start, end;
  uint32_t nameOffset, nameLength;  // in g_names
};
ModuleEntry g_modules[kMaxModules];
size_t g_moduleCount = 0;
char g_names[kNamePoolBytes];
size_t g_namesUsed = 0;
char g_mapsChunk[8192];
char g_line[8192];
uint16_t g_utf16[kPathBytes + 2];

long threadId() { return syscall(SYS_gettid); }

size_t textLength(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Appends s to buffer (NUL-terminated, never past capacity); false when it did not fit.
bool append(char* buffer, size_t capacity, const char* s) {
  size_t used = textLength(buffer);
  for (; *s; ++s) {
    if (used + 1 >= capacity) return false;
    buffer[used++] = *s;
  }
  buffer[used] = 0;
  return true;
}

bool writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

uint64_t parseHex(const char*& p) {
  uint64_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') v = v * 16 + uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f') v = v * 16 + uint64_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v = v * 16 + uint64_t(c - 'A' + 10);
    else return v;
  }
}

void skipField(const char*& p) {
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
}

struct StackRegion {
  uint64_t start = 0, end = 0;
  bool readable = false;
};

// One line of /proc/self/maps: "start-end perms offset dev inode   path". File mappings are gathered
// into modules (consecutive mappings of one file); the mapping that holds sp is remembered.
void takeMapsLine(const char* line, uint64_t sp, StackRegion* stack) {
  const char* p = line;
  const uint64_t start = parseHex(p);
  if (*p != '-') return;
  ++p;
  const uint64_t end = parseHex(p);
  while (*p == ' ') ++p;
  const bool readable = *p == 'r';
  skipField(p);  // perms
  skipField(p);  // offset
  skipField(p);  // device
  const char* inode = p;
  skipField(p);  // inode
  if (sp >= start && sp < end) {
    stack->start = start;
    stack->end = end;
    stack->readable = readable;
  }
  if (*p != '/' || (inode[0] == '0' && inode[1] == ' ')) return;
  const char* name = p;
  const size_t length = textLength(name);
  if (g_moduleCount > 0) {
    ModuleEntry& last = g_modules[g_moduleCount - 1];
    if (last.nameLength == length && std::memcmp(g_names + last.nameOffset, name, length) == 0 &&
        start >= last.end) {
      last.end = end;
      return;
    }
  }
  if (g_moduleCount == kMaxModules || g_namesUsed + length > kNamePoolBytes) return;
  std::memcpy(g_names + g_namesUsed, name, length);
  g_modules[g_moduleCount++] = {start, end, uint32_t(g_namesUsed), uint32_t(length)};
  g_namesUsed += length;
}

void scanMaps(uint64_t sp, StackRegion* stack) {
  g_moduleCount = 0;
  g_namesUsed = 0;
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t lineUsed = 0;
  bool overlong = false;
  for (;;) {
    const ssize_t n = read(fd, g_mapsChunk, sizeof g_mapsChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = g_mapsChunk[i];
      if (c == '\n') {
        g_line[lineUsed] = 0;
        if (!overlong) takeMapsLine(g_line, sp, stack);
        lineUsed = 0;
        overlong = false;
      } else if (lineUsed + 1 < sizeof g_line) {
        g_line[lineUsed++] = c;
      } else {
        overlong = true;
      }
    }
  }
  close(fd);
}

// UTF-8 to UTF-16 in g_utf16; returns the unit count. Bytes that are not UTF-8 become U+FFFD.
size_t toUtf16(const char* s, size_t length) {
  size_t out = 0;
  const size_t capacity = sizeof g_utf16 / sizeof g_utf16[0] - 2;
  for (size_t i = 0; i < length && out < capacity;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t extra = 0;
    if (c < 0x80) cp = c;
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; extra = 3; }
    else extra = 0;
    bool valid = c < 0x80 || extra > 0;
    if (i + extra >= length + (extra ? 0 : 1)) valid = false;
    for (size_t k = 1; valid && k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (!valid) {
      cp = 0xFFFD;
      extra = 0;
    }
    i += extra + 1;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      if (out + 2 > capacity) break;
      cp -= 0x10000;
      g_utf16[out++] = uint16_t(0xD800 + (cp >> 10));
      g_utf16[out++] = uint16_t(0xDC00 + (cp & 0x3FF));
    } else {
      g_utf16[out++] = uint16_t(cp > 0xFFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

void fillContext(const ucontext_t* uc, minidump::ContextAmd64* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
#if defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  ctx->contextFlags = minidump::kContextAmd64Full;
  ctx->rax = uint64_t(g[REG_RAX]);
  ctx->rcx = uint64_t(g[REG_RCX]);
  ctx->rdx = uint64_t(g[REG_RDX]);
  ctx->rbx = uint64_t(g[REG_RBX]);
  ctx->rsp = uint64_t(g[REG_RSP]);
  ctx->rbp = uint64_t(g[REG_RBP]);
  ctx->rsi = uint64_t(g[REG_RSI]);
  ctx->rdi = uint64_t(g[REG_RDI]);
  ctx->r8 = uint64_t(g[REG_R8]);
  ctx->r9 = uint64_t(g[REG_R9]);
  ctx->r10 = uint64_t(g[REG_R10]);
  ctx->r11 = uint64_t(g[REG_R11]);
  ctx->r12 = uint64_t(g[REG_R12]);
  ctx->r13 = uint64_t(g[REG_R13]);
  ctx->r14 = uint64_t(g[REG_R14]);
  ctx->r15 = uint64_t(g[REG_R15]);
  ctx->rip = uint64_t(g[REG_RIP]);
  ctx->eFlags = uint32_t(g[REG_EFL]);
  const uint64_t segments = uint64_t(g[REG_CSGSFS]);  // cs, gs, fs, padding
  ctx->segCs = uint16_t(segments);
  ctx->segGs = uint16_t(segments >> 16);
  ctx->segFs = uint16_t(segments >> 32);
  if (uc->uc_mcontext.fpregs) {
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == 512, "the FXSAVE area");
    std::memcpy(ctx->fltSave, uc->uc_mcontext.fpregs, 512);
    ctx->mxCsr = uc->uc_mcontext.fpregs->mxcsr;
  }
#endif
}

uint64_t stackPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
#else
  return 0;
#endif
}

uint64_t instructionPointer(const ucontext_t* uc) {
#if defined(__x86_64__)
  return uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
#else
  return 0;
#endif
}

// Writes the dump of the crashing thread; false when the file could not be made or written whole.
bool writeMinidump(int sig, const siginfo_t* info, const ucontext_t* uc) {
  const int fd = open(g_state.dumpPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;

  const uint64_t sp = stackPointer(uc);
  StackRegion region;
  scanMaps(sp, &region);
  uint64_t stackStart = 0, stackSize = 0;
  if (region.readable && sp) {
    stackStart = sp - kStackBelowSp < region.start || sp < kStackBelowSp ? region.start : sp - kStackBelowSp;
    const uint64_t end = region.end - stackStart > kMaxStackBytes ? stackStart + kMaxStackBytes : region.end;
    stackSize = end - stackStart;
  }

  constexpr uint32_t kStreams = 3;
  const uint32_t directoryRva = sizeof(minidump::Header);
  const uint32_t threadListRva = directoryRva + kStreams * sizeof(minidump::Directory);
  const uint32_t threadListSize = 4 + sizeof(minidump::Thread);
  const uint32_t exceptionRva = threadListRva + threadListSize;
  const uint32_t contextRva = exceptionRva + sizeof(minidump::ExceptionStreamRecord);
  const uint32_t moduleListRva = contextRva + sizeof(minidump::ContextAmd64);
  const uint32_t moduleListSize = 4 + uint32_t(g_moduleCount * sizeof(minidump::Module));
  uint32_t namesSize = 0;
  for (size_t i = 0; i < g_moduleCount; ++i) {
    const size_t units = toUtf16(g_names + g_modules[i].nameOffset, g_modules[i].nameLength);
    namesSize += 4 + uint32_t(units * 2) + 2;
  }
  const uint32_t namesRva = moduleListRva + moduleListSize;
  const uint32_t stackRva = namesRva + namesSize;

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const minidump::Header header{minidump::kSignature, minidump::kVersion, kStreams, directoryRva, 0,
                                uint32_t(now.tv_sec), 0};
  const minidump::Directory directory[kStreams] = {
      {minidump::ThreadListStream, {threadListSize, threadListRva}},
      {minidump::ExceptionStream, {sizeof(minidump::ExceptionStreamRecord), exceptionRva}},
      {minidump::ModuleListStream, {moduleListSize, moduleListRva}},
  };
  const uint32_t tid = uint32_t(threadId());
  const uint32_t threadCount = 1;
  minidump::Thread thread{};
  thread.threadId = tid;
  thread.stack = {stackStart, {uint32_t(stackSize), stackRva}};
  thread.threadContext = {sizeof(minidump::ContextAmd64), contextRva};

  minidump::ExceptionStreamRecord exception{};
  exception.threadId = tid;
  exception.exceptionRecord.exceptionCode = uint32_t(sig);
  exception.exceptionRecord.exceptionFlags = uint32_t(info ? info->si_code : 0);
  const bool hasFaultAddress = sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
  exception.exceptionRecord.exceptionAddress =
      hasFaultAddress && info ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : instructionPointer(uc);
  exception.threadContext = thread.threadContext;

  static minidump::ContextAmd64 context;
  fillContext(uc, &context);

  bool ok = writeAll(fd, &header, sizeof header) && writeAll(fd, directory, sizeof directory) &&
            writeAll(fd, &threadCount, 4) && writeAll(fd, &thread, sizeof thread) &&
            writeAll(fd, &exception, sizeof exception) && writeAll(fd, &context, sizeof context);
  const uint32_t moduleCount = uint32_t(g_moduleCount);
  ok = ok && writeAll(fd, &moduleCount, 4);
  uint32_t nameRva = namesRva;
  for (size_t i = 0; ok && i < g_moduleCount; ++i) {
    minidump::Module module{};
    module.baseOfImage = g_modules[i].start;
    const uint64_t size = g_modules[i].end - g_modules[i].start;
    module.sizeOfImage = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(size);
    module.moduleNameRva = nameRva;
    nameRva += 4 + uint32_t(toUtf16(g_names + g_modules[i].nameOffset, g_modules[i].nameLength) * 2) + 2;
    ok = writeAll(fd, &module, sizeof module);
  }
  for (size_t i = 0; ok && i < g_moduleCount; ++i) {
    const size_t units = toUtf16(g_names + g_modules[i].nameOffset, g_modules[i].nameLength);
    const uint32_t bytes = uint32_t(units * 2);
    g_utf16[units] = 0;
    ok = writeAll(fd, &bytes, 4) && writeAll(fd, g_utf16, bytes + 2);
  }
  if (ok && stackSize) ok = writeAll(fd, reinterpret_cast<const void*>(uintptr_t(stackStart)), size_t(stackSize));
  close(fd);
  return ok;
}

void restoreDefaults() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaction(sig, &action, nullptr);
}

void onSignal(int sig, siginfo_t* info, void* ucontext) {
  const long self = threadId();
  long expected = 0;
  if (!g_crashingThread.compare_exchange_strong(expected, self)) {
    if (expected == self) {
      // A fault while writing the dump: end by the default action.
      restoreDefaults();
      syscall(SYS_tgkill, getpid(), self, sig);
      return;
    }
    // Another thread is writing the dump; the process ends when it is done.
    for (;;) pause();
  }
  bool wanted = true;
  if (g_state.filter) wanted = g_state.filter(g_state.context);
  if (wanted) {
    const bool written = writeMinidump(sig, info, static_cast<const ucontext_t*>(ucontext));
    if (g_state.callback) g_state.callback(g_state.folder, g_state.id, g_state.context, info, nullptr, written);
  }
  // End by the signal itself: it is blocked while this handler runs and is taken on return.
  restoreDefaults();
  syscall(SYS_tgkill, getpid(), self, sig);
}

void installHandlers(bool keepPrevious) {
  struct sigaction action {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, keepPrevious ? &g_state.previous[i] : nullptr);
}

// A random id in the usual 8-4-4-4-12 form, so dumps of different runs never collide.
void makeId(char* out) {
  unsigned char bytes[16] = {};
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t seed = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ uint64_t(getpid());
    for (int i = 0; i < 16; ++i) bytes[i] = uint8_t(seed >> ((i % 8) * 8)) ^ uint8_t(i * 37);
  }
  const char* hex = "0123456789abcdef";
  int o = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
    out[o++] = hex[bytes[i] >> 4];
    out[o++] = hex[bytes[i] & 15];
  }
  out[o] = 0;
}

}  // namespace

ExceptionHandler::ExceptionHandler(const std::string& dumpFolder, FilterCallback filter, MinidumpCallback callback,
                                   void* callbackContext, int handlerTypes) {
  if (g_state.owner) return;  // one handler per process: a second one stays inert
  g_state.owner = this;
  g_state.filter = filter;
  g_state.callback = callback;
  g_state.context = callbackContext;
  g_state.folder[0] = 0;
  g_state.dumpPath[0] = 0;
  makeId(g_state.id);
  if (!append(g_state.folder, sizeof g_state.folder, dumpFolder.c_str()) ||
      !append(g_state.dumpPath, sizeof g_state.dumpPath, g_state.folder) ||
      !append(g_state.dumpPath, sizeof g_state.dumpPath, "/") ||
      !append(g_state.dumpPath, sizeof g_state.dumpPath, g_state.id) ||
      !append(g_state.dumpPath, sizeof g_state.dumpPath, ".dmp"))
    g_state.dumpPath[0] = 0;  // a folder path too long: no dump (open fails), the callback still runs

  if (!(handlerTypes & HandlerException)) return;
  void* stack = mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack != MAP_FAILED) {
    g_state.altStack = stack;
    stack_t alt{};
    alt.ss_sp = stack;
    alt.ss_size = kAltStackBytes;
    sigaltstack(&alt, nullptr);
  }
  installHandlers(true);
  g_state.installed = true;
}

ExceptionHandler::~ExceptionHandler() {
  if (g_state.owner != this) return;
  if (g_state.installed) {
    for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_state.previous[i], nullptr);
    g_state.installed = false;
  }
  if (g_state.altStack) {
    stack_t alt{};
    alt.ss_flags = SS_DISABLE;
    sigaltstack(&alt, nullptr);
    munmap(g_state.altStack, kAltStackBytes);
    g_state.altStack = nullptr;
  }
  g_state = State();
}

bool ExceptionHandler::handlersInstalled() const {
  if (g_state.owner != this || !g_state.installed) return false;
  for (int sig : kSignals) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0 || !(current.sa_flags & SA_SIGINFO) ||
        current.sa_sigaction != onSignal)
      return false;
  }
  return true;
}

void ExceptionHandler::reinstallHandlers() {
  if (g_state.owner == this && g_state.installed) installHandlers(false);
}

const char* ExceptionHandler::dumpFolder() const { return g_state.owner == this ? g_state.folder : ""; }
const char* ExceptionHandler::minidumpId() const { return g_state.owner == this ? g_state.id : ""; }

}  // namespace breakpad
