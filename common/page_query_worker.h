#pragma once
// A page's XPath query evaluated in a process of its own, the query worker, so that a query that runs
// for hours ends when the program ends its process: pugixml cannot be stopped from inside while a
// query allocates nothing. The worker is the small program XmlQuery beside the program, or the program
// itself started with kWorkerArgument; it reads requests from one pipe and writes answers to another,
// one at a time, until its input ends.
//
// The wire, both ways in the byte order of the machine (both ends are the same program):
//   the worker first writes kReady once, then for each request
//   request: RequestHead, the document's UTF-8 text, the expression's UTF-8 text
//   answer:  AnswerHead, the printed nodes (none when the query failed)

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace page_query {

constexpr char kWorkerArgument[] = "--page-xml-query";
constexpr char kReady = 'R';
// The longest expression a worker takes: a page request never carries one this long.
constexpr uint32_t kMaxExpressionBytes = 64 * 1024 * 1024;

struct RequestHead {
  uint32_t textBytes;
  uint32_t expressionBytes;
};
static_assert(sizeof(RequestHead) == 8, "request head is two 32-bit sizes");

struct AnswerHead {
  uint8_t ok;
  uint8_t unused[3];
  uint32_t bytes;
};
static_assert(sizeof(AnswerHead) == 8, "answer head is a flag and a 32-bit size");

// The request for the nodes xpath selects in the document text; empty when either is longer than a
// worker takes (such a query fails as a document past its bound does).
QByteArray encodeRequest(const QString& text, const QString& xpath);

// Serves requests from fd in, answering on fd out, until in ends (0) or holds no request (2).
int runWorker(int in, int out);

}  // namespace page_query
