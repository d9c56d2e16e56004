/*
 * Backs the request, response and stream-reader factories and serves a reader's bytes through
 * CefStreamResourceHandler. RequestImpl locks its mutex in every getter and setter, while
 * ResponseImpl and the readers have no lock. DataReader reads from its own copy of a memory
 * buffer, and FileReader reads from a QFile opened read-only. The handler accepts at once in
 * ProcessRequest, writes its stored status, MIME type and headers with an unknown length, and then
 * ReadResponse pulls bytes from the stream until a read returns nothing.
 */
#include "platform/cef/cef_request.h"

#include <QFile>
#include <QMutex>
#include <cstdio>
#include <cstring>

#include "platform/cef/cef_resource_handler.h"

namespace {

class RequestImpl : public CefRequest {
 public:
  bool IsReadOnly() override { return false; }
  CefString GetURL() override {
    QMutexLocker lock(&mutex_);
    return url_;
  }
  void SetURL(const CefString& url) override {
    QMutexLocker lock(&mutex_);
    url_ = url;
  }
  CefString GetMethod() override {
    QMutexLocker lock(&mutex_);
    return method_;
  }
  void SetMethod(const CefString& method) override {
    QMutexLocker lock(&mutex_);
    method_ = method;
  }
  void GetHeaderMap(HeaderMap& headerMap) override {
    QMutexLocker lock(&mutex_);
    headerMap = headers_;
  }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    QMutexLocker lock(&mutex_);
    headers_ = headerMap;
  }
  int GetFlags() override {
    QMutexLocker lock(&mutex_);
    return flags_;
  }
  void SetFlags(int flags) override {
    QMutexLocker lock(&mutex_);
    flags_ = flags;
  }
  CefString GetFirstPartyForCookies() override {
    QMutexLocker lock(&mutex_);
    return firstParty_;
  }
  void SetFirstPartyForCookies(const CefString& url) override {
    QMutexLocker lock(&mutex_);
    firstParty_ = url;
  }

 private:
  QMutex mutex_;
  CefString url_;
  // Until SetMethod is called, a new request reports "GET".
  CefString method_ = CefString("GET");
  HeaderMap headers_;
  int flags_ = 0;
  CefString firstParty_;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class ResponseImpl : public CefResponse {
 public:
  bool IsReadOnly() override { return false; }
  int GetStatus() override { return status_; }
  void SetStatus(int status) override { status_ = status; }
  CefString GetStatusText() override { return statusText_; }
  void SetStatusText(const CefString& statusText) override { statusText_ = statusText; }
  CefString GetMimeType() override { return mimeType_; }
  void SetMimeType(const CefString& mimeType) override { mimeType_ = mimeType; }
  // Scans the headers in the multimap's key order and returns the first value whose name matches
  // ignoring case, so "content-type" finds "Content-Type"; with no match it returns an empty
  // string.
  CefString GetHeader(const CefString& name) override {
    const QString wanted = name.ToQString();
    for (const auto& h : headers_)
      if (h.first.ToQString().compare(wanted, Qt::CaseInsensitive) == 0) return h.second;
    return CefString();
  }
  void GetHeaderMap(HeaderMap& headerMap) override { headerMap = headers_; }
  void SetHeaderMap(const HeaderMap& headerMap) override { headers_ = headerMap; }

 private:
  int status_ = 0;
  CefString statusText_;
  CefString mimeType_;
  HeaderMap headers_;
  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

// Reads a whole byte buffer (a copy made at creation).
class DataReader : public CefStreamReader {
 public:
  // pos_ is a byte offset into data_ and starts at 0.
  explicit DataReader(QByteArray data) : data_(std::move(data)) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    if (!ptr || size == 0) return 0;
    // Only whole items are copied: with 10 bytes left, size 4 and n 5, items is min(5, 2) = 2, so
    // 8 bytes are copied and 2 stay for the next call.
    const size_t avail = size_t(data_.size()) - pos_;
    const size_t items = std::min(n, avail / size);
    std::memcpy(ptr, data_.constData() + pos_, items * size);
    pos_ += items * size;
    return items;
  }
  int Seek(int64 offset, int whence) override {
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end of the buffer.
    int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64(pos_) : int64(data_.size());
    const int64 target = base + offset;
    // The target may equal the size, which is the end position, but may not be negative or past
    // the end; on failure pos_ is unchanged.
    if (target < 0 || target > data_.size()) return -1;
    pos_ = size_t(target);
    return 0;
  }
  int64 Tell() override { return int64(pos_); }
  int Eof() override { return pos_ >= size_t(data_.size()) ? 1 : 0; }
  bool MayBlock() override { return false; }

 private:
  QByteArray data_;
  size_t pos_ = 0;
  IMPLEMENT_REFCOUNTING(DataReader);
};

class FileReader : public CefStreamReader {
 public:
  explicit FileReader(const QString& path) : file_(path) {}
  // CreateForFile calls this and drops the reader if it fails, so a reader it returns is always
  // open.
  bool open() { return file_.open(QIODevice::ReadOnly); }
  size_t Read(void* ptr, size_t size, size_t n) override {
    if (!ptr || size == 0) return 0;
    const qint64 got = file_.read(static_cast<char*>(ptr), qint64(size * n));
    // Returns the count of whole items in the bytes read, so 6 bytes with size 4 gives 1; end of
    // file or a read error gives 0.
    return got <= 0 ? 0 : size_t(got) / size;
  }
  int Seek(int64 offset, int whence) override {
    // QFile::seek decides whether the target position is valid.
    int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file_.pos() : file_.size();
    return file_.seek(base + offset) ? 0 : -1;
  }
  int64 Tell() override { return file_.pos(); }
  int Eof() override { return file_.atEnd() ? 1 : 0; }
  // Reports true because reads go to the file system.
  bool MayBlock() override { return true; }

