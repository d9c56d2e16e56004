#pragma once
// What the IO thread and the UI thread share about page bridges: per-browser tokens, live script
// contexts with their origins, and each context's queue of events waiting for its long poll.

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

namespace cef_internal {

class BridgeRegistry {
 public:
  static BridgeRegistry& instance();

  // Browsers (UI thread).
  QByteArray addBrowser(int browserId);
  void removeBrowser(int browserId);
  QByteArray tokenOf(int browserId);
  // 0 for an unknown token.
  int browserForToken(const QByteArray& token);

  // Contexts (UI thread).
  void addContext(int contextId, int browserId, const QString& origin);
  // Answers the context's pending poll with "gone".
  void removeContext(int contextId);
  // Whether the context is alive and belongs to the browser and origin (any thread).
  bool contextMatches(int contextId, int browserId, const QString& origin);

  // Events for the page (UI thread): an event is one JSON object text. An event that does not wake
  // the page (a dropped function) travels with the next one.
  void pushEvent(int contextId, const QByteArray& event, bool wake);
  // Sends whatever waits, even events that would not wake the page.
  void wakePoll(int contextId);

  // The IO side of the long poll.
  enum class PollResult { Deliver, Wait, Gone };
  // A poll arrived on a connection: either the queued events are taken at once, or the poll waits
  // (a poll that was waiting before is answered empty through *replaced).
  PollResult takeOrWait(int contextId, quint64 connection, QByteArray* events, quint64* replaced);
  // After pushEvent: the waiting poll's connection and the events, if both exist.
  bool takeForWaitingPoll(int contextId, quint64* connection, QByteArray* events);
  // A connection closed: the contexts whose waiting poll it carried (they are gone with their page).
  QVector<int> connectionClosed(quint64 connection);

  // Limit of events waiting for one context, so a page that stopped polling cannot grow memory.
  static constexpr int kMaxQueuedBytes = 64 * 1024 * 1024;

 private:
  struct Context {
    int browserId = 0;
    QString origin;
    QByteArray events;  // comma-separated JSON objects
    bool wake = false;
    quint64 poll = 0;
    bool flushPosted = false;
  };
  QByteArray batch(Context& c);

  QMutex lock_;
  QHash<QByteArray, int> tokens_;
  QHash<int, QByteArray> tokenOfBrowser_;
  QHash<int, Context> contexts_;
};

}  // namespace cef_internal
