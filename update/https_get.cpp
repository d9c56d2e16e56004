/*
 * Runs one GET over a TLS socket. start builds the request text and connects, onEncrypted writes
 * it, and each readyRead schedules one queued drain that reads the socket into buffer_ and hands
 * the bytes to consume, which turns the reader's steps into headReceived, finished or failed.
 * release is the one teardown: it clears running_, stops both timers and detaches the socket, and
 * the handlers check running_ first so nothing follows the first outcome. The stall timer restarts
 * on connecting, on encryption and on every readable signal, while the whole timer runs once from
 * start.
 */
#include "update/https_get.h"

#include <QSslSocket>
#include <QUrl>

namespace {

// Socket errors become the nearest network reply error; the three TLS errors all count as a failed
// handshake, and any error not listed becomes UnknownNetworkError.
QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError e) {
  switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
      return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
      return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
      return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
      return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
      return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
      return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
      return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
      return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
      return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
      return QNetworkReply::UnknownNetworkError;
  }
}

}  // namespace

// The whole timer is coarse because its bound is only reported in whole seconds.
HttpsGet::HttpsGet(QObject* parent) : QObject(parent) {
  stall_.setSingleShot(true);
  connect(&stall_, &QTimer::timeout, this, &HttpsGet::onStall);
  whole_.setSingleShot(true);
  whole_.setTimerType(Qt::CoarseTimer);
  connect(&whole_, &QTimer::timeout, this, &HttpsGet::onWholeTimeUp);
}

HttpsGet::~HttpsGet() { release(); }

// reader_ is not reset here, so one object carries one request.
void HttpsGet::start(const update_net::Target& target, const Headers& headers, HttpResponseReader::Sink sink) {
  sink_ = std::move(sink);
  running_ = true;
  if (wholeMs_ > 0) whole_.start(wholeMs_);
  QByteArray path = target.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (!path.startsWith('/')) path.prepend('/');
  for (char c : path) {
    // Whatever the address holds, it stays one request line.
    if (uchar(c) <= 0x20 || uchar(c) == 0x7F) {
      // The failure is posted rather than raised, so failed() never fires from inside start; the
      // running_ check drops it when abort came first.
      QMetaObject::invokeMethod(this, [this] {
        if (running_) fail(QNetworkReply::ProtocolInvalidOperationError, QStringLiteral("address cannot be sent"));
      }, Qt::QueuedConnection);
      return;
    }
  }
  QByteArray host = QUrl::toAce(target.url.host());
  // The port goes into Host only when it is not the default: port 8443 gives "host:8443".
  if (target.url.port() > 0 && target.url.port() != 443) host += ':' + QByteArray::number(target.url.port());
  request_ = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& h : headers) request_ += h.first + ": " + h.second + "\r\n";
  // One request per connection: the server may end it as soon as the answer is out.
  request_ += "User-Agent: Mozilla/5.0\r\nConnection: close\r\n\r\n";

  buffer_.resize(int(bufferBytes_));
  socket_ = new QSslSocket(this);
  socket_->setSslConfiguration(update_net::tlsConfiguration());
  // The certificate is checked against the host's own name, even when connectHost is a loopback
  // address from the host map.
  socket_->setPeerVerifyName(target.verifyName);
  // The connection holds at most this much that the sink has not taken, however fast the server sends.
  socket_->setReadBufferSize(bufferBytes_);
  connect(socket_, &QSslSocket::encrypted, this, &HttpsGet::onEncrypted);
  connect(socket_, &QSslSocket::readyRead, this, &HttpsGet::onReadable);
  connect(socket_, &QAbstractSocket::errorOccurred, this, &HttpsGet::onSocketError);
  connect(socket_, &QAbstractSocket::disconnected, this, &HttpsGet::endOfStream);
  // The stall timer already covers connecting and the handshake.
  stall_.start(stallMs_);
  socket_->connectToHostEncrypted(target.connectHost, target.port, target.verifyName);
}

void HttpsGet::abort() { release(); }

