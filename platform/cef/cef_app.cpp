/*
 * Starts and stops the Qt WebEngine-based engine and holds the shared pieces browsers rely on.
 * CefInitialize records settings, lets the app register custom schemes, opens a loopback listening
 * socket with random credentials as the application proxy, and starts the IO thread; the proxy
 * server is built there once the application object exists. ensureProfile lazily builds the one
 * profile, wiring downloads, the scheme gateway, scheme handlers and an app-wide input filter.
 * Scheme factories sit in the engine's list under its lock, and helpers map custom-scheme URLs to
 * and from a gateway path on the page host. CefShutdown tears browsers down, deletes the proxy on
 * its thread and stops the thread.
 */
#include "platform/cef/cef_app.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkProxy>
#include <QMutex>
#include <QRandomGenerator>
#include <QWaitCondition>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/cef/bridge_registry.h"
#include "platform/cef/browser_impl.h"
#include "platform/cef/cef_logging.h"
#include "platform/cef/cef_test_seam.h"
#include "platform/cef/drawing_path.h"
#include "platform/cef/engine.h"
#include "platform/cef/proxy_server.h"
#include "platform/cef/render_side.h"
#include "qs_build_config.h"

namespace cef_internal {

// browser_impl.cpp
QWebEngineUrlSchemeHandler* makeSchemeHandler(QObject* parent);
QWebEngineUrlRequestInterceptor* makeSchemeGateway(QObject* parent);
QObject* makeInputFilter(QObject* parent);
void handleDownload(QWebEngineDownloadItem* item);
// Returns a reference to the stored observer, so SetContextMenuObserver below replaces it by
// assignment.
std::function<void(QMenu*)>& contextMenuObserver();

namespace {

// App-wide event filter made with the first profile; tearDownBrowsers removes and deletes it.
QObject* g_inputFilter = nullptr;

class SchemeRegistrarImpl : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name, bool is_standard, bool is_local,
                       bool is_display_isolated) override {
    // Refused for an empty name or one already in customSchemes, so a second registration of the
    // same scheme returns false.
    const QString name = normalizedScheme(scheme_name);
    if (name.isEmpty() || engine().customSchemes.contains(name)) return false;
    QWebEngineUrlScheme scheme(name.toLatin1());
    scheme.setSyntax(is_standard ? QWebEngineUrlScheme::Syntax::Host : QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::Flags flags;
    if (is_local) flags |= QWebEngineUrlScheme::LocalScheme;
    if (is_display_isolated) flags |= QWebEngineUrlScheme::LocalAccessAllowed;
    scheme.setFlags(flags);
    QWebEngineUrlScheme::registerScheme(scheme);
    engine().customSchemes << name;
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(SchemeRegistrarImpl);
};

// A listening socket on a random loopback port, made before the engine or the QApplication exists.
int listenOnLoopback(quint16* port) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname then reads back which one it chose.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 128) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    // On any failed step the socket is closed and *port is left untouched.
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

// Four 32-bit words give 16 random bytes, hex-encoded into a 32-character text; used for the proxy
// user name and password.
QByteArray randomSecret() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// Guards ensureIoThread against CefShutdown setting shutDown, so the IO thread is not started once
// shut-down has begun.
QMutex& ioStartLock() {
  static QMutex m;
  return m;
}

// Registered with qAddPostRoutine by ensureProfile.
void tearDownAtExit() { tearDownBrowsers(); }

}  // namespace

// Trimmed and lower-cased, so " App " and "app" are the same key in customSchemes and the factory
// list.
QString normalizedScheme(const CefString& scheme) { return scheme.ToQString().trimmed().toLower(); }

