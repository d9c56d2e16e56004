// What the update side reads from servers: upgrade service answers (and the updater arguments built
// from them) and range answers of package downloads. The first byte picks the reader.

#include "update/file_downloader.h"
#include "update/update_check.h"
#include "update/updater_handover.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
  if (data[0] & 1) {
    const UpdateCheck::Answer answer = UpdateCheck::readAnswer(rest);
    const QStringList args = updaterArguments(answer.info.value("package").toString(),
                                              answer.info.value("deployment").toString(), "V", true);
    // Every argument is one whole word: nothing from the answer can split or add one.
    if (!args.isEmpty() && args.size() != 5) __builtin_trap();
    for (const QString& a : args)
      if (!updaterValueOk(a)) __builtin_trap();
  } else {
    qint64 start = -1;
    if (commonFileDownloader::contentRangeStart(rest, &start) && start < 0) __builtin_trap();
    commonFileDownloader::fileNameFromUrl(QString::fromUtf8(rest));
  }
  return 0;
}
