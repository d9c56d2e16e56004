#pragma once
// Answers to page requests. When the query handler hands a request on, it takes one extra reference
// on the request's reply channel; that reference belongs to the answer. A channel can be answered more
// than once (a persistent query, or a page function that answers twice), but the extra reference is
// given back with the first answer only: a second release would drop a reference the program does not
// own.

#include <QMutex>
#include <QSet>
#include <QString>

#include "platform/cef/cef_message_router.h"

class PageAnswers {
 public:
  using Channel = CefRefPtr<CefMessageRouterBrowserSide::Callback>;

  // A request's channel that carries the handler's extra reference, now owed to its answer.
  void received(const Channel& channel);
  void success(const Channel& channel, const QString& response);
  void failure(const Channel& channel, int errorCode, const QString& message);

 private:
  void giveBack(const Channel& channel);

  QMutex lock;
  // Channels whose extra reference is still held; each is kept alive by that reference, so an
  // address here always names the live channel.
  QSet<const CefMessageRouterBrowserSide::Callback*> owed;
};
