/*
 * Serves the worker side of the page query pipes. encodeRequest builds a request, and runWorker
 * reads requests and writes answers in a loop. Both ends apply the same size bounds.
 */
#include "common/page_query_worker.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/page_xml.h"

namespace page_query {

namespace {

// Loops over partial reads and retries after EINTR. End of input or an error gives false.
bool readFull(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool writeFull(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

QByteArray encodeRequest(const QString& text, const QString& xpath) {
  const QByteArray textBytes = text.toUtf8();
  const QByteArray expression = xpath.toUtf8();
  // Same bounds runWorker enforces. Text is measured in UTF-8 bytes. For example, a 10-byte text
  // with "//a" gives 8+10+3 = 21 bytes.
  if (textBytes.size() > page_xml::kMaxBytes || uint32_t(expression.size()) > kMaxExpressionBytes) return QByteArray();
  const RequestHead head{uint32_t(textBytes.size()), uint32_t(expression.size())};
  QByteArray request;
  request.reserve(int(sizeof head) + textBytes.size() + expression.size());
  request.append(reinterpret_cast<const char*>(&head), int(sizeof head));
  request.append(textBytes);
  request.append(expression);
  return request;
}

int runWorker(int in, int out) {
  // Should the program end without ending its worker (a crash), the worker goes with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // A program gone before that finds its worker reading an input nobody writes: it ends there.
  ::signal(SIGPIPE, SIG_IGN);
  // kReady goes out before the first request, and the reading side waits for it.
  if (!writeFull(out, &kReady, 1)) return 0;
  for (;;) {
    RequestHead head{};
    // Input ending cleanly between requests returns 0.
    if (!readFull(in, reinterpret_cast<char*>(&head), sizeof head)) return 0;
    if (head.textBytes > uint32_t(page_xml::kMaxBytes) || head.expressionBytes > kMaxExpressionBytes) return 2;
    QByteArray text(int(head.textBytes), Qt::Uninitialized);
    QByteArray expression(int(head.expressionBytes), Qt::Uninitialized);
    if (!readFull(in, text.data(), size_t(text.size())) || !readFull(in, expression.data(), size_t(expression.size())))
      return 2;
    std::string nodes;
    bool ok = false;
    {
      pugi::xml_document doc;
      // The document is freed in this scope before the answer is written. A null stop leaves only
      // the memory bound.
      ok = page_xml::load(doc, text) && page_xml::selectNodes(doc, QString::fromUtf8(expression), nullptr, &nodes);
    }
    // A failed selectNodes can leave partly printed nodes, so the failure answer carries zero
    // bytes.
    if (!ok) nodes.clear();
    AnswerHead answer{};
    answer.ok = ok ? 1 : 0;
    answer.bytes = uint32_t(nodes.size());
    if (!writeFull(out, reinterpret_cast<const char*>(&answer), sizeof answer) || !writeFull(out, nodes.data(), nodes.size()))
      return 0;
  }
}

}  // namespace page_query
