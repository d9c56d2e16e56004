/*
 * Implements the browser, frame and callback objects of the CEF-style interface on top of Qt
 * WebEngine. createBrowserNow builds a window, view and page for each browser, wires the page's
 * signals to BrowserImpl, installs the web channel and the bridge script, and registers the
 * browser with the engine. BrowserImpl methods that may be called from any thread post their work
 * to the UI thread and skip it once the browser is closed; closeNow tears everything down once.
 * Client decisions that CEF makes on the IO thread (popups, quota, scheme resources) are posted
 * there, and their answers are posted back to the UI thread. Helper pages and interceptors catch
 * popup targets, tag frame requests, route custom schemes through the proxy, and feed key, drag,
 * download and menu events to the client.
 */
#include "platform/cef/browser_impl.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QMimeData>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineContextMenuData>
#include <QWebEngineDownloadItem>
#include <QWebEngineProfile>
#include <QWebEngineQuotaRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <cmath>
#include <memory>

#include "platform/cef/bridge_registry.h"
#include "platform/win/window_message.h"
#include "platform/cef/bridge_script.h"
#include "platform/cef/cef_logging.h"
#include "platform/cef/engine.h"
#include "platform/cef/http_request_head.h"
#include "platform/cef/objects.h"
#include "platform/cef/render_side.h"
#include "platform/cef/resource_runner.h"
#include "qs_build_config.h"

namespace cef_internal {

// Process-wide hook: when set, each built context menu is handed to it and then deleted instead of
// being shown.
std::function<void(QMenu*)>& contextMenuObserver() {
  static std::function<void(QMenu*)> observer;
  return observer;
}

namespace {

// A window handle is the widget's native WId cast to a pointer, and winId() gives w a native
// window if it had none. widgetOf goes back only for widgets Qt still knows, so any other handle
// gives null.
CefWindowHandle handleOf(QWidget* w) { return w ? reinterpret_cast<CefWindowHandle>(w->winId()) : nullptr; }
QWidget* widgetOf(CefWindowHandle h) { return h ? QWidget::find(WId(reinterpret_cast<quintptr>(h))) : nullptr; }

// cef_color_t is already ARGB, so it is used as a QRgb directly, e.g. 0x80FFFFFF is white at alpha
// 128.
QColor colorOf(cef_color_t argb) { return QColor::fromRgba(QRgb(argb)); }

void applySettings(QWebEngineSettings* s, const CefBrowserSettings& b) {
  // Any state other than enabled or disabled leaves the attribute unset, so the engine's default
  // stays.
  auto apply = [s](QWebEngineSettings::WebAttribute a, cef_state_t state) {
    if (state == STATE_ENABLED) s->setAttribute(a, true);
    if (state == STATE_DISABLED) s->setAttribute(a, false);
  };
  apply(QWebEngineSettings::JavascriptEnabled, b.javascript);
  apply(QWebEngineSettings::JavascriptCanOpenWindows, b.javascript_open_windows);
  apply(QWebEngineSettings::JavascriptCanAccessClipboard, b.javascript_access_clipboard);
  apply(QWebEngineSettings::JavascriptCanPaste, b.javascript_dom_paste);
  apply(QWebEngineSettings::LocalContentCanAccessRemoteUrls, b.universal_access_from_file_urls);
  apply(QWebEngineSettings::LocalContentCanAccessFileUrls, b.file_access_from_file_urls);
  apply(QWebEngineSettings::AutoLoadImages, b.image_loading);
  apply(QWebEngineSettings::LinksIncludedInFocusChain, b.tab_to_links);
  apply(QWebEngineSettings::LocalStorageEnabled, b.local_storage);
  apply(QWebEngineSettings::WebGLEnabled, b.webgl);
  apply(QWebEngineSettings::PluginsEnabled, b.plugins);
  // Unknown schemes are the client's to decide (OnProtocolExecution), never opened by the engine.
  s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// Expects a lowercase scheme (onNavigationRequested lowers it). A scheme is known if it is built
// in, registered as custom, or has a scheme factory; only the factory list is read under e.lock.
bool isKnownScheme(const QString& scheme) {
  static const QStringList known = {"http", "https", "about", "data", "blob", "file", "qrc", "chrome", "devtools",
                                    "view-source", "javascript", "filesystem", "ws", "wss", "chrome-error"};
  if (known.contains(scheme)) return true;
  Engine& e = engine();
  if (e.customSchemes.contains(scheme)) return true;
  QMutexLocker lock(&e.lock);
  for (const SchemeFactory& f : e.schemeFactories)
    if (f.scheme == scheme) return true;
  return false;
}

class QuotaCallbackImpl : public CefQuotaCallback {
 public:
  explicit QuotaCallbackImpl(QWebEngineQuotaRequest request) : request_(request) {}
  void Continue(bool allow) override { answer(allow); }
  void Cancel() override { answer(false); }

 private:
  void answer(bool allow) {
    // used_ lets only the first of Continue or Cancel count; any later answer, from any thread, is
    // ignored.
    if (used_.exchange(true)) return;
    QWebEngineQuotaRequest request = request_;
    // The request is copied into the task, so it is accepted or rejected on the UI thread.
    postTo(TID_UI, [request, allow]() mutable { allow ? request.accept() : request.reject(); });
  }
  QWebEngineQuotaRequest request_;
  std::atomic<bool> used_{false};
  IMPLEMENT_REFCOUNTING(QuotaCallbackImpl);
};

class GeolocationCallbackImpl : public CefGeolocationCallback {
 public:
  GeolocationCallbackImpl(QPointer<QWebEnginePage> page, QUrl origin) : page_(page), origin_(origin) {}
  void Continue(bool allow) override {
    // One answer only, and the page is held weakly: if the page is gone when the task runs, the
    // answer is dropped.
    if (used_.exchange(true)) return;
    QPointer<QWebEnginePage> page = page_;
    const QUrl origin = origin_;
    postTo(TID_UI, [page, origin, allow] {
      if (page)
        page->setFeaturePermission(origin, QWebEnginePage::Geolocation,
                                   allow ? QWebEnginePage::PermissionGrantedByUser
                                         : QWebEnginePage::PermissionDeniedByUser);
    });
  }

 private:
  QPointer<QWebEnginePage> page_;
  QUrl origin_;
  std::atomic<bool> used_{false};
  IMPLEMENT_REFCOUNTING(GeolocationCallbackImpl);
};

// Blocks every request of a window that only learns an address, and tells it what asked for its
// document: the origin of the frame that started the navigation.
class PopupRequestStopper : public QWebEngineUrlRequestInterceptor {
 public:
  PopupRequestStopper(std::function<void(const QUrl&)> initiator, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), initiator_(std::move(initiator)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    // Every request of the popup page is blocked. Only the first main-frame request reports its
    // initiator; initiator_ is then cleared, so later ones report nothing.
    info.block(true);
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && initiator_) {
      initiator_(info.initiator());
      initiator_ = nullptr;
    }
  }

 private:
  std::function<void(const QUrl&)> initiator_;
};

// A page that only learns the address a page wanted to open in a new window; it never shows, and
// never goes anywhere itself. Its first document still has the origin of the document that asked
// (it is the asking document's blank window), which a script of the program's own world reads.
// That script answers only after the asking script has run to its end, so by then a window asked
// for with an address has asked to go there; one that has not is a blank window, which is closed
// rather than kept hidden until a script sends it somewhere. Nor is a window kept whose asking page
// has gone from the main frame meanwhile. A window opened without its opener ("noopener") has a
// document of no origin: there the asking frame is the one its navigation names, whose request is
// let start only to be stopped.
class PopupCatcher : public QWebEnginePage {
 public:
  PopupCatcher(QWebEngineProfile* profile, CefRefPtr<BrowserImpl> opener, QObject* parent)
      : QWebEnginePage(profile, parent), opener_(opener), document_(opener->documentsStarted()) {
    connect(this, &QWebEnginePage::windowCloseRequested, this, &QObject::deleteLater);
    // The engine gives this page the new window's contents once createWindow has returned. The engine
    // may answer a script still waiting while the page is destroyed: by then this part is gone.
    std::shared_ptr<bool> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
      // The probe runs in the application world, so page scripts cannot change what self.origin
      // reads here.
      runJavaScript(QStringLiteral("self.origin"), QWebEngineScript::ApplicationWorld,
                    [this, alive](const QVariant& origin) {
                      // The callbacks hold alive_ by value, and the destructor sets it false, so
                      // an answer arriving after destruction returns before touching this.
                      if (!*alive) return;
                      probed_ = true;
                      documentOrigin_ = origin.toString();
                      decide();
                    });
    });
  }
  ~PopupCatcher() override { *alive_ = false; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    // Only the first main-frame navigation becomes the target; sub-frames and every later request
    // are refused.
    if (!isMainFrame || !target_.isEmpty() || decided_) return false;
    target_ = url;
    const QString scheme = url.scheme().toLower();
    // A target that is not http or https is recorded but refused, so decide still judges it with
    // the origin probe alone.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    // Set on the window's own contents, which this page has by now.
    std::shared_ptr<bool> alive = alive_;
    setUrlRequestInterceptor(new PopupRequestStopper(
        [this, alive](const QUrl& initiator) {
          // The zero timer runs the initiator report on this page's thread, and alive_ guards
          // against the page being deleted first.
          QTimer::singleShot(0, this, [this, alive, initiator] {
            if (!*alive) return;
            initiatorKnown_ = true;
            initiator_ = initiator;
            decide();
          });
        },
        this));
    // Accepted only so that the request starts and the stopper learns its initiator before
    // blocking it.
    return true;
  }

