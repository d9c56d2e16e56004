#include "platform/cef/proxy_server.h"

#include <QNetworkProxy>
#include <QUrl>
#include <QUrlQuery>
#include <QtEndian>

#include "platform/cef/bridge_registry.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_logging.h"
#include "platform/cef/engine.h"
#include "platform/cef/render_side.h"
#include "platform/cef/resource_runner.h"
#include "qs_build_config.h"

namespace cef_internal {
namespace {

ProxyServer* g_server = nullptr;  // IO thread only

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 407: return "Proxy Authentication Required";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

bool isHopHeader(const QByteArray& name) {
  const QByteArray n = name.toLower();
  return n == "proxy-authorization" || n == "proxy-connection" || n == "connection" || n == "keep-alive" ||
         n == "te" || n == "trailer" || n == "upgrade" || n == "proxy-authenticate";
}

}  // namespace

// ---- server ----

ProxyServer::ProxyServer(int listenFd, const QByteArray& user, const QByteArray& password)
    : listenFd_(listenFd), authorization_("Basic " + (user + ":" + password).toBase64()) {
  // Test seam: stand-ins for hosts on loopback.
  const QString map = QString::fromLocal8Bit(qgetenv("QS_CEF_HOST_MAP"));
  for (const QString& entry : map.split(',', Qt::SkipEmptyParts)) {
    const int eq = entry.indexOf('=');
    const int colon = entry.lastIndexOf(':');
    if (eq <= 0 || colon <= eq) continue;
    const QHostAddress address(entry.mid(eq + 1, colon - eq - 1));
    bool ok = false;
    const quint16 port = entry.mid(colon + 1).toUShort(&ok);
    if (!ok || address.isNull() || !address.isLoopback()) continue;
    hostMap_.insert(entry.left(eq).trimmed().toLower(), Target{address.toString(), port});
  }
}

ProxyServer::~ProxyServer() {
  if (g_server == this) g_server = nullptr;
  const auto connections = connections_;
  connections_.clear();
  for (const auto& c : connections)
    if (c) delete c.data();
}

bool ProxyServer::start() {
  if (!server_.setSocketDescriptor(listenFd_)) {
    LOG(INFO) << "Application Error: the resource proxy cannot listen";
    return false;
  }
  connect(&server_, &QTcpServer::newConnection, this, &ProxyServer::onNewConnection);
  g_server = this;
  return true;
}

ProxyServer::Target ProxyServer::mapHost(const QString& host, quint16 port) const {
  auto it = hostMap_.constFind(host.toLower());
  if (it != hostMap_.constEnd()) return *it;
  return Target{host, port};
}

void ProxyServer::onNewConnection() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    new ProxyConnection(this, socket);
  }
}

quint64 ProxyServer::addConnection(ProxyConnection* connection) {
  const quint64 id = nextId_++;
  connections_.insert(id, connection);
  return id;
}

void ProxyServer::removeConnection(quint64 id) { connections_.remove(id); }

void ProxyServer::respondOn(quint64 connection, int status, const QByteArray& contentType, const QByteArray& body) {
  if (!g_server) return;
  QPointer<ProxyConnection> c = g_server->connections_.value(connection);
  if (c) c->respond(status, contentType, body);
}

// ---- connection ----

ProxyConnection::ProxyConnection(ProxyServer* server, QTcpSocket* socket)
    : QObject(server), server_(server), socket_(socket) {
  socket_->setParent(this);
  id_ = server_->addConnection(this);
  connect(socket_, &QTcpSocket::readyRead, this, &ProxyConnection::onReadyRead);
  connect(socket_, &QTcpSocket::disconnected, this, &ProxyConnection::onSocketGone);
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError || socket_->state() == QAbstractSocket::UnconnectedState)
      onSocketGone();
  });
}

ProxyConnection::~ProxyConnection() { server_->removeConnection(id_); }

