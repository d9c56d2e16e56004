/*
 * Runs one browser view for tests. ViewFixture opens a window holding a QCefWebView, picks the new
 * non-popup browser that appears, and waits until its page reports the requested address and a
 * complete document. Messages from the page's script are kept as Query entries and passed to
 * answer when it is set; success and failure reply and then hand the callback reference back. Free
 * helpers quote text for script, click into the view and wait for the navigation entry's address.
 * Destruction drops the window first, then waits for its browser to go.
 */
#include "tests/browser/view_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QThread>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "browser/query_references.h"

namespace browser_test {

// Escapes only quotes and backslashes: it's becomes 'it\'s'.
QString jsString(const QString& text) {
  QString out = "'";
  for (QChar c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

ViewFixture::ViewFixture(const QString& url, QSize size) : window_(new QWidget) {
  // Browsers alive beforehand are noted, so the wait below takes the first live browser not among
  // them and not a popup.
  const auto before = cef_test::LiveBrowsers();
  window_->resize(size);
  view_ = new QCefWebView(window_.get(), false);
  view_->resize(size);
  QObject::connect(view_, &QCefWebView::jsMessage, window_.get(),
                   [this](const QString& name, const CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) {
                     // Each query records whether its signal arrived on the GUI thread.
                     Query q{name, callback, QThread::currentThread() == qApp->thread()};
                     queries.push_back(q);
                     if (answer) answer(queries.back());
                   });
  view_->load(QUrl(url));
  window_->show();
  waitFor([&] {
    for (const auto& b : cef_test::LiveBrowsers()) {
      bool old = false;
      for (const auto& o : before) old = old || o->IsSame(b);
      if (!old && !b->IsPopup()) {
        browser_ = b;
        return true;
      }
    }
    return false;
  });
  // loaded_ stays false if no browser was found; the address is compared exactly, so url must read
  // as location.href does.
  if (browser_ && page())
    loaded_ = waitForJs(page(), "location.href === " + jsString(url) + " && document.readyState === 'complete'");
}

ViewFixture::~ViewFixture() {
  // browser_ is cleared before the window goes, and the local copy is used to wait for its page to
  // disappear.
  CefRefPtr<CefBrowser> b = browser_;
  browser_ = nullptr;
  // Not view_->close(): that closes the main browser, whichever view asks.
  window_.reset();
  // The browser closes with its window.
  if (b) waitFor([&] { return !cef_test::BrowserPage(b); }, 10000);
  queries.clear();
  // A further 50 ms wait after the queries are cleared.
  waitFor([] { return false; }, 50);
}

bool ViewFixture::waitForBridge() { return page() && waitForJs(page(), "typeof window.cefQuery === 'function'"); }

bool ViewFixture::loadAndWait(const QString& url) {
  bool finished = false;
  // The connection is removed after the wait because the slot captures the local finished flag by
  // reference.
  auto c = QObject::connect(page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
  // Straight to this browser's page: the view's own navigation always acts on the main browser.
  page()->load(QUrl(url));
  const bool ok = waitFor([&] { return finished; });
  QObject::disconnect(c);
  // loadFinished alone is not enough: the address and readyState are checked as well.
  return ok && waitForJs(page(), "location.href === " + jsString(url) + " && document.readyState === 'complete'");
}

// The callback answers first and only then is its reference given back.
void ViewFixture::success(Query& q, const QString& text) {
  q.callback->Success(CefString(text));
  QueryReferences::instance().giveBack(q.callback.get());
}

void ViewFixture::failure(Query& q, int code, const QString& text) {
  q.callback->Failure(code, CefString(text));
  QueryReferences::instance().giveBack(q.callback.get());
}

void clickView(ViewFixture& fixture, const QPoint& point) {
  fixture.window()->activateWindow();
  QWebEngineView* view = cef_test::BrowserView(fixture.browser());
  ASSERT_TRUE(view);
  view->setFocus();
  // Events go to the view's focus proxy when it has one, otherwise to the view.
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // The press carries LeftButton as the held buttons and the release carries none, matching the
    // button state after each event.
    QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
  }
}

bool waitForDocumentAddress(ViewFixture& fixture, const QString& address) {
  // Reads the visible navigation entry's original URL, the address as first requested.
  auto read = [&] { return fixture.browser()->GetHost()->GetVisibleNavigationEntry()->GetOriginalURL().ToQString(); };
  if (waitFor([&] { return read() == address; })) return true;
  ADD_FAILURE() << "the document's address read as " << read().toStdString();
  return false;
}

}  // namespace browser_test
