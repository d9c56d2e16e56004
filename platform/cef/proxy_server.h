#pragma once
// The in-process HTTP proxy on 127.0.0.1 that the engine sends every request through (the IO
// thread). It asks the browsers' clients for local answers (GetResourceHandler), carries the page
// bridge (/.qs-bridge/<token>/... on the page host), and sends everything else on to the network
// (plain HTTP forwarding and CONNECT tunnels). Every request needs the per-run credentials.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "platform/cef/http_request_head.h"
#include "platform/cef/cef_request.h"
#include "platform/cef/cef_resource_handler.h"

namespace cef_internal {

class ProxyConnection;

class ProxyServer : public QObject {
  Q_OBJECT
 public:
  // Limits of what a request may carry.
  static constexpr int kMaxHeadBytes = 64 * 1024;
  static constexpr int kMaxHeaders = 200;
  static constexpr qint64 kMaxBridgeBody = 32LL * 1024 * 1024;
  static constexpr qint64 kMaxForwardBody = 256LL * 1024 * 1024;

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

 private:
  void onNewConnection();

  QTcpServer server_;
  int listenFd_;
  QByteArray authorization_;
  QHash<quint64, QPointer<ProxyConnection>> connections_;
  quint64 nextId_ = 1;
  QHash<QString, Target> hostMap_;
};

class ProxyConnection : public QObject {
  Q_OBJECT
 public:
  ProxyConnection(ProxyServer* server, QTcpSocket* socket);
  ~ProxyConnection() override;
  quint64 id() const { return id_; }
  // Answers the request that waits for an answer.
  void respond(int status, const QByteArray& contentType, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {}, bool headOnly = false);

 private:
  enum class State { Head, Body, Waiting, Tunnel, Forward, Closing };
  struct Request : HttpRequestHead {
    QByteArray body;
  };

  void onReadyRead();
  void processInput();
  bool parseHead(const QByteArray& head);
  void dispatch();
  void serveBridge(const QByteArray& path, const QByteArray& query);
  bool serveLocal();
  void serveScheme(const QUrl& schemeUrl);
  void runHandler(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request);
  void forward();
  void tunnel();
  void fail(int status, bool close = true);
  void closeSoon();
  void onSocketGone();

  ProxyServer* server_;
  QTcpSocket* socket_;
  quint64 id_ = 0;
  QByteArray in_;
  State state_ = State::Head;
  Request req_;
  QTcpSocket* upstream_ = nullptr;
  bool upstreamHeadDone_ = false;
  QByteArray upstreamHead_;
  bool gone_ = false;
  QByteArray origin_;
};


}  // namespace cef_internal
