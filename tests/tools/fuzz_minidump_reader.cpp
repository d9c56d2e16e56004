// The minidump reader takes any bytes: a dump is refused or read, never read past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/minidump_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  minidump::DumpInfo dump;
  std::string error;
  if (minidump::readMinidump(std::string(reinterpret_cast<const char*>(data), size), &dump, &error))
    (void)minidump::describeMinidump(dump);
  return 0;
}
