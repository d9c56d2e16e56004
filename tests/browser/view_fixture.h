#pragma once
// A main window with one browser view showing a page, as the shell builds it.

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "browser/qcef_web_view.h"
#include "platform/cef/cef_test_seam.h"
#include "tests/browser/browser_test_env.h"

namespace browser_test {

// A script string literal of text (quotes and backslashes escaped).
QString jsString(const QString& text);

struct Query {
  QString text;
  CefRefPtr<CefMessageRouterBrowserSide::Callback> callback;
  bool onMainThread = false;
};

class ViewFixture {
 public:
  // Shows a window with a view that loads url and waits for its browser's page to finish loading.
  explicit ViewFixture(const QString& url, QSize size = QSize(640, 480));
  ~ViewFixture();

  QWidget* window() const { return window_.get(); }
  QCefWebView* view() const { return view_; }
  CefRefPtr<CefBrowser> browser() const { return browser_; }
  QWebEnginePage* page() const { return cef_test::BrowserPage(browser_); }
  bool loaded() const { return loaded_; }
  // Waits for the document's bridge to be in place (cefQuery defined).
  bool waitForBridge();
  // Loads url in this fixture's own browser and waits for it.
  bool loadAndWait(const QString& url);

  // Queries that reached QCefWebView::jsMessage, in order.
  std::vector<Query> queries;
  // When set, each query is answered as it arrives.
  std::function<void(Query&)> answer;

  // Answers as the main window does: the answer, then the extra reference back (unless a cancel
  // gave it back first).
  static void success(Query& q, const QString& text);
  static void failure(Query& q, int code, const QString& text);

 private:
  std::unique_ptr<QWidget> window_;
  QCefWebView* view_ = nullptr;
  CefRefPtr<CefBrowser> browser_;
  bool loaded_ = false;
};

// Clicks the view's point with the left button, as the window system delivers a click.
void clickView(ViewFixture& fixture, const QPoint& point);
// Waits until the program has read that the shown document was loaded from `address`: a click that
// comes after it meets that reading, not one still on its way.
bool waitForDocumentAddress(ViewFixture& fixture, const QString& address);

}  // namespace browser_test
