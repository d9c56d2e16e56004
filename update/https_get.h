#pragma once
// One GET over TLS, read as it arrives, on the thread the object lives on. The answer's head is
// announced once it is whole; the body goes to the caller's sink piece by piece, straight from the
// connection's buffer; the request ends with exactly one of finished() (the body whole) or failed().
// A body without a length ends with the connection: a TCP close or a TLS close alert, whichever
// comes first. The peer is verified with the update side's TLS settings; redirects are answers like
// any other. A peer that sends nothing for the stall time fails the request, and so does one that
// has not ended it within the whole time, however steadily it sends.

#include "update/http_response_reader.h"
#include "update/net_policy.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>

class QSslSocket;

class HttpsGet : public QObject {
  Q_OBJECT
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  explicit HttpsGet(QObject* parent = nullptr);
  ~HttpsGet() override;

  void setStallTimeout(int ms) { stallMs_ = ms; }
  // 0: no bound on the whole request.
  void setWholeTimeout(int ms) { wholeMs_ = ms; }
  // How much of the answer the connection holds before the sink has taken it; also the most one
  // piece handed to the sink can be.
  void setBufferBytes(qint64 bytes) { bufferBytes_ = bytes; }

  // Sends the GET for target with the extra headers. A sink that returns false ends the request
  // at once, with no signal after it.
  void start(const update_net::Target& target, const Headers& headers, HttpResponseReader::Sink sink);
  // Drops the request: no signal comes after it.
  void abort();

  const HttpResponseReader& response() const { return reader_; }
  // Why the request failed, as a network error and in words.
  QNetworkReply::NetworkError error() const { return error_; }
  QString errorString() const { return errorString_; }

 signals:
  void headReceived();
  void finished();
  void failed();

 private:
  void onEncrypted();
  void onReadable();
  void onSocketError();
  void onStall();
  void onWholeTimeUp();
  // Takes every decrypted byte the connection holds; false when the request has ended.
  bool drain();
  bool consume(const char* data, qint64 size);
  void endOfStream();
  void fail(QNetworkReply::NetworkError error, const QString& why);
  void finish();
  void release();

  QPointer<QSslSocket> socket_;
  QTimer stall_;
  QTimer whole_;
  HttpResponseReader reader_;
  HttpResponseReader::Sink sink_;
  QByteArray request_;
  QByteArray buffer_;
  int stallMs_ = 60000;
  int wholeMs_ = 0;
  qint64 bufferBytes_ = 256 * 1024;
  bool running_ = false;
  bool drainQueued_ = false;
  QNetworkReply::NetworkError error_ = QNetworkReply::NoError;
  QString errorString_;
};
