#pragma once
// The browser client of every browser of the program: life span, loading, requests, keyboard,
// downloads, drag and drop, context menus, dialogs and permissions; the browser bookkeeping (main
// browser, pop-ups, page map, message router, view listener, main window handle); the page message
// senders; local page resources and the program's own URL scheme.

#include <QMap>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/cef/cef_app.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_message_router.h"
#include "platform/cef/cef_scheme.h"
#include "platform/win/win_types.h"

class MessageEvent;

class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDialogHandler,
                      public CefDisplayHandler,
                      public CefDownloadHandler,
                      public CefDragHandler,
                      public CefGeolocationHandler,
                      public CefJSDialogHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRenderHandler,
                      public CefRequestHandler,
                      public CefResourceHandler,
                      public CefSchemeHandlerFactory {
 public:
  // The view that currently listens to the handler: it hears of created browsers and receives the
  // page queries.
  class Listener {
   public:
    virtual ~Listener();
    virtual void OnAfterCreated(CefRefPtr<CefBrowser> browser) = 0;
    // Takes ownership of the event.
    virtual void OnMessageEvent(MessageEvent* event) = 0;

    // The browser this listener works with: the first browser created, then the browser of each
    // page query handed to it.
    CefRefPtr<CefBrowser> browser;
  };

  typedef std::set<CefMessageRouterBrowserSide::Handler*> MessageHandlerSet;

  ClientHandler();
  ~ClientHandler() override;

  // The one rule for an address a page hands to the desktop's browser, by a window it opens or by
  // "OpenUrl": only a web address (http or https, with a host, without a user name or password), only
  // on the user's input (the engine's word for a window; the user's own input to the program's
  // windows otherwise), and at most a few a minute. False, with the reason in the log, when refused.
  enum class Asked { ByWindowOnClick, ByPageFunction };
  bool OpenInDesktopBrowser(const QUrl& url, Asked asked);

  // CefClient
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDialogHandler> GetDialogHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefFocusHandler> GetFocusHandler() override { return nullptr; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // CefContextMenuHandler
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int command_id, EventFlags event_flags) override;

  // CefDialogHandler
  bool OnFileDialog(CefRefPtr<CefBrowser> browser, FileDialogMode mode, const CefString& title,
                    const CefString& default_file_name, const std::vector<CefString>& accept_types,
                    CefRefPtr<CefFileDialogCallback> callback) override {
    return false;
  }

  // CefDownloadHandler
  void OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                        const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) override;
  void OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                         CefRefPtr<CefDownloadItemCallback> callback) override;

  // CefDragHandler
  bool OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData, DragOperationsMask mask) override;

  // CefGeolocationHandler
  bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url, int request_id,
                                      CefRefPtr<CefGeolocationCallback> callback) override;

  // CefJSDialogHandler
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url, const CefString& accept_lang,
                  JSDialogType dialog_type, const CefString& message_text, const CefString& default_prompt_text,
                  CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) override {
    return false;
  }
  bool OnBeforeUnloadDialog(CefRefPtr<CefBrowser> browser, const CefString& message_text, bool is_reload,
                            CefRefPtr<CefJSDialogCallback> callback) override {
    return false;
  }
  void OnResetDialogState(CefRefPtr<CefBrowser> browser) override {}

  // CefKeyboardHandler
  bool OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                     bool* is_keyboard_shortcut) override;
  bool OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) override;

  // CefLifeSpanHandler
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, const CefString& target_url,
                     const CefString& target_frame_name, const CefPopupFeatures& popupFeatures,
                     CefWindowInfo& windowInfo, CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  bool DoClose(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // CefRequestHandler
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                      bool is_redirect) override;
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override;
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                      CefRefPtr<CefQuotaCallback> callback) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow_os_execution) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

  // CefResourceHandler (a per-request handler made by Create)
  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length, CefString& redirectUrl) override;
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) override;
  void Cancel() override {}

  // CefSchemeHandlerFactory
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name, CefRefPtr<CefRequest> request) override;

  // Bookkeeping for the rest of the program.
  void SetPageKey(const QString& key);
  // Forgets the page recorded under key (a closed pop-up view).
  void RemovePageBrowser(const QString& key);
  void SetHomeUrl(const std::string& url);
  std::string HomeUrl() const;
  void SetViewListener(Listener* listener);
  Listener* ViewListener() const { return viewListener.load(); }
  CefRefPtr<CefBrowser> CurrentBrowser();
  bool IsBrowserClosing();
  int MainBrowserId();
  HWND MainWindowHandle() const { return mainWindowHandle.load(); }
  // On the engine's UI thread at once; from any other thread posted to it.
  void SetMainWindowHandle(HWND handle);
  void CreateQueryHandlers(MessageHandlerSet& handlers);

  // Page messages (any thread).
  void SendDeviceData(QString data);
  void SendDevicesChanged(int change);
  void SendBrowserMsg(QString msg, QString pageUrl);
  void SendUpdateFirmware(QString status);
  void SendUpdateFirmwareProgress(QString status);
  void SendRGBMusicData(QString data, QString pageUrl);
  void SendNavStateChanged(bool canGoBack, bool canGoForward);
  void SendRefreshDownState(int total, int received, QString path, CefRefPtr<CefBrowser> browser);

  // Local resources and the program's scheme.
  void RegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName);
  static std::string ReadFileToString(const QString& path);
  static QString QueryPattern();
  // The address under which a page file of the application folder is shown ("loadurl"): served by
  // the resource proxy on the page host, so the page has the bridge and reads no file: address.
  // relativePath is inside the folder, with "/" between its parts; query and fragment follow as given.
  static QString AppFolderPageUrl(const QString& relativePath, const QString& queryAndFragment);

  void OpenDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& point);
  void CloseDevToolsWindow(CefRefPtr<CefBrowser> browser);

 private:
  friend class ClientHandlerTestAccess;

  struct TestMenuState {
    bool checkItem = true;
    int radioItem = 0;
  };

  struct EngineDownload;

  void SendToPage(const QString& key, CefRefPtr<CefProcessMessage> message);
  // The page's last two download messages once the file is kept at path: its size twice, then 100, 100.
  void SendDownloadKept(const QString& path, const QString& shown, CefRefPtr<CefBrowser> browser);
  void SendToMainBrowser(CefRefPtr<CefProcessMessage> message);

  CefRefPtr<CefBrowser> mainBrowser;
  int mainBrowserId = 0;
  bool browserClosing = false;
  mutable QMutex handlerLock;
  std::list<CefRefPtr<CefBrowser>> popupBrowsers;
  // When the desktop last opened a page's window (engine ms), for the few-a-minute bound.
  std::deque<qint64> popupTimes;
  QMap<QString, CefRefPtr<CefBrowser>> pageBrowserMap;
  QString pageKey;
  std::string homeUrl;
  mutable QMutex homeUrlLock;
  CefRefPtr<CefMessageRouterBrowserSide> messageRouter;
  MessageHandlerSet queryHandlers;
  std::atomic<Listener*> viewListener{nullptr};
  std::atomic<HWND> mainWindowHandle{nullptr};
  bool mouseCursorChangeDisabled = false;
  TestMenuState testMenuState;
  // The downloads the engine is saving for the program's pages, by the engine's download id (UI thread).
  std::map<uint32, std::shared_ptr<EngineDownload>> engineDownloads;
  std::string resourceData;
  std::string resourceMimeType;
  int resourceOffset = 0;

  IMPLEMENT_REFCOUNTING(ClientHandler);
};

// The one browser client of the program, set by main and kept until the process ends.
extern CefRefPtr<ClientHandler> clientHandler;

// Browsers alive (created and not yet closed) over all handlers; used on the UI thread.
extern int browserCount;
