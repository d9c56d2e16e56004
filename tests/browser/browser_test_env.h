#pragma once
// A real engine for tests: CefInitialize before the QApplication (as main does), the global client
// handler with the program's scheme, a temp page folder, and helpers that wait on real pages.

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>

#include "browser/client_handler.h"

class QTcpSocket;
class QWebEnginePage;

namespace browser_test {

// Waits (running the event loop) until done() holds; false after timeoutMs.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);
// Runs a script in the page's main world and returns its value.
QVariant runJs(QWebEnginePage* page, const QString& code, int timeoutMs = 30000);
// Waits until the script's value is true in the page.
bool waitForJs(QWebEnginePage* page, const QString& condition, int timeoutMs = 30000);

// The temp folder set as the application's page folder (appTemplatePath).
QString templateDir();
void writeTemplateFile(const QString& relativePath, const QByteArray& content);
// A file of the application folder, as the program's pages and downloads put them there.
bool writeAppFolderFile(const QString& name, const QByteArray& content);
// The page address of a file in the page folder: "http://" + page host + "/local/" + path.
QString pageUrl(const QString& relativePath);

// A loopback HTTP server standing in for remote hosts (through QS_CEF_HOST_MAP). It answers every
// GET with the body registered for its path, or 404; it records the paths asked. It listens twice:
// in plain text, and over TLS with a certificate for the page host that the engine is told to trust.
class LoopbackServer : public QObject {
 public:
  LoopbackServer();
  ~LoopbackServer() override;
  quint16 port() const { return server_.serverPort(); }
  quint16 tlsPort() const;
  void setBody(const QString& path, const QByteArray& body, const QByteArray& type = "text/html",
               const QByteArray& extraHeaders = QByteArray());
  // A body of size generated as the client reads it (never held whole), for downloads too large to
  // keep; bytesSent() and closed() tell how much went out and whether the client hung up.
  void setGeneratedBody(const QString& path, qint64 size, const QByteArray& extraHeaders);
  qint64 bytesSent(const QString& path) const { return generated_.value(path).sent; }
  bool closed(const QString& path) const { return generated_.value(path).closed; }
  QStringList requests() const { return requests_; }
  // The head of the last request for the path (empty when none came).
  QByteArray headOf(const QString& path) const { return heads_.value(path); }
  void clearRequests() { requests_.clear(); }

 private:
  void serve(QTcpServer* server);
  QTcpServer server_;
  std::unique_ptr<QTcpServer> tlsServer_;
  struct Answer {
    QByteArray body, type, extra;
  };
  QHash<QString, Answer> bodies_;
  struct Generated {
    qint64 size = 0;
    QByteArray extra;
    qint64 sent = 0;
    bool closed = false;
  };
  QHash<QString, Generated> generated_;
  void sendGenerated(QTcpSocket* socket, const QString& path);
  QStringList requests_;
  QHash<QString, QByteArray> heads_;
};

// The server the environment maps the hosts "other.example", "net.example" and the page host's
// network side to.
LoopbackServer& remoteServer();

}  // namespace browser_test
