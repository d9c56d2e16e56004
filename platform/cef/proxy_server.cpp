/*
 * Runs the resource proxy on the IO thread. ProxyServer takes connections on a given listening
 * descriptor, caps how many stay alive and sweeps them for timeouts. Each ProxyConnection reads
 * requests through a RequestFramer and moves through the Head, Waiting, Forward, Tunnel and
 * Closing states. A request without the Basic credentials gets 407 and a closed connection. An
 * authorized request goes to the page bridge, a scheme handler or a client resource handler, or it
 * is forwarded upstream, with CONNECT opening a tunnel. Answers made on the UI thread come back
 * through respondOn, which finds the connection by id.
 */
#include "platform/cef/proxy_server.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <QtEndian>

#include "platform/cef/bridge_registry.h"
#include "platform/cef/bridge_request.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_logging.h"
#include "platform/cef/cef_types.h"
#include "platform/cef/engine.h"
#include "platform/cef/render_side.h"
#include "platform/cef/resource_runner.h"
#include "qs_build_config.h"

#include <sys/resource.h>

namespace cef_internal {
namespace {

// Set by start and cleared by the destructor. respondOn and mapHostForTest reach the server only
// through it.
ProxyServer* g_server = nullptr;  // IO thread only
// Read through headTimeoutMs and idleTimeoutMs. setTimeouts replaces a non-positive value with the
// default.
int g_headTimeoutMs = ProxyServer::kDefaultHeadTimeoutMs;
int g_idleTimeoutMs = ProxyServer::kDefaultIdleTimeoutMs;

qint64 nowMs() {
  // One monotonic clock, started on first use. Every since_ and lastWritten_ comes from it, so
  // comparisons between them are consistent.
  static QElapsedTimer clock = [] {
    QElapsedTimer c;
    c.start();
    return c;
  }();
  return clock.elapsed();
}

// The proxy's own answers are documents of whatever host was asked for: sandboxed, they get an
// opaque origin and so never the page bridge.
const QList<QPair<QByteArray, QByteArray>>& ownPageHeaders() {
  static const QList<QPair<QByteArray, QByteArray>> headers = {
      {"Content-Security-Policy", "sandbox"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
  return headers;
}

// Trust for the secure hosts: the system's authorities, plus one more given for tests.
QSslConfiguration upstreamTls() {
  // Built once, on first use. The extra authority file is read a single time, and a file that
  // cannot be opened leaves the default authorities.
  static const QSslConfiguration conf = [] {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    const QByteArray extra = qgetenv("QS_CEF_EXTRA_CA");
    if (!extra.isEmpty()) {
      QFile f(QString::fromLocal8Bit(extra));
      if (f.open(QIODevice::ReadOnly)) {
        QList<QSslCertificate> cas = c.caCertificates();
        cas += QSslCertificate::fromData(f.readAll(), QSsl::Pem);
        c.setCaCertificates(cas);
      }
    }
    // Peer verification and TLS 1.2 or later are set after the authorities, whatever the defaults
    // were.
    c.setPeerVerifyMode(QSslSocket::VerifyPeer);
    c.setProtocol(QSsl::TlsV1_2OrLater);
    return c;
  }();
  return conf;
}

// An unlisted status gets "Status", so the status line stays well formed.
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
    case 504: return "Gateway Timeout";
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
  // Each entry is "host=address:port" or "host:port=address:port". The last colon splits off the
  // port, and an entry is skipped unless that colon comes after "=" and the address is loopback.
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
  // Each connection may hold two descriptors (its own and an upstream one); the rest of the
  // program keeps a reserve.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // The soft descriptor limit is raised toward the hard limit, to at most 65536, and then read
    // back to learn what was granted.
    if (limit.rlim_cur < limit.rlim_max && limit.rlim_cur < 65536) {
      limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur != RLIM_INFINITY) {
      // Room is half of what remains after the reserve. With a limit of 1024 and reserve R, it is
      // (1024-R)/2, clamped between 16 and kMaxConnections. An infinite limit keeps the default
      // maxConnections_.
      const qint64 room = (qint64(limit.rlim_cur) - kDescriptorReserve) / 2;
      maxConnections_ = int(std::max<qint64>(16, std::min<qint64>(kMaxConnections, room)));
    }
  }
  sweepTimer_.setInterval(sweepIntervalMs());
  connect(&sweepTimer_, &QTimer::timeout, this, &ProxyServer::sweep);
}

ProxyServer::~ProxyServer() {
  if (g_server == this) g_server = nullptr;
  // The map is copied and cleared first. Each deleted connection's destructor calls
  // removeConnection, which then has nothing to change while the copy is walked.
  const auto connections = connections_;
  connections_.clear();
  for (const auto& c : connections)
    if (c) delete c.data();
}

bool ProxyServer::start() {
  // Adopts the descriptor it was given. If that fails, no signal is connected and g_server stays
  // unset.
  if (!server_.setSocketDescriptor(listenFd_)) {
    LOG(INFO) << "Application Error: the resource proxy cannot listen";
    return false;
  }
  server_.setMaxPendingConnections(16);
  connect(&server_, &QTcpServer::newConnection, this, &ProxyServer::onNewConnection);
  g_server = this;
  sweepTimer_.start();
  return true;
}

// Stale connections are looked for a few times per shortest timeout: with the usual timeouts once a
// second, so an idle program is not woken more often than that.
int ProxyServer::sweepIntervalMs() { return qBound(50, qMin(headTimeoutMs(), idleTimeoutMs()) / 5, 1000); }

void ProxyServer::sweep() {
  // The interval is checked on every sweep, so setTimeouts takes effect without a restart.
  // Timeouts of 10 s and 60 s give 10000 / 5 = 2000, bounded to 1000 ms; a 100 ms head time gives
  // the 50 ms floor.
  if (sweepTimer_.interval() != sweepIntervalMs()) sweepTimer_.setInterval(sweepIntervalMs());
  const qint64 now = nowMs();
  // The loop walks a copy, because expireIfStale may drop a connection, which removes it from
  // connections_.
  const auto connections = connections_;
  for (const auto& c : connections)
    if (c) c->expireIfStale(now);
}

bool ProxyServer::isSecureHost(const QString& host) {
  const QString h = canonicalHost(host);
  // Both sides are compared in canonical form, so case and trailing dots do not matter.
  return h == canonicalHost(QLatin1String(QS_PAGE_HOST)) || h == canonicalHost(QLatin1String(QS_UPGRADE_HOST));
}

void ProxyServer::setTimeouts(int headMs, int idleMs) {
  g_headTimeoutMs = headMs > 0 ? headMs : kDefaultHeadTimeoutMs;
  g_idleTimeoutMs = idleMs > 0 ? idleMs : kDefaultIdleTimeoutMs;
}
int ProxyServer::headTimeoutMs() { return g_headTimeoutMs; }
int ProxyServer::idleTimeoutMs() { return g_idleTimeoutMs; }

void ProxyServer::mapHostForTest(const QString& host, const QString& address, quint16 port) {
  // This takes effect only once a server has started.
  if (g_server) g_server->hostMap_.insert(host.toLower(), Target{address, port});
}

ProxyServer::Target ProxyServer::mapHost(const QString& host, quint16 port) const {
  // A host:port entry wins over a host-only entry. With neither, the target is the host and port
  // as given.
  auto it = hostMap_.constFind(canonicalHost(host) + ':' + QString::number(port));
  if (it != hostMap_.constEnd()) return *it;
  it = hostMap_.constFind(canonicalHost(host));
  if (it != hostMap_.constEnd()) return *it;
  return Target{host, port};
}

void ProxyServer::onNewConnection() {
  // A few at a time, so the requests of connections just taken are read (and show their
  // credentials) before a flood of newcomers can push them out.
  for (int taken = 0; taken < 16; ++taken) {
    QTcpSocket* socket = server_.nextPendingConnection();
    if (!socket) return;
    if (connections_.size() >= maxConnections_) {
      // Full: the oldest connection that never showed the credentials makes room, one that sent
      // nothing before one that did; when every one showed them, the newcomer is turned away.
      quint64 oldest = 0, oldestSilent = 0;
      for (auto it = connections_.constBegin(); it != connections_.constEnd(); ++it) {
        ProxyConnection* c = it.value();
        if (!c || c->authenticated()) continue;
        // Ids grow with each addConnection, so the smallest id is the oldest connection.
        if (!oldest || it.key() < oldest) oldest = it.key();
        if (c->silent() && (!oldestSilent || it.key() < oldestSilent)) oldestSilent = it.key();
      }
      const quint64 victim = oldestSilent ? oldestSilent : oldest;
      if (victim) {
        // The victim is dropped at once, which removes it from connections_ and frees its slot
        // before the newcomer is added.
        connections_.value(victim)->drop();
      } else {
        socket->abort();
        socket->deleteLater();
        continue;
      }
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Unread input waits in the kernel, not here, and the kernel's share is bounded too.
    socket->setReadBufferSize(64 * 1024);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 256 * 1024);
    // The connection registers itself with the server and is owned as the server's child.
    new ProxyConnection(this, socket);
  }
  // Connections still pending after 16 are taken on a later turn of the event loop, so existing
  // connections get read in between.
  if (server_.hasPendingConnections())
    QMetaObject::invokeMethod(this, &ProxyServer::onNewConnection, Qt::QueuedConnection);
}

quint64 ProxyServer::addConnection(ProxyConnection* connection) {
  // Ids only grow, so an id posted back late never matches a newer connection.
  const quint64 id = nextId_++;
  connections_.insert(id, connection);
  return id;
}

void ProxyServer::removeConnection(quint64 id) { connections_.remove(id); }

void ProxyServer::respondOn(quint64 connection, int status, const QByteArray& contentType, const QByteArray& body) {
  if (!g_server) return;
  // The lookup is by id rather than by pointer, so an answer that arrives after the connection
  // ended does nothing.
  QPointer<ProxyConnection> c = g_server->connections_.value(connection);
  if (c) c->respond(status, contentType, body);
}

// ---- connection ----

ProxyConnection::ProxyConnection(ProxyServer* server, QTcpSocket* socket)
    : QObject(server), server_(server), socket_(socket) {
  // Reparented so the socket is deleted together with the connection.
  socket_->setParent(this);
  id_ = server_->addConnection(this);
  since_ = nowMs();
  connect(socket_, &QTcpSocket::readyRead, this, &ProxyConnection::onReadyRead);
  connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
    lastWritten_ = nowMs();
    // The peer took some answers: what it sent meanwhile may be read now.
    if (socket_->bytesToWrite() < ProxyServer::kMaxUnsentBytes) {
      if (state_ == State::Head) pump();
      else if (state_ == State::Forward || state_ == State::Tunnel) relayUpstream();
    }
  });
  connect(socket_, &QTcpSocket::disconnected, this, &ProxyConnection::onSocketGone);
  connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    // Only a remote close or an unconnected socket ends the connection here.
    if (e == QAbstractSocket::RemoteHostClosedError || socket_->state() == QAbstractSocket::UnconnectedState)
      onSocketGone();
  });
}