 private:
  void decide() {
    // Called after each of the two asynchronous answers. It acts once the origin probe is in and,
    // for an opaque-origin window aimed at http or https, once the initiator is known as well.
    if (decided_ || !probed_) return;
    const bool noOrigin = documentOrigin_.isEmpty() || documentOrigin_ == QLatin1String("null");
    const bool asWeb = target_.scheme().toLower() == QLatin1String("http") || target_.scheme().toLower() == QLatin1String("https");
    if (!target_.isEmpty() && noOrigin && asWeb && !initiatorKnown_) return;  // the navigation names the asker
    // decided_ is set and the page scheduled for deletion before any outcome, so every path below
    // discards this page.
    decided_ = true;
    deleteLater();
    if (!opener_ || opener_->closed()) return;
    if (target_.isEmpty()) {
      LOG(INFO) << "Application Info: a window asked for without an address is closed";
      return;
    }
    if (opener_->documentsStarted() != document_) {
      LOG(INFO) << "Application Info: a window asked for by a page that has gone is not opened";
      return;
    }
    QString asking = documentOrigin_;
    if (noOrigin) asking = initiator_.isValid() ? initiator_.toString(QUrl::RemovePath) : QStringLiteral("null");
    opener_->onPopupRequested(target_, asking);
  }

  CefRefPtr<BrowserImpl> opener_;
  const int document_;
  QUrl target_;
  bool probed_ = false;
  QString documentOrigin_;
  bool initiatorKnown_ = false;
  QUrl initiator_;
  bool decided_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The same origin: scheme, host and port (the scheme's default when none is written).
bool sameOrigin(const QUrl& a, const QUrl& b) {
  auto defaultPort = [](const QUrl& u) { return u.scheme() == QLatin1String("https") ? 443 : 80; };
  return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme() == b.scheme() &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Letters and digits map to their own capital letter or digit character, and F keys count up from
// 112, e.g. Qt::Key_F3 gives 114. Any key not listed gives 0.
int windowsKeyCode(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
  }
}

// Keyboard and drag events of every browser window reach the client's handlers first.
class InputFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    const QEvent::Type t = event->type();
    // Only key presses, key releases and drag entries are handled; everything else passes
    // untouched.
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease && t != QEvent::DragEnter) return false;
    // A propagating event is offered to the filter again at each parent; comparing with lastEvent_
    // skips those repeats.
    if (event == lastEvent_) return false;  // the same event propagating to a parent
    auto* widget = qobject_cast<QWidget*>(object);
    BrowserWindow* window = nullptr;
    // Walks up from the target widget to its BrowserWindow. Events outside browser windows, or of
    // closed browsers, pass through.
    for (QWidget* w = widget; w && !window; w = w->parentWidget()) window = qobject_cast<BrowserWindow*>(w);
    if (!window || !window->browser || window->browser->closed()) return false;
    lastEvent_ = event;
    CefRefPtr<BrowserImpl> browser = window->browser;
    CefRefPtr<CefClient> client = browser->GetClient();
    if (!client) return false;
    if (t == QEvent::DragEnter) {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      CefRefPtr<CefDragHandler> handler = client->GetDragHandler();
      if (!handler) return false;
      CefRefPtr<CefDragData> data = CefDragData::Create();
      const QMimeData* mime = drag->mimeData();
      if (mime) {
        // Local files become file entries, the first other URL becomes the link, and any text
        // becomes the fragment.
        for (const QUrl& u : mime->urls()) {
          if (u.isLocalFile())
            data->AddFile(CefString(u.toLocalFile()), CefString());
          else if (data->GetLinkURL().empty())
            data->SetLinkURL(CefString(u.toString()));
        }
        if (mime->hasText()) data->SetFragmentText(CefString(mime->text()));
      }
      DragOperationsMask mask = DRAG_OPERATION_NONE;
      const Qt::DropActions actions = drag->possibleActions();
      // Qt's possible drop actions are translated bit by bit into the CEF operation mask.
      if (actions & Qt::CopyAction) mask |= DRAG_OPERATION_COPY;
      if (actions & Qt::LinkAction) mask |= DRAG_OPERATION_LINK;
      if (actions & Qt::MoveAction) mask |= DRAG_OPERATION_MOVE;
      // A handler that returns true cancels the drop: the event is ignored and consumed, so the
      // view never sees it.
      if (handler->OnDragEnter(browser.get(), data, mask)) {
        drag->ignore();
        return true;
      }
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    CefRefPtr<CefKeyboardHandler> handler = client->GetKeyboardHandler();
    if (!handler) return false;
    CefKeyEvent k;
    k.type = t == QEvent::KeyPress ? KEYEVENT_RAWKEYDOWN : KEYEVENT_KEYUP;
    k.windows_key_code = windowsKeyCode(key->key());
    k.native_key_code = int(key->nativeScanCode());
    const Qt::KeyboardModifiers m = key->modifiers();
    if (m & Qt::ShiftModifier) k.modifiers |= EVENTFLAG_SHIFT_DOWN;
    if (m & Qt::ControlModifier) k.modifiers |= EVENTFLAG_CONTROL_DOWN;
    if (m & Qt::AltModifier) k.modifiers |= EVENTFLAG_ALT_DOWN;
    // As on the original platform: Alt held, Alt itself and F10 are system keys.
    k.is_system_key = (m & Qt::AltModifier) || key->key() == Qt::Key_Alt || key->key() == Qt::Key_F10;
    // Both character fields get the first UTF-16 unit of the typed text; keys that type nothing
    // leave them unset.
    if (!key->text().isEmpty()) k.character = k.unmodified_character = char16_t(key->text().at(0).unicode());
    bool shortcut = false;
    // A handler that consumes the pre-key event stops the key. Otherwise OnKeyEvent's answer
    // decides whether the engine still gets it.
    if (handler->OnPreKeyEvent(browser.get(), k, event, &shortcut)) return true;
    return handler->OnKeyEvent(browser.get(), k, event);
  }

 private:
  QEvent* lastEvent_ = nullptr;
};

class DownloadItemImpl : public CefDownloadItem {
 public:
  explicit DownloadItemImpl(QWebEngineDownloadItem* item) : item_(item) { refresh(); }
  // Reads the item's state (UI thread).
  void refresh() {
    if (!item_) return;
    total_ = item_->totalBytes();
    received_ = item_->receivedBytes();
    state_ = item_->state();
    path_ = QDir(item_->downloadDirectory()).filePath(item_->downloadFileName());
    url_ = item_->url().toString();
    mime_ = item_->mimeType();
    id_ = item_->id();
    suggested_ = item_->suggestedFileName();
  }
  bool IsValid() override { return true; }
  bool IsInProgress() override { return state_ == QWebEngineDownloadItem::DownloadInProgress; }
  bool IsComplete() override { return state_ == QWebEngineDownloadItem::DownloadCompleted; }
  bool IsCanceled() override { return state_ == QWebEngineDownloadItem::DownloadCancelled; }
  int64 GetCurrentSpeed() override { return 0; }
  // For example, 250 of 1000 bytes gives 25; an unknown total (0 or less) gives -1.
  int GetPercentComplete() override { return total_ > 0 ? int(received_ * 100 / total_) : -1; }
  int64 GetTotalBytes() override { return total_; }
  int64 GetReceivedBytes() override { return received_; }
  CefString GetFullPath() override { return CefString(path_); }
  uint32 GetId() override { return id_; }
  CefString GetURL() override { return CefString(url_); }
  CefString GetSuggestedFileName() override { return CefString(suggested_); }
  CefString GetContentDisposition() override { return CefString(); }
  CefString GetMimeType() override { return CefString(mime_); }

