#include "browser/client_handler.h"
#include "browser/user_input.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>
#include <memory>

#include "common/app_globals.h"
#include "common/regular_file.h"
#include "browser/browser_clock.h"
#include "browser/message_event.h"
#include "browser/page_set_error.h"
#include "browser/window_test.h"
#include "platform/cef/cef_logging.h"
#include "platform/cef/cef_task.h"
#include "platform/win/key_capture.h"
#include "qs_build_config.h"
#include "update/file_downloader.h"

CefRefPtr<ClientHandler> clientHandler;
int browserCount = 0;

namespace {

constexpr int64 kMaxQuota = 20 * 1024 * 1024;

// Command ids of the Debug editions' context menu.
enum {
  kShowDevTools = 26500,
  kCloseDevTools = 26501,
  kInspectElement = 26502,
  kTestSubmenu = 26503,
  kTestCheckItem = 26504,
  kTestRadioItem1 = 26505,
  kTestRadioItem2 = 26506,
  kTestRadioItem3 = 26507,
};

CefRefPtr<CefProcessMessage> pageMessage(const char* name) { return CefProcessMessage::Create(name); }

// Page texts travel as UTF-8 into the engine's string: a text that is valid UTF-16 (nearly every one)
// is the same after the trip, so it goes as it is; lone surrogates are replaced as the trip would.
CefString pageText(const QString& text) {
  if (text.isValidUtf16()) return CefString(text);
  return CefString(text.toUtf8().toStdString());
}

// A local path stays inside the page folder: no "..", no symbolic link out of it.
bool insideFolder(const QString& folder, const QString& path) {
  const QString root = QFileInfo(folder).canonicalFilePath();
  const QString target = QFileInfo(path).canonicalFilePath();
  if (root.isEmpty() || target.isEmpty()) return false;
  return target.startsWith(root + "/");
}

// Where "loadurl" pages of the application folder are served on the page host.
const char kAppFolderPath[] = "/.qs-app/";
// A window a page opens goes to the desktop at most this often.
constexpr int kPopupsPerMinute = 3;

// The page host and the program's own scheme: the addresses of the program's pages, the ones with
// the bridge.
bool isProgramPage(const QUrl& url) {
  const bool pageHost = url.scheme() == QLatin1String("http") &&
                        url.host().compare(QLatin1String(QS_PAGE_HOST), Qt::CaseInsensitive) == 0 &&
                        url.port(80) == 80;
  const bool ownScheme = url.scheme().compare(QLatin1String("pomeral"), Qt::CaseInsensitive) == 0 &&
                         url.host().compare(QLatin1String("settings"), Qt::CaseInsensitive) == 0;
  return pageHost || ownScheme;
}

// An address of the program's pages, but not of the application folder, which pages and packages write.
bool isPoweredAddress(const QUrl& url) {
  return isProgramPage(url) && !url.path().startsWith(QLatin1String(kAppFolderPath));
}

// Whether the browser shows a page with the program's powers (windows, downloads, the desktop's
// browser): judged by the address the document was loaded from too, since the document may change
// the address shown (history.pushState) to any other of its origin.
bool hasProgramPowers(CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefNavigationEntry> entry = browser ? browser->GetHost()->GetVisibleNavigationEntry() : nullptr;
  CefRefPtr<CefFrame> main = browser ? browser->GetMainFrame() : nullptr;
  if (!entry || !entry->IsValid() || !main) return false;
  return isPoweredAddress(QUrl(main->GetURL().ToQString())) && isPoweredAddress(QUrl(entry->GetOriginalURL().ToQString()));
}

// Download sizes go to the page as the 32-bit numbers they always were.
int downStateNumber(qint64 n) { return int(uint32_t(uint64_t(n))); }

// The largest file of the application folder served to a page. Downloads keep packages of up to a
// gigabyte there; what the program's pages load from the folder is far smaller.
constexpr qint64 kMaxAppFolderFile = 16 * 1024 * 1024;

// An open file read in pieces, as the engine asks for them, never past the size it had when opened.
class OpenFileReader : public CefStreamReader {
 public:
  explicit OpenFileReader(std::unique_ptr<QFile> file) : file_(std::move(file)), size_(file_->size()) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    if (!ptr || size == 0) return 0;
    const qint64 wanted = qMin(qint64(size * n), size_ - file_->pos());
    const qint64 got = wanted > 0 ? file_->read(static_cast<char*>(ptr), wanted) : 0;
    return got <= 0 ? 0 : size_t(got) / size;
  }
  int Seek(int64 offset, int whence) override {
    const int64 base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file_->pos() : size_;
    return base + offset >= 0 && base + offset <= size_ && file_->seek(base + offset) ? 0 : -1;
  }
  int64 Tell() override { return file_->pos(); }
  int Eof() override { return file_->pos() >= size_ ? 1 : 0; }
  bool MayBlock() override { return true; }

