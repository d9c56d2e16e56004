/*
 * Builds the pop-up with its own QCefWebView, sized to match it, and keeps the shared client
 * handler pointed at whichever pop-up is active. The constructor, and each activation the
 * self-installed filter sees, hand the native handle to clientHandler; activation also hands over
 * the view and registers the pop-up with the main window. Closing accepts the close and runs the
 * owner's handler.
 */
#include "app/pop_widget.h"

#include <QCloseEvent>
#include <QResizeEvent>

#include "app/application.h"
#include "app/window.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "platform/win/window.h"

PopWidget::PopWidget(const QString& url, const QSize& size, QWidget* parent)
    : QWidget(parent), viewUrl(url), viewSize(size) {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  resize(size);
  view = new QCefWebView(this, false);
  view->resize(size);
  view->load(QUrl(url));
  view->setFocus();
  installEventFilter(this);
  // The pop-up's own window carries the window operations of its page (move, maximise).
  if (clientHandler) clientHandler->SetMainWindowHandle(hwndFromWidget(this));
}

PopWidget::~PopWidget() {
  if (view) view->deleteLater();
}

bool PopWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != this || event->type() != QEvent::WindowActivate) return false;
  if (clientHandler) {
    clientHandler->SetViewListener(view);
    clientHandler->SetMainWindowHandle(hwndFromWidget(this));
  }
  if (Window* main = appMainWindow()) main->setCurrentPopup(this);
  // Returning true stops WindowActivate from reaching the widget's own handlers once the handoff
  // is done.
  return true;
}

void PopWidget::resizeEvent(QResizeEvent* event) {
  if (view) view->resize(event->size());
  QWidget::resizeEvent(event);
}

void PopWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  if (closedHandler) closedHandler(this);
}
