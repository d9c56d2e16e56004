#pragma once
// A small HTTPS server on loopback for the update tests: it serves configured replies by path (with
// ranges, without a length, chunked, slowly, or cut off after some bytes) on a thread of its own and
// records the request heads it received. Its certificate comes from a test authority made with the
// openssl tool; the program under test trusts it through QS_UPDATE_EXTRA_CA and reaches the server
// under the update hosts' names through QS_UPDATE_HOST_MAP.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

struct TestCertificates {
  // Makes an authority and a server certificate for the names; false when openssl failed.
  bool make(const QStringList& hostNames);
  // Another server certificate from the same authority, in name.pem and name.key.
  bool sign(const QStringList& hostNames, const QString& name);
  QString caFile() const { return dir.filePath("ca.pem"); }
  QString certFile() const { return dir.filePath("server.pem"); }
  QString keyFile() const { return dir.filePath("server.key"); }
  QTemporaryDir dir;
};

class HttpsTestServer {
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    bool honourRange = true;  // a Range request gets 206 from its start, or 416 past the end
    bool sendLength = true;   // false: the body ends with the connection
    bool chunked = false;
    bool http10 = false;      // an HTTP/1.0 status line and no Connection header (with sendLength false:
                              // the body ends only by the connection closing, as simple servers do)
    qint64 dropAfter = -1;    // the first request for the path is cut after this many body bytes
    int pieces = 1;           // the body goes out in this many pieces ...
    int pieceDelayMs = 0;     // ... this far apart (a slow server)
    int recordBytes = 0;      // >0: the whole answer, head included, goes out in writes of this many bytes
                              // (a TLS record each), pieceDelayMs apart
    QByteArray raw;           // not empty: these bytes are the whole answer, then the connection closes
    bool closeWithoutAlert = false;  // a closing answer ends with a bare TCP close, no TLS close alert
    QList<QPair<QByteArray, QByteArray>> headers;
  };

  static Reply reply(int status, const QByteArray& body) {
    Reply r;
    r.status = status;
    r.body = body;
    return r;
  }

  // tls false: a plain HTTP server, for checking that plain answers are refused.
  explicit HttpsTestServer(bool tls = true);
  ~HttpsTestServer();

  bool start(const TestCertificates& certificates);
  quint16 port() const;
  void setReply(const QByteArray& path, const Reply& reply);
  // The request heads received for a path (without its query), in order.
  QList<QByteArray> requests(const QByteArray& path) const;
  // When those requests came, in milliseconds since the epoch.
  QList<qint64> arrivals(const QByteArray& path) const;
  int requestCount() const;

  // "host=127.0.0.1:port,…" for the given hosts.
  QString hostMap(const QStringList& hosts) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class QProcess;

// Starts `openssl s_server -WWW` serving the files of folder on a free loopback port, with the given
// certificate and key; the port, or 0 when it did not start (banner then holds what it printed).
int startOpensslWwwServer(QProcess& server, const QString& folder, const QString& certFile, const QString& keyFile,
                          QByteArray* banner);