void ProxyConnection::onSocketGone() {
  if (gone_) return;
  gone_ = true;
  // A page's long poll ends with its page: its context is released.
  const QVector<int> contexts = BridgeRegistry::instance().connectionClosed(id_);
  for (int contextId : contexts) postTo(TID_UI, [contextId] { bridgeRelease(contextId); });
  if (upstream_) upstream_->abort();
  server_->removeConnection(id_);
  deleteLater();
}

void ProxyConnection::closeSoon() {
  state_ = State::Closing;
  if (socket_->bytesToWrite() > 0) {
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
      if (socket_->bytesToWrite() == 0) socket_->disconnectFromHost();
    });
  } else {
    socket_->disconnectFromHost();
  }
}

void ProxyConnection::onReadyRead() {
  if (state_ == State::Tunnel) {
    if (upstream_) upstream_->write(socket_->readAll());
    return;
  }
  if (state_ == State::Forward || state_ == State::Closing) {
    socket_->readAll();
    return;
  }
  in_.append(socket_->readAll());
  // A client may not queue more than one request's worth while an answer is pending.
  if (in_.size() > ProxyServer::kMaxHeadBytes + ProxyServer::kMaxBridgeBody) {
    socket_->abort();
    onSocketGone();
    return;
  }
  processInput();
}

void ProxyConnection::processInput() {
  for (;;) {
    if (state_ == State::Head) {
      const int end = in_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (in_.size() > ProxyServer::kMaxHeadBytes) fail(431);
        return;
      }
      if (end > ProxyServer::kMaxHeadBytes) {
        fail(431);
        return;
      }
      const QByteArray head = in_.left(end);
      in_.remove(0, end + 4);
      req_ = Request();
      if (!parseHead(head)) {
        fail(400);
        return;
      }
      state_ = State::Body;
    }
    if (state_ == State::Body) {
      if (req_.bodyTooLarge) {
        fail(req_.authorized ? 413 : 407);
        return;
      }
      if (in_.size() < req_.contentLength) return;
      req_.body = in_.left(int(req_.contentLength));
      in_.remove(0, int(req_.contentLength));
      state_ = State::Waiting;
      dispatch();
    }
    if (state_ != State::Head) return;
  }
}

bool ProxyConnection::parseHead(const QByteArray& head) {
  HttpHeadLimits limits;
  limits.authorizedBody = ProxyServer::kMaxForwardBody;
  return parseHttpRequestHead(head, server_->expectedAuthorization(), limits, &req_);
}

void ProxyConnection::respond(int status, const QByteArray& contentType, const QByteArray& body,
                              const QList<QPair<QByteArray, QByteArray>>& extraHeaders, bool headOnly) {
  if (state_ != State::Waiting || gone_) return;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  if (status == 407) out += "Proxy-Authenticate: Basic realm=\"QuarvelSkytrel\"\r\n";
  if (!origin_.isEmpty()) out += "Access-Control-Allow-Origin: " + origin_ + "\r\nVary: Origin\r\n";
  for (const auto& h : extraHeaders) out += h.first + ": " + h.second + "\r\n";
  out += req_.keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!headOnly) out += body;
  socket_->write(out);
  origin_.clear();
  if (!req_.keepAlive) {
    closeSoon();
    return;
  }
  state_ = State::Head;
  if (!in_.isEmpty()) QMetaObject::invokeMethod(this, [this] { processInput(); }, Qt::QueuedConnection);
}

void ProxyConnection::fail(int status, bool close) {
  if (close) req_.keepAlive = false;
  state_ = State::Waiting;
  respond(status, "text/plain", QByteArray(reasonPhrase(status)) + "\n");
}

