/*
 * Sends one HTTP request at a time through a QNetworkAccessManager the worker owns, and reports
 * each outcome by filling response, errorType and errorString, then emitting
 * on_execution_finished. startRequest picks the body layout from the params and encodes the fields
 * as a query, a URL-encoded form or a multipart body. It records what it built in lastBody and
 * lastContentType and keeps the reply in current. The manager's finished signal reaches
 * on_manager_finished, which drops any reply that is no longer current, so a new request
 * supersedes the one before it.
 */
#include "update/http_request_worker.h"

#include "update/net_policy.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace {

// The RFC 3986 unreserved set; every other byte is percent-escaped.
bool unreserved(uchar c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works on the UTF-8 bytes, so "a é" becomes "a%20%C3%A9": the space is 0x20, and é is the two
// bytes C3 A9.
QByteArray percentEncode(const QString& text) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (uchar c : text.toUtf8()) {
    if (unreserved(c)) {
      out.append(char(c));
    } else {
      out.append('%');
      out.append(hex[c >> 4]);
      out.append(hex[c & 0xF]);
    }
  }
  return out;
}

}  // namespace

HttpRequestWorker::HttpRequestWorker(QObject* parent) : QObject(parent), manager(new QNetworkAccessManager(this)) {
  connect(manager, &QNetworkAccessManager::finished, this, &HttpRequestWorker::on_manager_finished);
}

HttpRequestWorker::~HttpRequestWorker() {
  // Aborting the pending reply makes it finish before the worker is gone.
  if (current) current->abort();
}

// Collects the quotable bytes in plain, escaping '"' as \". A backslash, slash, control or
// non-ASCII byte is dropped from plain and marks the value unsafe. For example, "a/b" gives
// name="ab"; name*=utf-8''a%2Fb.
QString HttpRequestWorker::encodeHeaderAttribute(const QString& name, const QString& value) {
  static const char hex[] = "0123456789ABCDEF";
  const QByteArray bytes = value.toUtf8();
  QByteArray plain;
  bool unsafe = false;
  for (uchar c : bytes) {
    if (c == '\\' || c == '/' || c == 0 || c < 0x20 || c >= 0x7F) {
      unsafe = true;
    } else if (c == '"') {
      plain.append("\\\"");
    } else {
      plain.append(char(c));
    }
  }
  // An empty value also takes the two-attribute form below, giving name=""; name*=utf-8''.
  if (!unsafe && !plain.isEmpty()) return QStringLiteral("%1=\"%2\"").arg(name, QString::fromUtf8(plain));
  // Only letters and digits stay bare in the extended form; every other UTF-8 byte becomes %XX.
  QByteArray escaped;
  for (uchar c : bytes) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      escaped.append(char(c));
    } else {
      escaped.append('%');
      escaped.append(hex[c >> 4]);
      escaped.append(hex[c & 0xF]);
    }
  }
  return QStringLiteral("%1=\"%2\"; %1*=utf-8''%3").arg(name, QString::fromUtf8(plain), QString::fromLatin1(escaped));
}

// QMap iterates in key order, so the pairs come out sorted by key, not in insertion order.
QByteArray HttpRequestWorker::encodeFields(const QMap<QString, QString>& fields) {
  QByteArray out;
  for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
    if (!out.isEmpty()) out.append('&');
    out += percentEncode(it.key()) + '=' + percentEncode(it.value());
  }
  return out;
}

QString HttpRequestWorker::queryUrl(const QString& url, const QMap<QString, QString>& fields) {
  if (fields.isEmpty()) return url;
  // A URL that already has a query gets the fields appended to it.
  return url + (url.contains('?') ? QLatin1Char('&') : QLatin1Char('?')) + QString::fromLatin1(encodeFields(fields));
}

// Text fields come first, then files. A file part is skipped without notice when its path or field
// name is empty, its MIME type holds a line break, or the file cannot be opened for reading.
QByteArray HttpRequestWorker::multipartBody(const QMap<QString, QString>& fields, QList<HttpFilePart>* files,
                                            const QByteArray& boundary) {
  QByteArray body;
  for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; " + encodeHeaderAttribute("name", it.key()).toUtf8() + "\r\n";
    body += "Content-Type: text/plain\r\n\r\n";
    body += it.value().toUtf8() + "\r\n";
  }
  for (HttpFilePart& part : *files) {
    if (part.localPath.isEmpty() || part.fieldName.isEmpty()) continue;
    // A MIME type with a line break would add headers of its own to the part.
    if (part.mimeType.contains('\r') || part.mimeType.contains('\n')) continue;
    const QFileInfo info(part.localPath);
    if (!info.exists() || !info.isFile() || !info.isReadable()) continue;
    QFile file(part.localPath);
    if (!file.open(QIODevice::ReadOnly)) continue;
    // Writes the chosen name back into the caller's list, so the params show what was sent.
    if (part.fileName.isEmpty()) {
      part.fileName = info.fileName();
      if (part.fileName.isEmpty()) part.fileName = QStringLiteral("file");
    }
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; " + encodeHeaderAttribute("name", part.fieldName).toUtf8() + "; " +
            encodeHeaderAttribute("filename", part.fileName).toUtf8() + "\r\n";
    if (!part.mimeType.isEmpty()) body += "Content-Type: " + part.mimeType.toUtf8() + "\r\n";
    body += "Content-Transfer-Encoding: binary\r\n\r\n";
    // The whole file is read into memory; the body holds every part at once.
    body += file.readAll() + "\r\n";
  }
  // The closing delimiter ends the body, with no trailing line break.
  body += "--" + boundary + "--";
  return body;
}