// Safe to call repeatedly: the thread and its TaskContext are made once, but the thread only
// starts once an application object exists, and ioStarted makes the start happen once.
void ensureIoThread() {
  Engine& e = engine();
  QMutexLocker lock(&ioStartLock());
  if (e.ioStarted || e.shutDown) return;
  if (!e.ioThread) {
    e.ioThread = new QThread;
    e.ioThread->setObjectName("CefIO");
    e.ioContext = new TaskContext;
    e.ioContext->moveToThread(e.ioThread);
  }
  // A thread's event loop needs the application object; until it exists, tasks wait in the queue.
  if (!QCoreApplication::instance()) return;
  // Set under the lock before starting, so a concurrent caller returns at the check above.
  e.ioStarted = true;
  if (e.listenFd >= 0) {
    const int fd = e.listenFd;
    const QByteArray user = e.proxyUser, password = e.proxyPassword;
    // Queued before the thread starts, so making the proxy is the first task the thread runs; the
    // proxy is made and lives on the IO thread, and a failed start leaves engine().proxy null.
    QMetaObject::invokeMethod(e.ioContext, [fd, user, password] {
      Engine& en = engine();
      en.proxy = new ProxyServer(fd, user, password);
      if (!en.proxy->start()) {
        delete en.proxy;
        en.proxy = nullptr;
      }
    }, Qt::QueuedConnection);
  }
  e.ioThread->start();
}

QWebEngineProfile* ensureProfile() {
  Engine& e = engine();
  // Built once; null after shut-down or while no application object exists.
  if (e.profile) return e.profile;
  if (e.shutDown || !QCoreApplication::instance()) return nullptr;
  ensureIoThread();
  // Before the engine's context exists: it takes its drawing path from the scene graph's backend.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) chooseDrawingPath();
  const QString cache = CefString(&e.settings.cache_path).ToQString();
  // An empty cache path gives the default, off-the-record profile; otherwise a named profile
  // stored under the cache path.
  e.profile = cache.isEmpty() ? new QWebEngineProfile() : new QWebEngineProfile(QStringLiteral("QuarvelSkytrel"));
  if (!cache.isEmpty()) {
    e.profile->setPersistentStoragePath(cache);
    e.profile->setCachePath(cache + "/Cache");
    // With persist_session_cookies even session cookies are stored; otherwise only persistent
    // ones.
    e.profile->setPersistentCookiesPolicy(e.settings.persist_session_cookies
                                              ? QWebEngineProfile::ForcePersistentCookies
                                              : QWebEngineProfile::AllowPersistentCookies);
    // The stored cookies are read while the window is made, not once the first page's request waits
    // for them.
    e.profile->cookieStore()->loadAllCookies();
  }
  const QString agent = CefString(&e.settings.user_agent).ToQString();
  // The engine's own user agent stays unless the settings give one.
  if (!agent.isEmpty()) e.profile->setHttpUserAgent(agent);
  QObject::connect(e.profile, &QWebEngineProfile::downloadRequested, e.profile, &handleDownload);
  e.profile->setUrlRequestInterceptor(makeSchemeGateway(e.profile));
  // Installs handlers for factories registered before this profile existed.
  installSchemeHandlers();
  if (!g_inputFilter) {
    g_inputFilter = makeInputFilter(nullptr);
    QCoreApplication::instance()->installEventFilter(g_inputFilter);
  }
  // Runs before the engine's own clean-up when the application object goes.
  qAddPostRoutine(tearDownAtExit);
  return e.profile;
}

void installSchemeHandlers() {
  Engine& e = engine();
  // Before the profile exists there is nothing to install into; ensureProfile calls this once it
  // has one.
  if (!e.profile) return;
  if (!e.schemeHandler) e.schemeHandler = makeSchemeHandler(nullptr);
  // Scheme names are copied under the lock and installed outside it.
  std::vector<QString> schemes;
  {
    QMutexLocker lock(&e.lock);
    for (const SchemeFactory& f : e.schemeFactories) schemes.push_back(f.scheme);
  }
  for (const QString& s : schemes) {
    // A scheme can appear once per domain in the factory list; installedSchemes keeps each
    // installed once, all on the one shared handler.
    if (e.installedSchemes.contains(s)) continue;
    e.profile->installUrlSchemeHandler(s.toLatin1(), e.schemeHandler);
    e.installedSchemes << s;
  }
}

