/*
 * Gives page-request events their own Qt event type, and builds each event from the request text
 * and its reply callback.
 */
#include "browser/message_event.h"

// registerEventType returns an unused number, so no other event shares this type.
const QEvent::Type messageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

MessageEvent::MessageEvent(const QString& text, CefRefPtr<CefMessageRouterBrowserSide::Callback> callback)
    : QEvent(messageEventType), m_text(text), m_callback(callback) {}

MessageEvent::~MessageEvent() = default;
