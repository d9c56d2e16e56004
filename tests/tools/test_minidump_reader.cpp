// The minidump reader over hand-made dumps: a whole one is read, and every record that points outside
// the file is refused with its reason.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/breakpad/minidump_format.h"
#include "tools/minidump_reader.h"

namespace {

// Writes value's raw bytes at offset, growing the string with zero bytes when the write would pass
// its end. Records can therefore be placed in any order.
template <typename T>
void put(std::string* out, size_t offset, const T& value) {
  if (out->size() < offset + sizeof value) out->resize(offset + sizeof value);
  std::memcpy(&(*out)[offset], &value, sizeof value);
}

// Header, directory (thread list, exception, module list), one thread with a 16-byte stack, one module
// named "/a b".
std::string wholeDump() {
  std::string d;
  put(&d, 0, minidump::Header{minidump::kSignature, minidump::kVersion, 3, 32, 0, 1234, 0});
  // The header is 32 bytes and there are three 12-byte directory entries, so the thread list sits
  // at 68. Its 4-byte count plus one thread make the stated 52 bytes. That gives exception = 120,
  // context = 120 + 168 = 288 and modules = 288 + 1232 = 1520.
  const uint32_t threads = 68, exception = threads + 52, context = exception + 168, modules = context + 1232;
  // name = 1520 + 4 + 108 = 1632. The name record is a 4-byte length (8), four UTF-16 units and a
  // 2-byte terminator, so the stack starts at 1632 + 14 = 1646.
  const uint32_t name = modules + 4 + 108, stack = name + 4 + 8 + 2;
  put(&d, 32, minidump::Directory{minidump::ThreadListStream, {52, threads}});
  put(&d, 44, minidump::Directory{minidump::ExceptionStream, {168, exception}});
  put(&d, 56, minidump::Directory{minidump::ModuleListStream, {4 + 108, modules}});
  put(&d, threads, uint32_t(1));
  minidump::Thread t{};
  t.threadId = 77;
  t.stack = {0x1000, {16, stack}};
  t.threadContext = {1232, context};
  put(&d, threads + 4, t);
  minidump::ExceptionStreamRecord e{};
  e.threadId = 77;
  e.exceptionRecord.exceptionCode = 11;
  e.threadContext = t.threadContext;
  put(&d, exception, e);
  minidump::ContextAmd64 c{};
  c.contextFlags = minidump::kContextAmd64Full;
  c.rip = 0x401000;
  c.rsp = 0x1008;
  put(&d, context, c);
  put(&d, modules, uint32_t(1));
  minidump::Module m{};
  m.baseOfImage = 0x400000;
  m.sizeOfImage = 0x2000;
  m.moduleNameRva = name;
  put(&d, modules + 4, m);
  put(&d, name, uint32_t(8));
  const char16_t text[] = u"/a b";
  // The dump is 1636 bytes after the name's length. Ten zero bytes cover 1636 to 1645, and the
  // text with its terminator is copied into them, so the 16 'S' bytes land exactly at the stack's
  // place.
  std::memcpy(&(d.append(10, '\0'))[name + 4], text, 10);
  d.append(16, 'S');
  return d;
}

TEST(MinidumpReader, ReadsAWholeDump) {
  minidump::DumpInfo dump;
  std::string error;
  // The reader's error text is shown only when it refuses the whole dump.
  ASSERT_TRUE(minidump::readMinidump(wholeDump(), &dump, &error)) << error;
  ASSERT_EQ(dump.threads.size(), 1u);
  EXPECT_EQ(dump.threads[0].id, 77u);
  EXPECT_EQ(dump.threads[0].rip, 0x401000u);
  EXPECT_EQ(dump.threads[0].stack, std::vector<uint8_t>(16, 'S'));
  ASSERT_EQ(dump.modules.size(), 1u);
  EXPECT_EQ(dump.modules[0].name, "/a b");
  EXPECT_EQ(dump.exception.code, 11u);
  // The description must carry exception code 11 under its signal name.
  EXPECT_NE(minidump::describeMinidump(dump).find("SIGSEGV (11)"), std::string::npos);
}

TEST(MinidumpReader, RefusesRecordsOutsideTheFile) {
  const std::string whole = wholeDump();
  struct Row {
    const char* what;
    size_t offset;
    uint32_t value;  // written at offset; 0 with offset 0: cut the file to `cut` bytes
    size_t cut;
    const char* reason;
  };
  // Each offset points into wholeDump's layout: 36 is the first stream's size, 68 + 4 + 36 the
  // thread's stack place, 68 + 4 + 40 its context size, 1520 the module count and 1520 + 4 + 20
  // the module's name place. Cutting one byte leaves the 16-byte stack ending past the file.
  const Row rows[] = {
      {"empty", 0, 0, 0, "shorter than a header"},
      {"half a header", 0, 0, 20, "shorter than a header"},
      {"signature", 0, 0x504D444E, 0, "not a minidump"},
      {"stream count", 8, 0x10000000, 0, "stream directory out of bounds"},
      {"directory place", 12, 0xFFFFFFF0, 0, "stream directory out of bounds"},
      {"stream size", 36, 0x7FFFFFFF, 0, "stream out of bounds"},
      {"thread count", 68, 2, 0, "thread list out of bounds"},
      {"stack place", 68 + 4 + 36, 0xFFFFFF00, 0, "thread stack out of bounds"},
      {"context size", 68 + 4 + 40, 100, 0, "thread context out of bounds"},
      {"module count", 1520, 0xFFFFFFFF, 0, "module list out of bounds"},
      {"module name place", 1520 + 4 + 20, 0xFFFFFFF0, 0, "module name out of bounds"},
      {"cut in the stack", 0, 0, whole.size() - 1, "thread stack out of bounds"},
  };
  for (const Row& row : rows) {
    std::string data = whole;
    // A row with both offset and value 0 cuts the file instead of writing. The "empty" row thus
    // cuts it to 0 bytes.
    if (row.offset == 0 && row.value == 0)
      data.resize(row.cut);
    else
      put(&data, row.offset, row.value);
    minidump::DumpInfo dump;
    std::string error;
    // Both the refusal and its exact reason are checked, so a row caught by an earlier check with
    // a different reason fails.
    EXPECT_FALSE(minidump::readMinidump(data, &dump, &error)) << row.what;
    EXPECT_EQ(error, row.reason) << row.what;
  }
}

}  // namespace