ProxyConnection::~ProxyConnection() { server_->removeConnection(id_); }

void ProxyConnection::onSocketGone() {
  // Guards against a second run: disconnected and errorOccurred can both arrive for one close, and
  // drop calls this too.
  if (gone_) return;
  gone_ = true;
  // A page's long poll ends with its page: its context is released.
  const QVector<int> contexts = BridgeRegistry::instance().connectionClosed(id_);
  for (int contextId : contexts) postTo(TID_UI, [contextId] { bridgeRelease(contextId); });
  if (upstream_) upstream_->abort();
  // Removed at once, not only in the destructor, so the slot is free before deleteLater runs.
  server_->removeConnection(id_);
  deleteLater();
}

void ProxyConnection::drop() {
  socket_->abort();
  onSocketGone();
}

void ProxyConnection::expireIfStale(qint64 now) {
  if (gone_) return;
  // A peer that does not take its last answer is not waited for forever.
  if (state_ == State::Closing && now - since_ > ProxyServer::idleTimeoutMs()) drop();
  // An upstream that never answers (a stalled handshake, say) ends in an error page.
  const bool upstreamPending = (state_ == State::Forward && !upstreamHeadDone_) || (state_ == State::Tunnel && !tunnelOpen_);
  if (upstreamPending && now - since_ > ProxyServer::kUpstreamTimeoutMs) {
    // Its signals are cut first, so the error and disconnect handlers do not answer a second time
    // around the 504.
    upstream_->disconnect(this);
    upstream_->abort();
    fail(504);
    return;
  }
  if (state_ != State::Head) return;
  // A head must come whole within the head time; so must the first one of a peer that never
  // showed the credentials. Between requests an authenticated peer may wait the idle time.
  // A peer that leaves its answers unread is held up by itself: it gets the idle time from the
  // last answer bytes it took.
  if (socket_->bytesToWrite() > 0) {
    // Unsent answer bytes are waiting: the clock runs from the later of the request time and the
    // last write the peer took.
    if (now - qMax(since_, lastWritten_) > ProxyServer::idleTimeoutMs()) drop();
    return;
  }
  const bool waitingForHead = framer_.buffered() > 0 || socket_->bytesAvailable() > 0 || framer_.midRequest();
  // An authenticated peer between requests, with nothing buffered, gets the idle time. A partial
  // head, or any peer that never showed the credentials, gets the head time.
  const int limit = waitingForHead || !authenticated_ ? ProxyServer::headTimeoutMs() : ProxyServer::idleTimeoutMs();
  if (now - since_ > limit) drop();
}