 private:
  QPointer<QWebEngineDownloadItem> item_;
  qint64 total_ = 0, received_ = 0;
  QWebEngineDownloadItem::DownloadState state_ = QWebEngineDownloadItem::DownloadRequested;
  QString path_, url_, mime_, suggested_;
  uint32 id_ = 0;
  IMPLEMENT_REFCOUNTING(DownloadItemImpl);
};

class BeforeDownloadCallbackImpl : public CefBeforeDownloadCallback {
 public:
  void Continue(const CefString& download_path, bool show_dialog) override {
    // Only records the choice; onDownloadRequested reads it as soon as OnBeforeDownload returns.
    path = download_path.ToQString();
    continued = true;
  }
  QString path;
  bool continued = false;
  IMPLEMENT_REFCOUNTING(BeforeDownloadCallbackImpl);
};

class DownloadItemCallbackImpl : public CefDownloadItemCallback {
 public:
  explicit DownloadItemCallbackImpl(QWebEngineDownloadItem* item) : item_(item) {}
  void Cancel() override {
    // Cancel may come from any thread; the item is cancelled on the UI thread if it still exists.
    QPointer<QWebEngineDownloadItem> item = item_;
    postTo(TID_UI, [item] {
      if (item) item->cancel();
    });
  }

 private:
  QPointer<QWebEngineDownloadItem> item_;
  IMPLEMENT_REFCOUNTING(DownloadItemCallbackImpl);
};

void onDownloadRequested(QWebEngineDownloadItem* item) {
  auto* page = qobject_cast<WebPage*>(item->page());
  CefRefPtr<BrowserImpl> browser = page ? page->browser : nullptr;
  CefRefPtr<CefDownloadHandler> handler =
      browser && browser->GetClient() ? browser->GetClient()->GetDownloadHandler() : nullptr;
  // Without a live browser and a download handler, the download is cancelled at once.
  if (!handler || browser->closed()) {
    item->cancel();
    return;
  }
  CefRefPtr<DownloadItemImpl> cefItem = new DownloadItemImpl(item);
  CefRefPtr<BeforeDownloadCallbackImpl> callback = new BeforeDownloadCallbackImpl;
  handler->OnBeforeDownload(browser.get(), cefItem.get(), CefString(item->suggestedFileName()), callback.get());
  // The client must decide at once; a download it does not continue is cancelled.
  if (!callback->continued || callback->path.isEmpty()) {
    item->cancel();
    return;
  }
  // The chosen path is split for the item, e.g. 'C:/d/f.zip' gives directory 'C:/d' and file name
  // 'f.zip'.
  const QFileInfo target(callback->path);
  item->setDownloadDirectory(target.absolutePath());
  item->setDownloadFileName(target.fileName());
  CefRefPtr<CefDownloadItemCallback> itemCallback = new DownloadItemCallbackImpl(item);
  // The update holds references to the browser, handler and wrappers, and refreshes the snapshot
  // before each OnDownloadUpdated call.
  auto update = [browser, handler, cefItem, itemCallback] {
    if (browser->closed()) return;
    cefItem->refresh();
    handler->OnDownloadUpdated(browser.get(), cefItem.get(), itemCallback);
  };
  // Connected with the item as context, so updates stop when the item is destroyed.
  QObject::connect(item, &QWebEngineDownloadItem::downloadProgress, item, update);
  QObject::connect(item, &QWebEngineDownloadItem::finished, item, update);
  item->accept();
}

class SchemeBridge : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// The engine tells a server who asked for a resource (Sec-Fetch-Site) and what for (Sec-Fetch-Dest)
// only over TLS. The page host's plain http requests get them here, so the resource handlers can tell
// the program's own pages from another site's: "same-origin", "none" for a main frame the program
// itself loads, "cross-site" for any other. The engine names no one for an opaque origin (a sandboxed
// frame) as for the program's own loads, so "none" goes only to a load the program made through its
// own calls, or to a step in the window's history (it names the one who asked for the entry at
// first, so no one only for the program's own loads). Pages cannot set these headers themselves, and
// they are set over whatever came before.
void tellWhoAsked(QWebEngineUrlRequestInfo& info, BrowserImpl* browser) {
  const QUrl url = info.requestUrl();
  // Only plain http to the page host on port 80 is touched.
  if (url.scheme() != QLatin1String("http") ||
      canonicalHost(url.host()) != canonicalHost(QLatin1String(QS_PAGE_HOST)) || url.port(80) != 80)
    return;
  const bool mainFrame = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
  const QUrl initiator = info.initiator();
  QByteArray site = "cross-site";
  // With no initiator, 'none' needs a main frame that is either a load the program marked as its
  // own or a history step. takeOwnLoad is asked first and consumes its entry when it matches.
  if (initiator.isEmpty()) {
    if (mainFrame && ((browser && browser->takeOwnLoad(url)) ||
                      info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeBackForward))
      site = "none";
  } else if (initiator.scheme() == url.scheme() && canonicalHost(initiator.host()) == canonicalHost(url.host()) &&
             initiator.port(80) == url.port(80)) {
    site = "same-origin";
  }
  info.setHttpHeader("Sec-Fetch-Site", site);
  if (mainFrame) info.setHttpHeader("Sec-Fetch-Dest", "document");
}

// Sends the program's scheme requests through the resource proxy, which answers them with the scheme
// handler's own headers.
class SchemeGateway : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    // http and https are never redirected, even if a factory is registered for them.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) return;
    if (!findSchemeFactory(url.scheme(), url.host())) return;
    const QUrl gateway = schemeGatewayUrl(url);
    // An invalid gateway URL leaves the request as it was.
    if (gateway.isValid()) info.redirect(gateway);
  }
};

// Marks the requests of the page's sub-frame documents with the browser's token (kFrameHeader).
// Only plain http requests show their headers to the proxy; the others are not marked. Nor are
// loopback and link-local addresses: the engine goes to those directly, past the proxy, and the token
// must not reach whoever listens there. The page host's requests also learn who asked (tellWhoAsked):
// here, as the engine skips a page's interceptor for a request its profile's interceptor changed.
class FrameTagger : public QWebEngineUrlRequestInterceptor {
 public:
  // A part of the page: never outlives it.
  FrameTagger(const QByteArray& token, WebPage* page)
      : QWebEngineUrlRequestInterceptor(page), token_(token), page_(page) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    // Applies to every request of the page, before the sub-frame filter below.
    tellWhoAsked(info, page_->browser);
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeSubFrame) return;
    const QUrl url = info.requestUrl();
    // Only plain http sub-frame requests to hosts that go through the proxy carry the token.
    if (url.scheme() != QLatin1String("http") || bypassesProxy(url.host())) return;
    info.setHttpHeader(kFrameHeader, token_);
  }

 private:
  const QByteArray token_;
  WebPage* const page_;
};

}  // namespace

// ---- window, page, view ----

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  bool accept = true;
  // The client's veto is asked first; the base class still has the final say.
  if (browser) browser->onNavigationRequested(url, isMainFrame, &accept);
  return accept && QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
  // A closed browser gets no window, which refuses it. Otherwise every window request gets a
  // hidden PopupCatcher parented to this page.
  if (!browser || browser->closed()) return nullptr;
  return new PopupCatcher(profile(), browser, this);
}

