// The reader of servers' answers: each answer, whole or cut short, gives the same status, body and
// outcome however the bytes are split on their way in (at every position, and one byte at a time).

#include "update/http_response_reader.h"

#include <QList>
#include <gtest/gtest.h>

namespace {

using Step = HttpResponseReader::Step;

// Holds what one run observed: the last step returned, the status and count of announced heads,
// the bytes passed to the sink and the reader's error text.
struct Result {
  Step last = Step::More;
  int status = 0;
  int heads = 0;
  QByteArray body;
  QString error;
};

// Feeds the answer in the pieces between the cut positions; `closed`: the connection ends after it.
Result run(const QByteArray& answer, const QList<int>& cuts, bool closed, qint64 sinkLimit = -1) {
  HttpResponseReader reader;
  Result r;
  auto sink = [&](const char* data, qint64 size) {
    // A negative `sinkLimit` accepts everything; with a limit of 0, the first 10 body bytes give 0
    // + 10 > 0, so the sink refuses and the body stays empty.
    if (sinkLimit >= 0 && r.body.size() + size > sinkLimit) return false;
    r.body.append(data, int(size));
    return true;
  };
  int from = 0;
  QList<int> ends = cuts;
  ends.append(answer.size());
  for (int to : ends) {
    const char* p = answer.constData() + from;
    qint64 n = to - from;
    from = to;
    for (;;) {
      qint64 used = 0;
      // `used` tells how far the reader got, so the pointer and remaining count advance by exactly
      // that much before any further call.
      r.last = reader.feed(p, n, &used, sink);
      p += used;
      n -= used;
      // Only Head re-enters the loop, so body bytes that arrived in the same piece as the head are
      // fed again rather than dropped.
      if (r.last != Step::Head) break;
      ++r.heads;
      r.status = reader.status();
    }
    // After Done, Failed or Stopped no later piece is fed, which is how bytes such as "EXTRA"
    // after a complete answer never reach the reader.
    if (r.last != Step::More) break;
  }
  // end() is consulted only while the reader still wants bytes; it settles a body ended by the
  // close as Done, or a truncated answer as Failed.
  if (closed && r.last == Step::More) r.last = reader.end();
  r.error = reader.error();
  return r;
}

// One table row; its outcome, status, body and error must come out alike for every way `run`
// splits the answer.
struct Case {
  const char* name;
  QByteArray answer;
  bool closed;     // the connection ends after the answer's bytes
  Step outcome;    // Done, Failed or Stopped
  int status;      // the final answer's status (0: no head was read)
  QByteArray body;
  const char* error;  // part of the reason given for a failure
  qint64 sinkLimit;   // the sink refuses bytes past this many (-1: never)
};

// A complete chunked head; "chunks win over a length" drops its final line end so one more header
// can follow before the blank line.
const QByteArray kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The rows that end in Done or Stopped come first, then those that end in Failed; a Failed row
// expects status 0 when the head itself is rejected and 200 when the failure comes in the body.
const Case kCases[] = {
    {"a stated length, bytes after it ignored", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello worldEXTRA", false,
     Step::Done, 200, "hello world", "", -1},
    {"chunks with an extension and a trailer",
     kChunked + "5;name=v\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nDigest: x\r\n\r\nEXTRA", false, Step::Done,
     200, "helloabcdefghijklmnopqrstuvwxyz", "", -1},
    {"chunks with bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: Chunked\n\n3\nabc\n0\n\n", false, Step::Done, 200,
     "abc", "", -1},
    {"a body ended by the close", "HTTP/1.0 200 ok\r\nContent-type: text/plain\r\n\r\nall of it", true, Step::Done, 200,
     "all of it", "", -1},
    {"an empty body ended by the close", "HTTP/1.0 200 ok\r\n\r\n", true, Step::Done, 200, "", "", -1},
    {"an interim answer before the real one",
     "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 206 Partial\r\nContent-Length: 3\r\nContent-Range: bytes 5-7/8\r\n\r\nxyz", false,
     Step::Done, 206, "xyz", "", -1},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\nEXTRA", false, Step::Done, 204, "", "", -1},
    {"a length of zero", "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", false, Step::Done, 416, "",
     "", -1},
    {"a length stated twice alike", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nok", false,
     Step::Done, 200, "ok", "", -1},
    {"chunks win over a length", kChunked.left(kChunked.size() - 2) + "Content-Length: 1\r\n\r\n2\r\nok\r\n0\r\n\r\n",
     false, Step::Done, 200, "ok", "", -1},
    {"the sink refuses", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", false, Step::Stopped, 200, "", "", 0},

    {"closed before any answer", "", true, Step::Failed, 0, "", "without an answer", -1},
    {"closed inside the head", "HTTP/1.1 200 OK\r\nContent-Le", true, Step::Failed, 0, "", "inside the answer's head",
     -1},
    {"closed before the stated length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234", true, Step::Failed, 200,
     "01234", "before the body was whole", -1},
    {"closed inside a chunk", kChunked + "a\r\n01234", true, Step::Failed, 200, "01234", "before the body was whole", -1},
    {"closed before the last chunk", kChunked + "2\r\nok\r\n", true, Step::Failed, 200, "ok", "before the body was whole",
     -1},
    {"closed inside the trailer", kChunked + "2\r\nok\r\n0\r\nDigest: x\r\n", true, Step::Failed, 200, "ok",
     "before the body was whole", -1},
    {"not an HTTP answer", "SSH-2.0-server\r\n\r\n", false, Step::Failed, 0, "", "not an HTTP/1 answer", -1},
    {"HTTP/2 in words", "HTTP/2 200\r\n\r\n", false, Step::Failed, 0, "", "not an HTTP/1 answer", -1},
    {"a status of two digits", "HTTP/1.1 20 OK\r\n\r\n", false, Step::Failed, 0, "", "not an HTTP/1 answer", -1},
    {"a switch of protocols", "HTTP/1.1 101 Switching\r\n\r\n", false, Step::Failed, 0, "", "protocol switch", -1},
    {"a folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\n\r\n", false, Step::Failed, 0, "", "malformed header",
     -1},
    {"a header without a name", "HTTP/1.1 200 OK\r\n: 1\r\n\r\n", false, Step::Failed, 0, "", "malformed header", -1},
    {"a header name with a space", "HTTP/1.1 200 OK\r\nContent Length: 1\r\n\r\n", false, Step::Failed, 0, "",
     "malformed header name", -1},
    {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello", false,
     Step::Failed, 0, "", "bad Content-Length", -1},
    {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, Step::Failed, 0, "",
     "bad Content-Length", -1},
    {"a length of 19 digits", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000000\r\n\r\n", false, Step::Failed, 0,
     "", "bad Content-Length", -1},
    {"a compressed transfer", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nxx", false, Step::Failed, 0, "",
     "unsupported transfer coding gzip", -1},
    {"compressed chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", false, Step::Failed, 0, "",
     "unsupported transfer coding", -1},
    {"a chunk size that is not hex", kChunked + "zz\r\n", false, Step::Failed, 200, "", "bad chunk size", -1},
    {"a chunk size with text after it", kChunked + "5 x\r\nhello\r\n", false, Step::Failed, 200, "", "bad chunk size",
     -1},
    {"a chunk size of 16 digits", kChunked + "1000000000000000\r\n", false, Step::Failed, 200, "", "chunk size too large",
     -1},
    {"chunk data running past its size", kChunked + "2\r\nokX\r\n0\r\n\r\n", false, Step::Failed, 200, "ok",
     "not followed by a line end", -1},
    {"a chunk line without end", kChunked + "5;" + QByteArray(5000, 'x'), false, Step::Failed, 200, "",
     "chunk line longer", -1},
    {"a head without end", "HTTP/1.1 200 OK\r\nX-A: " + QByteArray(70000, 'a'), false, Step::Failed, 0, "",
     "head larger than", -1},
    {"too many headers", "HTTP/1.1 200 OK\r\n" + QByteArray("X-A: 1\r\n").repeated(201) + "\r\n", false, Step::Failed, 0,
     "", "more than 200 headers", -1},
};

TEST(HttpResponseReader, EveryAnswerReadsTheSameHoweverItIsSplit) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int size = c.answer.size();
    // The empty cut list feeds the whole answer in one piece.
    QList<QList<int>> splits = {{}};
    // Every single cut for short answers; a spread of them for long ones.
    const int step = size > 2000 ? size / 97 + 1 : 1;
    // Cuts at 0 and at the size put an empty piece first or last, so feeding zero bytes is
    // exercised too.
    for (int at = 0; at <= size; at += step) splits.append({at});
    QList<int> bytes;
    // Cutting after every byte from 1 to size − 1 feeds one-byte pieces; for an empty answer this
    // list stays empty.
    for (int at = 1; at < size; ++at) bytes.append(at);
    splits.append(bytes);
    for (const QList<int>& cuts : splits) {
      const Result r = run(c.answer, cuts, c.closed, c.sinkLimit);
      // More than one cut can only be the byte-by-byte list; otherwise the single cut is shown, or
      // -1 for the unsplit run.
      const QString where = cuts.size() > 1 ? QString("one byte at a time") : QString("cut at %1").arg(cuts.value(0, -1));
      // ASSERT ends the whole test at the first wrong outcome, so the later checks never compare
      // against a run that ended in the wrong state.
      ASSERT_EQ(int(r.last), int(c.outcome)) << where.toStdString() << ": " << r.error.toStdString();
      EXPECT_EQ(r.status, c.status) << where.toStdString();
      // Exactly one Head is expected whenever a status is: the "100 Continue" before the 206
      // answer must not be announced.
      EXPECT_EQ(r.heads, c.status ? 1 : 0) << where.toStdString() << ": the head is announced once, interim ones never";
      ASSERT_EQ(r.body, c.body) << where.toStdString();
      // The error text is checked only for failures, and only for containing the row's phrase.
      if (c.outcome == Step::Failed)
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(c.error))) << where.toStdString() << ": " << r.error.toStdString();
    }
  }
}

