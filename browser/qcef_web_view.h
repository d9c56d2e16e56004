#pragma once
// The Qt widget that owns a browser window: creates the browser as its native child (or as a pop-up
// window it owns), keeps it at its size, forwards navigation, and turns the page queries it receives
// into its jsMessage signal on the Qt main thread.

#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <atomic>
#include <functional>

#include "browser/client_handler.h"
#include "platform/cef/cef_message_router.h"

class QCefWebView : public QWidget, public ClientHandler::Listener {
  Q_OBJECT

 public:
  enum BrowserState { kNone = 0, kCreating = 1, kCreated = 2 };

  explicit QCefWebView(QWidget* parent = nullptr, bool popView = false);
  ~QCefWebView() override;

  void load(const QUrl& url);
  bool navigateTo();

  int browserState() const { return m_state.load(); }
  QUrl url() const { return m_url; }

  // ClientHandler::Listener (engine UI thread)
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnMessageEvent(MessageEvent* event) override;

  // Which requests the receiver of jsMessage serves in place: it opens no window, dialog or event
  // loop for them and closes no view. Those reach it at once when the engine hands them over on
  // this view's thread (see OnMessageEvent). Set before the first page loads.
  void setServedAtOnce(std::function<bool(const QString& request)> servedAtOnce);

 public slots:
  void back();
  void forward();
  void reload();
  void stop();
  QVariant evaluateJavaScript(QString scriptSource);

 signals:
  void jsMessage(const QString& name, const CefRefPtr<CefMessageRouterBrowserSide::Callback> callbackPtr);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void customEvent(QEvent* event) override;

 private:
  bool createBrowser(const QSize& size);
  void resizeBrowser(const QSize& size);

  std::atomic<int> m_state{kNone};
  // Requests handed over and not yet emitted: while any waits, later ones queue behind it.
  std::atomic<int> m_waitingMessages{0};
  std::function<bool(const QString&)> m_servedAtOnce;
  bool m_popView;
  QUrl m_url;
};

Q_DECLARE_METATYPE(CefRefPtr<CefMessageRouterBrowserSide::Callback>)
