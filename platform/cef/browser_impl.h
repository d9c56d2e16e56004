#pragma once
// A browser: a native window widget holding a Qt WebEngine view and page, with its host and frames.

#include <QByteArray>
#include <QJsonArray>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <atomic>
#include <vector>

#include "platform/cef/cef_browser.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/v8_impl.h"

namespace cef_internal {

class BrowserImpl;

// The browser's own native window; the view fills it.
class BrowserWindow : public QWidget {
  Q_OBJECT
 public:
  BrowserWindow(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {}
  CefRefPtr<BrowserImpl> browser;

 protected:
  // Key messages posted to the window reach the page as key events whose key code is the message's
  // wParam, as the engine's window turns them into page input.
  bool event(QEvent* event) override;
};

class WebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
  BrowserImpl* browser = nullptr;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
};

class WebView : public QWebEngineView {
  Q_OBJECT
 public:
  explicit WebView(QWidget* parent) : QWebEngineView(parent) {}
  BrowserImpl* browser = nullptr;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};

// The main frame's fast path to the render side: queries and their answers travel over the page's
// web channel (the XHR path stays for sub-frames and for the document's start).
// The page hands the requests it made in one task to "take", as one text of messages,
// "<length>:<message>" each: "a,<context>" attaches the context, "q,<context>,<seq>,<function>,
// <request>,<persistent>,<onSuccess>,<onFailure>,<text>" queries, "c,<context>,<seq>,<function>,
// <request>" cancels. What is ready for the page once they are all taken (answers served at once)
// is the reply, so a query answered at once costs one call and its reply, as a bare channel call
// does; whatever is ready later goes by "deliver". Texts, not lists: the channel and the page then
// convert one value, not every element.
class ChannelBridge : public QObject {
  Q_OBJECT
 public:
  explicit ChannelBridge(int browserId, QObject* parent) : QObject(parent), browserId_(browserId) {}
  // The reply: "<context>,<events length>,<calls length>:<events><calls>" for each context with
  // something ready, the two parts as "deliver" carries them.
  Q_INVOKABLE QString take(const QString& messages);
  // While the page's requests are taken, a context with something ready leaves it for the reply
  // (false: send it now; always when not taking, and for a context whose batch is full).
  bool replyLater(V8ContextImpl* context, bool batchFull);
  bool taking() const { return taking_ > 0; }

 signals:
  // Everything ready together for one context, in one message: other events as one JSON text (empty
  // when none), then page calls with one text and dropped functions as one text of rows (see
  // V8ContextImpl). The page runs all of it in event-number order.
  void deliver(int context, const QString& events, const QString& calls);

 private:
  bool accepts(int context);
  void takeMessages(const QString& messages);
  const int browserId_;
  int taking_ = 0;
  std::vector<CefRefPtr<V8ContextImpl>> replyContexts_;
};

class FrameImpl : public CefFrame {
 public:
  // The main frame of a browser, or the frame of a page bridge context (sub-frames).
  FrameImpl(CefRefPtr<BrowserImpl> browser, int64 id, bool main, int contextId, const QString& url);

