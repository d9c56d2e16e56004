#pragma once
// The extra reference the query handler takes on a request's reply channel when it hands the request
// on. It belongs to the request's end: the first answer gives it back, and so does the query's cancel
// (its page gone, the page's own cancel, the bound on requests waiting for an answer) when no answer
// came first. Either way it goes back exactly once, whichever thread answers. Callers of giveBack hold
// a reference of their own, so the channel outlives the call.

#include <QHash>
#include <QMutex>
#include <utility>

#include "platform/cef/cef_message_router.h"

class QueryReferences {
 public:
  using Channel = CefMessageRouterBrowserSide::Callback;
  // A query is named by the handler that took it and the router's query id.
  using Key = std::pair<const void*, int64>;

  // The process's one set, shared by the query handler and the answers.
  static QueryReferences& instance();

  // Takes the extra reference on the channel of the query.
  void take(const void* handler, int64 queryId, Channel* channel);
  // The channel was answered: its extra reference goes back when it is still held. True when it was.
  bool giveBack(Channel* channel);
  // The query ended without an answer: the same for the channel of that query.
  bool cancel(const void* handler, int64 queryId);
  // The channel of the query while its extra reference is held, or null.
  Channel* channel(const void* handler, int64 queryId) const;
  // Extra references held now.
  int held() const;

 private:
  mutable QMutex lock_;
  QHash<Key, Channel*> byQuery_;
  // Every channel here is kept alive by the reference held for it, so its address names it.
  QHash<const Channel*, Key> byChannel_;
};
