/*
 * Makes a test certificate authority and server certificates by running the openssl tool in a
 * temporary folder, and serves scripted HTTP or HTTPS replies from a QTcpServer that lives on its
 * own thread. Each accepted socket is read until a whole request head arrives. respond() then
 * records the head and its arrival time under the lock, looks up the reply set for the path and
 * shapes it: a range, chunking, pieces, a cut-short body or raw bytes. sendPieces() then writes it
 * out on timers. The test thread touches State only through the mutex-guarded maps, while the
 * server and its sockets are created, used and deleted on the server thread.
 */
#include "tests/support/https_test_server.h"

#include "update/tls_thread_state.h"

#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <sys/socket.h>

namespace {

bool runOpenssl(const QString& folder, const QStringList& args) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start("openssl", args);
  // Bounded at 60 s; a crash or a non-zero exit both count as failure.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Every key is a new unencrypted P-256 EC key; start() reads the key back as EC, so the two must
// match.
const QStringList kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

// The authority is made first; the && means sign() only runs once ca.pem and ca.key exist.
bool TestCertificates::make(const QStringList& hostNames) {
  if (!dir.isValid()) return false;
  return runOpenssl(dir.path(), QStringList{"req", "-x509"} + kNewKey +
                                    QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "3650", "-subj",
                                                "/CN=Update Test Authority", "-addext",
                                                "basicConstraints=critical,CA:TRUE", "-addext",
                                                "keyUsage=critical,keyCertSign,cRLSign"}) &&
         sign(hostNames, "server");
}

bool TestCertificates::sign(const QStringList& hostNames, const QString& name) {
  QStringList names;
  // Each host becomes a DNS alternative name, so {"a.test", "b.test"} gives
  // "subjectAltName=DNS:a.test,DNS:b.test".
  for (const QString& h : hostNames) names << "DNS:" + h;
  QFile ext(dir.filePath(name + ".cnf"));
  if (!ext.open(QIODevice::WriteOnly)) return false;
  ext.write(("subjectAltName=" + names.join(',') +
             "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n")
                .toUtf8());
  ext.close();
  // Two steps: a new key and signing request, then the authority signs it with the extension file;
  // -CAcreateserial makes the serial file on first use.
  return runOpenssl(dir.path(), QStringList{"req"} + kNewKey +
                                    QStringList{"-keyout", name + ".key", "-out", name + ".csr", "-subj",
                                                "/CN=" + hostNames.value(0)}) &&
         runOpenssl(dir.path(), {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                 "-CAcreateserial", "-out", name + ".pem", "-days", "3650", "-extfile", name + ".cnf"});
}

namespace {

class Server : public QTcpServer {
 public:
  bool tls = true;
  QSslCertificate cert;
  QSslKey key;
  std::function<void(QTcpSocket*)> onSocket;

 protected:
  // Sockets are children of the server, so deleting the server also deletes any still open.
  void incomingConnection(qintptr fd) override {
    if (!tls) {
      auto* s = new QTcpSocket(this);
      s->setSocketDescriptor(fd);
      onSocket(s);
      return;
    }
    auto* s = new QSslSocket(this);
    s->setSocketDescriptor(fd);
    s->setLocalCertificate(cert);
    s->setPrivateKey(key);
    // Client certificates are not requested.
    s->setPeerVerifyMode(QSslSocket::VerifyNone);
    onSocket(s);
    // onSocket has already connected its handlers before the handshake starts, so no data can
    // arrive unhandled.
    s->startServerEncryption();
  }
};

}  // namespace

// State shared by the test thread and the server thread; lock guards the four maps, while tls,
// server and port are set before or during start().
struct HttpsTestServer::State {
  bool tls = true;
  QThread thread;
  Server* server = nullptr;
  quint16 port = 0;
  mutable QMutex lock;
  QMap<QByteArray, Reply> replies;
  QMap<QByteArray, QList<QByteArray>> heads;
  QMap<QByteArray, QList<qint64>> arrivals;
  QMap<QByteArray, int> served;