  bool IsValid() override;
  void Undo() override { page(QWebEnginePage::Undo); }
  void Redo() override { page(QWebEnginePage::Redo); }
  void Cut() override { page(QWebEnginePage::Cut); }
  void Copy() override { page(QWebEnginePage::Copy); }
  void Paste() override { page(QWebEnginePage::Paste); }
  void Delete() override {}
  void SelectAll() override { page(QWebEnginePage::SelectAll); }
  void ViewSource() override { page(QWebEnginePage::ViewSource); }
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  bool IsMain() override { return main_; }
  bool IsFocused() override { return main_; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;

 private:
  void page(QWebEnginePage::WebAction action);

  CefRefPtr<BrowserImpl> browser_;
  int64 id_;
  bool main_;
  int contextId_;
  QString url_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

class BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(int id, bool popup, CefRefPtr<CefClient> client);
  ~BrowserImpl() override;

  // CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return canGoBack_; }
  void GoBack() override;
  bool CanGoForward() override { return canGoForward_; }
  void GoForward() override;
  bool IsLoading() override { return loading_; }
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that && that->GetIdentifier() == id_; }
  bool IsPopup() override { return popup_; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override;
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override;
  void GetFrameNames(std::vector<CefString>& names) override;
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  void SetFocus(bool focus) override;
  void SetWindowVisibility(bool visible) override;
  CefWindowHandle GetWindowHandle() override { return windowHandle_.load(); }
  CefWindowHandle GetOpenerWindowHandle() override { return opener_; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
  double GetZoomLevel() override;
  void SetZoomLevel(double zoomLevel) override;
  void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
                    const CefPoint& inspect_element_at) override;
  void CloseDevTools() override;
  void SetMouseCursorChangeDisabled(bool disabled) override { cursorChangeDisabled_ = disabled; }
  bool IsMouseCursorChangeDisabled() override { return cursorChangeDisabled_; }
  void WasResized() override {}
  void WasHidden(bool hidden) override { SetWindowVisibility(!hidden); }
  void NotifyScreenInfoChanged() override {}
  void Invalidate() override {}
  CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() override;

  // Internal (UI thread unless noted).
  int id() const { return id_; }
  bool closed() const { return closed_; }  // any thread
  BrowserWindow* window() const { return window_; }
  WebView* view() const { return view_; }
  WebPage* page() const { return page_; }
  ChannelBridge* channelBridge() const { return channelBridge_; }
  void attach(BrowserWindow* window, WebView* view, WebPage* page, CefWindowHandle opener);
  void setChannelBridge(ChannelBridge* bridge) { channelBridge_ = bridge; }
  // The browser is gone: tell the render side and the client, drop the window.
  // destroyWindowNow: at shut-down, when no event loop will delete it later.
  void closeNow(bool destroyWindowNow = false);
  QString currentUrl();  // any thread
  void setDevToolsOf(CefRefPtr<BrowserImpl> inspected) { inspected_ = inspected; }
  void onLoadStarted();
  void onLoadFinished(bool ok);
  void onUrlChanged(const QUrl& url);
  void onNavigationRequested(const QUrl& url, bool isMainFrame, bool* accept);
  // Main-frame documents started so far: a page that asked for something is gone once this grew.
  int documentsStarted() const { return loadsStarted_; }
  // A window a document of this browser asked for, with the origin of the document that asked.
  void onPopupRequested(const QUrl& url, const QString& askingOrigin);
  void onFrameLoadFailed(const QString& url, int errorCode, const QString& errorText);
  // The script that installs the page bridge in this browser's documents.
  void installBridgeScript();
  // The program itself is about to load the address in the main frame (its load calls, reloads).
  void expectOwnLoad(const QUrl& url);
  // Whether a main-frame request for the address is such a load; each is taken once.
  bool takeOwnLoad(const QUrl& url);

 private:
  void runOnUi(std::function<void()> fn);
  void navState();
  // Reads the address the shown document was loaded from into documentUrl_.
  void readDocumentUrl();

  const int id_;
  const bool popup_;
  CefRefPtr<CefClient> client_;
  QPointer<BrowserWindow> window_;
  QPointer<WebView> view_;
  QPointer<WebPage> page_;
  QPointer<ChannelBridge> channelBridge_;
  std::atomic<CefWindowHandle> windowHandle_{nullptr};
  CefWindowHandle opener_ = nullptr;
  std::atomic<bool> closed_{false};
  std::atomic<bool> canGoBack_{false}, canGoForward_{false}, loading_{false};
  std::atomic<bool> cursorChangeDisabled_{false};
  QMutex urlLock_;
  QString url_;
  // The address the shown document was loaded from; empty while it is being read after a load.
  QString documentUrl_;
  int documentReadings_ = 0;
  // The program's own main-frame loads whose request the engine has not made yet, oldest first (UI
  // thread only: the loads are started there, and the page's interceptor runs there).
  QList<QUrl> ownLoads_;
  // Navigations started: a load that ends unsuccessfully while a newer one has started was aborted.
  int loadsStarted_ = 0;
  int loadsEnded_ = 0;
  CefRefPtr<BrowserImpl> devTools_;
  CefRefPtr<BrowserImpl> inspected_;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// Creates a browser now (UI thread). Null when the engine is shut down.
CefRefPtr<BrowserImpl> createBrowserNow(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                        const QString& url, const CefBrowserSettings& settings);

}  // namespace cef_internal
