#include "tests/support/devtools_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

QVector<DevToolsTarget> DevToolsClient::targets(int timeoutMs) const {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port_))));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  QVector<DevToolsTarget> result;
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    reply->abort();
    reply->deleteLater();
    return result;
  }
  const QJsonArray list = QJsonDocument::fromJson(reply->readAll()).array();
  reply->deleteLater();
  for (const QJsonValue& v : list) {
    const QJsonObject o = v.toObject();
    if (o.value("type").toString() != "page") continue;
    result.append({o.value("id").toString(), o.value("type").toString(), o.value("url").toString(),
                   o.value("title").toString(), QUrl(o.value("webSocketDebuggerUrl").toString())});
  }
  return result;
}

DevToolsTarget DevToolsClient::waitForPage(const QString& url, int timeoutMs) const {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    for (const DevToolsTarget& t : targets(500))
      // The target shows a navigation's address before its document replaces the previous one.
      if (t.url == url &&
          evaluate(t, "document.readyState + ' ' + location.href", 1000).toString() == "complete " + url)
        return t;
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return {};
}

QJsonValue DevToolsClient::evaluate(const DevToolsTarget& target, const QString& expression, int timeoutMs,
                                    bool userGesture) const {
  QWebSocket socket;
  QEventLoop loop;
  QJsonValue result;
  bool done = false;
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    QJsonObject params{{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true},
                       {"userGesture", userGesture}};
    QJsonObject message{{"id", 1}, {"method", "Runtime.evaluate"}, {"params", params}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  });
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
    if (reply.value("id").toInt() != 1) return;
    const QJsonObject r = reply.value("result").toObject();
    if (r.contains("exceptionDetails"))
      result = QJsonObject{{"exception", r.value("exceptionDetails").toObject().value("text")}};
    else
      result = r.value("result").toObject().value("value");
    done = true;
    loop.quit();
  });
  QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  socket.open(target.webSocketDebuggerUrl);
  loop.exec();
  socket.close();
  return done ? result : QJsonValue(QJsonValue::Undefined);
}