// A second call finds socket_ null and only stops the timers again. socket_ is cleared before the
// deletion is scheduled, so drain's loop, which tests socket_, stops at once.
void HttpsGet::release() {
  running_ = false;
  stall_.stop();
  whole_.stop();
  if (socket_) {
    QSslSocket* s = socket_;
    socket_ = nullptr;
    // This may run inside one of the socket's own signals: it goes once that has returned.
    s->disconnect(this);
    s->deleteLater();
  }
}

void HttpsGet::onEncrypted() {
  stall_.start(stallMs_);
  socket_->write(request_);
}

void HttpsGet::onReadable() {
  stall_.start(stallMs_);
  // The socket announces every record it decrypts; the bytes are taken once the event loop comes
  // round, in as few large pieces as there are.
  if (drainQueued_) return;
  drainQueued_ = true;
  // Repeated readyRead signals set drainQueued_ only once. The running_ check covers a release
  // that ran between posting and running.
  QMetaObject::invokeMethod(this, [this] {
    drainQueued_ = false;
    if (running_) drain();
  }, Qt::QueuedConnection);
}

// Returns true only when the socket is empty and the request still runs; a read of zero or less
// means nothing is left for now.
bool HttpsGet::drain() {
  while (running_ && socket_) {
    const qint64 n = socket_->read(buffer_.data(), buffer_.size());
    if (n <= 0) return running_;
    if (!consume(buffer_.constData(), n)) return false;
  }
  return false;
}

// The loop is needed because a Head step leaves the bytes after the head unused. For example, from
// a 1000-byte piece with a 300-byte head, used is 300, and the remaining 700 are fed again.
bool HttpsGet::consume(const char* data, qint64 size) {
  for (;;) {
    qint64 used = 0;
    const HttpResponseReader::Step step = reader_.feed(data, size, &used, sink_);
    data += used;
    size -= used;
    switch (step) {
      case HttpResponseReader::Step::More:
        return running_;
      case HttpResponseReader::Step::Head: {
        // A slot on headReceived may abort or delete this object, so both are checked before
        // touching members again.
        QPointer<HttpsGet> self(this);
        emit headReceived();
        if (!self || !running_) return false;
        continue;
      }
      case HttpResponseReader::Step::Done:
        // Returning false stops drain; bytes after the body stay unread.
        finish();
        return false;
      case HttpResponseReader::Step::Failed:
        fail(QNetworkReply::ProtocolFailure, reader_.error());
        return false;
      case HttpResponseReader::Step::Stopped:
        // A sink that refused ends the request silently, with no finished() or failed().
        release();
        return false;
    }
  }
}

// Reached from disconnected and from a remote close error. The bytes still buffered are read
// first, and only then does reader_.end() decide whether the close ended the body or cut it short.
void HttpsGet::endOfStream() {
  if (!running_) return;
  // Whatever arrived before the end is taken first.
  if (!drain()) return;
  if (reader_.end() == HttpResponseReader::Step::Done)
    finish();
  else
    fail(QNetworkReply::RemoteHostClosedError, reader_.error());
}

void HttpsGet::onSocketError() {
  if (!running_ || !socket_) return;
  const QAbstractSocket::SocketError e = socket_->error();
  // A TCP close and a TLS close alert both end the stream.
  if (e == QAbstractSocket::RemoteHostClosedError) {
    endOfStream();
    return;
  }
  fail(networkError(e), socket_->errorString());
}

void HttpsGet::onStall() {
  // The seconds are truncated: 60000 ms reads "60 s", and 1500 ms reads "1 s".
  if (running_) fail(QNetworkReply::TimeoutError, QStringLiteral("nothing arrived for %1 s").arg(stallMs_ / 1000));
}

void HttpsGet::onWholeTimeUp() {
  if (running_)
    fail(QNetworkReply::TimeoutError, QStringLiteral("not ended within %1 s").arg(wholeMs_ / 1000));
}

// The signal is the last step, so a slot may delete the object.
void HttpsGet::finish() {
  release();
  emit finished();
}

// The error is stored before the signal, so slots can read error() and errorString().
void HttpsGet::fail(QNetworkReply::NetworkError error, const QString& why) {
  release();
  error_ = error;
  errorString_ = why;
  emit failed();
}
