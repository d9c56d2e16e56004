/*
 * Parses an HTTP/1 response pushed to it in slices of any size. feed walks a state machine from
 * the head to a body framed by Content-Length, by connection close or by chunks, and hands only
 * body bytes to the caller's sink. end reports whether the closing connection left a whole answer.
 * Partial head bytes and partial chunk lines wait in head_ and line_ between calls, so a slice may
 * split anywhere. After fail, feed and end report Failed.
 */
#include "update/http_response_reader.h"

#include <algorithm>
#include <cstring>

namespace {

// The RFC 7230 tchar set. strchr also matches the terminating NUL, so a zero byte has to be
// excluded explicitly.
bool tokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

// At most 18 digits keeps toLongLong below the qint64 limit, since 10^18 is less than 2^63.
bool allDigits(const QByteArray& text, int maxDigits) {
  if (text.isEmpty() || text.size() > maxDigits) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Linear and case-insensitive; the first header with the name wins.
QByteArray HttpResponseReader::header(const QByteArray& name) const {
  for (const auto& h : headers_)
    if (h.first.compare(name, Qt::CaseInsensitive) == 0) return h.second;
  return QByteArray();
}

HttpResponseReader::Step HttpResponseReader::fail(const QString& why) {
  state_ = State::Failed;
  error_ = why;
  return Step::Failed;
}

// Takes the head bytes through the blank line. It checks the status line and each header, then
// settles the body framing into chunked_ and contentLength_.
bool HttpResponseReader::parseHead(const QByteArray& head) {
  QList<QByteArray> lines = head.split('\n');
  for (QByteArray& l : lines)
    if (l.endsWith('\r')) l.chop(1);
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // The status line must look like "HTTP/1.1 200 OK" or "HTTP/1.1 200": one version digit, three
  // status digits, then the end or a space.
  const QByteArray first = lines.value(0);
  // "HTTP/1.x NNN reason"
  if (first.size() < 12 || !first.startsWith("HTTP/1.") || first[7] < '0' || first[7] > '9' || first[8] != ' ' ||
      !allDigits(first.mid(9, 3), 3) || (first.size() > 12 && first[12] != ' ')) {
    error_ = QStringLiteral("not an HTTP/1 answer");
    return false;
  }
  status_ = first.mid(9, 3).toInt();
  // Three digits below 100, such as "099", pass the digit check but are rejected here.
  if (status_ < 100) {
    error_ = QStringLiteral("status %1 out of range").arg(status_);
    return false;
  }
  headers_.clear();
  // The status line is not counted against the header limit.
  if (lines.size() - 1 > kMaxHeaders) {
    error_ = QStringLiteral("more than %1 headers").arg(kMaxHeaders);
    return false;
  }
  for (int i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    const int colon = line.indexOf(':');
    // A line starting with whitespace is an obsolete folded continuation, and it is refused rather
    // than joined to the header above.
    if (line.isEmpty() || line[0] == ' ' || line[0] == '\t' || colon <= 0) {
      error_ = QStringLiteral("malformed header line");
      return false;
    }
    const QByteArray name = line.left(colon);
    if (!std::all_of(name.begin(), name.end(), tokenChar)) {
      error_ = QStringLiteral("malformed header name");
      return false;
    }
    // Values keep inner spacing; only the ends are trimmed.
    headers_.append({name, line.mid(colon + 1).trimmed()});
  }

  // The body's framing. A transfer coding other than chunks would need decoding before the bytes are
  // the package's own.
  chunked_ = false;
  contentLength_ = -1;
  QList<QByteArray> codings;
  qint64 length = -1;
  for (const auto& h : headers_) {
    if (h.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
      for (const QByteArray& c : h.second.split(','))
        if (!c.trimmed().isEmpty()) codings.append(c.trimmed().toLower());
    } else if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
      for (const QByteArray& v : h.second.split(',')) {
        const QByteArray value = v.trimmed();
        // Each value in a list, and any repeated header, must agree. "5, 5" gives 5, while "5, 6"
        // fails.
        if (!allDigits(value, 18) || (length >= 0 && value.toLongLong() != length)) {
          error_ = QStringLiteral("bad Content-Length");
          return false;
        }
        length = value.toLongLong();
      }
    }
  }
  if (!codings.isEmpty()) {
    // Only the single coding "chunked" is taken, so "gzip, chunked" fails.
    if (codings != QList<QByteArray>{"chunked"}) {
      error_ = QStringLiteral("unsupported transfer coding %1").arg(QString::fromLatin1(codings.join(',')));
      return false;
    }
    chunked_ = true;
  } else {
    // With chunks, any Content-Length is ignored. With neither header, the length stays -1 and the
    // body runs until the connection closes.
    contentLength_ = length;
  }
  return true;
}

// Adds bytes up to the next LF to line_ and moves *at past that LF. It returns false while no LF
// has arrived yet, keeping the partial line for the next slice. The length limit counts the bytes
// gathered across slices.
bool HttpResponseReader::takeLine(const char* data, qint64 size, qint64* at, bool* tooLong) {
  const char* start = data + *at;
  const void* nl = std::memchr(start, '\n', size_t(size - *at));
  const qint64 take = nl ? static_cast<const char*>(nl) - start : size - *at;
  if (line_.size() + take > kMaxLineBytes) {
    *tooLong = true;
    return false;
  }
  line_.append(start, int(take));
  *at += take + (nl ? 1 : 0);
  if (!nl) return false;
  if (line_.endsWith('\r')) line_.chop(1);
  return true;
}

// *used tells how much of the slice was consumed. After Step::Head, the bytes past *used still
// have to be fed again, so the caller can look at the status and headers first.
HttpResponseReader::Step HttpResponseReader::feed(const char* data, qint64 size, qint64* used, const Sink& sink) {
  qint64 at = 0;
  *used = 0;
  for (;;) {
    switch (state_) {
      case State::Failed:
        *used = size;
        return Step::Failed;
      case State::Done:
        *used = size;
        return Step::Done;
      case State::Head: {
        if (at == size) {
          *used = size;
          return Step::More;
        }
        const int before = head_.size();
        // The head may hold three bytes past the limit, so a terminator arriving just at the limit
        // can still be seen.
        const qint64 room = kMaxHeadBytes + 3 - before;
        const qint64 take = std::min(size - at, room);
        head_.append(data + at, int(take));
        // The head ends at an empty line (LF LF or LF CR LF).
        int end = -1;
        // Restarting two bytes back finds a terminator split across slices, such as "\n\r" at the
        // end of one slice and "\n" at the start of the next.
        for (int i = std::max(0, int(scan_) - 2); i < head_.size() && end < 0; ++i) {
          if (head_[i] != '\n') continue;
          if (i + 1 < head_.size() && head_[i + 1] == '\n')
            end = i + 2;
          else if (i + 2 < head_.size() && head_[i + 1] == '\r' && head_[i + 2] == '\n')
            end = i + 3;
        }
        if (end < 0) {
          // Checked only after a failed search, so a head of exactly kMaxHeadBytes with its
          // terminator still parses.
          if (head_.size() > kMaxHeadBytes) return fail(QStringLiteral("answer head larger than %1 bytes").arg(kMaxHeadBytes));
          scan_ = head_.size();
          at += take;
          continue;
        }
        // Only the bytes up to the terminator count as used. Bytes copied past it are discarded
        // with head_ and read again from data at the new position.
        at += end - before;
        const QByteArray head = head_.left(end);
        head_.clear();
        scan_ = 0;
        if (!parseHead(head)) return fail(error_);
        // Other 1xx answers are skipped, and the loop parses the head that follows them.
        if (status_ == 101) return fail(QStringLiteral("unexpected protocol switch"));
        // An interim answer: the real one follows.
        if (status_ < 200) continue;
        // 204 and 304 answers never carry a body, whatever their headers say.
        if (status_ == 204 || status_ == 304) {
          state_ = State::Done;
        } else if (chunked_) {
          state_ = State::ChunkSize;
        } else {
          left_ = contentLength_;
          state_ = left_ == 0 ? State::Done : State::Body;
        }
        *used = at;
        return Step::Head;
      }
      case State::Body:
      case State::ChunkData: {
        if (at == size) {
          *used = size;
          return Step::More;
        }
        // left_ below zero is a close-delimited body: the whole rest of the slice goes to the
        // sink.
        const qint64 take = left_ < 0 ? size - at : std::min(left_, size - at);
        // A refusing sink stops the feed with this slice's bytes counted as unused.
        if (!sink(data + at, take)) {
          *used = at;
          return Step::Stopped;
        }
        at += take;
        if (left_ < 0) continue;
        left_ -= take;
        // A used-up chunk still needs its CRLF, while a used-up Content-Length body is complete.
        if (left_ == 0) state_ = state_ == State::Body ? State::Done : State::ChunkEnd;
        continue;
      }
      case State::ChunkSize:
      case State::ChunkEnd:
      case State::Trailer: {
        if (at == size) {
          *used = size;
          return Step::More;
        }
        bool tooLong = false;
        const bool whole = takeLine(data, size, &at, &tooLong);
        if (tooLong) return fail(QStringLiteral("chunk line longer than %1 bytes").arg(kMaxLineBytes));
        if (!whole) continue;
        const QByteArray line = line_;
        line_.clear();
        if (state_ == State::ChunkEnd) {
          if (!line.isEmpty()) return fail(QStringLiteral("chunk not followed by a line end"));
          state_ = State::ChunkSize;
        } else if (state_ == State::Trailer) {
          if (line.isEmpty()) {
            state_ = State::Done;
          } else if ((trailerBytes_ += line.size()) > kMaxHeadBytes) {
            return fail(QStringLiteral("chunk trailer larger than %1 bytes").arg(kMaxHeadBytes));
          }
        } else {
          // "hex-size[;extensions]"
          int digits = 0;
          qint64 value = 0;
          while (digits < line.size() && hexValue(line[digits]) >= 0) {
            // At most 15 hex digits, so the largest size, 16^15-1, cannot overflow qint64.
            if (digits == 15) return fail(QStringLiteral("chunk size too large"));
            value = value * 16 + hexValue(line[digits++]);
          }
          const QByteArray rest = line.mid(digits).trimmed();
          // "1a;name=x" gives 26; "1a x" and a line with no digit fail.
          if (digits == 0 || (!rest.isEmpty() && !rest.startsWith(';'))) return fail(QStringLiteral("bad chunk size"));
          left_ = value;
          // A zero-size chunk ends the data, and the trailer section follows until a blank line.
          state_ = value == 0 ? State::Trailer : State::ChunkData;
        }
        continue;
      }
    }
  }
}

HttpResponseReader::Step HttpResponseReader::end() {
  switch (state_) {
    case State::Done:
      return Step::Done;
    case State::Failed:
      return Step::Failed;
    case State::Head:
      // status_ stays 0 until a head has parsed, so a close with nothing received reads
      // differently from one after an interim answer or partial head.
      return fail(head_.isEmpty() && status_ == 0 ? QStringLiteral("the connection closed without an answer")
                                                  : QStringLiteral("the connection closed inside the answer's head"));
    case State::Body:
      // Only a body with no length or chunking is complete when the connection closes; every other
      // open state fails below.
      if (left_ < 0) {
        state_ = State::Done;
        return Step::Done;
      }
      break;
    default:
      break;
  }
  return fail(QStringLiteral("the connection closed before the body was whole"));
}