void tearDownBrowsers() {
  Engine& e = engine();
  // Browsers go first, so their pages are closed before the profile they use is deleted; true
  // destroys windows at once.
  for (const CefRefPtr<BrowserImpl>& b : liveBrowsers()) b->closeNow(true);
  if (e.profile) {
    // Handlers are removed from the profile before it and the handler are deleted.
    if (e.schemeHandler) e.profile->removeAllUrlSchemeHandlers();
    delete e.profile;
    e.profile = nullptr;
  }
  delete e.schemeHandler;
  e.schemeHandler = nullptr;
  e.installedSchemes.clear();
  if (g_inputFilter) {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(g_inputFilter);
    delete g_inputFilter;
    g_inputFilter = nullptr;
  }
}

namespace {

const QString& pageHostOrigin() {
  // Built once from QS_PAGE_HOST, lower-cased, with the http scheme.
  static const QString origin = "http://" + QString::fromLatin1(QS_PAGE_HOST).toLower();
  return origin;
}

QString schemeOrigin(const SchemeFactory& f) { return f.domain.isEmpty() ? QString() : f.scheme + "://" + f.domain; }

}  // namespace

QStringList allowedOrigins() {
  QStringList origins{pageHostOrigin()};
  Engine& e = engine();
  QMutexLocker lock(&e.lock);
  for (const SchemeFactory& f : e.schemeFactories)
    if (!f.domain.isEmpty()) origins << schemeOrigin(f);
  return origins;
}

bool isAllowedOrigin(const QString& origin) {
  // Asked for every message a page hands the bridge: the page host first, without building the list.
  if (origin == pageHostOrigin()) return true;
  Engine& e = engine();
  QMutexLocker lock(&e.lock);
  for (const SchemeFactory& f : e.schemeFactories)
    if (!f.domain.isEmpty() && origin == schemeOrigin(f)) return true;
  return false;
}

// Returns a copy taken under the lock, so callers can close browsers while iterating without
// holding it.
std::vector<CefRefPtr<BrowserImpl>> liveBrowsers() {
  Engine& e = engine();
  QMutexLocker lock(&e.lock);
  return e.browsers;
}

CefRefPtr<BrowserImpl> browserById(int id) {
  for (const CefRefPtr<BrowserImpl>& b : liveBrowsers())
    if (b->id() == id) return b;
  return nullptr;
}

// One entry per distinct client (compared by pointer), paired with the first live browser found
// for it; closed browsers and browsers without a client are skipped.
std::vector<std::pair<CefRefPtr<CefClient>, CefRefPtr<CefBrowser>>> liveClients() {
  std::vector<std::pair<CefRefPtr<CefClient>, CefRefPtr<CefBrowser>>> out;
  for (const CefRefPtr<BrowserImpl>& b : liveBrowsers()) {
    CefRefPtr<CefClient> client = b->GetClient();
    if (!client || b->closed()) continue;
    bool seen = false;
    for (auto& entry : out) seen = seen || entry.first.get() == client.get();
    if (!seen) out.push_back({client, b.get()});
  }
  return out;
}

const char kSchemeGatewayPath[] = "/.qs-scheme/";
const char kFrameHeader[] = "X-Qs-Frame";

QUrl schemeGatewayUrl(const QUrl& schemeUrl) {
  // /.qs-scheme/<scheme>/<domain><path>?<query>
  QString address = QStringLiteral("http://") + QLatin1String(QS_PAGE_HOST) + QLatin1String(kSchemeGatewayPath) +
                    schemeUrl.scheme().toLower() + "/" + schemeUrl.host().toLower() +
                    schemeUrl.path(QUrl::FullyEncoded);
  // Query added only when present, so a URL without one gets no trailing "?".
  if (schemeUrl.hasQuery()) address += "?" + schemeUrl.query(QUrl::FullyEncoded);
  return QUrl(address, QUrl::StrictMode);
}

QUrl schemeUrlFromGateway(const QByteArray& pathAndQuery) {
  if (!pathAndQuery.startsWith(kSchemeGatewayPath)) return QUrl();
  const QByteArray rest = pathAndQuery.mid(int(qstrlen(kSchemeGatewayPath)));
  const int slash = rest.indexOf('/');
  if (slash <= 0) return QUrl();
  const int pathStart = rest.indexOf('/', slash + 1);
  const QByteArray scheme = rest.left(slash);
  const QByteArray domain = pathStart < 0 ? rest.mid(slash + 1) : rest.mid(slash + 1, pathStart - slash - 1);
  const QByteArray path = pathStart < 0 ? QByteArray("/") : rest.mid(pathStart);
  const QUrl url(QString::fromLatin1(scheme + "://" + domain + path), QUrl::StrictMode);
  // A result whose parsed scheme differs from the text given (QUrl lower-cases schemes, so "APP"
  // fails) or which has no host is refused.
  if (!url.isValid() || url.scheme() != QString::fromLatin1(scheme) || url.host().isEmpty()) return QUrl();
  return url;
}

