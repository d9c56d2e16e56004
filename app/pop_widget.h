#pragma once
// A pop-up view: a small frameless window filled by a browser view of its own that shows one page.
// While it is the active window it receives the browser host's page queries and window operations.

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>

class QCefWebView;

class PopWidget : public QWidget {
 public:
  PopWidget(const QString& url, const QSize& size, QWidget* parent);
  ~PopWidget() override;

  QCefWebView* webView() const { return view; }
  QString url() const { return viewUrl; }
  // Called when the window manager (or the user through it) closes the pop-up.
  void setClosedHandler(std::function<void(PopWidget*)> handler) { closedHandler = std::move(handler); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QString viewUrl;
  QSize viewSize;
  QCefWebView* view = nullptr;
  std::function<void(PopWidget*)> closedHandler;
};