void WebView::contextMenuEvent(QContextMenuEvent* event) {
  // Builds a menu model from Qt's standard context menu, lets the client edit it, then shows a Qt
  // menu rebuilt from the model.
  CefRefPtr<BrowserImpl> b = browser;
  CefRefPtr<CefContextMenuHandler> handler = b && b->GetClient() ? b->GetClient()->GetContextMenuHandler() : nullptr;
  std::unique_ptr<QMenu> standard(page()->createStandardContextMenu());
  const QWebEngineContextMenuData& d = page()->contextMenuData();
  ContextMenuData data;
  data.x = d.position().x();
  data.y = d.position().y();
  // The type flags add up, e.g. right-clicking selected text inside a link gives PAGE | LINK |
  // SELECTION.
  data.typeFlags = CM_TYPEFLAG_PAGE;
  if (!d.linkUrl().isEmpty()) data.typeFlags |= CM_TYPEFLAG_LINK;
  if (d.mediaType() != QWebEngineContextMenuData::MediaTypeNone) data.typeFlags |= CM_TYPEFLAG_MEDIA;
  if (!d.selectedText().isEmpty()) data.typeFlags |= CM_TYPEFLAG_SELECTION;
  if (d.isContentEditable()) data.typeFlags |= CM_TYPEFLAG_EDITABLE;
  data.linkUrl = d.linkUrl().toString();
  data.sourceUrl = d.mediaUrl().toString();
  data.pageUrl = url().toString();
  data.selectionText = d.selectedText();
  data.editable = d.isContentEditable();
  if (d.mediaType() == QWebEngineContextMenuData::MediaTypeImage) data.mediaType = CM_MEDIATYPE_IMAGE;
  CefRefPtr<CefContextMenuParams> params = createContextMenuParams(data);

  // The engine's own items, under the engine's command ids.
  static const std::pair<QWebEnginePage::WebAction, int> known[] = {
      {QWebEnginePage::Back, MENU_ID_BACK},           {QWebEnginePage::Forward, MENU_ID_FORWARD},
      {QWebEnginePage::Reload, MENU_ID_RELOAD},       {QWebEnginePage::ReloadAndBypassCache, MENU_ID_RELOAD_NOCACHE},
      {QWebEnginePage::Stop, MENU_ID_STOPLOAD},       {QWebEnginePage::Undo, MENU_ID_UNDO},
      {QWebEnginePage::Redo, MENU_ID_REDO},           {QWebEnginePage::Cut, MENU_ID_CUT},
      {QWebEnginePage::Copy, MENU_ID_COPY},           {QWebEnginePage::Paste, MENU_ID_PASTE},
      {QWebEnginePage::SelectAll, MENU_ID_SELECT_ALL}, {QWebEnginePage::ViewSource, MENU_ID_VIEW_SOURCE}};
  std::map<int, QAction*> engineActions;
  CefRefPtr<CefMenuModel> model = CefMenuModel::Create();
  int other = 200;
  for (QAction* a : standard->actions()) {
    if (a->isSeparator()) {
      model->AddSeparator();
      continue;
    }
    // Each non-separator action takes the next number from 200, replaced by the engine's own id
    // when it is a known action. So known items still use up a number.
    int id = other++;
    for (const auto& k : known)
      if (page()->action(k.first) == a) id = k.second;
    engineActions[id] = a;
    model->AddItem(id, CefString(a->text()));
    model->SetEnabled(id, a->isEnabled());
  }
  CefRefPtr<CefFrame> frame = b ? b->GetMainFrame() : nullptr;
  if (handler) handler->OnBeforeContextMenu(b.get(), frame, params, model);
  // Accepted even when the client emptied the model, so no engine menu appears in that case.
  event->accept();
  if (model->GetCount() == 0) return;  // no menu at all

  auto* menu = new QMenu(this);
  // Recurses for submenus. Radio items with the same group id at one level share one exclusive
  // QActionGroup.
  std::function<void(QMenu*, CefRefPtr<CefMenuModel>)> fill = [&](QMenu* target, CefRefPtr<CefMenuModel> m) {
    std::map<int, QActionGroup*> groups;
    for (int i = 0; i < m->GetCount(); ++i) {
      const MenuItemType type = m->GetTypeAt(i);
      if (type == MENUITEMTYPE_SEPARATOR) {
        target->addSeparator();
        continue;
      }
      const QString label = m->GetLabelAt(i).ToQString();
      if (type == MENUITEMTYPE_SUBMENU) {
        QMenu* sub = target->addMenu(label);
        if (CefRefPtr<CefMenuModel> subModel = m->GetSubMenuAt(i)) fill(sub, subModel);
        continue;
      }
      QAction* a = target->addAction(label);
      a->setData(m->GetCommandIdAt(i));
      a->setEnabled(m->IsEnabledAt(i));
      if (type == MENUITEMTYPE_CHECK || type == MENUITEMTYPE_RADIO) {
        a->setCheckable(true);
        a->setChecked(m->IsCheckedAt(i));
      }
      if (type == MENUITEMTYPE_RADIO) {
        QActionGroup*& g = groups[m->GetGroupIdAt(i)];
        if (!g) g = new QActionGroup(target);
        g->addAction(a);
      }
    }
  };
  fill(menu, model);
  QPointer<QWebEnginePage> pagePtr = page();
  std::map<int, QWebEnginePage::WebAction> engineWebActions;
  for (const auto& k : known) engineWebActions[k.second] = k.first;
  connect(menu, &QMenu::triggered, this, [b, handler, frame, params, engineWebActions, pagePtr](QAction* a) {
    const int id = a->data().toInt();
    // A triggered item goes to the client first. Only unhandled ids of engine actions reach the
    // page; other ids do nothing.
    if (handler && handler->OnContextMenuCommand(b.get(), frame, params, id, EVENTFLAG_NONE)) return;
    auto it = engineWebActions.find(id);
    // pagePtr is weak, so a page destroyed while the menu was open is left alone.
    if (it == engineWebActions.end() || !pagePtr) return;
    // A reload from the program's own menu is the program's load.
    if ((it->second == QWebEnginePage::Reload || it->second == QWebEnginePage::ReloadAndBypassCache) && b && !b->closed())
      b->expectOwnLoad(pagePtr->url());
    pagePtr->triggerAction(it->second);
  });
  // aboutToHide fires whether or not an item was chosen, so the client hears of the dismissal
  // either way.
  connect(menu, &QMenu::aboutToHide, this, [b, handler, frame] {
    if (handler) handler->OnContextMenuDismissed(b.get(), frame);
  });
  // With an observer the menu is never shown: it is handed over and deleted at once.
  if (contextMenuObserver()) {
    contextMenuObserver()(menu);
    delete menu;
    return;
  }
  // Otherwise the menu frees itself once it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

// ---- web channel fast path ----

bool ChannelBridge::accepts(int context) { return channelContextOk(context, browserId_); }

QString ChannelBridge::take(const QString& messages) {
  // taking_ counts nested calls. A nested take returns an empty reply, and only the outermost call
  // builds the reply.
  ++taking_;
  takeMessages(messages);
  if (--taking_ > 0) return QString();
  QString reply;
  for (const CefRefPtr<V8ContextImpl>& context : replyContexts_) {
    QString events, calls;
    if (!context->takeChannel(&events, &calls) || !context->valid()) continue;
    // Each context with something to send adds '<id>,<events length>,<calls
    // length>:<events><calls>', e.g. context 4 with events '[1]' and calls 'ab' adds
    // '4,3,2:[1]ab'.
    reply += QString::number(context->id()) + QLatin1Char(',') + QString::number(events.size()) + QLatin1Char(',') +
             QString::number(calls.size()) + QLatin1Char(':') + events + calls;
  }
  replyContexts_.clear();
  return reply;
}

bool ChannelBridge::replyLater(V8ContextImpl* context, bool batchFull) {
  // Outside a take, or when the batch is full, the caller must deliver by itself. Otherwise the
  // context is queued once for this take's reply.
  if (taking_ == 0 || batchFull) return false;
  if (std::none_of(replyContexts_.begin(), replyContexts_.end(),
                   [context](const CefRefPtr<V8ContextImpl>& c) { return c.get() == context; }))
    replyContexts_.push_back(context);
  return true;
}

void ChannelBridge::takeMessages(const QString& messages) {
  // A burst is nearly always of one context: it is checked once (each request checks again that
  // its context still lives).
  int accepted = 0;
  for (const QString& text : splitInboxMessages(messages)) {
    InboxMessage m;
    if (!parseInboxMessage(text, &m)) continue;
    // A message for a different context than the last one accepted triggers a new channelContextOk
    // check; a refused message is skipped.
    if (m.fields[0] != accepted) {
      if (!accepts(m.fields[0])) continue;
      accepted = m.fields[0];
    }
    const QVector<int>& f = m.fields;
    // Field order follows the script's messages: for 'q' these are context, sequence, function,
    // query id, persistent flag, success and failure function, plus the request text.
    if (m.kind == 'a')
      bridgeAttachChannel(f[0], browserId_);
    else if (m.kind == 'q')
      bridgeQuery(f[0], f[1], f[2], f[3], f[4] != 0, f[5], f[6], m.text);
    else
      bridgeCancel(f[0], f[1], f[2], f[3]);
  }
}

// ---- frames ----

FrameImpl::FrameImpl(CefRefPtr<BrowserImpl> browser, int64 id, bool main, int contextId, const QString& url)
    : browser_(browser), id_(id), main_(main), contextId_(contextId), url_(url) {}

// A frame counts as valid while its browser is open.
bool FrameImpl::IsValid() { return browser_ && !browser_->closed(); }

void FrameImpl::page(QWebEnginePage::WebAction action) {
  CefRefPtr<BrowserImpl> b = browser_;
  // Editing actions go to the whole page. The browser reference keeps the object alive until the
  // task runs.
  postTo(TID_UI, [b, action] {
    if (b->page()) b->page()->triggerAction(action);
  });
}

void FrameImpl::LoadURL(const CefString& url) {
  CefRefPtr<BrowserImpl> b = browser_;
  const QString u = url.ToQString();
  if (!main_) {
    // Sub-frames are sent by script in their own context. The URL is encoded as a one-element JSON
    // array and indexed, so quotes and line breaks stay inside a string literal.
    const QString code = "location.href = " + QString::fromUtf8(QJsonDocument(QJsonArray{u}).toJson(QJsonDocument::Compact)) + "[0];";
    const int ctx = contextId_;
    postTo(TID_UI, [ctx, code] { runScriptInContext(ctx, code); });
    return;
  }
  postTo(TID_UI, [b, u] {
    if (!b->page() || b->closed()) return;
    // Marked as the program's own load before loading, so the page host sees Sec-Fetch-Site 'none'
    // for it.
    b->expectOwnLoad(QUrl(u));
    b->page()->load(QUrl(u));
  });
}

void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  CefRefPtr<BrowserImpl> b = browser_;
  const QString html = string_val.ToQString(), u = url.ToQString();
  postTo(TID_UI, [b, html, u] {
    // The page's document is replaced by html, with u as its base address.
    if (b->page() && !b->closed()) b->page()->setHtml(html, QUrl(u));
  });
}

