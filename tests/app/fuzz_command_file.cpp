// Any bytes as a command file: reading stays inside the bytes, and what it accepts saves back the same.

#include "app/command_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QString text;
  if (!decodeCommandFile(QByteArray(reinterpret_cast<const char*>(data), int(size)), &text)) return 0;
  QString again;
  if (!decodeCommandFile(encodeCommandFile(text), &again) || again != text) std::abort();
  return 0;
}