void ProxyConnection::closeSoon() {
  if (state_ == State::Closing) return;
  state_ = State::Closing;
  since_ = nowMs();
  // Queued answer bytes are flushed before the disconnect. The extra bytesWritten handler records
  // progress for expireIfStale and closes once the queue is empty.
  if (socket_->bytesToWrite() > 0) {
    connect(socket_, &QTcpSocket::bytesWritten, this, [this] {
    lastWritten_ = nowMs();
      if (socket_->bytesToWrite() == 0) socket_->disconnectFromHost();
    });
  } else {
    socket_->disconnectFromHost();
  }
}

void ProxyConnection::onReadyRead() {
  if (state_ == State::Tunnel) {
    relayUpstream();
    return;
  }
  if (state_ == State::Forward || state_ == State::Closing) {
    // Nothing more is read from a peer whose connection ends with this answer.
    if (state_ == State::Closing) socket_->readAll();
    return;
  }
  pump();
}

// Reads only what the current request needs: nothing while an answer is pending or the peer
// leaves answers unread, so pipelined requests wait in the kernel and cost nothing here.
void ProxyConnection::pump() {
  while (!gone_ && state_ == State::Head) {
    processInput();
    if (gone_ || state_ != State::Head) return;
    // Reading stops while this much answer data waits, so a peer that never reads its answers
    // cannot make the proxy hold its requests.
    if (socket_->bytesToWrite() >= ProxyServer::kMaxUnsentBytes) return;
    const qint64 need = framer_.wanted();
    if (need <= 0 || socket_->bytesAvailable() <= 0) return;
    // Each read is capped by what the framer wants and by 256 KiB, so the framer holds at most a
    // head's worth or the current body.
    const QByteArray chunk = socket_->read(qMin<qint64>(need, 256 * 1024));
    if (chunk.isEmpty()) return;
    // since_ marks when a new request began to arrive, for the head timeout.
    if (framer_.buffered() == 0 && !framer_.midRequest()) since_ = nowMs();
    framer_.append(chunk);
  }
}