// First match in registration order; a factory with an empty domain matches any host.
CefRefPtr<CefSchemeHandlerFactory> findSchemeFactory(const QString& scheme, const QString& host) {
  Engine& e = engine();
  QMutexLocker lock(&e.lock);
  const QString s = scheme.toLower(), h = host.toLower();
  for (const SchemeFactory& f : e.schemeFactories)
    if (f.scheme == s && (f.domain.isEmpty() || f.domain == h)) return f.factory;
  return nullptr;
}

}  // namespace cef_internal

using namespace cef_internal;

// Starts the IO thread as soon as the application object exists, so the proxy serves the
// program's own network requests before the first browser.
static void startEngineThreads() {
  // Without CefInitialize nothing starts here; CefInitialize then starts the thread itself.
  if (engine().initialized) ensureIoThread();
}
// Runs from the QCoreApplication constructor.
Q_COREAPP_STARTUP_FUNCTION(startEngineThreads)

CefMainArgs::CefMainArgs(void*) {
  // The process's own arguments, kept for the life of the process.
  static std::vector<QByteArray> storage;
  // pointers is filled only after storage is complete, so storage never grows later and each char*
  // stays valid; empty arguments, including the trailing one after the final NUL, are dropped.
  static std::vector<char*> pointers;
  if (storage.empty()) {
    QFile f("/proc/self/cmdline");
    if (f.open(QIODevice::ReadOnly)) {
      for (const QByteArray& a : f.readAll().split('\0'))
        if (!a.isEmpty()) storage.push_back(a);
    }
    for (QByteArray& a : storage) pointers.push_back(a.data());
  }
  argc = int(pointers.size());
  // When /proc/self/cmdline cannot be read, argc is 0 and argv null.
  argv = pointers.empty() ? nullptr : pointers.data();
}

// The last "--type=" before "--" wins; "--type=renderer" gives "renderer". No type returns -1, so
// the caller goes on as the main process.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  // Only the command line is looked at: no Qt object is made here.
  std::string type;
  for (int i = 1; i < args.argc && args.argv; ++i) {
    const std::string a = args.argv[i] ? args.argv[i] : "";
    if (a == "--") break;
    if (a.rfind("--type=", 0) == 0) type = a.substr(7);
  }
  if (type.empty()) return -1;
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
  commandLine->InitFromArgv(args.argc, args.argv);
  if (application) application->OnBeforeCommandLineProcessing(CefString(type), commandLine);
  // This build has no engine sub-process of its own (Qt WebEngine runs its own helper): the
  // sub-process ends at once.
  return 1;
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings, CefRefPtr<CefApp> application, void*) {
  Engine& e = engine();
  // Runs once: a second call, or one after CefShutdown, returns false.
  if (e.initialized || e.shutDown) return false;
  e.settings = settings;
  e.app = application;

  const QString logFile = CefString(&e.settings.log_file).ToQString();
  if (!logFile.isEmpty()) cef_logging::SetLogFile(logFile.toStdString());

  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::GetGlobalCommandLine();
  if (args.argc > 0 && args.argv) commandLine->InitFromArgv(args.argc, args.argv);
  if (application) {
    application->OnBeforeCommandLineProcessing(CefString(), commandLine);
    CefRefPtr<CefSchemeRegistrar> registrar = new SchemeRegistrarImpl;
    // Scheme registration happens here, before any profile exists.
    application->OnRegisterCustomSchemes(registrar);
  }

  // An explicit value of the variable in the environment is kept.
  if (settings.no_sandbox && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Must be set before the QApplication exists.
  if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

  // The resource proxy: every request of the engine goes through it.
  e.proxyUser = randomSecret();
  e.proxyPassword = randomSecret();
  // The socket is opened now so the port is known and set as the application proxy before any
  // request; the proxy server takes it over on the IO thread later.
  e.listenFd = listenOnLoopback(&e.proxyPort);
  if (e.listenFd >= 0) {
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"),
                                                     e.proxyPort, QString::fromLatin1(e.proxyUser),
                                                     QString::fromLatin1(e.proxyPassword)));
  } else {
    // With no socket, ensureIoThread makes no proxy.
    e.proxyPort = 0;
    LOG(INFO) << "Application Error: the resource proxy has no port; local pages will not load";
  }
  // Set before ensureIoThread, so startEngineThreads also starts the thread if the application
  // object is made later.
  e.initialized = true;
  ensureIoThread();

  if (application)
    if (CefRefPtr<CefBrowserProcessHandler> handler = application->GetBrowserProcessHandler())
      handler->OnContextInitialized();
  return true;
}