bool BrowserWindow::event(QEvent* event) {
  // Only WindowMessageEvent is handled here; every other event goes to QWidget.
  if (event->type() != WindowMessageEvent::eventType()) return QWidget::event(event);
  const auto* message = static_cast<WindowMessageEvent*>(event);
  const bool down = message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN;
  const bool up = message->message == WM_KEYUP || message->message == WM_SYSKEYUP;
  if ((down || up) && browser) {
    const bool sys = message->message == WM_SYSKEYDOWN || message->message == WM_SYSKEYUP;
    // Only the low 16 bits of wParam are used, e.g. 0x10041 gives 65.
    const QString code = QString::number(qulonglong(message->wParam & 0xFFFF));
    // A synthetic keydown or keyup is dispatched on the main frame's focused element, with keyCode
    // and which defined as getters that return the code.
    const QString script =
        QStringLiteral("(function(){var t=document.activeElement||document.body||document;"
                       "var e=new KeyboardEvent('%1',{bubbles:true,cancelable:true,altKey:%2});"
                       "Object.defineProperty(e,'keyCode',{get:function(){return %3;}});"
                       "Object.defineProperty(e,'which',{get:function(){return %3;}});"
                       "t.dispatchEvent(e);})();")
            .arg(down ? "keydown" : "keyup", sys ? "true" : "false", code);
    if (CefRefPtr<CefFrame> frame = browser->GetMainFrame()) frame->ExecuteJavaScript(CefString(script.toStdU16String()), "", 0);
  }
  // Every WindowMessageEvent is consumed, whether it is a key message or not.
  return true;
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  const QString c = code.ToQString();
  // Sub-frame code runs in the frame's own script context. Main-frame code runs in the page's main
  // world, beside the page's own scripts.
  if (!main_) {
    const int ctx = contextId_;
    postTo(TID_UI, [ctx, c] { runScriptInContext(ctx, c); });
    return;
  }
  CefRefPtr<BrowserImpl> b = browser_;
  postTo(TID_UI, [b, c] {
    if (b->page() && !b->closed()) b->page()->runJavaScript(c, QWebEngineScript::MainWorld);
  });
}

// Every non-main frame names the main frame as its parent.
CefRefPtr<CefFrame> FrameImpl::GetParent() { return main_ ? nullptr : browser_->GetMainFrame(); }
CefString FrameImpl::GetURL() { return main_ ? CefString(browser_->currentUrl()) : CefString(url_); }
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_.get(); }

// ---- browser ----

BrowserImpl::BrowserImpl(int id, bool popup, CefRefPtr<CefClient> client) : id_(id), popup_(popup), client_(client) {}

BrowserImpl::~BrowserImpl() = default;

void BrowserImpl::runOnUi(std::function<void()> fn) {
  // The reference keeps the browser alive until the task runs, and fn is dropped if the browser
  // closed in the meantime. The methods below pass lambdas that capture this and rely on that
  // reference.
  CefRefPtr<BrowserImpl> self = this;
  postTo(TID_UI, [self, fn] {
    if (!self->closed()) fn();
  });
}

void BrowserImpl::GoBack() {
  runOnUi([this] {
    if (page_) page_->triggerAction(QWebEnginePage::Back);
  });
}
void BrowserImpl::GoForward() {
  runOnUi([this] {
    if (page_) page_->triggerAction(QWebEnginePage::Forward);
  });
}
void BrowserImpl::Reload() {
  runOnUi([this] {
    if (!page_) return;
    expectOwnLoad(page_->url());
    page_->triggerAction(QWebEnginePage::Reload);
  });
}
void BrowserImpl::ReloadIgnoreCache() {
  runOnUi([this] {
    if (!page_) return;
    expectOwnLoad(page_->url());
    page_->triggerAction(QWebEnginePage::ReloadAndBypassCache);
  });
}
void BrowserImpl::StopLoad() {
  runOnUi([this] {
    if (page_) page_->triggerAction(QWebEnginePage::Stop);
  });
}

// A new frame object is made on each call. The main frame's id is the browser id times 1,000,000,
// e.g. browser 3 gives 3000000.
CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return new FrameImpl(this, int64(id_) * 1000000, true, 0, QString()); }

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64 identifier) {
  if (identifier == int64(id_) * 1000000) return GetMainFrame();
  // Other frames come from live script contexts and are looked up only on the UI thread; on any
  // other thread the result is null.
  return onThread(TID_UI) ? contextFrame(id_, identifier) : nullptr;
}

// Only the empty name, the main frame, is known.
CefRefPtr<CefFrame> BrowserImpl::GetFrame(const CefString& name) { return name.empty() ? GetMainFrame() : nullptr; }

// Off the UI thread only the main frame is counted.
size_t BrowserImpl::GetFrameCount() { return 1 + (onThread(TID_UI) ? size_t(contextCount(id_)) : 0); }

void BrowserImpl::GetFrameIdentifiers(std::vector<int64>& identifiers) {
  identifiers.clear();
  identifiers.push_back(int64(id_) * 1000000);
  if (onThread(TID_UI))
    for (int64 f : contextFrameIds(id_)) identifiers.push_back(f);
}

void BrowserImpl::GetFrameNames(std::vector<CefString>& names) {
  names.clear();
  names.push_back(CefString());
}

bool BrowserImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  // Fails once the browser is closed, or when there is no message.
  if (closed_ || !message) return false;
  // The receiver gets its own copy, as across a process boundary.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  if (target_process == PID_RENDERER)
    deliverToRenderer(this, copy);
  else
    deliverToBrowser(this, copy);
  return true;
}

void BrowserImpl::CloseBrowser(bool force_close) {
  CefRefPtr<BrowserImpl> self = this;
  // Closing is asynchronous, as the engine's is.
  postTo(TID_UI, [self, force_close] {
    if (self->closed()) return;
    // Without force, the client's DoClose may take over. A call made after the browser has closed
    // does nothing.
    if (!force_close && self->client_) {
      CefRefPtr<CefLifeSpanHandler> handler = self->client_->GetLifeSpanHandler();
      if (handler && handler->DoClose(self.get())) return;  // the client closes the window itself
    }
    self->closeNow();
  });
}

