/*
 * Prepares, once for the whole test program, a real engine and a Qt application over a private
 * temporary root: HOME, TMPDIR and XDG_RUNTIME_DIR point into it, several hosts are mapped to two
 * loopback ports, and a generated certificate is written out for the engine and the update path to
 * trust. The ports are reserved before CefInitialize so the host map can name them, and
 * LoopbackServer later takes over those same listening sockets. The wait helpers keep running the
 * Qt event loop, so page callbacks and socket signals are delivered while a test waits.
 */
#include "tests/browser/browser_test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "common/app_globals.h"
#include "browser/client_app.h"
#include "platform/cef/cef_app.h"
#include "qs_build_config.h"
#include "tests/browser/test_certificate.h"

namespace browser_test {
namespace {

// Created in Environment::SetUp; templateDir and remoteServer dereference these, so they are
// usable only after the environment is set up.
QTemporaryDir* g_root = nullptr;
LoopbackServer* g_server = nullptr;
QApplication* g_app = nullptr;

// A free loopback port for the stand-in server, known before the engine reads the host map.
quint16 reservePort(int* fdOut) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is left at zero, so bind lets the system choose a free one, which getsockname then
  // reads back into a.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 64);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *fdOut = fd;
  // The descriptor stays open and listening through fdOut, so the port stays reserved until
  // LoopbackServer adopts the socket.
  return ntohs(a.sin_port);
}
// Listening sockets passed from reservePort to the LoopbackServer constructor.
int g_serverFd = -1;
int g_tlsServerFd = -1;
// Filled in SetUp before any connection can arrive; TlsListener reads it for each accepted socket.
TestCertificate g_certificate;

// Serves TLS with the test's certificate.
class TlsListener : public QTcpServer {
 protected:
  // Wraps the accepted descriptor in a QSslSocket and starts the server side of the handshake,
  // then queues it, so serve's nextPendingConnection hands out a socket whose readyRead yields
  // decrypted bytes.
  void incomingConnection(qintptr fd) override {
    auto* socket = new QSslSocket(this);
    // If the descriptor cannot be adopted, the connection is dropped and nothing is queued.
    if (!socket->setSocketDescriptor(fd)) {
      delete socket;
      return;
    }
    socket->setLocalCertificate(QSslCertificate(g_certificate.certificatePem, QSsl::Pem));
    socket->setPrivateKey(QSslKey(g_certificate.keyPem, QSsl::Ec, QSsl::Pem));
    socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->startServerEncryption();
    addPendingConnection(socket);
  }
};

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_root = new QTemporaryDir;
    const QString root = g_root->path();
    QDir(root).mkpath("home");
    QDir(root).mkpath("runtime");
    QDir(root).mkpath("template");
    QDir(root).mkpath("app/update");
    QDir(root).mkpath("tmp");
    qputenv("HOME", (root + "/home").toLocal8Bit());
    // A temporary folder of the test's own: what the program leaves there is told apart from others'.
    qputenv("TMPDIR", (root + "/tmp").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    // Owner-only access, as an XDG runtime directory is expected to have.
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const quint16 port = reservePort(&g_serverFd);
    const quint16 tlsPort = reservePort(&g_tlsServerFd);
    // The page host's network side answers over TLS; the engine trusts the test's certificate.
    const QByteArray map = "other.example=127.0.0.1:" + QByteArray::number(port) + ",www.evilexample.ex=127.0.0.1:" +
                           QByteArray::number(port) + ",net.example=127.0.0.1:" +
                           QByteArray::number(port) + "," QS_PAGE_HOST "=127.0.0.1:" + QByteArray::number(port) +
                           "," QS_PAGE_HOST ":443=127.0.0.1:" + QByteArray::number(tlsPort);
    // The entry with ":443" sends the page host's HTTPS traffic to the TLS port; every other entry
    // goes to the plain port.
    qputenv("QS_CEF_HOST_MAP", map);
    g_certificate = makeTestCertificate(QStringLiteral(QS_PAGE_HOST));
    QFile ca(root + "/test-ca.pem");
    ca.open(QIODevice::WriteOnly);
    ca.write(g_certificate.certificatePem);
    ca.close();
    qputenv("QS_CEF_EXTRA_CA", ca.fileName().toLocal8Bit());
    // The program's own downloads reach the page host's network side the same way.
    qputenv("QS_UPDATE_HOST_MAP", QS_PAGE_HOST "=127.0.0.1:" + QByteArray::number(tlsPort));
    qputenv("QS_UPDATE_EXTRA_CA", ca.fileName().toLocal8Bit());

    // Static because QApplication keeps references to argc and argv, which must outlive SetUp.
    static char arg0[] = "browser_tests";
    static char* argv[] = {arg0, nullptr};
    static int argc = 1;
    CefMainArgs args(argc, argv);
    app_ = new ClientApp;
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.multi_threaded_message_loop = 1;
    CefString(&settings.user_agent) = "QuarvelSkytrel-Zerk-En";
    settings.background_color = 0xFF222529;
    CefString(&settings.log_file) = (root + "/app.log").toStdString();
    CefString(&settings.cache_path) = (root + "/cache").toStdString();
    settings.persist_session_cookies = 1;
    CefInitialize(args, settings, app_.get(), nullptr);
    clientHandler = new ClientHandler;
    clientHandler->RegisterSchemeHandlerFactory("Pomeral", "settings");
    g_app = new QApplication(argc, argv);
    setAppTemplatePath(root + "/template");
    setAppDirPath(root + "/app/");
    setDataDirPath(root + "/app/");
    // Created after QApplication; it adopts the sockets reserved above, so it listens on the ports
    // the host maps name.
    g_server = new LoopbackServer;
  }
  void TearDown() override {
    // The engine is shut down before the server and the application it may still be using are
    // deleted.
    CefShutdown();
    delete g_server;
    g_server = nullptr;
    delete g_app;
    g_app = nullptr;
    app_ = nullptr;
  }