void CefShutdown() {
  Engine& e = engine();
  if (!e.initialized || e.shutDown) return;
  // Browsers are torn down only with an application object and on the UI thread.
  if (QCoreApplication::instance() && onThread(TID_UI)) tearDownBrowsers();
  {
    QMutexLocker lock(&ioStartLock());
    // Under ioStartLock, so ensureIoThread cannot start the thread after this; ensureProfile also
    // refuses to build a profile from now on.
    e.shutDown = true;
  }
  if (e.ioThread) {
    if (e.ioThread->isRunning()) {
      // Blocks until the proxy is deleted on the thread it lives on, before the thread is stopped.
      QMetaObject::invokeMethod(e.ioContext, [] {
        Engine& en = engine();
        delete en.proxy;
        en.proxy = nullptr;
      }, Qt::BlockingQueuedConnection);
      e.ioThread->quit();
      e.ioThread->wait();
    } else if (e.listenFd >= 0) {
      ::close(e.listenFd);
    }
    delete e.ioContext;
    e.ioContext = nullptr;
    delete e.ioThread;
    e.ioThread = nullptr;
  } else if (e.listenFd >= 0) {
    ::close(e.listenFd);
  }
  e.listenFd = -1;
  // Qt networking returns to the default proxy now that none listens.
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
  e.app = nullptr;
}

void CefDoMessageLoopWork() {
  Engine& e = engine();
  // Only the UI thread may drain the UI queue.
  if (!e.initialized || e.shutDown || !onThread(TID_UI)) return;
  TaskContext* ui;
  {
    QMutexLocker lock(&e.lock);
    ui = e.uiContext;
  }
  // Runs only the queued task calls posted to the UI task context, synchronously; other events
  // wait for the app's own loop.
  if (ui) QCoreApplication::sendPostedEvents(ui, QEvent::MetaCall);
}



bool CefRegisterSchemeHandlerFactory(const CefString& scheme_name, const CefString& domain_name,
                                     CefRefPtr<CefSchemeHandlerFactory> factory) {
  const QString scheme = normalizedScheme(scheme_name);
  if (scheme.isEmpty()) return false;
  Engine& e = engine();
  // Known to the engine's URL parser before the engine starts (later calls are ignored by Qt).
  if (!e.profile && !e.customSchemes.contains(scheme) && !QWebEngineUrlScheme::schemeByName(scheme.toLatin1()).name().size()) {
    QWebEngineUrlScheme s(scheme.toLatin1());
    s.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    s.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(s);
    e.customSchemes << scheme;
  }
  {
    QMutexLocker lock(&e.lock);
    auto& list = e.schemeFactories;
    const QString domain = domain_name.ToQString().toLower();
    // An entry for the same scheme and domain is replaced; a null factory just removes it. The
    // domain is lower-cased before comparing.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const SchemeFactory& f) { return f.scheme == scheme && f.domain == domain; }),
               list.end());
    if (factory) list.push_back(SchemeFactory{scheme, domain, factory});
  }
  // Off the UI thread the handler for a new scheme waits for a later installSchemeHandlers call.
  if (e.profile && onThread(TID_UI)) installSchemeHandlers();
  return true;
}