// Runs from the event loop on the worker's own thread.
void HttpRequestWorker::failLater(QNetworkReply::NetworkError error, const QString& text) {
  // Reported from the event loop like any other outcome, so a caller connecting after startRequest
  // still hears it.
  QTimer::singleShot(0, this, [this, error, text] {
    errorType = error;
    errorString = text;
    response.clear();
    emit on_execution_finished(this);
  });
}

// Changes params: it writes the chosen layout back and may fill in file names.
void HttpRequestWorker::startRequest(HttpRequestParams* params) {
  response.clear();
  errorType = QNetworkReply::NoError;
  errorString.clear();
  // The old reply is cut loose before it is aborted. Its own connections to the worker are
  // dropped, and its finished report through the manager meets a changed current and is only
  // deleted.
  if (current) {
    QNetworkReply* old = current;
    current = nullptr;
    old->disconnect(this);
    old->abort();
  }

  // Any file forces multipart. Otherwise an unset layout becomes a query for GET and HEAD and a
  // URL-encoded form for every other method.
  if (!params->files.isEmpty()) {
    params->layout = HttpBodyLayout::Multipart;
  } else if (params->layout == HttpBodyLayout::Unset) {
    params->layout = (params->method == "GET" || params->method == "HEAD") ? HttpBodyLayout::Query
                                                                           : HttpBodyLayout::UrlEncoded;
  }

  QString url = params->url;
  QByteArray body;
  QByteArray contentType;
  if (params->layout == HttpBodyLayout::Query) {
    url = queryUrl(params->url, params->fields);
  } else if (params->layout == HttpBodyLayout::UrlEncoded) {
    body = encodeFields(params->fields);
    contentType = "application/x-www-form-urlencoded";
  } else {
    // The boundary joins the current seconds with a random number, so it is unlikely to occur
    // inside a field or file.
    const QByteArray boundary = "__-----------------------" +
                                QByteArray::number(QDateTime::currentSecsSinceEpoch()) +
                                QByteArray::number(QRandomGenerator::global()->bounded(0x7FFFFFFF));
    body = multipartBody(params->fields, &params->files, boundary);
    contentType = "multipart/form-data; boundary=" + boundary;
  }
  // Recorded before the policy check, so a refused request still shows what it would have sent.
  lastBody = body;
  lastContentType = contentType;

  QNetworkRequest request;
  QString why;
  // On refusal nothing is sent and current stays empty; the reason is reported as a
  // ProtocolUnknownError.
  if (!update_net::secureRequest(url, &request, &why)) {
    failLater(QNetworkReply::ProtocolUnknownError, why);
    return;
  }
  request.setRawHeader("User-Agent", "Agent name goes here");
  // A service that stops answering ends the request instead of holding it forever.
  request.setTransferTimeout(60000);
  if (!contentType.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

  const QString& m = params->method;
  QNetworkReply* reply;
  if (m == "GET") {
    reply = manager->get(request);
  } else if (m == "POST") {
    reply = manager->post(request, body);
  } else if (m == "PUT") {
    reply = manager->put(request, body);
  } else if (m == "HEAD") {
    reply = manager->head(request);
  } else if (m == "DELETE") {
    reply = manager->deleteResource(request);
  } else {
    reply = manager->sendCustomRequest(request, m.toLatin1(), body);
  }
  current = reply;
  // A reply that grows past the limit is cut off rather than held.
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 got, qint64 total) {
    // A declared total over the limit aborts as soon as it is known, without waiting for the
    // bytes. The aborted reply then finishes with an error through on_manager_finished.
    if (got > kMaxResponse || total > kMaxResponse) reply->abort();
  });
}

void HttpRequestWorker::on_manager_finished(QNetworkReply* reply) {
  // A superseded or aborted reply is freed without a report, so each request is answered once.
  if (reply != current) {
    reply->deleteLater();
    return;
  }
  current = nullptr;
  errorType = reply->error();
  if (errorType != QNetworkReply::NoError) {
    errorString = reply->errorString();
    response.clear();
  } else {
    // Reading one byte past the limit tells an oversized body apart from one exactly at the limit:
    // 4 MiB gives 4,194,304 bytes read, which is accepted, while 4,194,305 bytes are rejected.
    response = reply->read(kMaxResponse + 1);
    if (response.size() > kMaxResponse) {
      errorType = QNetworkReply::UnknownContentError;
      errorString = QStringLiteral("reply larger than %1 bytes").arg(kMaxResponse);
      response.clear();
    }
  }
  reply->deleteLater();
  emit on_execution_finished(this);
}
