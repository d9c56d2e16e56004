#pragma once
// One page request on its way from the engine's UI thread to the Qt main thread: the request text and
// its reply channel, held for as long as the event lives.

#include <QEvent>
#include <QString>

#include "platform/cef/cef_message_router.h"

// Registered once at program start, before any query can arrive.
extern const QEvent::Type messageEventType;

class MessageEvent : public QEvent {
 public:
  MessageEvent(const QString& text, CefRefPtr<CefMessageRouterBrowserSide::Callback> callback);
  ~MessageEvent() override;

  QString text() const { return m_text; }
  CefRefPtr<CefMessageRouterBrowserSide::Callback> callback() const { return m_callback; }

 private:
  QString m_text;
  CefRefPtr<CefMessageRouterBrowserSide::Callback> m_callback;
};