 private:
  QFile file_;
  IMPLEMENT_REFCOUNTING(FileReader);
};

}  // namespace

CefRefPtr<CefRequest> CefRequest::Create() { return new RequestImpl; }
CefRefPtr<CefResponse> CefResponse::Create() { return new ResponseImpl; }

CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(const CefString& fileName) {
  CefRefPtr<FileReader> reader = new FileReader(fileName.ToQString());
  // A file that cannot be opened gives a null reader rather than an empty one.
  if (!reader->open()) return nullptr;
  return reader.get();
}

CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data, size_t size) {
  // Null data is accepted only with size 0, which gives a reader that is at its end from the
  // start.
  if (!data && size) return nullptr;
  // The bytes are copied here, so the caller's buffer is not needed after this returns.
  return new DataReader(QByteArray(static_cast<const char*>(data), int(size)));
}

CefStreamResourceHandler::CefStreamResourceHandler(const CefString& mime_type, CefRefPtr<CefStreamReader> stream)
    : status_code_(200), status_text_("OK"), mime_type_(mime_type), stream_(stream) {}

CefStreamResourceHandler::CefStreamResourceHandler(int status_code, const CefString& status_text,
                                                   const CefString& mime_type, CefResponse::HeaderMap header_map,
                                                   CefRefPtr<CefStreamReader> stream)
    : status_code_(status_code),
      status_text_(status_text),
      mime_type_(mime_type),
      header_map_(std::move(header_map)),
      stream_(stream) {}

bool CefStreamResourceHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
  // The request is not inspected; every request is accepted and continued at once.
  callback->Continue();
  return true;
}

void CefStreamResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                                  CefString& redirectUrl) {
  response->SetStatus(status_code_);
  response->SetStatusText(status_text_);
  response->SetMimeType(mime_type_);
  // An empty map leaves the response's existing headers untouched instead of clearing them.
  if (!header_map_.empty()) response->SetHeaderMap(header_map_);
  // A length of -1 marks the length as unknown, so the response ends only when ReadResponse
  // returns false.
  response_length = -1;
}

bool CefStreamResourceHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                            CefRefPtr<CefCallback> callback) {
  bytes_read = 0;
  // A missing stream or a non-positive count ends the response with bytes_read set to 0.
  if (!stream_ || bytes_to_read <= 0) return false;
  // Reading items of size 1 makes the returned item count equal to the byte count.
  const size_t got = stream_->Read(data_out, 1, size_t(bytes_to_read));
  bytes_read = int(got);
  // A read that yields no bytes ends the response; the callback is never used, so each read
  // finishes before this returns.
  return got > 0;
}