 private:
  std::unique_ptr<QFile> file_;
  const qint64 size_;
  IMPLEMENT_REFCOUNTING(OpenFileReader);
};

// The values of a request header (any case of its name).
QStringList headerValues(const CefRefPtr<CefRequest>& request, const QString& name) {
  CefRequest::HeaderMap headers;
  request->GetHeaderMap(headers);
  QStringList values;
  for (const auto& h : headers)
    if (h.first.ToQString().compare(name, Qt::CaseInsensitive) == 0) values << h.second.ToQString();
  return values;
}

// Who asked, as the engine tells it (Sec-Fetch-Site): only the program's own pages on the page host,
// or the program itself loading a page, get files of the application folder.
bool askedByOwnPage(const CefRefPtr<CefRequest>& request) {
  const QStringList sites = headerValues(request, QStringLiteral("Sec-Fetch-Site"));
  return sites.size() == 1 && (sites[0] == QLatin1String("same-origin") || sites[0] == QLatin1String("none"));
}

// A file of the application folder. Only the program's pages and verified downloads put pages there,
// so an HTML page is one of the program's pages: on the page host's origin, with the bridge, whose
// file functions stay inside the folder; as an http document it reads no file: address. Anything
// else shown as a document (SVG, XML, text, the missing file's answer) stays in a sandbox of its
// own, without the bridge. A missing file ends here, never on the network; so does a file asked for
// by another site, and one that is no regular file or larger than a page's file may be. A window
// sent to such a file keeps the page it shows (an answer without content).
CefRefPtr<CefResourceHandler> appFolderPage(const QUrl& url, const CefRefPtr<CefRequest>& request) {
  CefResponse::HeaderMap headers;
  headers.insert({"Cache-Control", "no-store"});
  CefResponse::HeaderMap sandboxed = headers;
  sandboxed.insert({"Content-Security-Policy", "sandbox allow-scripts allow-forms"});
  static char nothing[] = "";
  if (!askedByOwnPage(request)) {
    if (headerValues(request, QStringLiteral("Sec-Fetch-Dest")) == QStringList{QStringLiteral("document")})
      return new CefStreamResourceHandler(204, "No Content", "text/plain", sandboxed,
                                          CefStreamReader::CreateForData(nothing, 0));
    return new CefStreamResourceHandler(403, "Forbidden", "text/plain", sandboxed,
                                        CefStreamReader::CreateForData(nothing, 0));
  }
  const QString folder = QDir::cleanPath(appDirPath());
  const QString path = folder + "/" + url.path(QUrl::FullyDecoded).mid(int(qstrlen(kAppFolderPath)));
  auto file = std::make_unique<QFile>();
  if (!insideFolder(folder, path) || !openRegularFile(*file, path))
    return new CefStreamResourceHandler(404, "Not Found", "text/plain", sandboxed,
                                        CefStreamReader::CreateForData(nothing, 0));
  if (file->size() > kMaxAppFolderFile)
    return new CefStreamResourceHandler(413, "Payload Too Large", "text/plain", sandboxed,
                                        CefStreamReader::CreateForData(nothing, 0));
  const QString suffix = QFileInfo(path).suffix().toLower();
  const std::string mime = suffix == "html" || suffix == "htm" ? "text/html"
                           : suffix == "js"                    ? "application/javascript"
                           : suffix == "css"                   ? "text/css"
                           : QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toStdString();
  return new CefStreamResourceHandler(200, "OK", mime, mime == "text/html" ? headers : sandboxed,
                                      new OpenFileReader(std::move(file)));
}

}  // namespace

QString ClientHandler::AppFolderPageUrl(const QString& relativePath, const QString& queryAndFragment) {
  QUrl url(QStringLiteral("http://" QS_PAGE_HOST));
  url.setPath(QLatin1String(kAppFolderPath) + relativePath);
  return url.toString(QUrl::FullyEncoded) + queryAndFragment;
}

ClientHandler::Listener::~Listener() = default;

ClientHandler::ClientHandler() {
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
  if (commandLine && commandLine->HasSwitch("url")) homeUrl = commandLine->GetSwitchValue("url").ToString();
  if (homeUrl.empty()) homeUrl = QS_HOME_URL;
  mouseCursorChangeDisabled = commandLine && commandLine->HasSwitch("mouse-cursor-change-disabled");
}

