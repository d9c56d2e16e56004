#pragma once
// Answers to page requests. When the query handler hands a request on, it takes one extra reference
// on the request's reply channel (browser/query_references.h); that reference belongs to the answer.
// A channel can be answered more than once (a persistent query, or a page function that answers
// twice), but the extra reference is given back with the first answer only, and not at all when the
// query was cancelled first (the cancel gave it back): a second release would drop a reference the
// program does not own.

#include <QString>

#include "browser/query_references.h"
#include "platform/cef/cef_message_router.h"

class PageAnswers {
 public:
  using Channel = CefRefPtr<CefMessageRouterBrowserSide::Callback>;

  explicit PageAnswers(QueryReferences& references = QueryReferences::instance()) : references_(references) {}

  void success(const Channel& channel, const QString& response);
  void failure(const Channel& channel, int errorCode, const QString& message);

 private:
  QueryReferences& references_;
};
