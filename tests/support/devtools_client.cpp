/*
 * Drives a program's DevTools endpoint from a test by spinning short local event loops. targets()
 * fetches the page list over HTTP; waitForPage() polls that list and evaluate() until a listed
 * page has finished loading. evaluate() opens a fresh WebSocket for each expression, so nothing
 * carries over between calls. DevToolsSession keeps one socket open instead, tags each request
 * with a rising id and files answers in a map by id, so answers that refer to earlier ones stay
 * valid. Every wait is bounded by a timer and ends in an empty or undefined value, never an error.
 */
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
#include <algorithm>

QVector<DevToolsTarget> DevToolsClient::targets(int timeoutMs) const {
  QNetworkAccessManager manager;
  // Loopback requests must not go through a proxy taken from the environment.
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port_))));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The reply or the timer, whichever comes first, ends the loop; the check below tells them
  // apart, since an unfinished reply means the timer fired.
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
    // Only page targets are kept; any other kind the endpoint lists is skipped.
    if (o.value("type").toString() != "page") continue;
    result.append({o.value("id").toString(), o.value("type").toString(), o.value("url").toString(),
                   o.value("title").toString(), QUrl(o.value("webSocketDebuggerUrl").toString())});
  }
  return result;
}

DevToolsTarget DevToolsClient::waitForPage(const QString& url, int timeoutMs) const {
  // A page that shows at all shows within a minute, however loaded the machine: a shorter bound only
  // turns a slow start into a failure, and no test waits for a page that must not come.
  timeoutMs = std::max(timeoutMs, kPageWaitFloorMs);
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    // Each round fetches a fresh list with a 500 ms bound, so a stalled endpoint costs at most
    // that much per round.
    for (const DevToolsTarget& t : targets(500))
      // The target shows a navigation's address before its document replaces the previous one.
      if (t.url == url &&
          evaluate(t, "document.readyState + ' ' + location.href", 1000).toString() == "complete " + url)
        return t;
    // A 100 ms pause between rounds, run through an event loop so queued Qt events keep being
    // handled.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // A default target: its empty id is how callers detect the time-out.
  return {};
}

QJsonValue DevToolsClient::evaluate(const DevToolsTarget& target, const QString& expression, int timeoutMs,
                                    bool userGesture) const {
  QWebSocket socket;
  QEventLoop loop;
  QJsonValue result;
  bool done = false;
  // The request goes out only once the handshake completes; id 1 is enough because each call owns
  // its socket.
  QObject::connect(&socket, &QWebSocket::connected, [&] {
    QJsonObject params{{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true},
                       {"userGesture", userGesture}};
    QJsonObject message{{"id", 1}, {"method", "Runtime.evaluate"}, {"params", params}};
    socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  });
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
    const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
    // Messages that are not the answer, such as protocol events, are ignored.
    if (reply.value("id").toInt() != 1) return;
    const QJsonObject r = reply.value("result").toObject();
    // An exception is reduced to an object holding only the exception's text.
    if (r.contains("exceptionDetails"))
      result = QJsonObject{{"exception", r.value("exceptionDetails").toObject().value("text")}};
    else
      result = r.value("result").toObject().value("value");
    done = true;
    loop.quit();
  });
  // The connection closing ends the wait early, with done still false.
  QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  socket.open(target.webSocketDebuggerUrl);
  loop.exec();
  socket.close();
  // Undefined marks "no answer", distinct from a script that returned null.
  return done ? result : QJsonValue(QJsonValue::Undefined);
}

// Every message carrying an id is stored for answer() to pick up; events without an id are
// dropped. The constructor waits until connected, disconnected or timed out, and ok() tells which.
DevToolsSession::DevToolsSession(const DevToolsTarget& target, int timeoutMs) : socket_(std::make_unique<QWebSocket>()) {
  QObject::connect(socket_.get(), &QWebSocket::textMessageReceived, [this](const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    if (message.contains("id")) answers_.insert(message.value("id").toInt(), message);
  });
  QEventLoop loop;
  QObject::connect(socket_.get(), &QWebSocket::connected, &loop, &QEventLoop::quit);
  QObject::connect(socket_.get(), &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  socket_->open(target.webSocketDebuggerUrl);
  loop.exec();
}

DevToolsSession::~DevToolsSession() { socket_->close(); }

bool DevToolsSession::ok() const { return socket_->state() == QAbstractSocket::ConnectedState; }

QJsonObject DevToolsSession::call(const QString& method, const QJsonObject& params, int timeoutMs) {
  // An answer carrying "error" has no "result", so this yields an empty object.
  return answer(method, params, timeoutMs).value("result").toObject();
}

QJsonObject DevToolsSession::answer(const QString& method, const QJsonObject& params, int timeoutMs) {
  if (!ok()) return {};
  // Ids start at 1 and rise, so each request's answer can be found by its own id.
  const int id = nextId_++;
  const QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
  socket_->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  QElapsedTimer timer;
  timer.start();
  // Polls every 10 ms so the socket's handler can fill answers_; a dropped connection stops the
  // wait early.
  while (!answers_.contains(id) && ok() && timer.elapsed() < timeoutMs) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  // take() removes the answer so the map does not keep it; an id that never answered gives an
  // empty object.
  return answers_.take(id);
}