ClientHandler::~ClientHandler() {
  for (CefMessageRouterBrowserSide::Handler* h : queryHandlers) {
    if (messageRouter) messageRouter->RemoveHandler(h);
    delete h;
  }
}

bool ClientHandler::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                             CefRefPtr<CefProcessMessage> message) {
  return messageRouter ? messageRouter->OnProcessMessageReceived(browser, source_process, message) : false;
}

// ---- bookkeeping ----

void ClientHandler::SetPageKey(const QString& key) {
  QMutexLocker lock(&handlerLock);
  pageKey = key;
}

void ClientHandler::RemovePageBrowser(const QString& key) {
  QMutexLocker lock(&handlerLock);
  pageBrowserMap.remove(key);
}

void ClientHandler::SetHomeUrl(const std::string& url) {
  QMutexLocker lock(&homeUrlLock);
  homeUrl = url;
}

std::string ClientHandler::HomeUrl() const {
  QMutexLocker lock(&homeUrlLock);
  return homeUrl;
}

void ClientHandler::SetViewListener(Listener* listener) { viewListener = listener; }

CefRefPtr<CefBrowser> ClientHandler::CurrentBrowser() {
  QMutexLocker lock(&handlerLock);
  return mainBrowser;
}

bool ClientHandler::IsBrowserClosing() {
  QMutexLocker lock(&handlerLock);
  return browserClosing;
}

int ClientHandler::MainBrowserId() {
  QMutexLocker lock(&handlerLock);
  return mainBrowserId;
}

void ClientHandler::SetMainWindowHandle(HWND handle) {
  if (CefCurrentlyOn(TID_UI)) {
    mainWindowHandle = handle;
    return;
  }
  CefRefPtr<ClientHandler> self = this;
  CefPostTask(TID_UI, std::function<void()>([self, handle] { self->SetMainWindowHandle(handle); }));
}

void ClientHandler::CreateQueryHandlers(MessageHandlerSet& handlers) { CreateQueryHandler(handlers); }

// ---- life span ----

bool ClientHandler::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  const CefString& target_url, const CefString& target_frame_name,
                                  const CefPopupFeatures& popupFeatures, CefWindowInfo& windowInfo,
                                  CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                                  bool* no_javascript_access) {
  const QUrl url(QString::fromStdString(target_url.ToString()), QUrl::TolerantMode);
  // Only the program's own pages may ask (the engine lets them only on the user's click), in their
  // main frame: not a frame of another site inside them.
  if (!frame || !frame->IsMain() || !hasProgramPowers(browser)) {
    LOG(INFO) << "Application Info: a window asked for by another page is not opened";
    return true;
  }
  OpenInDesktopBrowser(url, Asked::ByWindowOnClick);
  return true;
}

bool ClientHandler::OpenInDesktopBrowser(const QUrl& url, Asked asked) {
  // Only web addresses go to the desktop's browser: a page cannot start other handlers this way, nor
  // dress an address up with a user name.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    LOG(INFO) << "Application Info: a page asked to open an address that is no plain web address; it is not opened";
    return false;
  }
  if (asked == Asked::ByPageFunction && !UserInputWatch::instance().take()) {
    LOG(INFO) << "Application Info: a page asked to open an address without the user's input; it is not opened";
    return false;
  }
  {
    static QElapsedTimer clock;
    QMutexLocker lock(&handlerLock);
    if (!clock.isValid()) clock.start();
    const qint64 now = clock.elapsed();
    while (!popupTimes.empty() && now - popupTimes.front() >= 60000) popupTimes.pop_front();
    if (int(popupTimes.size()) >= kPopupsPerMinute) {
      LOG(INFO) << "Application Info: pages asked for too many windows; this one is not opened";
      return false;
    }
    popupTimes.push_back(now);
  }
  ShellHooks& hooks = shellHooks();
  if (hooks.openUrl)
    hooks.openUrl(url);
  else
    QDesktopServices::openUrl(url);
  return true;
}

void ClientHandler::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (!messageRouter) {
    CefMessageRouterConfig config;
    messageRouter = CefMessageRouterBrowserSide::Create(config);
    CreateQueryHandlers(queryHandlers);
    for (CefMessageRouterBrowserSide::Handler* h : queryHandlers) messageRouter->AddHandler(h, false);
  }
  if (mouseCursorChangeDisabled) browser->GetHost()->SetMouseCursorChangeDisabled(true);
  UserInputWatch::instance().install();
  Listener* listener = viewListener.load();
  if (!CurrentBrowser()) {
    QMutexLocker lock(&handlerLock);
    mainBrowser = browser;
    mainBrowserId = browser->GetIdentifier();
    if (listener) listener->browser = browser;
  }
  if (browser->IsPopup()) {
    popupBrowsers.push_back(browser);
    CefPostTask(TID_UI, std::function<void()>([browser] { browser->GetHost()->SetFocus(true); }));
  }
  ++browserCount;
  if (listener) listener->OnAfterCreated(browser);
}