void ProxyConnection::dispatch() {
  if (!req_.authorized) {
    state_ = State::Waiting;
    respond(407, "text/plain", "Proxy Authentication Required\n");
    return;
  }
  if (req_.method == "CONNECT") {
    tunnel();
    return;
  }
  if (!req_.target.startsWith("http://")) {
    fail(400);
    return;
  }
  const QUrl url(QString::fromLatin1(req_.target), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) {
    fail(400);
    return;
  }
  const int pathStart = req_.target.indexOf('/', 7);
  QByteArray pathAndQuery = pathStart < 0 ? QByteArray("/") : req_.target.mid(pathStart);
  if (url.host().compare(QLatin1String(QS_PAGE_HOST), Qt::CaseInsensitive) == 0 && url.port(80) == 80 &&
      pathAndQuery.startsWith("/.qs-bridge/")) {
    const int q = pathAndQuery.indexOf('?');
    serveBridge(q < 0 ? pathAndQuery : pathAndQuery.left(q), q < 0 ? QByteArray() : pathAndQuery.mid(q + 1));
    return;
  }
  if (url.host().compare(QLatin1String(QS_PAGE_HOST), Qt::CaseInsensitive) == 0 && url.port(80) == 80 &&
      pathAndQuery.startsWith(kSchemeGatewayPath)) {
    serveScheme(schemeUrlFromGateway(pathAndQuery));
    return;
  }
  if (serveLocal()) return;
  forward();
}