  void handle(QTcpSocket* socket) {
    // One buffer per connection, shared by the handler's calls, holds bytes across readyRead
    // signals; whatever follows a complete head stays in it.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
      buffer->append(socket->readAll());
      if (!tls && buffer->startsWith('\x16')) {
        // A TLS greeting to a plain server: answered as plain HTTP servers do, in plain text.
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
      }
      const int end = buffer->indexOf("\r\n\r\n");
      if (end < 0) {
        // A head that grows past 64 KiB without ending aborts the connection.
        if (buffer->size() > 65536) socket->abort();
        return;
      }
      const QByteArray head = buffer->left(end + 4);
      // Only the head is consumed; request bodies are never parsed.
      buffer->remove(0, end + 4);
      respond(socket, head);
    });
  }

  void respond(QTcpSocket* socket, const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    QByteArray path = first.value(1);
    // The query is dropped, so "/a?x=1" is recorded and looked up as "/a".
    path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
    qint64 rangeStart = -1;
    for (const QByteArray& l : lines) {
      const QByteArray line = l.trimmed();
      // Only the start counts: "Range: bytes=100-" or "bytes=100-199" both give 100, since 13 is
      // the length of "range: bytes=".
      if (line.toLower().startsWith("range: bytes=")) rangeStart = line.mid(13, line.indexOf('-') - 13).toLongLong();
    }
    Reply reply;
    int count = 0;
    bool known = false;
    {
      QMutexLocker guard(&lock);
      heads[path].append(head);
      arrivals[path].append(QDateTime::currentMSecsSinceEpoch());
      known = replies.contains(path);
      reply = replies.value(path);
      // The post-increment gives the number of earlier requests for this path since its last
      // setReply, so the first request sees 0.
      count = served[path]++;
    }
    // A path with no configured reply gets 404.
    if (!known) {
      reply = Reply();
      reply.status = 404;
      reply.body = "not here";
    }

    int status = reply.status;
    QByteArray body = reply.body;
    QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
    if (status == 200 && reply.honourRange && rangeStart >= 0) {
      const qint64 total = reply.body.size();
      if (rangeStart >= total) {
        status = 416;
        body.clear();
        headers.append({"Content-Range", "bytes */" + QByteArray::number(total)});
      } else {
        status = 206;
        body = reply.body.mid(int(rangeStart));
        headers.append({"Content-Range", "bytes " + QByteArray::number(rangeStart) + "-" +
                                             QByteArray::number(total - 1) + "/" + QByteArray::number(total)});
      }
    }
    QByteArray out = (reply.http10 ? "HTTP/1.0 " : "HTTP/1.1 ") + QByteArray::number(status) + " Test\r\n";
    for (const auto& h : headers) out += h.first + ": " + h.second + "\r\n";
    // With neither a length nor chunking, only closing the connection marks the end of the body.
    bool closeAfter = !reply.sendLength && !reply.chunked;
    if (reply.chunked)
      out += "Transfer-Encoding: chunked\r\n";
    else if (reply.sendLength)
      out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += closeAfter && !reply.http10 ? "Connection: close\r\n\r\n" : "\r\n";
    // Raw bytes replace both head and body, and the connection always closes after them.
    if (!reply.raw.isEmpty()) {
      out.clear();
      body = reply.raw;
      closeAfter = true;
    }

    // Only the first request is cut short, so a retry gets the whole body; the cut connection
    // always closes.
    const bool drop = reply.dropAfter >= 0 && count == 0;
    if (drop) body = body.left(int(reply.dropAfter));
    QList<QByteArray> pieces;
    const int n = std::max(1, reply.pieces);
    // Ceiling division: 10 bytes in 3 pieces gives a size of 4 and pieces of 4, 4 and 2; with more
    // pieces than bytes the trailing ones are empty.
    const int size = (body.size() + n - 1) / n;
    for (int i = 0; i < n; ++i) pieces.append(body.mid(i * size, size));
    if (reply.chunked) {
      for (QByteArray& p : pieces)
        if (!p.isEmpty()) p = QByteArray::number(p.size(), 16) + "\r\n" + p + "\r\n";
      pieces.append("0\r\n\r\n");
    }
    // The head and pieces are rejoined and split into fixed writes: 250 bytes in steps of 100 go
    // out as 100, 100 and 50; raw bytes without recordBytes go out as a single write.
    if (reply.recordBytes > 0 || !reply.raw.isEmpty()) {
      const QByteArray all = out + pieces.join();
      out.clear();
      pieces.clear();
      const int step = reply.recordBytes > 0 ? reply.recordBytes : int(all.size());
      for (int at = 0; at < all.size(); at += step) pieces.append(all.mid(at, step));
    }
    // In those cases out is already empty and writes nothing.
    socket->write(out);
    sendPieces(socket, pieces, 0, reply.pieceDelayMs, drop || closeAfter, reply.closeWithoutAlert);
  }

  // pieces is copied into each timer's lambda so it outlives respond(). The QPointer stops the
  // chain once the socket is gone, since its disconnected signal deletes it.
  void sendPieces(QTcpSocket* socket, QList<QByteArray> pieces, int index, int delay, bool close, bool bare) {
    if (index >= pieces.size()) {
      if (close && bare) {
        closeBare(socket);
      } else if (close) {
        socket->disconnectFromHost();
      }
      return;
    }
    socket->write(pieces[index]);
    QPointer<QTcpSocket> guard(socket);
    // The delay applies only between pieces; after the last one the close step runs at once.
    QTimer::singleShot(index + 1 < pieces.size() ? delay : 0, socket, [this, guard, pieces, index, delay, close, bare] {
      if (guard) sendPieces(guard, pieces, index + 1, delay, close, bare);
    });
  }

  // Ends the connection with a TCP close once every byte has gone out, without the TLS close alert.
  static void closeBare(QTcpSocket* socket) {
    // For TLS, both the plaintext buffer and the encrypted buffer must drain before the shutdown.
    auto* ssl = qobject_cast<QSslSocket*>(socket);
    auto flushed = [socket, ssl] {
      return socket->bytesToWrite() == 0 && (!ssl || ssl->encryptedBytesToWrite() == 0);
    };
    // Shutting the descriptor down for writing sends a TCP FIN directly, without going through
    // QSslSocket's close, so no close alert is sent.
    auto shut = [socket] { ::shutdown(int(socket->socketDescriptor()), SHUT_WR); };
    if (flushed()) {
      shut();
      return;
    }
    auto check = [flushed, shut] {
      if (flushed()) shut();
    };
    // The check runs again each time bytes leave, until both buffers are empty.
    if (ssl)
      QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, socket, check);
    else
      QObject::connect(socket, &QTcpSocket::bytesWritten, socket, check);
  }
};

