#pragma once
// A DevTools protocol client: lists the pages of a program started with QTWEBENGINE_REMOTE_DEBUGGING
// and evaluates scripts in them, the way any standard DevTools client drives them.

#include <QJsonObject>
#include <QMap>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QVector>
#include <memory>

struct DevToolsTarget {
  QString id;
  QString type;
  QString url;
  QString title;
  QUrl webSocketDebuggerUrl;
};

// The shortest wait for a page to show, whatever bound a test gives.
constexpr int kPageWaitFloorMs = 60000;

class DevToolsClient {
 public:
  explicit DevToolsClient(int port) : port_(port) {}

  // The page targets, or an empty list when the endpoint does not answer.
  QVector<DevToolsTarget> targets(int timeoutMs = 2000) const;
  // Polls until a page whose URL equals url is listed and its document has loaded; returns it (empty
  // id on time-out).
  DevToolsTarget waitForPage(const QString& url, int timeoutMs) const;
  // Runtime.evaluate with awaitPromise and returnByValue; the result's value, or an object with
  // "exception" on an exception, or an invalid value on time-out.
  // With userGesture, the page takes the script as a click of the user (as a real click, it lets the
  // page open a window).
  QJsonValue evaluate(const DevToolsTarget& target, const QString& expression, int timeoutMs = 30000,
                      bool userGesture = false) const;

 private:
  int port_;
};

class QWebSocket;

// One connection to a page, for DevTools methods whose answers refer to each other (the node ids of the
// DOM domain hold only within the connection that asked for them).
class DevToolsSession {
 public:
  explicit DevToolsSession(const DevToolsTarget& target, int timeoutMs = 30000);
  ~DevToolsSession();
  bool ok() const;
  // Sends one method and waits for its answer: the answer's "result" (empty on an error or time-out).
  QJsonObject call(const QString& method, const QJsonObject& params = {}, int timeoutMs = 30000);
  // The whole answer ("id" with "result" or "error"), empty when none came in time: for methods whose
  // result is empty, where only the answer shows they were done.
  QJsonObject answer(const QString& method, const QJsonObject& params = {}, int timeoutMs = 30000);

 private:
  std::unique_ptr<QWebSocket> socket_;
  int nextId_ = 1;
  QMap<int, QJsonObject> answers_;
};
