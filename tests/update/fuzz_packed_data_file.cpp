// Feeds arbitrary bytes to the packed-set reader as a set file. Half of the inputs get a correct digest
// so the fuzzer reaches the LZMA data. Inputs whose first byte has bit 1 set are taken, from their third
// byte on, as the unpacked entry list and packed by the writer, so the entry reader and the name checks
// see mutated lists directly. Whatever the input, nothing may be written outside the target folder.

#include "platform/cef/cef_logging.h"
#include "tools/pack_writer.h"
#include "update/packed_data_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace {

struct Workspace {
  Workspace() {
    cef_logging::SetMinLogLevel(cef_logging::LOGSEVERITY_FATAL + 1);
    base = QFileInfo(dir.path()).canonicalFilePath();
    target = base + "/target";
  }
  QTemporaryDir dir;
  QString base;
  QString target;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Workspace* ws = new Workspace;  // lives for the whole run
  QByteArray set(reinterpret_cast<const char*>(data), static_cast<int>(size));
  if (size > 2 && (data[0] & 2) != 0) {
    set = packStreamFast(set.mid(2));
  } else if (size > 0 && (data[0] & 1) != 0) {
    resealDigest(&set);
  }
  const auto rule = size > 1 && (data[1] & 1) ? PackedDataFile::NameRule::DropFirstComponent
                                              : PackedDataFile::NameRule::FullName;
  QDir().mkpath(ws->target);
  PackedDataFile::unpack(set, ws->target, {}, rule);

  // Only the target folder may exist below the workspace.
  QDirIterator it(ws->base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path != ws->target) {
      std::fprintf(stderr, "written outside the target: %s\n", qPrintable(path));
      std::abort();
    }
  }
  QDir(ws->target).removeRecursively();
  return 0;
}
