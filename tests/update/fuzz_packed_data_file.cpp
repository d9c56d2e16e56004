// Feeds arbitrary bytes to the packed-set reader as a set in memory (the reader checks every entry,
// names included, before it writes anything, so the checking pass is what outside bytes reach). Half
// of the inputs get a correct digest so the fuzzer reaches the LZMA data. Inputs whose first byte has
// bit 1 set are taken, from their third byte on, as the unpacked entry list and packed by the writer,
// so the entry reader and the name checks see mutated lists directly.

#include "platform/cef/cef_logging.h"
#include "tools/pack_writer.h"
#include "update/packed_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    cef_logging::SetMinLogLevel(cef_logging::LOGSEVERITY_FATAL + 1);
    return true;
  }();
  (void)quiet;
  QByteArray set(reinterpret_cast<const char*>(data), static_cast<int>(size));
  if (size > 2 && (data[0] & 2) != 0) {
    set = packStreamFast(set.mid(2));
  } else if (size > 0 && (data[0] & 1) != 0) {
    resealDigest(&set);
  }
  const auto rule = size > 1 && (data[1] & 1) ? PackedDataFile::NameRule::DropFirstComponent
                                              : PackedDataFile::NameRule::FullName;
  PackedDataFile::verify(set, rule);
  return 0;
}
