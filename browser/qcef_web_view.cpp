#include "browser/qcef_web_view.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QThread>

#include "browser/message_event.h"
#include "platform/win/window.h"

namespace {
const char kBlankUrl[] = "about:blank";
}

QCefWebView::QCefWebView(QWidget* parent, bool popView) : QWidget(parent), m_popView(popView) {
  static const int callbackType = qRegisterMetaType<CefRefPtr<CefMessageRouterBrowserSide::Callback>>(
      "CefRefPtr<CefMessageRouterBrowserSide::Callback>");
  Q_UNUSED(callbackType);
  setAttribute(Qt::WA_NativeWindow);
  setAttribute(Qt::WA_DontCreateNativeAncestors);
}

QCefWebView::~QCefWebView() {
  // A view that goes while it is the listener must not be reached afterwards.
  if (clientHandler && clientHandler->ViewListener() == this) clientHandler->SetViewListener(nullptr);
  browser = nullptr;
}

void QCefWebView::load(const QUrl& url) {
  m_url = url;
  switch (m_state.load()) {
    case kNone: createBrowser(size()); break;
    case kCreating: break;
    default: navigateTo(); break;
  }
}

bool QCefWebView::navigateTo() {
  if (m_url.isEmpty() || !clientHandler) return false;
  CefRefPtr<CefBrowser> current = clientHandler->CurrentBrowser();
  if (!current) return false;
  current->GetMainFrame()->LoadURL(m_url.toString());
  return true;
}

void QCefWebView::OnAfterCreated(CefRefPtr<CefBrowser> browser) { m_state = kCreated; }

void QCefWebView::OnMessageEvent(MessageEvent* event) {
  ++m_waitingMessages;
  // The engine's UI thread is this view's thread here, so a posted request costs a second trip
  // through the event loop and its answer leaves outside the engine's own work, which wakes the
  // engine once more: a request served in place goes at once, unless an earlier one still waits
  // (requests are served in the order the page made them). Everything else is posted: a dialog
  // or a closed view must never run inside the engine's work.
  if (QThread::currentThread() == thread() && m_waitingMessages == 1 && m_servedAtOnce &&
      m_servedAtOnce(event->text())) {
    QCoreApplication::sendEvent(this, event);
    delete event;
    return;
  }
  QCoreApplication::postEvent(this, event, Qt::HighEventPriority);
}

void QCefWebView::setServedAtOnce(std::function<bool(const QString& request)> servedAtOnce) {
  m_servedAtOnce = std::move(servedAtOnce);
}

void QCefWebView::back() {
  if (CefRefPtr<CefBrowser> b = clientHandler ? clientHandler->CurrentBrowser() : nullptr) b->GoBack();
}

void QCefWebView::forward() {
  if (CefRefPtr<CefBrowser> b = clientHandler ? clientHandler->CurrentBrowser() : nullptr) b->GoForward();
}

void QCefWebView::reload() {
  if (CefRefPtr<CefBrowser> b = clientHandler ? clientHandler->CurrentBrowser() : nullptr) b->Reload();
}

void QCefWebView::stop() {
  if (CefRefPtr<CefBrowser> b = clientHandler ? clientHandler->CurrentBrowser() : nullptr) b->StopLoad();
}

QVariant QCefWebView::evaluateJavaScript(QString scriptSource) {
  CefRefPtr<CefBrowser> b = clientHandler ? clientHandler->CurrentBrowser() : nullptr;
  if (!b) return QVariant(false);
  b->GetMainFrame()->ExecuteJavaScript(scriptSource, "", 0);
  return QVariant(true);
}

void QCefWebView::showEvent(QShowEvent* event) {
  createBrowser(size());
  QWidget::showEvent(event);
}

void QCefWebView::resizeEvent(QResizeEvent* event) {
  switch (m_state.load()) {
    case kNone: createBrowser(event->size()); break;
    case kCreating: break;
    default: resizeBrowser(event->size()); break;
  }
  QWidget::resizeEvent(event);
}

void QCefWebView::closeEvent(QCloseEvent* event) {
  if (clientHandler && !clientHandler->IsBrowserClosing()) {
    if (CefRefPtr<CefBrowser> b = clientHandler->CurrentBrowser()) b->GetHost()->CloseBrowser(false);
  }
  event->accept();
}

void QCefWebView::customEvent(QEvent* event) {
  if (event->type() != messageEventType) return;
  --m_waitingMessages;
  auto* message = static_cast<MessageEvent*>(event);
  emit jsMessage(message->text(), message->callback());
}

bool QCefWebView::createBrowser(const QSize& size) {
  if (m_state != kNone) return false;
  if (size.width() < 1 || size.height() < 1) return false;
  CefWindowInfo info;
  HWND window = hwndFromWidget(this);
  if (m_popView) {
    info.SetAsPopup(window, "PopView");
  } else {
    info.parent_window = window;
    info.style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP;
    info.x = 0;
    info.y = 0;
    info.width = size.width();
    info.height = size.height();
  }
  CefBrowserSettings settings;
  settings.caret_browsing = STATE_ENABLED;
  // A page file reads no other file; a window opens only on the user's click.
  settings.universal_access_from_file_urls = STATE_DISABLED;
  settings.javascript_open_windows = STATE_DISABLED;
  settings.file_access_from_file_urls = STATE_DISABLED;
  settings.web_security = STATE_ENABLED;
  settings.text_area_resize = STATE_DISABLED;
  settings.tab_to_links = STATE_DISABLED;
  if (clientHandler) clientHandler->SetViewListener(this);
  const QString start = m_url.isEmpty() ? QString(kBlankUrl) : m_url.toString();
  CefBrowserHost::CreateBrowser(info, clientHandler.get(), CefString(start), settings, nullptr);
  m_state = kCreating;
  return true;
}

void QCefWebView::resizeBrowser(const QSize& size) {
  if (!clientHandler) return;
  ClientHandler::Listener* listener = clientHandler->ViewListener();
  if (!listener || !listener->browser) return;
  HWND window = listener->browser->GetHost()->GetWindowHandle();
  if (!window) return;
  HDWP batch = BeginDeferWindowPos(1);
  batch = DeferWindowPos(batch, window, nullptr, 0, 0, size.width(), size.height(), SWP_NOZORDER);
  if (batch) EndDeferWindowPos(batch);
}