void ProxyConnection::serveScheme(const QUrl& schemeUrl) {
  CefRefPtr<CefSchemeHandlerFactory> factory =
      schemeUrl.isValid() ? findSchemeFactory(schemeUrl.scheme(), schemeUrl.host()) : nullptr;
  if (!factory) {
    fail(404, false);
    return;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(CefString(schemeUrl.toString(QUrl::FullyEncoded)));
  request->SetMethod(CefString(QString::fromLatin1(req_.method)));
  CefRefPtr<CefBrowser> browser;
  const auto clients = liveClients();
  if (!clients.empty()) browser = clients.front().second;
  CefRefPtr<CefResourceHandler> handler =
      factory->Create(browser, browser ? browser->GetMainFrame() : nullptr, CefString(schemeUrl.scheme()), request);
  if (!handler) {
    fail(404, false);
    return;
  }
  runHandler(handler, request);
}

void ProxyConnection::serveBridge(const QByteArray& path, const QByteArray& query) {
  // /.qs-bridge/<token>/<op>
  const QList<QByteArray> parts = path.split('/');
  if (parts.size() != 4 || req_.method != "POST") {
    fail(parts.size() != 4 ? 404 : 405, false);
    return;
  }
  const int browserId = BridgeRegistry::instance().browserForToken(parts[2]);
  const QByteArray originHeader = req_.header("Origin");
  const QString origin = QString::fromUtf8(originHeader);
  if (!browserId || originHeader.isEmpty() || !isAllowedOrigin(origin)) {
    fail(403, false);
    return;
  }
  origin_ = originHeader;
  const QByteArray op = parts[3];
  const QUrlQuery params(QString::fromLatin1(query));
  auto number = [&params](const char* key) { return params.queryItemValue(QLatin1String(key)).toInt(); };
  const quint64 connection = id_;
  auto reply = [connection](int status, const QByteArray& body) {
    postTo(TID_IO, [connection, status, body] { ProxyServer::respondOn(connection, status, "application/json", body); });
  };
  if (op == "hello") {
    const QByteArray body = req_.body;
    postTo(TID_UI, [browserId, origin, body, reply] { bridgeHello(browserId, origin, body, reply); });
    return;
  }
  const int contextId = number("c");
  if (!BridgeRegistry::instance().contextMatches(contextId, browserId, origin)) {
    fail(op == "poll" ? 410 : 403, false);
    return;
  }
  const int seq = number("q");
  if (op == "call") {
    const QByteArray body = req_.body;
    postTo(TID_UI, [contextId, seq, body, reply] { bridgeCall(contextId, seq, body, reply); });
  } else if (op == "query") {
    if (req_.body.size() % 2) {
      fail(400, false);
      return;
    }
    // The request text comes as UTF-16LE, so every character the page had arrives unchanged.
    QString text(req_.body.size() / 2, Qt::Uninitialized);
    const uchar* p = reinterpret_cast<const uchar*>(req_.body.constData());
    for (int i = 0; i < text.size(); ++i) text[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
    const int requestId = number("r");
    const bool persistent = number("p") != 0;
    const int ok = number("s"), failure = number("f"), function = number("n");
    respond(204, QByteArray(), QByteArray());
    postTo(TID_UI, [=] { bridgeQuery(contextId, seq, function, requestId, persistent, ok, failure, text); });
  } else if (op == "cancel") {
    const int requestId = number("r");
    respond(204, QByteArray(), QByteArray());
    const int function = number("n");
    postTo(TID_UI, [=] { bridgeCancel(contextId, seq, function, requestId); });
  } else if (op == "bye") {
    respond(204, QByteArray(), QByteArray());
    postTo(TID_UI, [contextId] { bridgeRelease(contextId); });
  } else if (op == "poll") {
    QByteArray events;
    quint64 replaced = 0;
    switch (BridgeRegistry::instance().takeOrWait(contextId, id_, &events, &replaced)) {
      case BridgeRegistry::PollResult::Deliver: respond(200, "application/json", events); break;
      case BridgeRegistry::PollResult::Gone: respond(410, "application/json", "[]"); break;
      case BridgeRegistry::PollResult::Wait:
        if (replaced) ProxyServer::respondOn(replaced, 409, "application/json", "[]");
        break;
    }
  } else {
    fail(404, false);
  }
}

bool ProxyConnection::serveLocal() {
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(CefString(QString::fromLatin1(req_.target)));
  request->SetMethod(CefString(QString::fromLatin1(req_.method)));
  CefRequest::HeaderMap headers;
  for (const auto& h : req_.headers)
    if (!isHopHeader(h.first))
      headers.insert({CefString(QString::fromLatin1(h.first)), CefString(QString::fromLatin1(h.second))});
  request->SetHeaderMap(headers);

  // Every client of a live browser is asked (the program has one).
  CefRefPtr<CefResourceHandler> handler;
  for (const auto& entry : liveClients()) {
    CefClient* client = entry.first.get();
    CefRefPtr<CefRequestHandler> requestHandler = client->GetRequestHandler();
    if (!requestHandler) continue;
    handler = requestHandler->GetResourceHandler(entry.second, entry.second ? entry.second->GetMainFrame() : nullptr,
                                                 request);
    if (handler) break;
  }
  if (!handler) return false;
  runHandler(handler, request);
  return true;
}

void ProxyConnection::runHandler(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request) {
  const bool headOnly = req_.method == "HEAD";
  QPointer<ProxyConnection> self = this;
  ResourceRunner::run(handler, request, [self, headOnly](const ResourceResult& r) {
    if (!self) return;
    if (!r.ok) {
      self->fail(404, false);
      return;
    }
    QList<QPair<QByteArray, QByteArray>> headers = r.headers;
    int status = r.status;
    if (!r.redirect.isEmpty()) {
      status = 302;
      headers.append({"Location", r.redirect});
    }
    // The handler's headers must not break the message framing.
    for (int i = headers.size() - 1; i >= 0; --i) {
      const QByteArray n = headers[i].first.toLower();
      if (n == "content-length" || n == "connection" || n == "transfer-encoding" || n == "content-type" ||
          headers[i].first.contains('\n') || headers[i].second.contains('\n') || headers[i].first.contains('\r') ||
          headers[i].second.contains('\r'))
        headers.removeAt(i);
    }
    self->respond(status, r.mimeType, r.body, headers, headOnly);
  }, this);
}

void ProxyConnection::forward() {
  const QUrl url(QString::fromLatin1(req_.target));
  const ProxyServer::Target target = server_->mapHost(url.host(), quint16(url.port(80)));
  const int pathStart = req_.target.indexOf('/', 7);
  const QByteArray path = pathStart < 0 ? QByteArray("/") : req_.target.mid(pathStart);
  QByteArray out = req_.method + ' ' + path + " HTTP/1.1\r\n";
  for (const auto& h : req_.headers)
    if (!isHopHeader(h.first)) out += h.first + ": " + h.second + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += req_.body;

  state_ = State::Forward;
  upstream_ = new QTcpSocket(this);
  // The application proxy is this proxy: its own connections go out directly.
  upstream_->setProxy(QNetworkProxy::NoProxy);
  upstream_->setReadBufferSize(1024 * 1024);
  connect(upstream_, &QTcpSocket::connected, this, [this, out] { upstream_->write(out); });
  connect(upstream_, &QTcpSocket::readyRead, this, [this] {
    // Forwarded answers end with the connection: the client is told so.
    if (!upstreamHeadDone_) {
      upstreamHead_ += upstream_->readAll();
      const int end = upstreamHead_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (upstreamHead_.size() > ProxyServer::kMaxHeadBytes) {
          upstream_->abort();
          socket_->abort();
          onSocketGone();
        }
        return;
      }
      QList<QByteArray> lines = upstreamHead_.left(end).split('\n');
      QByteArray head;
      for (int i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        const int colon = line.indexOf(':');
        if (i > 0 && colon > 0 && isHopHeader(line.left(colon).trimmed())) continue;
        head += line + "\r\n";
      }
      head += "Connection: close\r\n\r\n";
      socket_->write(head);
      socket_->write(upstreamHead_.mid(end + 4));
      upstreamHead_.clear();
      upstreamHeadDone_ = true;
      return;
    }
    socket_->write(upstream_->readAll());
  });
  connect(upstream_, &QTcpSocket::disconnected, this, [this] {
    if (upstreamHeadDone_ && upstream_->bytesAvailable()) socket_->write(upstream_->readAll());
    if (!upstreamHeadDone_) {
      state_ = State::Waiting;
      req_.keepAlive = false;
      respond(502, "text/plain", "Bad Gateway\n");
      return;
    }
    closeSoon();
  });
  connect(upstream_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // handled by disconnected
    if (!upstreamHeadDone_) {
      state_ = State::Waiting;
      req_.keepAlive = false;
      respond(502, "text/plain", "Bad Gateway\n");
    } else {
      closeSoon();
    }
  });
  upstream_->connectToHost(target.host, target.port);
}