void ProxyConnection::processInput() {
  while (state_ == State::Head) {
    HttpRequestHead head;
    QByteArray body;
    int status = 0;
    HttpHeadLimits limits;
    // Authorized bodies may reach kMaxForwardBody; anonymous ones keep the 64 KiB default.
    limits.authorizedBody = ProxyServer::kMaxForwardBody;
    switch (framer_.next(server_->expectedAuthorization(), limits, &head, &body, &status)) {
      case RequestFramer::Step::NeedMore:
        return;
      case RequestFramer::Step::Refused:
        fail(status);
        return;
      case RequestFramer::Step::Request:
        break;
    }
    // Only the head fields are assigned through the base-class reference; the body is set next.
    static_cast<HttpRequestHead&>(req_) = head;
    req_.body = body;
    // Once any request shows the credentials, authenticated_ stays set. It guards against eviction
    // and allows the idle timeout.
    if (req_.authorized) authenticated_ = true;
    since_ = nowMs();
    // Set before dispatch because respond writes only in this state. A bridge answer may come
    // later through respondOn.
    state_ = State::Waiting;
    if (req_.bodyTooLarge && req_.authorized) {
      fail(413);
      return;
    }
    // The loop goes on only if dispatch left the state at Head.
    dispatch();
  }
}

void ProxyConnection::respond(int status, const QByteArray& contentType, const QByteArray& body,
                              const QList<QPair<QByteArray, QByteArray>>& extraHeaders, bool headOnly) {
  // Answers for a connection that is not waiting, or already gone, are ignored, so a late reply
  // cannot answer a later request.
  if (state_ != State::Waiting || gone_) return;
  // A failure of a tagged sub-frame request is reported before frameBrowser_ is cleared.
  if (status >= 400) tellFrameFailed(status);
  frameBrowser_ = 0;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  if (!contentType.isEmpty()) out += "Content-Type: " + contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
  if (status == 407) out += "Proxy-Authenticate: Basic realm=\"QuarvelSkytrel\"\r\n";
  // Only serveBridge sets origin_, so only bridge answers carry CORS headers. It is cleared after
  // each answer.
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
  since_ = nowMs();
  // The next pipelined request, once this answer is on its way.
  if (!pumpQueued_) {
    pumpQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
      pumpQueued_ = false;
      pump();
    }, Qt::QueuedConnection);
  }
}