void BrowserImpl::SetFocus(bool focus) {
  runOnUi([this, focus] {
    if (!view_) return;
    if (focus) {
      // A popup's top-level window is activated first, so the view can take keyboard focus.
      if (popup_ && window_) window_->activateWindow();
      view_->setFocus();
    } else {
      view_->clearFocus();
    }
  });
}

void BrowserImpl::SetWindowVisibility(bool visible) {
  runOnUi([this, visible] {
    if (window_) window_->setVisible(visible);
  });
}

double BrowserImpl::GetZoomLevel() {
  const double factor = page_ && onThread(TID_UI) ? page_->zoomFactor() : 1.0;
  // Zoom levels are logarithms of the factor, base 1.2: factor 1.44 gives level 2. Off the UI
  // thread, factor 1.0 is assumed, which gives level 0.
  return std::log(factor) / std::log(1.2);
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
  runOnUi([this, zoomLevel] {
    // For example, level -1 gives a factor of about 0.833. The factor is kept between 0.25 and
    // 5.0.
    if (page_) page_->setZoomFactor(qBound(0.25, std::pow(1.2, zoomLevel), 5.0));
  });
}

void BrowserImpl::ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                               const CefBrowserSettings& settings, const CefPoint& inspect_element_at) {
  CefWindowInfo info = windowInfo;
  CefBrowserSettings s = settings;
  const CefPoint point = inspect_element_at;
  runOnUi([this, info, client, s, point]() mutable {
    // A second call only raises the existing tools window.
    if (devTools_ && !devTools_->closed()) {
      if (devTools_->window()) devTools_->window()->raise();
    } else {
      // Unless a parent is given, the tools window is a top-level window owned by this browser's
      // window. Its page becomes this page's devtools page.
      if (!info.parent_window) info.parent_window = windowHandle_.load();
      info.style &= ~WS_CHILD;  // a window of its own
      CefRefPtr<BrowserImpl> inspected = this;
      CefRefPtr<BrowserImpl> tools = createBrowserNow(info, client, QString(), s);
      if (!tools) return;
      tools->setDevToolsOf(inspected);
      devTools_ = tools;
      if (page_ && tools->page()) page_->setDevToolsPage(tools->page());
    }
    // Inspection is started only for a non-zero point; the point itself is not passed to the
    // engine.
    if ((point.x || point.y) && page_) page_->triggerAction(QWebEnginePage::InspectElement);
  });
}

void BrowserImpl::CloseDevTools() {
  runOnUi([this] {
    if (page_) page_->setDevToolsPage(nullptr);
    // Force-closed, so the tools client's DoClose is not asked.
    if (devTools_) devTools_->CloseBrowser(true);
    devTools_ = nullptr;
  });
}

void BrowserImpl::attach(BrowserWindow* window, WebView* view, WebPage* page, CefWindowHandle opener) {
  window_ = window;
  view_ = view;
  page_ = page;
  opener_ = opener;
  // windowHandle_ is read with load() from other threads, e.g. when a popup takes this window as
  // its parent.
  windowHandle_ = handleOf(window);
}

QString BrowserImpl::currentUrl() {
  // url_ is read from any thread, so it is guarded by urlLock_.
  QMutexLocker lock(&urlLock_);
  return url_;
}

void BrowserImpl::onUrlChanged(const QUrl& url) {
  {
    QMutexLocker lock(&urlLock_);
    url_ = url.toString();
    // Only a load can bring a new document (the engine starts none for a fragment or pushState,
    // which keep the document and the address it was loaded from); while one is under way the
    // address may be the next document's.
    if (loading_) documentUrl_.clear();
  }
  readDocumentUrl();
}

void BrowserImpl::readDocumentUrl() {
  if (!page_) return;
  // The address the document was loaded from, as its navigation timing records it: the document's
  // own scripts can change its address (history.pushState), not that record, nor reach it from the
  // program's own script world. Taken only from the document that shows the address shown now (not
  // the one still shown while the next one is on its way), and only from the latest reading.
  CefRefPtr<BrowserImpl> self = this;
  const int reading = ++documentReadings_;
  page_->runJavaScript(QStringLiteral("(function () { var e = performance.getEntriesByType('navigation')[0];"
                                      " return [e ? e.name : '', location.href]; })()"),
                       QWebEngineScript::ApplicationWorld, [self, reading](const QVariant& answer) {
                         const QStringList parts = answer.toStringList();
                         if (self->documentReadings_ != reading || parts.size() != 2) return;
                         QMutexLocker lock(&self->urlLock_);
                         if (QUrl(parts[1]) == QUrl(self->url_)) self->documentUrl_ = parts[0];
                       });
}

void BrowserImpl::expectOwnLoad(const QUrl& url) {
  // A load the engine never asks the network for (a fragment of the shown document, an address it
  // refuses) leaves its mark behind: only the latest few are kept.
  constexpr int kKept = 8;
  if (ownLoads_.size() >= kKept) ownLoads_.removeFirst();
  ownLoads_.append(url.adjusted(QUrl::RemoveFragment));
}

bool BrowserImpl::takeOwnLoad(const QUrl& url) {
  // The earliest match is taken. For example, with [A, B, C] kept, taking B leaves [C]; a URL that
  // is not kept returns false and changes nothing.
  const int found = ownLoads_.indexOf(url.adjusted(QUrl::RemoveFragment));
  if (found < 0) return false;
  // The loads asked for before it were superseded by it.
  ownLoads_.erase(ownLoads_.begin(), ownLoads_.begin() + found + 1);
  return true;
}

namespace {
class NavigationEntryImpl : public CefNavigationEntry {
 public:
  NavigationEntryImpl(const QString& url, const QString& original) : url_(url), original_(original) {}
  bool IsValid() override { return !url_.isEmpty(); }
  CefString GetURL() override { return CefString(url_); }
  CefString GetOriginalURL() override { return CefString(original_); }

 private:
  const QString url_, original_;
  IMPLEMENT_REFCOUNTING(NavigationEntryImpl);
};
}  // namespace

CefRefPtr<CefNavigationEntry> BrowserImpl::GetVisibleNavigationEntry() {
  QMutexLocker lock(&urlLock_);
  // The original URL is the navigation-timing address, which stays empty or stale until
  // readDocumentUrl's answer arrives.
  return new NavigationEntryImpl(url_, documentUrl_);
}

void BrowserImpl::navState() {
  if (!page_) return;
  // The enabled state of the page's Back and Forward actions gives the can-go flags.
  canGoBack_ = page_->action(QWebEnginePage::Back)->isEnabled();
  canGoForward_ = page_->action(QWebEnginePage::Forward)->isEnabled();
}

void BrowserImpl::onLoadStarted() {
  ++loadsStarted_;
  loading_ = true;
  navState();
  CefRefPtr<CefLoadHandler> handler = client_ ? client_->GetLoadHandler() : nullptr;
  if (!handler) return;
  handler->OnLoadingStateChange(this, true, canGoBack_, canGoForward_);
  handler->OnLoadStart(this, GetMainFrame());
}

void BrowserImpl::onLoadFinished(bool ok) {
  readDocumentUrl();
  ++loadsEnded_;
  // A finish while more loads have started than ended means a newer load replaced this one. For
  // example, two starts and then one finish leave 2 > 1: the browser stays loading, and a failure
  // is reported as ERR_ABORTED.
  const bool superseded = loadsStarted_ > loadsEnded_;
  // When not superseded, ended is raised to started, which realigns the counters.
  if (!superseded) loadsEnded_ = loadsStarted_;
  loading_ = superseded;
  navState();
  CefRefPtr<CefLoadHandler> handler = client_ ? client_->GetLoadHandler() : nullptr;
  if (!handler) return;
  CefRefPtr<CefFrame> frame = GetMainFrame();
  if (ok) {
    // A successful load always reports status 200.
    handler->OnLoadEnd(this, frame, 200);
  } else {
    const QString failed = page_ ? page_->requestedUrl().toString() : QString();
    if (superseded)
      handler->OnLoadError(this, frame, ERR_ABORTED, CefString("net::ERR_ABORTED"), CefString(failed));
    else
      handler->OnLoadError(this, frame, ERR_FAILED, CefString("net::ERR_FAILED"), CefString(failed));
  }
  // Skipped if a handler call above closed the browser.
  if (!closed_) handler->OnLoadingStateChange(this, loading_, canGoBack_, canGoForward_);
}

