#pragma once
// The in-process HTTP proxy on 127.0.0.1 that the engine sends every request through (the IO
// thread). It asks the browsers' clients for local answers (GetResourceHandler), carries the page
// bridge (/.qs-bridge/<token>/... on the page host), and sends everything else on to the network
// (plain HTTP forwarding and CONNECT tunnels). Every request needs the per-run credentials.
// Any local process can reach the port, so what a peer can hold is bounded: open connections (the
// oldest unauthenticated one goes first), time for a request head and between requests, and input
// read ahead of unread answers. Requests for the page host and the upgrade host leave the machine
// only over verified TLS; the proxy's own error pages are sandboxed, so they never get the bridge.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/cef/http_request_head.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_resource_handler.h"

namespace cef_internal {

class ProxyConnection;

class ProxyServer : public QObject {
  Q_OBJECT
 public:
  // Limits of what a request may carry.
  static constexpr int kMaxHeadBytes = HttpHeadLimits::kMaxHeadBytes;
  static constexpr int kMaxHeaders = 200;
  static constexpr qint64 kMaxBridgeBody = 32LL * 1024 * 1024;
  static constexpr qint64 kMaxForwardBody = 256LL * 1024 * 1024;
  // Open connections at most, and descriptors kept back for the rest of the program.
  static constexpr int kMaxConnections = 512;
  static constexpr int kDescriptorReserve = 256;
  // Answers not yet taken by the peer beyond which no further request is read.
  static constexpr qint64 kMaxUnsentBytes = 1024 * 1024;
  static constexpr int kDefaultHeadTimeoutMs = 5000;
  static constexpr int kDefaultIdleTimeoutMs = 60000;
  static constexpr int kUpstreamTimeoutMs = 30000;

  ProxyServer(int listenFd, const QByteArray& user, const QByteArray& password);
  ~ProxyServer() override;
  bool start();

  // IO thread: answers the request waiting on a connection (nothing when it is gone).
  static void respondOn(quint64 connection, int status, const QByteArray& contentType, const QByteArray& body);

  const QByteArray& expectedAuthorization() const { return authorization_; }
  void removeConnection(quint64 id);
  quint64 addConnection(ProxyConnection* connection);

  // Loopback stand-ins for hosts (QS_CEF_HOST_MAP="host=127.0.0.1:port,...").
  struct Target {
    QString host;
    quint16 port = 0;
  };
  Target mapHost(const QString& host, quint16 port) const;
  // Hosts whose requests leave only over verified TLS.
  static bool isSecureHost(const QString& host);

  int maxConnections() const { return maxConnections_; }
  int connectionCount() const { return connections_.size(); }
  // Test seam (IO thread): timeouts, an extra host mapping.
  static void setTimeouts(int headMs, int idleMs);
  static void mapHostForTest(const QString& host, const QString& address, quint16 port);
  static int headTimeoutMs();
  static int idleTimeoutMs();
  static int sweepIntervalMs();

 private:
  void onNewConnection();
  void sweep();

  QTcpServer server_;
  int listenFd_;
  QByteArray authorization_;
  QHash<quint64, QPointer<ProxyConnection>> connections_;
  quint64 nextId_ = 1;
  QHash<QString, Target> hostMap_;
  int maxConnections_ = kMaxConnections;
  QTimer sweepTimer_;
};

class ProxyConnection : public QObject {
  Q_OBJECT
 public:
  ProxyConnection(ProxyServer* server, QTcpSocket* socket);
  ~ProxyConnection() override;
  quint64 id() const { return id_; }
  bool authenticated() const { return authenticated_; }
  // Nothing received yet, neither read nor waiting in the socket.
  bool silent() const { return framer_.buffered() == 0 && socket_->bytesAvailable() == 0 && !authenticated_; }
  // Drops the connection when it has waited too long for a head or sat idle (IO thread).
  void expireIfStale(qint64 nowMs);
  void drop();
  // Answers the request that waits for an answer.
  void respond(int status, const QByteArray& contentType, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {}, bool headOnly = false);

 private:
  enum class State { Head, Waiting, Tunnel, Forward, Closing };
  struct Request : HttpRequestHead {
    QByteArray body;
  };

  void onReadyRead();
  void processInput();
  void pump();
  void startUpstream(const QString& host, quint16 port, bool secure, const QString& verifyName);
  void relayUpstream();
  void dispatch();
  void serveBridge(const QByteArray& path, const QByteArray& query);
  bool serveLocal();
  void serveScheme(const QUrl& schemeUrl);
  void runHandler(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request);
  void forward();
  void tunnel();
  void fail(int status, bool close = true);
  // The request is a browser's sub-frame document that will not load: the browser's client hears of
  // it, once (status: the HTTP status the frame gets). Failures without an answer are told by the
  // engine's error page in the frame (see the bridge script).
  void tellFrameFailed(int status);
  void closeSoon();
  void onSocketGone();

  ProxyServer* server_;
  QTcpSocket* socket_;
  quint64 id_ = 0;
  RequestFramer framer_;
  qint64 since_ = 0;   // when the current head (or idle time) began
  qint64 lastWritten_ = 0;
  bool authenticated_ = false;
  bool pumpQueued_ = false;
  State state_ = State::Head;
  Request req_;
  QTcpSocket* upstream_ = nullptr;
  bool upstreamHeadDone_ = false;
  QByteArray upstreamHead_;
  QByteArray upstreamRequest_;
  bool tunnelOpen_ = false;
  bool gone_ = false;
  QByteArray origin_;
  int frameBrowser_ = 0;  // the browser whose sub-frame document the current request is, or 0
  QAbstractSocket::SocketError upstreamError_ = QAbstractSocket::UnknownSocketError;
};


}  // namespace cef_internal
