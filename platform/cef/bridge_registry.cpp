/*
 * Keeps, under one mutex, what the UI and IO threads share for page bridges: a random hex token
 * per browser, looked up in both directions, and for each script context its browser, origin,
 * queued event text and the connection of its parked long poll. The UI side adds browsers and
 * contexts and pushes events. The IO side parks or answers polls through takeOrWait. When a waking
 * event meets a parked poll, a task is posted to the IO thread; it takes the queue through
 * takeForWaitingPoll and answers after the lock is released.
 */
#include "platform/cef/bridge_registry.h"

#include <QRandomGenerator>

#include "platform/cef/engine.h"
#include "platform/cef/proxy_server.h"

namespace cef_internal {

BridgeRegistry& BridgeRegistry::instance() {
  // Allocated once and never deleted, so the registry stays usable from any thread, even while
  // static objects are being destroyed.
  static BridgeRegistry* r = new BridgeRegistry;
  return *r;
}

QByteArray BridgeRegistry::addBrowser(int browserId) {
  quint32 words[6];
  // Six random 32-bit words give 24 bytes, which become a 48-character hex token.
  QRandomGenerator::system()->fillRange(words);
  QByteArray raw(reinterpret_cast<const char*>(words), sizeof words);
  const QByteArray token = raw.toHex();
  QMutexLocker lock(&lock_);
  tokens_.insert(token, browserId);
  tokenOfBrowser_.insert(browserId, token);
  return token;
}

void BridgeRegistry::removeBrowser(int browserId) {
  QMutexLocker lock(&lock_);
  // take() removes the id and returns its token in one step, so both maps are cleared together.
  tokens_.remove(tokenOfBrowser_.take(browserId));
}

QByteArray BridgeRegistry::tokenOf(int browserId) {
  QMutexLocker lock(&lock_);
  return tokenOfBrowser_.value(browserId);
}

int BridgeRegistry::browserForToken(const QByteArray& token) {
  QMutexLocker lock(&lock_);
  return tokens_.value(token, 0);
}

void BridgeRegistry::addContext(int contextId, int browserId, const QString& origin) {
  QMutexLocker lock(&lock_);
  Context c;
  c.browserId = browserId;
  c.origin = origin;
  // insert replaces any existing entry for this id with a fresh one, which drops its queued events
  // and forgets its parked poll.
  contexts_.insert(contextId, c);
}

void BridgeRegistry::removeContext(int contextId) {
  quint64 poll = 0;
  {
    QMutexLocker lock(&lock_);
    auto it = contexts_.find(contextId);
    if (it == contexts_.end()) return;
    // The parked connection is copied out under the lock, and the 410 answer is posted to the IO
    // thread only after the lock is released.
    poll = it->poll;
    contexts_.erase(it);
  }
  if (poll) postTo(TID_IO, [poll] { ProxyServer::respondOn(poll, 410, QByteArray(), "[]"); });
}

bool BridgeRegistry::contextMatches(int contextId, int browserId, const QString& origin) {
  QMutexLocker lock(&lock_);
  auto it = contexts_.constFind(contextId);
  return it != contexts_.constEnd() && it->browserId == browserId && it->origin == origin;
}

QByteArray BridgeRegistry::batch(Context& c) {
  // Wraps the comma-joined queue as a JSON array, e.g. '{a},{b}' becomes '[{a},{b}]'. Both callers
  // hold lock_, and clearing the queue here means each event leaves once.
  QByteArray out = "[" + c.events + "]";
  c.events.clear();
  c.wake = false;
  return out;
}

void BridgeRegistry::wakePoll(int contextId) { pushEvent(contextId, QByteArray(), true); }

void BridgeRegistry::pushEvent(int contextId, const QByteArray& event, bool wake) {
  bool post = false;
  {
    QMutexLocker lock(&lock_);
    auto it = contexts_.find(contextId);
    if (it == contexts_.end()) return;
    // An event that would take the queue past kMaxQueuedBytes (64 MiB) is dropped whole; events
    // already queued stay.
    if (it->events.size() + event.size() > kMaxQueuedBytes) return;  // the page stopped listening
    if (!event.isEmpty()) {
      if (!it->events.isEmpty()) it->events += ',';
      it->events += event;
    }
    // A non-waking event waits in the queue until the next waking push, a wakePoll, or a poll that
    // finds wake already set.
    if (!wake || it->events.isEmpty()) return;
    it->wake = true;
    // flushPosted makes several wakes that come before the IO task runs post only one task. With
    // no parked poll nothing is posted: the next takeOrWait sees wake and delivers at once.
    if (it->poll && !it->flushPosted) {
      it->flushPosted = true;
      post = true;
    }
  }
  if (post) {
    postTo(TID_IO, [contextId] {
      quint64 connection = 0;
      QByteArray events;
      // The queue is read again under the lock, because the poll may have been answered or
      // replaced, or the context removed, since the task was posted.
      if (BridgeRegistry::instance().takeForWaitingPoll(contextId, &connection, &events))
        ProxyServer::respondOn(connection, 200, "application/json", events);
    });
  }
}

BridgeRegistry::PollResult BridgeRegistry::takeOrWait(int contextId, quint64 connection, QByteArray* events,
                                                      quint64* replaced) {
  QMutexLocker lock(&lock_);
  *replaced = 0;
  auto it = contexts_.find(contextId);
  if (it == contexts_.end()) return PollResult::Gone;
  // A pending wake is answered on this connection at once, without parking it.
  if (it->wake) {
    *events = batch(*it);
    return PollResult::Deliver;
  }
  if (it->poll && it->poll != connection) *replaced = it->poll;  // answered "conflict": one poll per context
  it->poll = connection;
  // Cleared so that the next waking pushEvent posts a flush for this connection.
  it->flushPosted = false;
  return PollResult::Wait;
}

bool BridgeRegistry::takeForWaitingPoll(int contextId, quint64* connection, QByteArray* events) {
  QMutexLocker lock(&lock_);
  auto it = contexts_.find(contextId);
  if (it == contexts_.end()) return false;
  // Cleared before the checks, so even a task that finds nothing to send lets the next wake post
  // again.
  it->flushPosted = false;
  if (!it->poll || !it->wake) return false;
  *connection = it->poll;
  // Unparked before the answer goes out, so connectionClosed no longer reports this context.
  it->poll = 0;
  *events = batch(*it);
  return true;
}

QVector<int> BridgeRegistry::connectionClosed(quint64 connection) {
  QVector<int> gone;
  QMutexLocker lock(&lock_);
  // The map is keyed by context, so every entry is scanned; each context parked on this connection
  // is unparked and returned.
  for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
    if (it->poll == connection) {
      it->poll = 0;
      gone.push_back(it.key());
    }
  }
  return gone;
}

}  // namespace cef_internal