void BrowserImpl::onNavigationRequested(const QUrl& url, bool isMainFrame, bool* accept) {
  if (closed_) {
    *accept = false;
    return;
  }
  // A sub-frame gets a throwaway FrameImpl with id -1 that carries the target URL.
  CefRefPtr<CefFrame> frame = isMainFrame ? GetMainFrame() : CefRefPtr<CefFrame>(new FrameImpl(this, -1, false, 0, url.toString()));
  // An unknown scheme is always refused. The client may open it outside through
  // OnProtocolExecution, and the load handler hears ERR_UNKNOWN_URL_SCHEME either way.
  if (!isKnownScheme(url.scheme().toLower())) {
    *accept = false;
    CefRefPtr<CefRequestHandler> handler = client_ ? client_->GetRequestHandler() : nullptr;
    bool allow = false;
    if (handler) handler->OnProtocolExecution(this, CefString(url.toString()), allow);
    if (allow) QDesktopServices::openUrl(url);
    if (CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : nullptr)
      load->OnLoadError(this, frame, ERR_UNKNOWN_URL_SCHEME, CefString("net::ERR_UNKNOWN_URL_SCHEME"),
                        CefString(url.toString()));
    return;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(CefString(url.toString()));
  // Then the app's render handler and the client's request handler may each cancel the navigation.
  if (CefRefPtr<CefRenderProcessHandler> render = engine().app ? engine().app->GetRenderProcessHandler() : nullptr) {
    if (render->OnBeforeNavigation(this, frame, request, NAVIGATION_OTHER, false)) {
      *accept = false;
      return;
    }
  }
  if (CefRefPtr<CefRequestHandler> handler = client_ ? client_->GetRequestHandler() : nullptr)
    if (handler->OnBeforeBrowse(this, frame, request, false)) *accept = false;
}

void BrowserImpl::onPopupRequested(const QUrl& url, const QString& askingOrigin) {
  CefRefPtr<BrowserImpl> self = this;
  const CefString target(url.toString());
  // The frame that asked: the main frame when its document has the asking origin, otherwise a frame of
  // that origin inside it.
  CefRefPtr<CefFrame> frame = sameOrigin(QUrl(askingOrigin), QUrl(currentUrl()))
                                  ? GetMainFrame()
                                  : CefRefPtr<CefFrame>(new FrameImpl(this, -1, false, 0, askingOrigin));
  // The client decides on the IO thread, as the engine asks it there.
  postTo(TID_IO, [self, target, frame] {
    CefWindowInfo info;
    info.SetAsPopup(self->GetWindowHandle(), CefString());
    CefRefPtr<CefClient> client = self->client_;
    CefBrowserSettings settings;
    CefPopupFeatures features;
    bool noJavascriptAccess = false;
    CefRefPtr<CefLifeSpanHandler> handler = client ? client->GetLifeSpanHandler() : nullptr;
    // Returning true cancels the popup. Otherwise the browser is created on the UI thread with the
    // info, client and settings as the handler left them.
    if (handler && handler->OnBeforePopup(self.get(), frame, target, CefString(), features, info, client,
                                          settings, &noJavascriptAccess))
      return;
    postTo(TID_UI, [self, info, client, settings, target] {
      if (!self->closed()) createBrowserNow(info, client, target.ToQString(), settings);
    });
  });
}

void BrowserImpl::onFrameLoadFailed(const QString& url, int errorCode, const QString& errorText) {
  CefRefPtr<CefLoadHandler> handler = client_ ? client_->GetLoadHandler() : nullptr;
  if (!handler || closed_) return;
  CefRefPtr<CefFrame> frame = new FrameImpl(this, -1, false, 0, url);
  // errorCode and errorText come as parseBridgeFrameError produced them.
  handler->OnLoadError(this, frame, ErrorCode(errorCode), CefString(errorText), CefString(url));
}

void frameLoadFailed(int browserId, const QString& url, int errorCode, const QString& errorText) {
  // Does nothing when no browser has this id.
  if (CefRefPtr<BrowserImpl> browser = browserById(browserId)) browser->onFrameLoadFailed(url, errorCode, errorText);
}

void BrowserImpl::installBridgeScript() {
  if (!page_) return;
  // The token comes first: both the request tagger and the script's base URL carry it.
  const QByteArray token = BridgeRegistry::instance().addBrowser(id_);
  page_->setUrlRequestInterceptor(new FrameTagger(token, page_));
  QWebEngineScript script;
  script.setName("qs-bridge");
  // Added at document creation in every frame's main world, so it runs before the page's own
  // scripts.
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  script.setSourceCode(bridgeScriptSource(
      allowedOrigins(), "http://" + QString::fromLatin1(QS_PAGE_HOST) + "/.qs-bridge/" + QString::fromLatin1(token) + "/"));
  page_->scripts().insert(script);
}

void BrowserImpl::closeNow(bool destroyWindowNow) {
  // The exchange makes teardown run once, even when it is reached again through the window's
  // destroyed signal.
  if (closed_.exchange(true)) return;
  if (devTools_) {
    devTools_->closeNow(destroyWindowNow);
    devTools_ = nullptr;
  }
  // Order: dev tools, render side, bridge token, the engine's browser list, the page and view
  // back-pointers, the window, and finally OnBeforeClose.
  renderBrowserClosing(this);
  BridgeRegistry::instance().removeBrowser(id_);
  {
    Engine& e = engine();
    QMutexLocker lock(&e.lock);
    auto& list = e.browsers;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const CefRefPtr<BrowserImpl>& b) { return b.get() == this; }),
               list.end());
  }
  if (page_) {
    // Drops every connection from the page's signals, so load and URL callbacks no longer reach
    // this object.
    page_->disconnect(this->page_.data(), nullptr, nullptr, nullptr);
    page_->browser = nullptr;
    if (inspected_ && inspected_->page() && inspected_->page()->devToolsPage() == page_) inspected_->page()->setDevToolsPage(nullptr);
  }
  if (view_) view_->browser = nullptr;
  if (window_) {
    window_->hide();
    // destroyWindowNow deletes the window synchronously; otherwise it is deleted later. Either way
    // the destroyed handler then finds the browser closed.
    if (destroyWindowNow)
      delete window_.data();
    else
      window_->deleteLater();
  }
  window_ = nullptr;
  inspected_ = nullptr;
  if (client_)
    if (CefRefPtr<CefLifeSpanHandler> handler = client_->GetLifeSpanHandler()) handler->OnBeforeClose(this);
}