void ProxyConnection::fail(int status, bool close) {
  if (gone_ || state_ == State::Closing) return;
  // With close set, keepAlive is turned off, so respond ends with closeSoon.
  if (close) req_.keepAlive = false;
  // Forced to Waiting, so respond also answers from Head, Forward or Tunnel.
  state_ = State::Waiting;
  respond(status, "text/plain", QByteArray(reasonPhrase(status)) + "\n", ownPageHeaders());
}

void ProxyConnection::tellFrameFailed(int status) {
  const int browserId = frameBrowser_;
  frameBrowser_ = 0;
  if (!browserId) return;
  ErrorCode code = ERR_FAILED;
  const char* text = "net::ERR_FAILED";
  // A 504, or a 502 after a socket timeout, maps to ERR_TIMED_OUT. Refused connections and unknown
  // hosts get their own codes; everything else gets ERR_FAILED.
  if (status == 504 || (status == 502 && upstreamError_ == QAbstractSocket::SocketTimeoutError)) {
    code = ERR_TIMED_OUT;
    text = "net::ERR_TIMED_OUT";
  } else if (status == 502 && upstreamError_ == QAbstractSocket::ConnectionRefusedError) {
    code = ERR_CONNECTION_REFUSED;
    text = "net::ERR_CONNECTION_REFUSED";
  } else if (status == 502 && upstreamError_ == QAbstractSocket::HostNotFoundError) {
    code = ERR_NAME_NOT_RESOLVED;
    text = "net::ERR_NAME_NOT_RESOLVED";
  }
  const QString url = QString::fromLatin1(req_.target);
  const QString errorText = QString::fromLatin1(text);
  postTo(TID_UI, [browserId, url, code, errorText] { frameLoadFailed(browserId, url, code, errorText); });
}

