#pragma once
// The minidump file layout (little-endian, 4-byte packed): a header, a directory of streams, and the
// streams this program writes: the thread list, the module list and the exception. One definition,
// used by the crash handler that writes dumps and by the reader that prints them.

#include <cstddef>
#include <cstdint>

namespace minidump {

constexpr uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr uint32_t kVersion = 0x0000A793;

enum StreamType : uint32_t {
  ThreadListStream = 3,
  ModuleListStream = 4,
  ExceptionStream = 6,
};

// Context flags of an x86-64 thread context: control, integer, segment and floating-point registers.
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextAmd64Full = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8;

#pragma pack(push, 4)

struct LocationDescriptor {
  uint32_t dataSize;
  uint32_t rva;
};

struct Header {
  uint32_t signature;
  uint32_t version;
  uint32_t numberOfStreams;
  uint32_t streamDirectoryRva;
  uint32_t checkSum;
  uint32_t timeDateStamp;
  uint64_t flags;
};

struct Directory {
  uint32_t streamType;
  LocationDescriptor location;
};

struct MemoryDescriptor {
  uint64_t startOfMemoryRange;
  LocationDescriptor memory;
};

struct Thread {
  uint32_t threadId;
  uint32_t suspendCount;
  uint32_t priorityClass;
  uint32_t priority;
  uint64_t teb;
  MemoryDescriptor stack;
  LocationDescriptor threadContext;
};

struct FixedFileInfo {
  uint32_t signature, structVersion, fileVersionHi, fileVersionLo, productVersionHi, productVersionLo;
  uint32_t fileFlagsMask, fileFlags, fileOs, fileType, fileSubtype, fileDateHi, fileDateLo;
};

struct Module {
  uint64_t baseOfImage;
  uint32_t sizeOfImage;
  uint32_t checkSum;
  uint32_t timeDateStamp;
  uint32_t moduleNameRva;  // a String
  FixedFileInfo versionInfo;
  LocationDescriptor cvRecord;
  LocationDescriptor miscRecord;
  uint64_t reserved0;
  uint64_t reserved1;
};

// Text: its length in bytes (UTF-16, without the terminator), then the UTF-16 units and a zero unit.
struct String {
  uint32_t length;
};

struct Exception {
  uint32_t exceptionCode;   // the signal number
  uint32_t exceptionFlags;  // the signal's code (si_code)
  uint64_t exceptionRecord;
  uint64_t exceptionAddress;  // the faulting address, or the instruction for signals without one
  uint32_t numberParameters;
  uint32_t unusedAlignment;
  uint64_t exceptionInformation[15];
};

struct ExceptionStreamRecord {
  uint32_t threadId;
  uint32_t alignment;
  Exception exceptionRecord;
  LocationDescriptor threadContext;
};

struct M128 {
  uint64_t low;
  int64_t high;
};

// The x86-64 thread context.
struct ContextAmd64 {
  uint64_t p1Home, p2Home, p3Home, p4Home, p5Home, p6Home;
  uint32_t contextFlags;
  uint32_t mxCsr;
  uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
  uint32_t eFlags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t fltSave[512];  // the FXSAVE area
  M128 vectorRegister[26];
  uint64_t vectorControl;
  uint64_t debugControl, lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};

#pragma pack(pop)

static_assert(sizeof(LocationDescriptor) == 8, "location descriptor");
static_assert(sizeof(Header) == 32, "header");
static_assert(sizeof(Directory) == 12, "directory entry");
static_assert(sizeof(MemoryDescriptor) == 16, "memory descriptor");
static_assert(sizeof(Thread) == 48, "thread");
static_assert(sizeof(FixedFileInfo) == 52, "version info");
static_assert(sizeof(Module) == 108, "module");
static_assert(offsetof(Module, versionInfo) == 24, "module version info");
static_assert(sizeof(Exception) == 152, "exception");
static_assert(sizeof(ExceptionStreamRecord) == 168, "exception stream");
static_assert(offsetof(ContextAmd64, contextFlags) == 0x30, "context flags");
static_assert(offsetof(ContextAmd64, rax) == 0x78, "context integer registers");
static_assert(offsetof(ContextAmd64, rip) == 0xF8, "context instruction pointer");
static_assert(offsetof(ContextAmd64, fltSave) == 0x100, "context floating-point area");
static_assert(sizeof(ContextAmd64) == 1232, "x86-64 context");

}  // namespace minidump