CefRefPtr<BrowserImpl> createBrowserNow(const CefWindowInfo& info, CefRefPtr<CefClient> client, const QString& url,
                                        const CefBrowserSettings& settings) {
  Engine& e = engine();
  QWebEngineProfile* profile = ensureProfile();
  if (!profile) return nullptr;
  int id;
  {
    QMutexLocker lock(&e.lock);
    id = e.nextBrowserId++;
  }
  // Without WS_CHILD, or with no known parent widget, the browser gets a top-level window. For
  // example, width CW_USEDEFAULT gives 800x600 and leaves the position to the system.
  const bool popup = (info.style & WS_CHILD) == 0;
  QWidget* parent = widgetOf(info.parent_window);
  BrowserWindow* window;
  if (popup || !parent) {
    window = new BrowserWindow(parent, Qt::Window);
    window->setWindowTitle(CefString(&info.window_name).ToQString());
    const bool defaultSize = info.width == CW_USEDEFAULT || info.width <= 0 || info.height <= 0;
    window->resize(defaultSize ? QSize(800, 600) : QSize(info.width, info.height));
    if (!defaultSize && info.x != CW_USEDEFAULT) window->move(info.x, info.y);
  } else {
    window = new BrowserWindow(parent, Qt::Widget);
    // A child window takes the given geometry, with negative sizes raised to 0.
    window->setGeometry(info.x, info.y, qMax(info.width, 0), qMax(info.height, 0));
  }
  // Only this window needs a native handle; its ancestors are not forced to be native.
  window->setAttribute(Qt::WA_NativeWindow);
  window->setAttribute(Qt::WA_DontCreateNativeAncestors);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new WebPage(profile, window);
  auto* view = new WebView(window);
  view->setPage(page);
  layout->addWidget(view);
  // The browser's own colour wins over the engine-wide one; 0 in both leaves the page's default.
  const cef_color_t background = settings.background_color ? settings.background_color : e.settings.background_color;
  if (background) page->setBackgroundColor(colorOf(background));
  applySettings(page->settings(), settings);

  CefRefPtr<BrowserImpl> browser = new BrowserImpl(id, popup, client);
  browser->attach(window, view, page, info.parent_window);
  auto* channel = new QWebChannel(page);
  auto* channelBridge = new ChannelBridge(id, channel);
  // The bridge script looks for the object under the name qsBridge.
  channel->registerObject(QStringLiteral("qsBridge"), channelBridge);
  page->setWebChannel(channel);
  browser->setChannelBridge(channelBridge);
  window->browser = browser;
  page->browser = browser.get();
  view->browser = browser.get();
  browser->installBridgeScript();

  // Signal lambdas use the raw pointer with the window as context: the connections end with the
  // window, and closeNow disconnects the page first.
  BrowserImpl* raw = browser.get();
  QObject::connect(page, &QWebEnginePage::loadStarted, window, [raw] { raw->onLoadStarted(); });
  QObject::connect(page, &QWebEnginePage::loadFinished, window, [raw](bool ok) { raw->onLoadFinished(ok); });
  QObject::connect(page, &QWebEnginePage::urlChanged, window, [raw](const QUrl& u) { raw->onUrlChanged(u); });
  QObject::connect(page, &QWebEnginePage::windowCloseRequested, window, [raw] { raw->CloseBrowser(false); });
  QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, window,
                   [](const QUrl&, QAuthenticator* auth, const QString& host) {
                     // Only our own proxy is answered.
                     Engine& en = engine();
                     if (host == QLatin1String("127.0.0.1") && en.proxyPort) {
                       auth->setUser(QString::fromLatin1(en.proxyUser));
                       auth->setPassword(QString::fromLatin1(en.proxyPassword));
                     }
                   });
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, window,
                   [raw](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     if (raw->closed()) return;
                     // The browser's script contexts are released before the client hears of the
                     // exit.
                     releaseBrowserContexts(raw->id());
                     TerminationStatus s = status == QWebEnginePage::CrashedTerminationStatus ? TS_PROCESS_CRASHED
                                           : status == QWebEnginePage::KilledTerminationStatus ? TS_PROCESS_WAS_KILLED
                                                                                               : TS_ABNORMAL_TERMINATION;
                     if (CefRefPtr<CefRequestHandler> h = raw->GetClient() ? raw->GetClient()->GetRequestHandler() : nullptr)
                       h->OnRenderProcessTerminated(raw, s);
                   });
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, window,
                   [raw, page](const QUrl& origin, QWebEnginePage::Feature feature) {
                     CefRefPtr<CefGeolocationHandler> h =
                         raw->GetClient() ? raw->GetClient()->GetGeolocationHandler() : nullptr;
                     // Features other than geolocation, or any request without a geolocation
                     // handler, are denied at once.
                     if (feature != QWebEnginePage::Geolocation || !h) {
                       page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                       return;
                     }
                     // Request numbers count from 1 across all browsers. A handler that returns
                     // false is answered with a denial.
                     static int nextRequest = 1;
                     CefRefPtr<CefGeolocationCallback> callback = new GeolocationCallbackImpl(page, origin);
                     if (!h->OnRequestGeolocationPermission(raw, CefString(origin.toString()), nextRequest++, callback))
                       callback->Continue(false);
                   });
  QObject::connect(page, &QWebEnginePage::quotaRequested, window, [raw](QWebEngineQuotaRequest request) {
    CefRefPtr<BrowserImpl> self = raw;
    CefRefPtr<CefRequestHandler> h = raw->GetClient() ? raw->GetClient()->GetRequestHandler() : nullptr;
    // With no request handler, the request is rejected here. Otherwise the handler is asked on the
    // IO thread, and a false return cancels.
    if (!h) {
      request.reject();
      return;
    }
    postTo(TID_IO, [self, h, request] {
      CefRefPtr<CefQuotaCallback> callback = new QuotaCallbackImpl(request);
      if (!h->OnQuotaRequest(self.get(), CefString(request.origin().toString()), request.requestedSize(), callback))
        callback->Cancel();
    });
  });
  // The lambda holds a reference for the window's lifetime.
  QObject::connect(window, &QObject::destroyed, [browser] {
    // The window went with its parent: the browser closes with it.
    if (!browser->closed()) browser->closeNow();
  });

  {
    QMutexLocker lock(&e.lock);
    e.browsers.push_back(browser);
  }
  // WS_VISIBLE decides whether the window shows now.
  if (info.style & WS_VISIBLE) window->show();
  browser->attach(window, view, page, info.parent_window);  // the native window exists now
  renderBrowserCreated(browser.get());
  if (client)
    if (CefRefPtr<CefLifeSpanHandler> handler = client->GetLifeSpanHandler()) handler->OnAfterCreated(browser.get());
  if (!url.isEmpty() && !browser->closed()) {
    // The first load is marked as the program's own, so the page host sees Sec-Fetch-Site 'none'
    // for it.
    browser->expectOwnLoad(QUrl(url));
    page->load(QUrl(url));
  }
  return browser;
}

// ---- engine-wide pieces that need Qt WebEngine ----

void SchemeBridge::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // The factory is looked up again from the request URL; with no factory, the job fails as not
  // found.
  CefRefPtr<CefSchemeHandlerFactory> factory = findSchemeFactory(url.scheme(), url.host());
  if (!factory) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(CefString(url.toString()));
  request->SetMethod(CefString(QString::fromLatin1(job->requestMethod())));
  CefRequest::HeaderMap headers;
  const auto jobHeaders = job->requestHeaders();
  // Request headers are copied as Latin-1.
  for (auto it = jobHeaders.begin(); it != jobHeaders.end(); ++it)
    headers.insert({CefString(QString::fromLatin1(it.key())), CefString(QString::fromLatin1(it.value()))});
  request->SetHeaderMap(headers);
  CefRefPtr<CefBrowser> browser;
  {
    auto browsers = liveBrowsers();
    // The first live browser, if any, is what the factory receives as browser and frame.
    if (!browsers.empty()) browser = browsers.front().get();
  }
  const QString scheme = url.scheme();
  // The job is held weakly, so an answer arriving after the job is gone is dropped.
  QPointer<QWebEngineUrlRequestJob> jobPtr = job;
  // The handler runs on the IO thread; the answer comes back to the job here.
  postTo(TID_IO, [factory, browser, scheme, request, jobPtr] {
    CefRefPtr<CefResourceHandler> handler =
        factory->Create(browser, browser ? browser->GetMainFrame() : nullptr, CefString(scheme), request);
    auto answer = [jobPtr](const ResourceResult& r) {
      postTo(TID_UI, [jobPtr, r] {
        if (!jobPtr) return;
        // A failed result, or a missing handler, fails the job.
        if (!r.ok) {
          jobPtr->fail(QWebEngineUrlRequestJob::RequestFailed);
          return;
        }
        // The body is served from an in-memory buffer parented to the job, with
        // application/octet-stream when no MIME type is given.
        auto* buffer = new QBuffer(jobPtr);
        buffer->setData(r.body);
        buffer->open(QIODevice::ReadOnly);
        jobPtr->reply(r.mimeType.isEmpty() ? QByteArray("application/octet-stream") : r.mimeType, buffer);
      });
    };
    if (!handler) {
      answer(ResourceResult{});
      return;
    }
    ResourceRunner::run(handler, request, answer, engine().ioContext);
  });
}

// Each factory makes an object owned by parent.
QWebEngineUrlSchemeHandler* makeSchemeHandler(QObject* parent) { return new SchemeBridge(parent); }
QWebEngineUrlRequestInterceptor* makeSchemeGateway(QObject* parent) { return new SchemeGateway(parent); }
QObject* makeInputFilter(QObject* parent) { return new InputFilter(parent); }
void handleDownload(QWebEngineDownloadItem* item) { onDownloadRequested(item); }

}  // namespace cef_internal
