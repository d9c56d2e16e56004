/*
 * Parses a minidump held in memory into a DumpInfo, and can turn the DumpInfo into a text report.
 * readMinidump clears the result, checks the header and then reads the whole stream directory,
 * checking that each entry lies inside the file. A second pass hands the thread list, module list
 * and exception streams to their readers in directory order. Every read goes through Bytes, which
 * refuses ranges past the end. Each failure returns false through fail(), and the DumpInfo keeps
 * whatever was read before that point. describeMinidump works only on the finished DumpInfo.
 */
#include "tools/minidump_reader.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/breakpad/minidump_format.h"

namespace minidump {

namespace {

// A bounds-checked view of the file.
class Bytes {
 public:
  explicit Bytes(const std::string& data) : data_(data) {}
  // Written as size <= length - offset after checking the offset, so offset + size cannot
  // overflow. For a 100-byte file, offset 96 with size 8 is refused (8 > 4), while offset 100 with
  // size 0 is accepted.
  bool has(uint64_t offset, uint64_t size) const { return offset <= data_.size() && size <= data_.size() - offset; }
  template <typename T>
  bool read(uint64_t offset, T* out) const {
    if (!has(offset, sizeof(T))) return false;
    std::memcpy(out, data_.data() + offset, sizeof(T));
    return true;
  }
  // Unchecked: every caller has already checked the range with has().
  const char* at(uint64_t offset) const { return data_.data() + offset; }