 private:
  CefRefPtr<ClientApp> app_;
};

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

// Checks done() before each pass, so it returns true at once when the condition already holds; the
// timeout is checked only between passes, each of which processes events for up to 20 ms and then
// delivers posted events.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
  }
  return true;
}

// On timeout the result is an empty QVariant, which toBool reads as false.
QVariant runJs(QWebEnginePage* page, const QString& code, int timeoutMs) {
  bool done = false;
  QVariant result;
  page->runJavaScript(code, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  waitFor([&] { return done; }, timeoutMs);
  return result;
}

bool waitForJs(QWebEnginePage* page, const QString& condition, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < timeoutMs) {
    // Wrapping the condition in !!( ) turns any truthy value into a boolean; each try may itself
    // wait up to timeoutMs, so the whole wait can run longer than timeoutMs.
    if (runJs(page, "!!(" + condition + ")", timeoutMs).toBool()) return true;
    // Pauses about 10 ms between tries while still processing events.
    waitFor([] { return false; }, 10);
  }
  return false;
}

QString templateDir() { return g_root->path() + "/template"; }

void writeTemplateFile(const QString& relativePath, const QByteArray& content) {
  const QString path = templateDir() + "/" + relativePath;
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  // Truncate keeps a shorter rewrite from leaving the old file's tail behind.
  f.open(QIODevice::WriteOnly | QIODevice::Truncate);
  f.write(content);
}

