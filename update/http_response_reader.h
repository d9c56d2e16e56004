#pragma once
// The reader of an HTTP/1.x answer as it arrives from a server, which is outside input: the head
// (status line and headers, bounded), then the body by its framing: a Content-Length, chunks, or
// everything until the connection ends. Body bytes are handed on where they lie in the input, never
// gathered. Input is consumed in linear time; what the reader holds is at most one head or one
// chunk-size line.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class HttpResponseReader {
 public:
  static constexpr int kMaxHeadBytes = 64 * 1024;
  static constexpr int kMaxHeaders = 200;
  static constexpr int kMaxLineBytes = 4096;

  // Takes a piece of the body; false stops the reader (Step::Stopped).
  using Sink = std::function<bool(const char* data, qint64 size)>;

  enum class Step {
    More,     // everything taken; the answer goes on
    Head,     // the head is complete (status and headers can be read); feed the rest of the input again
    Done,     // the body is whole; input after it is ignored
    Failed,   // malformed or cut off: error() says how
    Stopped,  // the sink refused a piece
  };

  // Takes size bytes; *used says how many were consumed (all of them unless the step is Head).
  Step feed(const char* data, qint64 size, qint64* used, const Sink& sink);
  // The connection ended: Done when that ends the body whole, Failed when it cuts the answer short.
  Step end();

  bool headDone() const { return state_ != State::Head; }
  bool done() const { return state_ == State::Done; }
  int status() const { return status_; }
  // The value of the first header of that name (any case), trimmed; empty when there is none.
  QByteArray header(const QByteArray& name) const;
  // The body's length as stated, -1 when the body is chunked or ends with the connection.
  qint64 contentLength() const { return contentLength_; }
  bool chunked() const { return chunked_; }
  QString error() const { return error_; }

 private:
  enum class State { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Failed };

  Step fail(const QString& why);
  bool parseHead(const QByteArray& head);
  // Collects one line into line_; true once it is complete (without its line end).
  bool takeLine(const char* data, qint64 size, qint64* at, bool* tooLong);

  State state_ = State::Head;
  QByteArray head_;
  qint64 scan_ = 0;
  QByteArray line_;
  int trailerBytes_ = 0;
  int status_ = 0;
  QList<QPair<QByteArray, QByteArray>> headers_;
  qint64 contentLength_ = -1;
  bool chunked_ = false;
  qint64 left_ = 0;  // body or chunk bytes still to come
  QString error_;
};
