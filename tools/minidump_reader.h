#pragma once
// Reads a minidump file: the stream directory, the thread list (with each thread's x86-64 context and
// stack), the module list and the exception. Every size and offset is checked against the file; a
// file that does not hold together is refused with a reason, never read past its end.

#include <cstdint>
#include <string>
#include <vector>

namespace minidump {

struct StreamInfo {
  uint32_t type = 0;
  uint32_t size = 0;
  uint32_t rva = 0;
};

struct ThreadInfo {
  uint32_t id = 0;
  bool hasContext = false;
  uint32_t contextFlags = 0;
  uint64_t rip = 0, rsp = 0, rbp = 0;
  uint64_t stackStart = 0;
  std::vector<uint8_t> stack;
};

struct ModuleInfo {
  uint64_t base = 0;
  uint32_t size = 0;
  std::string name;  // UTF-8
};

struct ExceptionInfo {
  uint32_t threadId = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  uint64_t address = 0;
};

struct DumpInfo {
  uint32_t timeDateStamp = 0;
  std::vector<StreamInfo> streams;
  std::vector<ThreadInfo> threads;
  std::vector<ModuleInfo> modules;
  bool hasException = false;
  ExceptionInfo exception;
};

// False (with the reason in *error) when data is not a whole minidump.
bool readMinidump(const std::string& data, DumpInfo* dump, std::string* error);

// A readable report of the dump's streams, as qs_dump prints it.
std::string describeMinidump(const DumpInfo& dump);

}  // namespace minidump