bool ClientHandler::DoClose(CefRefPtr<CefBrowser> browser) {
  if (browser->GetIdentifier() == MainBrowserId()) {
    QMutexLocker lock(&handlerLock);
  }
  return false;
}

void ClientHandler::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  if (messageRouter) messageRouter->OnBeforeClose(browser);
  {
    QMutexLocker lock(&handlerLock);
    for (auto it = pageBrowserMap.begin(); it != pageBrowserMap.end(); ++it) {
      if (it.value() && it.value()->IsSame(browser)) {
        pageBrowserMap.erase(it);
        break;
      }
    }
  }
  if (browser->GetIdentifier() == MainBrowserId()) {
    QMutexLocker lock(&handlerLock);
    mainBrowser = nullptr;
  } else if (browser->IsPopup()) {
    for (auto it = popupBrowsers.begin(); it != popupBrowsers.end(); ++it) {
      if ((*it)->IsSame(browser)) {
        popupBrowsers.erase(it);
        break;
      }
    }
  }
  if (--browserCount == 0) {
    for (CefMessageRouterBrowserSide::Handler* h : queryHandlers) {
      if (messageRouter) messageRouter->RemoveHandler(h);
      delete h;
    }
    queryHandlers.clear();
    messageRouter = nullptr;
  }
}

// ---- loading ----

void ClientHandler::OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool isLoading, bool canGoBack,
                                         bool canGoForward) {
  // The page that asked for the keyboard is going away: give the keyboard back.
  if (isLoading && browser && browser->GetIdentifier() == MainBrowserId()) endKeyboardCapture();
  SendNavStateChanged(canGoBack, canGoForward);
  if (!isLoading && browser && browser->GetIdentifier() == MainBrowserId() && shellHooks().mainPageLoaded)
    shellHooks().mainPageLoaded();
}

void ClientHandler::OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int httpStatusCode) {
  if (!browser) return;
  QMutexLocker lock(&handlerLock);
  if (!pageBrowserMap.contains(pageKey)) pageBrowserMap.insert(pageKey, browser);
}

void ClientHandler::OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                                const CefString& errorText, const CefString& failedUrl) {
  if (errorCode == ERR_ABORTED) return;
  if (errorCode == ERR_UNKNOWN_URL_SCHEME && frame && frame->GetURL().ToString().rfind("spotify:", 0) == 0) return;
  CefRefPtr<CefProcessMessage> message = pageMessage("onBrowserMsg");
  message->GetArgumentList()->SetString(0, pageText("pageError"));
  if (browser) browser->SendProcessMessage(PID_RENDERER, message);
}

// ---- requests ----

bool ClientHandler::OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request, bool is_redirect) {
  if (messageRouter) messageRouter->OnBeforeBrowse(browser, frame);
  return false;
}

bool ClientHandler::OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin_url, int64 new_size,
                                   CefRefPtr<CefQuotaCallback> callback) {
  callback->Continue(new_size <= kMaxQuota);
  return true;
}

void ClientHandler::OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url,
                                        bool& allow_os_execution) {
  if (url.ToString().rfind("spotify:", 0) == 0) allow_os_execution = true;
}

void ClientHandler::OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) {
  endKeyboardCapture();
  if (messageRouter) messageRouter->OnRenderProcessTerminated(browser);
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  std::string url = frame ? frame->GetURL().ToString() : std::string();
  for (char& c : url)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  const std::string home = HomeUrl();
  if (home != "chrome://crash" && !url.empty() && url.rfind(home, 0) != 0 && frame) frame->LoadURL(home);
}

// ---- keyboard, drag, permissions ----

bool ClientHandler::OnPreKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event,
                                  bool* is_keyboard_shortcut) {
  return false;
}

bool ClientHandler::OnKeyEvent(CefRefPtr<CefBrowser> browser, const CefKeyEvent& event, CefEventHandle os_event) {
  return event.is_system_key && (event.windows_key_code == 121 || event.windows_key_code == 18);
}

bool ClientHandler::OnDragEnter(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                                DragOperationsMask mask) {
  return (mask & DRAG_OPERATION_LINK) != 0;
}