void ProxyConnection::tunnel() {
  const QByteArray target = req_.target;
  const int colon = target.lastIndexOf(':');
  bool ok = false;
  const quint16 port = colon > 0 ? target.mid(colon + 1).toUShort(&ok) : 0;
  if (!ok || colon <= 0) {
    fail(400);
    return;
  }
  const ProxyServer::Target t = server_->mapHost(QString::fromLatin1(target.left(colon)), port);
  state_ = State::Tunnel;
  upstream_ = new QTcpSocket(this);
  upstream_->setProxy(QNetworkProxy::NoProxy);
  connect(upstream_, &QTcpSocket::connected, this, [this] {
    socket_->write("HTTP/1.1 200 Connection Established\r\n\r\n");
    if (!in_.isEmpty()) upstream_->write(in_);
    in_.clear();
  });
  connect(upstream_, &QTcpSocket::readyRead, this, [this] { socket_->write(upstream_->readAll()); });
  connect(upstream_, &QTcpSocket::disconnected, this, [this] { closeSoon(); });
  connect(upstream_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
    if (upstream_->state() != QAbstractSocket::ConnectedState && state_ == State::Tunnel &&
        socket_->bytesToWrite() == 0) {
      state_ = State::Waiting;
      req_.keepAlive = false;
      respond(502, "text/plain", "Bad Gateway\n");
    } else {
      closeSoon();
    }
  });
  upstream_->connectToHost(t.host, t.port);
}

}  // namespace cef_internal