HttpsTestServer::HttpsTestServer(bool tls) : state_(new State) { state_->tls = tls; }

// The server and its sockets belong to the server thread, so they are deleted there, and the
// blocking call waits until that is done before the thread is stopped.
HttpsTestServer::~HttpsTestServer() {
  if (state_->server) {
    Server* server = state_->server;
    QMetaObject::invokeMethod(server, [server] { delete server; }, Qt::BlockingQueuedConnection);
  }
  state_->thread.quit();
  state_->thread.wait();
}

bool HttpsTestServer::start(const TestCertificates& certificates) {
  // Its connections use TLS on this thread; the process may end right after the thread does.
  releaseTlsStateWhenFinished(&state_->thread);
  state_->thread.start();
  bool ok = false;
  State* s = state_.get();
  // The server is made and configured here, then moved, so that listen() runs on the server thread
  // and its connections are handled there.
  auto* server = new Server;
  server->tls = s->tls;
  if (s->tls) {
    QFile c(certificates.certFile()), k(certificates.keyFile());
    if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) return false;
    server->cert = QSslCertificate(c.readAll(), QSsl::Pem);
    server->key = QSslKey(k.readAll(), QSsl::Ec, QSsl::Pem);
    if (server->cert.isNull() || server->key.isNull()) return false;
  }
  server->onSocket = [s](QTcpSocket* socket) { s->handle(socket); };
  server->moveToThread(&s->thread);
  QMetaObject::invokeMethod(
      server, [&] { ok = server->listen(QHostAddress::LocalHost, 0); }, Qt::BlockingQueuedConnection);
  if (!ok) return false;
  s->server = server;
  s->port = server->serverPort();
  return true;
}

quint16 HttpsTestServer::port() const { return state_->port; }

void HttpsTestServer::setReply(const QByteArray& path, const Reply& reply) {
  QMutexLocker guard(&state_->lock);
  state_->replies[path] = reply;
  // Resetting the count makes dropAfter apply again to the next request for the path.
  state_->served[path] = 0;
}

QList<QByteArray> HttpsTestServer::requests(const QByteArray& path) const {
  QMutexLocker guard(&state_->lock);
  return state_->heads.value(path);
}

QList<qint64> HttpsTestServer::arrivals(const QByteArray& path) const {
  QMutexLocker guard(&state_->lock);
  return state_->arrivals.value(path);
}

// The sum over all paths of the heads recorded.
int HttpsTestServer::requestCount() const {
  QMutexLocker guard(&state_->lock);
  int n = 0;
  for (const auto& list : state_->heads) n += list.size();
  return n;
}

QString HttpsTestServer::hostMap(const QStringList& hosts) const {
  QStringList entries;
  for (const QString& h : hosts) entries << h + "=127.0.0.1:" + QString::number(state_->port);
  return entries.join(',');
}

int startOpensslWwwServer(QProcess& server, const QString& folder, const QString& certFile, const QString& keyFile,
                          QByteArray* banner) {
  server.setWorkingDirectory(folder);
  server.start("openssl", {"s_server", "-WWW", "-accept", "127.0.0.1:0", "-cert", certFile, "-key", keyFile});
  int port = 0;
  // The banner accumulates, so an "ACCEPT host:port" line split across reads still matches; 0
  // comes back if output stops for 60 s without a match.
  while (port == 0 && server.waitForReadyRead(60000)) {
    *banner += server.readAllStandardOutput();
    const auto m = QRegularExpression("ACCEPT .*:(\\d+)").match(QString::fromLatin1(*banner));
    if (m.hasMatch()) port = m.captured(1).toInt();
  }
  return port;
}