bool ClientHandler::OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& requesting_url,
                                                   int request_id, CefRefPtr<CefGeolocationCallback> callback) {
  callback->Continue(true);
  return true;
}

// ---- downloads ----

// A download the engine saves for one of the program's pages: bytes the page made itself (a blob: or
// data: address), which only the engine holds. Saved into a private folder first, then kept in
// update/ by the rules of the program's own downloads.
struct ClientHandler::EngineDownload {
  QTemporaryDir staging{QDir::tempPath() + QStringLiteral("/qs-download-XXXXXX")};
  QString address;  // as the log shows it
  QString name;
  QString shown;
  bool refused = false;
};

namespace {

// An address as the log shows it: a data: address carries its whole content, so only its start.
QString loggedAddress(const QString& address) {
  constexpr int kShown = 120;
  return address.size() <= kShown ? address : address.left(kShown) + QStringLiteral("...");
}

bool madeByThePage(const QString& address) {
  const QString scheme = QUrl(address).scheme();
  return scheme.compare(QLatin1String("blob"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void ClientHandler::OnBeforeDownload(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                     const CefString& suggested_name, CefRefPtr<CefBeforeDownloadCallback> callback) {
  // The engine writes nothing where the page chose: any page can navigate to an attachment. Only the
  // program's own pages download, and only under the rules of the program's own downloads (the
  // update hosts over TLS, the size bound, never one of its own files, never a program, never through
  // a link).
  const QString address = download_item->GetURL().ToQString();
  const std::string logged = loggedAddress(address).toStdString();
  const QUrl page(browser && browser->GetMainFrame() ? browser->GetMainFrame()->GetURL().ToQString() : QString());
  if (!hasProgramPowers(browser)) {
    LOG(INFO) << "Application Error: download of " << logged << " refused: asked for by "
              << page.toString().toStdString() << ", not one of the program's pages";
    return;
  }
  // The name is the server's or the page's: only its last part is used, so it cannot leave the folder.
  const QString name = QFileInfo(suggested_name.ToQString()).fileName();
  if (!commonFileDownloader::plainName(name)) {
    LOG(INFO) << "Application Error: download of " << logged << " refused: no file name";
    return;
  }
  const QString path = QDir(dataDirPath()).absolutePath() + "/update/" + name;
  // The page sees the path in the program's usual form, with backslashes.
  const QString shown = QString(path).replace('/', '\\');
  if (madeByThePage(address)) {
    // A blob: address names the origin that made it: a frame of another site inside a program page
    // makes its own, and gets no more than that site would.
    const QUrl made(address);
    if (made.scheme().compare(QLatin1String("blob"), Qt::CaseInsensitive) == 0 && !isPoweredAddress(QUrl(made.path()))) {
      LOG(INFO) << "Application Error: download of " << logged << " refused: made by "
                << QUrl(made.path()).toString().toStdString() << ", not one of the program's pages";
      return;
    }
    const qint64 bound = commonFileDownloader::maxDownloadBytes();
    if (download_item->GetTotalBytes() > bound) {
      LOG(INFO) << "Application Error: download of " << logged << " refused: larger than " << bound << " bytes";
      return;
    }
    auto saved = std::make_shared<EngineDownload>();
    if (!saved->staging.isValid()) {
      LOG(INFO) << "Application Error: download of " << logged << " refused: no folder to save it in";
      return;
    }
    saved->address = loggedAddress(address);
    saved->name = name;
    saved->shown = shown;
    engineDownloads[download_item->GetId()] = saved;
    callback->Continue(CefString(saved->staging.filePath(name)), false);
    return;
  }
  auto* download = new wrapFileDownload(QCoreApplication::instance());
  CefRefPtr<ClientHandler> self = this;
  QObject::connect(download, &wrapFileDownload::progress, download, [self, browser, shown](qint64 got, qint64 total) {
    self->SendRefreshDownState(downStateNumber(total), downStateNumber(got), shown, browser);
  });
  QObject::connect(download, &wrapFileDownload::ended, download,
                   [self, browser, path, shown, download, logged](bool success) {
                     if (success)
                       self->SendDownloadKept(path, shown, browser);
                     else
                       LOG(INFO) << "Application Error: download of " << logged << " failed";
                     download->deleteLater();
                   });
  download->startKeptDownload(address, QStringLiteral("update/"), name);
}

void ClientHandler::SendDownloadKept(const QString& path, const QString& shown, CefRefPtr<CefBrowser> browser) {
  const qint64 size = QFileInfo(path).size();
  SendRefreshDownState(downStateNumber(size), downStateNumber(size), shown, browser);
  SendRefreshDownState(100, 100, shown, browser);
}

void ClientHandler::OnDownloadUpdated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDownloadItem> download_item,
                                      CefRefPtr<CefDownloadItemCallback> callback) {
  // Only the downloads of the program's pages that the engine saves itself come here.
  const auto found = engineDownloads.find(download_item->GetId());
  if (found == engineDownloads.end()) return;
  const std::shared_ptr<EngineDownload> saved = found->second;
  const qint64 bound = commonFileDownloader::maxDownloadBytes();
  if (download_item->IsInProgress()) {
    if (saved->refused) return;
    if (download_item->GetTotalBytes() > bound || download_item->GetReceivedBytes() > bound) {
      // What the engine saved so far goes with the private folder once it has stopped.
      LOG(INFO) << "Application Error: download of " << saved->address.toStdString() << " refused: larger than "
                << bound << " bytes";
      saved->refused = true;
      callback->Cancel();
      return;
    }
    SendRefreshDownState(downStateNumber(download_item->GetTotalBytes()),
                         downStateNumber(download_item->GetReceivedBytes()), saved->shown, browser);
    return;
  }
  engineDownloads.erase(found);
  if (saved->refused) return;
  if (!download_item->IsComplete()) {
    LOG(INFO) << "Application Error: download of " << saved->address.toStdString() << " failed";
    return;
  }
  const QString path = QDir(dataDirPath()).absolutePath() + "/update/" + saved->name;
  auto* keep = new wrapFileDownload(QCoreApplication::instance());
  CefRefPtr<ClientHandler> self = this;
  // The saved file and its folder go once the copy has ended, with the last holder of the record.
  QObject::connect(keep, &wrapFileDownload::ended, keep, [self, browser, path, saved, keep](bool success) {
    if (success)
      self->SendDownloadKept(path, saved->shown, browser);
    else
      LOG(INFO) << "Application Error: download of " << saved->address.toStdString() << " failed";
    keep->deleteLater();
  });
  keep->startKeptCopy(saved->staging.filePath(saved->name), saved->address, QStringLiteral("update/"), saved->name);
}

// ---- context menu ----

void ClientHandler::OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                        CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) {
  if (appEditionConfig().value("Debug") == "true") {
    if ((params->GetTypeFlags() & (CM_TYPEFLAG_PAGE | CM_TYPEFLAG_FRAME)) != 0) {
      if (model->GetCount() > 0) model->AddSeparator();
      model->AddItem(kShowDevTools, "Show DevTools");
      model->AddItem(kCloseDevTools, "Close DevTools");
      model->AddSeparator();
      model->AddItem(kInspectElement, "Inspect Element");
      if (model->GetCount() > 0) model->AddSeparator();
      CefRefPtr<CefMenuModel> submenu = model->AddSubMenu(kTestSubmenu, "Context Menu Test");
      submenu->AddCheckItem(kTestCheckItem, "Check Item");
      submenu->AddRadioItem(kTestRadioItem1, "Radio Item 1", 0);
      submenu->AddRadioItem(kTestRadioItem2, "Radio Item 2", 0);
      submenu->AddRadioItem(kTestRadioItem3, "Radio Item 3", 0);
      if (testMenuState.checkItem) submenu->SetChecked(kTestCheckItem, true);
      submenu->SetChecked(kTestRadioItem1 + testMenuState.radioItem, true);
    }
  } else if (model->GetCount() > 0) {
    model->Clear();
  }
}

bool ClientHandler::OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefContextMenuParams> params, int command_id,
                                         EventFlags event_flags) {
  switch (command_id) {
    case kShowDevTools: OpenDevTools(browser, CefPoint(0, 0)); return true;
    case kCloseDevTools: CloseDevToolsWindow(browser); return true;
    case kInspectElement: OpenDevTools(browser, CefPoint(params->GetXCoord(), params->GetYCoord())); return true;
    case kTestCheckItem: testMenuState.checkItem = !testMenuState.checkItem; return true;
    case kTestRadioItem1:
    case kTestRadioItem2:
    case kTestRadioItem3: testMenuState.radioItem = command_id - kTestRadioItem1; return true;
    default: return false;
  }
}

void ClientHandler::OpenDevTools(CefRefPtr<CefBrowser> browser, const CefPoint& point) {
  CefWindowInfo windowInfo;
  windowInfo.SetAsPopup(browser->GetHost()->GetWindowHandle(), "Dev Tools");
  CefBrowserSettings settings;
  browser->GetHost()->ShowDevTools(windowInfo, this, settings, point);
}

void ClientHandler::CloseDevToolsWindow(CefRefPtr<CefBrowser> browser) { browser->GetHost()->CloseDevTools(); }

// ---- page messages ----

void ClientHandler::SendToPage(const QString& key, CefRefPtr<CefProcessMessage> message) {
  std::vector<CefRefPtr<CefBrowser>> targets;
  {
    QMutexLocker lock(&handlerLock);
    for (auto it = pageBrowserMap.begin(); it != pageBrowserMap.end(); ++it)
      if (it.key() == key && it.value()) targets.push_back(it.value());
  }
  for (const auto& b : targets) b->SendProcessMessage(PID_RENDERER, message);
}

void ClientHandler::SendToMainBrowser(CefRefPtr<CefProcessMessage> message) {
  CefRefPtr<CefBrowser> browser = CurrentBrowser();
  if (browser) browser->SendProcessMessage(PID_RENDERER, message);
}

void ClientHandler::SendDeviceData(QString data) {
  CefRefPtr<CefProcessMessage> message = pageMessage("onDeviceData");
  message->GetArgumentList()->SetString(0, pageText(data));
  std::vector<CefRefPtr<CefBrowser>> targets;
  {
    QMutexLocker lock(&handlerLock);
    for (auto it = pageBrowserMap.begin(); it != pageBrowserMap.end(); ++it)
      if (it.value()) targets.push_back(it.value());
  }
  for (const auto& b : targets) b->SendProcessMessage(PID_RENDERER, message);
}

void ClientHandler::SendDevicesChanged(int change) {
  LOG(INFO) << "devicesChanged";
  CefRefPtr<CefProcessMessage> message = pageMessage("devicesChanged");
  browserSleep(500);
  SendToMainBrowser(message);
}

void ClientHandler::SendBrowserMsg(QString msg, QString pageUrl) {
  CefRefPtr<CefProcessMessage> message = pageMessage("onBrowserMsg");
  message->GetArgumentList()->SetString(0, pageText(msg));
  SendToPage(pageUrl, message);
}

void ClientHandler::SendUpdateFirmware(QString status) {
  QString key;
  {
    QMutexLocker lock(&handlerLock);
    key = pageKey;
  }
  CefRefPtr<CefProcessMessage> message = pageMessage("onUpdateFirmware");
  message->GetArgumentList()->SetString(0, pageText(status));
  SendToPage(key, message);
}

void ClientHandler::SendUpdateFirmwareProgress(QString status) { SendUpdateFirmware(status); }

void ClientHandler::SendRGBMusicData(QString data, QString pageUrl) {
  CefRefPtr<CefProcessMessage> message = pageMessage("OnRGBMusicData");
  message->GetArgumentList()->SetString(0, pageText(data));
  SendToPage(pageUrl, message);
}

void ClientHandler::SendNavStateChanged(bool canGoBack, bool canGoForward) {
  CefRefPtr<CefProcessMessage> message = pageMessage("navStateChanged");
  message->GetArgumentList()->SetBool(0, canGoBack);
  message->GetArgumentList()->SetBool(1, canGoForward);
  SendToMainBrowser(message);
}

void ClientHandler::SendRefreshDownState(int total, int received, QString path, CefRefPtr<CefBrowser> browser) {
  CefRefPtr<CefProcessMessage> message = pageMessage("RefreshDownState");
  message->GetArgumentList()->SetInt(0, total);
  message->GetArgumentList()->SetInt(1, received);
  message->GetArgumentList()->SetString(2, pageText(path));
  if (browser) browser->SendProcessMessage(PID_RENDERER, message);
}

// ---- local resources and the program's scheme ----

QString ClientHandler::QueryPattern() { return QStringLiteral("\\?.*"); }

std::string ClientHandler::ReadFileToString(const QString& path) {
  QFile file;
  if (!openRegularFile(file, path)) return std::string();
  QTextStream stream(&file);
  stream.setCodec("UTF-8");
  return stream.readAll().toUtf8().toStdString();
}

void ClientHandler::RegisterSchemeHandlerFactory(const CefString& schemeName, const CefString& domainName) {
  CefRegisterSchemeHandlerFactory(schemeName, domainName, this);
}

CefRefPtr<CefResourceHandler> ClientHandler::GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                                CefRefPtr<CefFrame> frame,
                                                                CefRefPtr<CefRequest> request) {
  const QString address = request->GetURL().ToQString();
  const QUrl url(address);
  if (url.scheme() == QLatin1String("http") && isProgramPage(url) && url.path().startsWith(QLatin1String(kAppFolderPath)))
    return appFolderPage(url, request);
  if (!address.contains("local")) return nullptr;
  // The page set belongs to the page host and the program's own scheme; any other host naming
  // "local" would get the program's pages under its own origin.
  if (!isProgramPage(url)) return nullptr;
  const QString root = appTemplatePath();
  // Without a whole page set no local page is current: documents get a page saying so.
  const QString failed = pageSetFailedFolder();
  if (!failed.isEmpty() && (QDir::fromNativeSeparators(root) + "/").startsWith(failed + "/")) {
    const QString file = QString(address).remove(QRegularExpression(QueryPattern()));
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (!suffix.isEmpty() && suffix != "html" && suffix != "htm") return nullptr;
    LOG(INFO) << "Application Error: the page set is missing or damaged, " << address.toStdString() << " not shown";
    const QByteArray page = pageSetErrorPage();
    CefResponse::HeaderMap headers;
    headers.insert({"Content-Security-Policy", "sandbox"});
    headers.insert({"Cache-Control", "no-store"});
    return new CefStreamResourceHandler(503, "Service Unavailable", "text/html; charset=utf-8", headers,
                                        CefStreamReader::CreateForData(const_cast<char*>(page.constData()), page.size()));
  }
  const QString path = root + "/" + address.mid(32).remove(QRegularExpression(QueryPattern()));
  if (!QFileInfo(path).isFile() || !insideFolder(root, path)) return nullptr;
  const QString ending = address.right(4);
  if (ending == ".png" || ending == ".jpg") {
    auto file = std::make_unique<QFile>();
    if (!openRegularFile(*file, path)) return nullptr;
    return new CefStreamResourceHandler("", new OpenFileReader(std::move(file)));
  }
  resourceData = ReadFileToString(path);
  if (resourceData.empty()) return nullptr;
  if (!address.contains(".js") && !address.contains(".css"))
    resourceMimeType = "text/html";
  else
    resourceMimeType = path.contains(".js") ? "application/javascript" : "text/css";
  std::string copy = resourceData;
  return new CefStreamResourceHandler(resourceMimeType, CefStreamReader::CreateForData(&copy[0], copy.size()));
}