void ProxyConnection::dispatch() {
  frameBrowser_ = 0;
  // Reset for each request, so no earlier tag or error carries over.
  upstreamError_ = QAbstractSocket::UnknownSocketError;
  if (req_.authorized) {
    const QByteArray frameTag = req_.header(kFrameHeader);
    if (!frameTag.isEmpty()) {
      frameBrowser_ = BridgeRegistry::instance().browserForToken(frameTag);
      // The token is the browser's own: it never leaves the proxy.
      auto& headers = req_.headers;
      // Removed back to front so the indexes stay valid. Every copy of the header goes, in any
      // case.
      for (int i = headers.size() - 1; i >= 0; --i)
        if (headers[i].first.compare(kFrameHeader, Qt::CaseInsensitive) == 0) headers.removeAt(i);
    }
  }
  if (!req_.authorized) {
    // A peer without the credentials gets one answer, then the connection ends.
    req_.keepAlive = false;
    state_ = State::Waiting;
    respond(407, "text/plain", "Proxy Authentication Required\n", ownPageHeaders());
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
  // The page host matches only on port 80; an absent port counts as 80.
  const bool pageHost = canonicalHost(url.host()) == canonicalHost(QLatin1String(QS_PAGE_HOST)) && url.port(80) == 80;
  if (pageHost && pathAndQuery.startsWith("/.qs-bridge/")) {
    const int q = pathAndQuery.indexOf('?');
    // For example, "/.qs-bridge/T/call?c=3&q=1" gives the path "/.qs-bridge/T/call" and the query
    // "c=3&q=1".
    serveBridge(q < 0 ? pathAndQuery : pathAndQuery.left(q), q < 0 ? QByteArray() : pathAndQuery.mid(q + 1));
    return;
  }
  if (pageHost && pathAndQuery.startsWith(kSchemeGatewayPath)) {
    serveScheme(schemeUrlFromGateway(pathAndQuery));
    return;
  }
  // A request that no client resource handler takes is forwarded upstream.
  if (serveLocal()) return;
  forward();
}

void ProxyConnection::serveScheme(const QUrl& schemeUrl) {
  CefRefPtr<CefSchemeHandlerFactory> factory =
      schemeUrl.isValid() ? findSchemeFactory(schemeUrl.scheme(), schemeUrl.host()) : nullptr;
  if (!factory) {
    // Passing false keeps the connection open for the next request.
    fail(404, false);
    return;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(CefString(schemeUrl.toString(QUrl::FullyEncoded)));
  request->SetMethod(CefString(QString::fromLatin1(req_.method)));
  CefRefPtr<CefBrowser> browser;
  const auto clients = liveClients();
  // The first live browser is passed to the factory. With no browsers, the browser and frame are
  // null.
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
    // A wrong shape gives 404; the right shape with another method gives 405.
    fail(parts.size() != 4 ? 404 : 405, false);
    return;
  }
  const int browserId = BridgeRegistry::instance().browserForToken(parts[2]);
  const QByteArray originHeader = req_.header("Origin");
  const QString origin = QString::fromUtf8(originHeader);
  // The token must name a browser, and the Origin header must be present and allowed.
  if (!browserId || originHeader.isEmpty() || !isAllowedOrigin(origin)) {
    fail(403, false);
    return;
  }
  origin_ = originHeader;
  const QByteArray op = parts[3];
  const BridgeParams params(query);
  auto number = [&params](const char* key) { return params.number(key); };
  const quint64 connection = id_;
  // Replies made on the UI thread are posted back to the IO thread and routed by connection id.
  auto reply = [connection](int status, const QByteArray& body) {
    postTo(TID_IO, [connection, status, body] { ProxyServer::respondOn(connection, status, "application/json", body); });
  };
  if (op == "hello") {
    const QByteArray body = req_.body;
    postTo(TID_UI, [browserId, origin, body, reply] { bridgeHello(browserId, origin, body, reply); });
    return;
  }
  const int contextId = number("c");
  // Every op except hello needs a context that belongs to this browser and origin. A failing poll
  // gets 410; the other ops get 403.
  if (!BridgeRegistry::instance().contextMatches(contextId, browserId, origin)) {
    fail(op == "poll" ? 410 : 403, false);
    return;
  }
  const int seq = number("q");
  if (op == "call") {
    const QByteArray body = req_.body;
    postTo(TID_UI, [contextId, seq, body, reply] { bridgeCall(contextId, seq, body, reply); });
  } else if (op == "query") {
    // The request text comes as UTF-16LE, so every character the page had arrives unchanged.
    QString text;
    if (!decodeQueryBody(req_.body, &text)) {
      fail(400, false);
      return;
    }
    const int requestId = number("r");
    const bool persistent = number("p") != 0;
    const int ok = number("s"), failure = number("f"), function = number("n");
    // Query, cancel, frameerror and bye are answered 204 at once, and their work is posted to the
    // UI thread afterwards.
    respond(204, QByteArray(), QByteArray());
    postTo(TID_UI, [=] { bridgeQuery(contextId, seq, function, requestId, persistent, ok, failure, text); });
  } else if (op == "cancel") {
    const int requestId = number("r");
    respond(204, QByteArray(), QByteArray());
    const int function = number("n");
    postTo(TID_UI, [=] { bridgeCancel(contextId, seq, function, requestId); });
  } else if (op == "frameerror") {
    respond(204, QByteArray(), QByteArray());
    BridgeFrameError error;
    if (parseBridgeFrameError(req_.body, &error))
      postTo(TID_UI, [browserId, error] { frameLoadFailed(browserId, error.url, error.code, error.text); });
  } else if (op == "bye") {
    respond(204, QByteArray(), QByteArray());
    postTo(TID_UI, [contextId] { bridgeRelease(contextId); });
  } else if (op == "poll") {
    QByteArray events;
    quint64 replaced = 0;
    // Deliver answers with the events and Gone answers with 410. Wait leaves the connection in
    // Waiting until respondOn answers it, and a poll it replaced gets 409.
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
  // Hop-by-hop headers are left out of what the handler sees.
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
  // A false return lets dispatch forward the request.
  if (!handler) return false;
  runHandler(handler, request);
  return true;
}

void ProxyConnection::runHandler(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request) {
  // For HEAD, the body still sets Content-Length, but only the head is written.
  const bool headOnly = req_.method == "HEAD";
  // The result may arrive after the connection is gone; the QPointer makes that a no-op.
  QPointer<ProxyConnection> self = this;
  ResourceRunner::run(handler, request, [self, headOnly](const ResourceResult& r) {
    if (!self) return;
    // A handler that refuses the request fails it: the engine gets no answer at all, as for a
    // request that never reached a server, and no page stands in for it.
    if (!r.ok) {
      // A frame's document shows the engine's error page, which tells of it (ERR_EMPTY_RESPONSE).
      self->frameBrowser_ = 0;
      self->drop();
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
      // respond writes Content-Type and Content-Length itself. Names or values holding CR or LF
      // are dropped so they cannot start a new header line.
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
  const QString host = url.host();
  const bool secure = ProxyServer::isSecureHost(host);
  // The page host and the upgrade host are reached only over verified TLS, whatever the page asked.
  const ProxyServer::Target target = server_->mapHost(host, quint16(secure ? 443 : url.port(80)));
  const int pathStart = req_.target.indexOf('/', 7);
  const QByteArray path = pathStart < 0 ? QByteArray("/") : req_.target.mid(pathStart);
  // The request is rewritten in origin form with Connection: close, so the upstream ends its
  // answer by closing, which relayUpstream waits for.
  QByteArray out = req_.method + ' ' + path + " HTTP/1.1\r\n";
  for (const auto& h : req_.headers)
    if (!isHopHeader(h.first)) out += h.first + ": " + h.second + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += req_.body;
  // The body moves into upstreamRequest_ and is written once the upstream is ready.
  req_.body.clear();
  upstreamRequest_ = out;
  state_ = State::Forward;
  startUpstream(target.host, target.port, secure, canonicalHost(host));
}

void ProxyConnection::startUpstream(const QString& host, quint16 port, bool secure, const QString& verifyName) {
  since_ = nowMs();
  QSslSocket* ssl = secure ? new QSslSocket(this) : nullptr;
  upstream_ = ssl ? ssl : new QTcpSocket(this);
  // The application proxy is this proxy: its own connections go out directly.
  upstream_->setProxy(QNetworkProxy::NoProxy);
  upstream_->setReadBufferSize(1024 * 1024);
  // Runs once the socket is connected, or encrypted for TLS. A forward writes its request; a
  // tunnel confirms to the peer and passes on any bytes that came after the CONNECT head.
  auto begin = [this] {
    if (state_ == State::Forward) {
      upstream_->write(upstreamRequest_);
      upstreamRequest_.clear();
    } else if (state_ == State::Tunnel) {
      tunnelOpen_ = true;
      socket_->write("HTTP/1.1 200 Connection Established\r\n\r\n");
      const QByteArray rest = framer_.takeRest();
      if (!rest.isEmpty()) upstream_->write(rest);
      relayUpstream();
    }
  };
  if (ssl) {
    ssl->setSslConfiguration(upstreamTls());
    ssl->setPeerVerifyName(verifyName);
    connect(ssl, &QSslSocket::encrypted, this, begin);
  } else {
    connect(upstream_, &QTcpSocket::connected, this, begin);
  }
  connect(upstream_, &QTcpSocket::readyRead, this, [this] { relayUpstream(); });
  connect(upstream_, &QTcpSocket::bytesWritten, this, [this] {
    if (state_ == State::Tunnel && upstream_->bytesToWrite() < ProxyServer::kMaxUnsentBytes) relayUpstream();
  });
  connect(upstream_, &QTcpSocket::disconnected, this, [this] {
    relayUpstream();
    // An upstream that closes before a whole head gives 502. Otherwise the peer is closed once
    // everything read has been passed on.
    if (state_ == State::Forward && !upstreamHeadDone_) {
      fail(502);
      return;
    }
    if (upstream_->bytesAvailable() == 0) closeSoon();
  });
  connect(upstream_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    if (e == QAbstractSocket::RemoteHostClosedError) return;  // handled by disconnected
    // An error before anything reached the peer becomes a 502, with the error kept for the frame
    // report. A later error just closes.
    const bool nothingSent = state_ == State::Forward ? !upstreamHeadDone_
                                                      : state_ == State::Tunnel && !tunnelOpen_;
    if (nothingSent) {
      upstreamError_ = e;
      if (e == QAbstractSocket::SslHandshakeFailedError || e == QAbstractSocket::SslInternalError)
        LOG(INFO) << "Application Error: the upstream certificate was refused";
      fail(502);
    } else {
      closeSoon();
    }
  });
  if (ssl)
    ssl->connectToHostEncrypted(host, port);
  else
    upstream_->connectToHost(host, port);
}

// Moves what the upstream sent to the peer, and in a tunnel the other way too, as far as each
// side takes it.
void ProxyConnection::relayUpstream() {
  if (!upstream_ || gone_) return;
  if (state_ == State::Tunnel) {
    // Peer to upstream runs only while the tunnel is open and the upstream queue is under
    // kMaxUnsentBytes.
    if (upstream_->state() == QAbstractSocket::ConnectedState && tunnelOpen_ &&
        upstream_->bytesToWrite() < ProxyServer::kMaxUnsentBytes && socket_->bytesAvailable() > 0)
      upstream_->write(socket_->read(256 * 1024));
  }
  if (state_ != State::Forward && state_ != State::Tunnel) return;
  // Upstream to peer pauses while the peer's queue is full; the peer's bytesWritten resumes it.
  while (upstream_->bytesAvailable() > 0 && socket_->bytesToWrite() < ProxyServer::kMaxUnsentBytes) {
    const QByteArray chunk = upstream_->read(256 * 1024);
    if (chunk.isEmpty()) break;
    if (state_ == State::Tunnel || upstreamHeadDone_) {
      socket_->write(chunk);
      continue;
    }
    // Forwarded answers end with the connection: the client is told so.
    upstreamHead_ += chunk;
    const int end = upstreamHead_.indexOf("\r\n\r\n");
    if (end < 0) {
      // An upstream head over kMaxHeadBytes with no terminator drops the connection.
      if (upstreamHead_.size() > ProxyServer::kMaxHeadBytes) drop();
      if (gone_) return;
      continue;
    }
    const int status = responseStatusCode(upstreamHead_);
    if (status >= 400) tellFrameFailed(status);
    frameBrowser_ = 0;
    const QByteArray head = rewriteResponseHead(upstreamHead_.left(end));
    socket_->write(head);
    // Bytes after the head in the same chunk belong to the body and go out unchanged.
    socket_->write(upstreamHead_.mid(end + 4));
    upstreamHead_.clear();
    upstreamHeadDone_ = true;
  }
  // Once the upstream has closed and everything it sent has been passed on, the peer's connection
  // ends too.
  if (upstream_->state() != QAbstractSocket::ConnectedState && upstream_->bytesAvailable() == 0 &&
      (state_ == State::Tunnel || upstreamHeadDone_))
    closeSoon();
}

void ProxyConnection::tunnel() {
  QByteArray hostBytes;
  quint16 port = 0;
  if (!parseConnectTarget(req_.target, &hostBytes, &port)) {
    fail(400);
    return;
  }
  const QString host = QString::fromLatin1(hostBytes);
  // The secure hosts are spoken to over TLS only: a tunnel to them carries nothing else.
  if (ProxyServer::isSecureHost(host) && port != 443) {
    fail(403);
    return;
  }
  const ProxyServer::Target t = server_->mapHost(host, port);
  state_ = State::Tunnel;
  // With secure false, the tunnel passes the peer's bytes as they are and adds no TLS of its own.
  startUpstream(t.host, t.port, false, QString());
}

}  // namespace cef_internal