 private:
  // Holds a reference, so a Bytes must not outlive the string it views.
  const std::string& data_;
};

// Caps thread, module and stream counts at 1048576 before they are multiplied by record sizes or
// used to grow vectors.
constexpr uint32_t kMaxEntries = 1u << 20;

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3
// and 0x80|(0xE9&0x3F) = 0xA9. The callers never pass more than 0x10FFFF.
void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// A minidump string is a 4-byte byte length followed by that many bytes of UTF-16. An odd length,
// or text running past the file's end, is refused before anything is decoded.
bool readString(const Bytes& bytes, uint32_t rva, std::string* out) {
  String header{};
  if (!bytes.read(rva, &header) || header.length % 2 != 0 || !bytes.has(uint64_t(rva) + 4, header.length))
    return false;
  out->clear();
  const uint32_t units = header.length / 2;
  for (uint32_t i = 0; i < units; ++i) {
    uint16_t unit = 0, next = 0;
    std::memcpy(&unit, bytes.at(uint64_t(rva) + 4 + 2 * i), 2);
    // A high surrogate followed by a low one makes a single code point. For example, D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units) {
      std::memcpy(&next, bytes.at(uint64_t(rva) + 4 + 2 * (i + 1)), 2);
      if (next >= 0xDC00 && next < 0xE000) {
        appendUtf8(out, 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone surrogate becomes U+FFFD. That covers a low half on its own, a high half with no low
    // half after it, and a high half as the last unit.
    appendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
  }
  return true;
}

// Returns false so that a caller can write return fail(...). error may be null.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// The stream holds a 4-byte count followed by count Thread records. count * sizeof(Thread) + 4
// must fit in the stream and the stream in the file, so each read in the loop is in bounds. A
// second thread list stream appends to the same vector.
bool readThreads(const Bytes& bytes, const StreamInfo& s, DumpInfo* dump, std::string* error) {
  uint32_t count = 0;
  if (!bytes.read(s.rva, &count) || count > kMaxEntries || uint64_t(count) * sizeof(Thread) + 4 > s.size ||
      !bytes.has(s.rva, s.size))
    return fail(error, "thread list out of bounds");
  for (uint32_t i = 0; i < count; ++i) {
    Thread t{};
    bytes.read(uint64_t(s.rva) + 4 + uint64_t(i) * sizeof(Thread), &t);
    ThreadInfo info;
    info.id = t.threadId;
    info.stackStart = t.stack.startOfMemoryRange;
    // A stack of size zero leaves info.stack empty and is not checked against the file.
    if (t.stack.memory.dataSize) {
      if (!bytes.has(t.stack.memory.rva, t.stack.memory.dataSize)) return fail(error, "thread stack out of bounds");
      const char* p = bytes.at(t.stack.memory.rva);
      info.stack.assign(p, p + t.stack.memory.dataSize);
    }
    if (t.threadContext.dataSize) {
      ContextAmd64 context{};
      // A context shorter than ContextAmd64 is refused. A longer one is accepted and only its
      // leading ContextAmd64 is read.
      if (t.threadContext.dataSize < sizeof context || !bytes.read(t.threadContext.rva, &context))
        return fail(error, "thread context out of bounds");
      info.hasContext = true;
      info.contextFlags = context.contextFlags;
      info.rip = context.rip;
      info.rsp = context.rsp;
      info.rbp = context.rbp;
    }
    dump->threads.push_back(std::move(info));
  }
  return true;
}

// Uses the same count and bounds rule as readThreads, with Module records. Each name is a separate
// string that may lie anywhere in the file.
bool readModules(const Bytes& bytes, const StreamInfo& s, DumpInfo* dump, std::string* error) {
  uint32_t count = 0;
  if (!bytes.read(s.rva, &count) || count > kMaxEntries || uint64_t(count) * sizeof(Module) + 4 > s.size ||
      !bytes.has(s.rva, s.size))
    return fail(error, "module list out of bounds");
  for (uint32_t i = 0; i < count; ++i) {
    Module m{};
    bytes.read(uint64_t(s.rva) + 4 + uint64_t(i) * sizeof(Module), &m);
    ModuleInfo info;
    info.base = m.baseOfImage;
    info.size = m.sizeOfImage;
    if (!readString(bytes, m.moduleNameRva, &info.name)) return fail(error, "module name out of bounds");
    dump->modules.push_back(std::move(info));
  }
  return true;
}

// The stream must be at least one whole record long. A second exception stream overwrites the
// first.
bool readException(const Bytes& bytes, const StreamInfo& s, DumpInfo* dump, std::string* error) {
  ExceptionStreamRecord record{};
  if (s.size < sizeof record || !bytes.read(s.rva, &record)) return fail(error, "exception out of bounds");
  dump->hasException = true;
  dump->exception.threadId = record.threadId;
  dump->exception.code = record.exceptionRecord.exceptionCode;
  dump->exception.flags = record.exceptionRecord.exceptionFlags;
  dump->exception.address = record.exceptionRecord.exceptionAddress;
  return true;
}

// Labels for the report. Only the three parsed types have names.
const char* streamName(uint32_t type) {
  switch (type) {
    case ThreadListStream: return "thread list";
    case ModuleListStream: return "module list";
    case ExceptionStream: return "exception";
    default: return "other";
  }
}

// The exception code is matched against this platform's signal numbers. Any other value prints as
// "signal".
const char* signalName(uint32_t sig) {
  switch (int(sig)) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

}  // namespace

// dump must not be null. Its old contents are discarded even when the read fails.
bool readMinidump(const std::string& data, DumpInfo* dump, std::string* error) {
  *dump = DumpInfo();
  const Bytes bytes(data);
  Header header{};
  if (!bytes.read(0, &header)) return fail(error, "shorter than a header");
  if (header.signature != kSignature) return fail(error, "not a minidump");
  // Only the low 16 bits of the version are compared, and the upper half is ignored.
  if ((header.version & 0xFFFF) != kVersion) return fail(error, "unknown version");
  // The directory's size is computed in 64 bits, so a large stream count cannot wrap around the
  // bounds check.
  if (header.numberOfStreams > kMaxEntries ||
      !bytes.has(header.streamDirectoryRva, uint64_t(header.numberOfStreams) * sizeof(Directory)))
    return fail(error, "stream directory out of bounds");
  dump->timeDateStamp = header.timeDateStamp;
  for (uint32_t i = 0; i < header.numberOfStreams; ++i) {
    Directory entry{};
    bytes.read(uint64_t(header.streamDirectoryRva) + uint64_t(i) * sizeof(Directory), &entry);
    // Streams of every type must lie inside the file, including those that are never parsed.
    if (!bytes.has(entry.location.rva, entry.location.dataSize)) return fail(error, "stream out of bounds");
    dump->streams.push_back({entry.streamType, entry.location.dataSize, entry.location.rva});
  }
  // Runs only after the whole directory has been checked, so a bad directory entry fails before
  // any stream is parsed.
  for (const StreamInfo& s : dump->streams) {
    bool ok = true;
    if (s.type == ThreadListStream) ok = readThreads(bytes, s, dump, error);
    else if (s.type == ModuleListStream) ok = readModules(bytes, s, dump, error);
    else if (s.type == ExceptionStream) ok = readException(bytes, s, dump, error);
    if (!ok) return false;
  }
  return true;
}

// Each line is built in a 512-byte buffer. Module names are appended outside snprintf, so a long
// name is not cut at the buffer size.
std::string describeMinidump(const DumpInfo& dump) {
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "Streams: %zu\n", dump.streams.size());
  out += line;
  for (const StreamInfo& s : dump.streams) {
    std::snprintf(line, sizeof line, "  %u (%s): %u bytes at %u\n", s.type, streamName(s.type), s.size, s.rva);
    out += line;
  }
  if (dump.hasException) {
    std::snprintf(line, sizeof line, "Exception: %s (%u), code %u, address 0x%llx, thread %u\n",
                  signalName(dump.exception.code), dump.exception.code, dump.exception.flags,
                  static_cast<unsigned long long>(dump.exception.address), dump.exception.threadId);
    out += line;
  }
  std::snprintf(line, sizeof line, "Threads: %zu\n", dump.threads.size());
  out += line;
  for (const ThreadInfo& t : dump.threads) {
    std::snprintf(line, sizeof line, "  thread %u: rip 0x%llx rsp 0x%llx rbp 0x%llx, stack 0x%llx (%zu bytes)\n", t.id,
                  static_cast<unsigned long long>(t.rip), static_cast<unsigned long long>(t.rsp),
                  static_cast<unsigned long long>(t.rbp), static_cast<unsigned long long>(t.stackStart),
                  t.stack.size());
    out += line;
  }
  std::snprintf(line, sizeof line, "Modules: %zu\n", dump.modules.size());
  out += line;
  for (const ModuleInfo& m : dump.modules) {
    // The base is zero-padded to 12 hex digits and the size is right-aligned in 10 columns, so the
    // names line up.
    std::snprintf(line, sizeof line, "  0x%012llx %10u  ", static_cast<unsigned long long>(m.base), m.size);
    out += line;
    out += m.name;
    out += '\n';
  }
  return out;
}

}  // namespace minidump