// Each answer here is a bare head fed in one call, so the reader must stop at Head having consumed
// every byte, after which its header and framing queries are read.
TEST(HttpResponseReader, HeadersAndFramingAreReadFromTheHead) {
  // `length` of -1 means no length is known, as with chunked answers or answers that give none.
  struct Row {
    QByteArray answer;
    QByteArray name;
    QByteArray value;
    qint64 length;
    bool chunked;
  } rows[] = {
      {"HTTP/1.1 206 P\r\ncontent-range:  bytes 1-2/3 \r\nContent-Length: 2\r\n\r\n", "Content-Range", "bytes 1-2/3", 2,
       false},
      {"HTTP/1.1 200 OK\r\nX-A: first\r\nX-A: second\r\n\r\n", "x-a", "first", -1, false},
      {kChunked, "Transfer-Encoding", "chunked", -1, true},
      {"HTTP/1.0 200 ok\r\n\r\n", "Content-Range", "", -1, false},
  };
  for (const Row& row : rows) {
    HttpResponseReader reader;
    qint64 used = 0;
    // The sink accepts anything, because this test only checks what the head reports.
    ASSERT_EQ(int(reader.feed(row.answer.constData(), row.answer.size(), &used, [](const char*, qint64) { return true; })),
              int(Step::Head))
        << row.answer.constData();
    // The head ends at its blank line, so the full size consumed shows nothing was held back or
    // read past it.
    EXPECT_EQ(used, row.answer.size());
    EXPECT_EQ(reader.header(row.name), row.value) << row.answer.constData();
    EXPECT_EQ(reader.contentLength(), row.length) << row.answer.constData();
    EXPECT_EQ(reader.chunked(), row.chunked) << row.answer.constData();
  }
}

}  // namespace