bool writeAppFolderFile(const QString& name, const QByteArray& content) {
  QFile f(appDirPath() + name);
  // True only when the file opened and every byte of content was written.
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QString pageUrl(const QString& relativePath) { return "http://" QS_PAGE_HOST "/local/" + relativePath; }

LoopbackServer::LoopbackServer() : tlsServer_(new TlsListener) {
  server_.setSocketDescriptor(g_serverFd);
  tlsServer_->setSocketDescriptor(g_tlsServerFd);
  serve(&server_);
  serve(tlsServer_.get());
}

LoopbackServer::~LoopbackServer() = default;

quint16 LoopbackServer::tlsPort() const { return tlsServer_->serverPort(); }

void LoopbackServer::serve(QTcpServer* server) {
  connect(server, &QTcpServer::newConnection, this, [this, server] {
    // Takes every queued connection, since one newConnection signal can stand for several.
    while (QTcpSocket* s = server->nextPendingConnection()) {
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QTcpSocket::readyRead, s, [this, s] {
        QByteArray& buffer = *reinterpret_cast<QByteArray*>(s->property("buffer").value<void*>());
        buffer += s->readAll();
        // Not HTTP (a TLS hello, say): refused as a plain HTTP server does.
        if (!buffer.isEmpty() && (buffer[0] < 'A' || buffer[0] > 'Z')) {
          s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          s->disconnectFromHost();
          return;
        }
        // The request is handled only once its head is complete; a request body is not read.
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        // The path is the second field of the request line, query included: "GET /a?b HTTP/1.1"
        // gives "/a?b".
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QByteArray head = buffer.left(end);
        buffer.clear();
        const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
        requests_ << path;
        // Only the latest head per path is kept, which is what headOf returns.
        heads_.insert(path, head);
        // A generated body registered for a path takes precedence over one set with setBody.
        if (generated_.contains(path)) {
          sendGenerated(s, path);
          return;
        }
        auto it = bodies_.constFind(path);
        QByteArray reply;
        if (it == bodies_.constEnd()) {
          // Content-Length 9 is the length of "not found".
          reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found";
        } else {
          // Extra headers are inserted as given, so each must end with "\r\n".
          reply = "HTTP/1.1 200 OK\r\nContent-Type: " + it->type + "\r\nContent-Length: " +
                  QByteArray::number(it->body.size()) + "\r\n" + it->extra + "Connection: close\r\n\r\n" + it->body;
        }
        s->write(reply);
        s->disconnectFromHost();
      });
      // Each socket collects its request bytes in its own heap buffer, kept as a property and
      // freed when the socket is destroyed; it is set before control returns to the event loop, so
      // readyRead always finds it.
      auto* buffer = new QByteArray;
      s->setProperty("buffer", QVariant::fromValue<void*>(buffer));
      connect(s, &QObject::destroyed, [buffer] { delete buffer; });
    }
  });
}

void LoopbackServer::setBody(const QString& path, const QByteArray& body, const QByteArray& type,
                             const QByteArray& extraHeaders) {
  // Registering the same path again replaces its answer.
  bodies_.insert(path, Answer{body, type, extraHeaders});
}

void LoopbackServer::setGeneratedBody(const QString& path, qint64 size, const QByteArray& extraHeaders) {
  Generated g;
  g.size = size;
  g.extra = extraHeaders;
  generated_.insert(path, g);
}

void LoopbackServer::sendGenerated(QTcpSocket* s, const QString& path) {
  // The counters are reset on each request, so bytesSent and closed describe only the latest
  // transfer of the path.
  Generated& g = generated_[path];
  g.sent = 0;
  g.closed = false;
  s->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(g.size) +
           "\r\n" + g.extra + "Connection: close\r\n\r\n");
  // More goes out only as the client takes it: a megabyte waits in the socket at most.
  auto feed = [this, s, path] {
    Generated& gen = generated_[path];
    static const QByteArray chunk(64 * 1024, 'q');
    while (!gen.closed && gen.sent < gen.size && s->bytesToWrite() < 1024 * 1024) {
      // The last piece is cut to what remains: for a size of 100000, 65536 bytes go out, then
      // 34464.
      const qint64 n = std::min<qint64>(chunk.size(), gen.size - gen.sent);
      s->write(chunk.constData(), n);
      gen.sent += n;
    }
    // The connection closes only after everything queued has been flushed.
    if (gen.sent >= gen.size && s->bytesToWrite() == 0) s->disconnectFromHost();
  };
  connect(s, &QTcpSocket::bytesWritten, s, feed);
  // A client hang-up marks the transfer closed, which stops feed from writing more.
  connect(s, &QTcpSocket::disconnected, this, [this, path] { generated_[path].closed = true; });
  feed();
}

// Valid only between the environment's SetUp and TearDown.
LoopbackServer& remoteServer() { return *g_server; }

}  // namespace browser_test