CefRefPtr<CefResourceHandler> ClientHandler::Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                                    const CefString& scheme_name, CefRefPtr<CefRequest> request) {
  return new ClientHandler();
}

bool ClientHandler::ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) {
  request->SetFlags(2);
  const QString address = request->GetURL().ToQString();
  const QString rest = address.mid(32);
  const QString root = appTemplatePath();
  QString path = root + "/" + QString(rest).remove(QRegularExpression(QueryPattern()));
  if (!address.contains(".png")) return false;
  const int slash = rest.indexOf('/');
  const QString first = slash < 0 ? rest : rest.left(slash);
  const int image = path.lastIndexOf("/image");
  const QString tail = image < 0 ? path : path.mid(image);
  path = root + "/" + first + tail;
  QByteArray format;
  if (path.contains(".png")) {
    format = "png";
    resourceMimeType = "image/png";
  }
  if (path.contains(".jpg")) {
    format = "jpg";
    resourceMimeType = "image/jpg";
  }
  if (path.contains(".gif")) {
    format = "gif";
    resourceMimeType = "image/gif";
  }
  QImage image2;
  QFile imageFile;
  if (insideFolder(root, path) && openRegularFile(imageFile, path) && image2.load(&imageFile, nullptr)) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image2.save(&buffer, format.constData());
    resourceData = buffer.data().toStdString();
  }
  callback->Continue();
  return true;
}

void ClientHandler::GetResponseHeaders(CefRefPtr<CefResponse> response, int64& response_length,
                                       CefString& redirectUrl) {
  response->SetMimeType(resourceMimeType);
  response->SetStatus(200);
  CefResponse::HeaderMap headers;
  headers.insert({"Cache-Control", "no-cache"});
  headers.insert({"Access-Control-Allow-Origin", "*"});
  headers.insert({"Access-Control-Allow-Credentials", "true"});
  response->SetHeaderMap(headers);
  response_length = int64(resourceData.size());
  resourceOffset = 0;
}

bool ClientHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback> callback) {
  bytes_read = 0;
  if (resourceOffset < int(resourceData.size()) && bytes_to_read > 0) {
    const int n = std::min(bytes_to_read, int(resourceData.size()) - resourceOffset);
    memcpy(data_out, resourceData.data() + resourceOffset, size_t(n));
    resourceOffset += n;
    bytes_read = n;
    return true;
  }
  return false;
}
