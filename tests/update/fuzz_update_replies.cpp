// What the update side reads from servers: upgrade service answers (and the updater arguments built
// from them), range answers of package downloads and the HTTP answers downloads arrive in. The first
// byte picks the reader.

#include "tests/support/qt_json_leak.h"
#include "update/file_downloader.h"
#include "update/http_response_reader.h"
#include "update/update_check.h"
#include "update/updater_handover.h"

#include <cstddef>
#include <cstdint>

namespace {

// QS_FUZZ_LEAK_ANSWERS=1 loses a copy of every upgrade answer read: a leak of ours in a parsed reply,
// which the leak pass must report while Qt's own stays suppressed.
const bool leakAnswers = qEnvironmentVariableIsSet("QS_FUZZ_LEAK_ANSWERS");

__attribute__((noinline)) void loseAnswerCopy(const UpdateCheck::Answer& answer) {
  auto* lost = new UpdateCheck::Answer(answer);
  asm volatile("" : : "r"(lost) : "memory");  // else the compiler may drop an allocation never read
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
  if (data[0] & 1) {
    const UpdateCheck::Answer answer = UpdateCheck::readAnswer(rest);
    if (leakAnswers) loseAnswerCopy(answer);
    const QStringList args = updaterArguments(answer.info.value("package").toString(),
                                              answer.info.value("deployment").toString(), "V", true);
    // Every argument is one whole word: nothing from the answer can split or add one.
    if (!args.isEmpty() && args.size() != 5) __builtin_trap();
    for (const QString& a : args)
      if (!updaterValueOk(a)) __builtin_trap();
  } else if (data[0] & 2) {
    // The answer arrives in two pieces, cut where the second byte says, and the connection ends.
    const int cut = rest.isEmpty() ? 0 : int(uchar(rest[0])) * rest.size() / 256;
    HttpResponseReader reader;
    qint64 body = 0;
    auto sink = [&body](const char*, qint64 size) {
      body += size;
      return true;
    };
    HttpResponseReader::Step step = HttpResponseReader::Step::More;
    for (const auto& piece : {qMakePair(0, cut), qMakePair(cut, int(rest.size()))}) {
      const char* p = rest.constData() + piece.first;
      qint64 n = piece.second - piece.first;
      for (;;) {
        qint64 used = -1;
        step = reader.feed(p, n, &used, sink);
        if (used < 0 || used > n) __builtin_trap();
        p += used;
        n -= used;
        if (step != HttpResponseReader::Step::Head) break;
        if (reader.status() < 200 || reader.status() > 999) __builtin_trap();
      }
      if (step != HttpResponseReader::Step::More) break;
    }
    if (step == HttpResponseReader::Step::More) step = reader.end();
    // No body byte comes from nowhere, and a stated length is what a whole body holds.
    if (body > rest.size()) __builtin_trap();
    if (step == HttpResponseReader::Step::Done && !reader.chunked() && reader.contentLength() >= 0 &&
        reader.status() != 204 && reader.status() != 304 && body != reader.contentLength())
      __builtin_trap();
    if (step == HttpResponseReader::Step::Failed && reader.error().isEmpty()) __builtin_trap();
  } else {
    qint64 start = -1;
    if (commonFileDownloader::contentRangeStart(rest, &start) && start < 0) __builtin_trap();
    commonFileDownloader::fileNameFromUrl(QString::fromUtf8(rest));
  }
  return 0;
}
