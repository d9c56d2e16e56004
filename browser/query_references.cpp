/*
 * Keeps one extra reference for each handed-on query channel, indexed both by (handler, query id)
 * and by channel, so that either an answer or a cancel can find and drop it. Both maps change
 * together under lock_, and the reference is released only after the lock is let go.
 */
#include "browser/query_references.h"

QueryReferences& QueryReferences::instance() {
  // Never destroyed: answers may come from threads that end after the static objects go.
  static auto* references = new QueryReferences;
  return *references;
}

void QueryReferences::take(const void* handler, int64 queryId, Channel* channel) {
  if (!channel) return;
  channel->AddRef();
  QMutexLocker locker(&lock_);
  byQuery_.insert(Key{handler, queryId}, channel);
  byChannel_.insert(channel, Key{handler, queryId});
}

bool QueryReferences::giveBack(Channel* channel) {
  if (!channel) return false;
  {
    QMutexLocker locker(&lock_);
    auto it = byChannel_.find(channel);
    if (it == byChannel_.end()) return false;
    byQuery_.remove(it.value());
    byChannel_.erase(it);
  }
  // This happens outside the lock: if this was the last reference, the channel's destruction does
  // not run while lock_ is held.
  channel->Release();
  return true;
}

bool QueryReferences::cancel(const void* handler, int64 queryId) {
  Channel* channel = nullptr;
  {
    QMutexLocker locker(&lock_);
    channel = byQuery_.take(Key{handler, queryId});
    if (!channel) return false;
    byChannel_.remove(channel);
  }
  channel->Release();
  return true;
}

QueryReferences::Channel* QueryReferences::channel(const void* handler, int64 queryId) const {
  QMutexLocker locker(&lock_);
  return byQuery_.value(Key{handler, queryId}, nullptr);
}

int QueryReferences::held() const {
  QMutexLocker locker(&lock_);
  return byQuery_.size();
}
