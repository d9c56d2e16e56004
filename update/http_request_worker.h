#pragma once
// A one-request HTTP client: the caller fills an HttpRequestParams record, hands it to the worker and
// reads the outcome from the worker when on_execution_finished arrives (exactly once per request).
// Requests go only to the update hosts, over TLS (update/net_policy.h); a refused address finishes
// with an error and nothing sent.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QString>

class QNetworkAccessManager;

enum class HttpBodyLayout { Unset = 0, Query = 1, UrlEncoded = 2, Multipart = 3 };

struct HttpFilePart {
  QString fieldName;
  QString localPath;
  QString fileName;
  QString mimeType;
};

struct HttpRequestParams {
  HttpRequestParams() { reset(); }
  HttpRequestParams(const QString& url, const QString& method) {
    reset();
    this->url = url;
    this->method = method;
  }
  void reset() {
    layout = HttpBodyLayout::Unset;
    url.clear();
    method = QStringLiteral("GET");
  }
  void addField(const QString& key, const QString& value) { fields.insert(key, value); }

  QString url;
  QString method;
  HttpBodyLayout layout = HttpBodyLayout::Unset;
  QMap<QString, QString> fields;
  QList<HttpFilePart> files;
};

class HttpRequestWorker : public QObject {
  Q_OBJECT
 public:
  // A reply body larger than this ends the request with an error.
  static constexpr qint64 kMaxResponse = 4 * 1024 * 1024;

  explicit HttpRequestWorker(QObject* parent = nullptr);
  ~HttpRequestWorker() override;

  void startRequest(HttpRequestParams* params);

  // Form-data attribute: name="plain" or, for values that cannot stand quoted, the RFC 2231 form too.
  static QString encodeHeaderAttribute(const QString& name, const QString& value);
  // The pairs of a query or URL-encoded body, keys in order, percent-encoded as UTF-8.
  static QByteArray encodeFields(const QMap<QString, QString>& fields);
  // The multipart body for the fields and usable file parts (fileName filled in where empty).
  static QByteArray multipartBody(const QMap<QString, QString>& fields, QList<HttpFilePart>* files,
                                  const QByteArray& boundary);
  // url + "?" or "&" + the pairs.
  static QString queryUrl(const QString& url, const QMap<QString, QString>& fields);

  QByteArray response;
  QNetworkReply::NetworkError errorType = QNetworkReply::NoError;
  QString errorString;
  // What was sent last: for tests and logs.
  QByteArray lastBody;
  QByteArray lastContentType;

 signals:
  void on_execution_finished(HttpRequestWorker* worker);

 private slots:
  void on_manager_finished(QNetworkReply* reply);

 private:
  void failLater(QNetworkReply::NetworkError error, const QString& text);

  QNetworkAccessManager* manager;
  QNetworkReply* current = nullptr;
};