// Only the factory list is emptied: registered schemes and installed handlers stay, and
// findSchemeFactory then finds nothing.
bool CefClearSchemeHandlerFactories() {
  Engine& e = engine();
  QMutexLocker lock(&e.lock);
  e.schemeFactories.clear();
  return true;
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client, const CefString& url,
                                   const CefBrowserSettings& settings, CefRefPtr<CefRequestContext>) {
  if (!engine().initialized || engine().shutDown) return false;
  const QString u = url.ToQString();
  // The first browser waits for the drawing path: its probe runs meanwhile.
  if (!engine().profile && onThread(TID_UI)) startRendererProbe();
  // Creation is asynchronous: true means the task was posted, not that a browser exists.
  return postTo(TID_UI, [windowInfo, client, u, settings] { createBrowserNow(windowInfo, client, u, settings); });
}

// ---- test seam ----

namespace cef_test {

std::vector<CefRefPtr<CefBrowser>> LiveBrowsers() {
  std::vector<CefRefPtr<CefBrowser>> out;
  for (const auto& b : liveBrowsers()) out.push_back(b.get());
  return out;
}

// Null for a null browser or one this engine did not make.
static BrowserImpl* impl(CefRefPtr<CefBrowser> b) { return dynamic_cast<BrowserImpl*>(b.get()); }

QWidget* BrowserWindow(CefRefPtr<CefBrowser> browser) { return impl(browser) ? impl(browser)->window() : nullptr; }
QWebEngineView* BrowserView(CefRefPtr<CefBrowser> browser) { return impl(browser) ? impl(browser)->view() : nullptr; }
QWebEnginePage* BrowserPage(CefRefPtr<CefBrowser> browser) { return impl(browser) ? impl(browser)->page() : nullptr; }
quint16 ProxyPort() { return engine().proxyPort; }
QByteArray ProxyUser() { return engine().proxyUser; }
QByteArray ProxyPassword() { return engine().proxyPassword; }
// Runs fn on the IO thread and waits for it.
static void onIoAndWait(std::function<void()> fn) {
  // The mutex is held before posting, so the task's wakeAll cannot come before the wait starts;
  // the by-reference captures stay valid because the caller waits. If posting fails, fn never runs
  // and this returns at once.
  QMutex mutex;
  QWaitCondition done;
  bool finished = false;
  QMutexLocker lock(&mutex);
  if (!postTo(TID_IO, [&] {
        fn();
        QMutexLocker inner(&mutex);
        finished = true;
        done.wakeAll();
      }))
    return;
  while (!finished) done.wait(&mutex);
}
void SetProxyTimeouts(int headMs, int idleMs) { onIoAndWait([=] { ProxyServer::setTimeouts(headMs, idleMs); }); }
void MapProxyHost(const QString& host, const QString& address, quint16 port) {
  onIoAndWait([=] { ProxyServer::mapHostForTest(host, address, port); });
}
int ProxyConnectionCount() {
  int n = 0;
  // 0 when no proxy runs, as after a failed start.
  onIoAndWait([&] { n = engine().proxy ? engine().proxy->connectionCount() : 0; });
  return n;
}
int ProxyConnectionCap() {
  int n = 0;
  onIoAndWait([&] { n = engine().proxy ? engine().proxy->maxConnections() : 0; });
  return n;
}
QString BridgeBaseUrl(CefRefPtr<CefBrowser> browser) {
  if (!browser) return QString();
  return "http://" + QString::fromLatin1(QS_PAGE_HOST) + "/.qs-bridge/" +
         QString::fromLatin1(BridgeRegistry::instance().tokenOf(browser->GetIdentifier())) + "/";
}
QStringList RegisteredCustomSchemes() { return engine().customSchemes; }
QStringList SchemeFactoryNames() {
  QStringList out;
  Engine& e = engine();
  QMutexLocker lock(&e.lock);
  for (const SchemeFactory& f : e.schemeFactories) out << f.scheme + "://" + f.domain;
  return out;
}
QStringList AllowedOrigins() { return allowedOrigins(); }
std::vector<ContextInfo> ScriptContexts() { return contextInfos(); }
void SetContextMenuObserver(std::function<void(QMenu*)> observer) { contextMenuObserver() = std::move(observer); }

}  // namespace cef_test
