#pragma once
// Internal state of the browser engine layer (not for the program's code).

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>
#include <map>
#include <vector>

#include "platform/cef/browser_impl.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_client.h"
#include "platform/cef/cef_scheme.h"

class QWebEngineProfile;
class QWebEngineUrlSchemeHandler;

namespace cef_internal {

class ProxyServer;

// Runs posted functions in the thread it lives in.
class TaskContext : public QObject {
 public:
  using QObject::QObject;
};

struct SchemeFactory {
  QString scheme;  // lower case
  QString domain;  // lower case, may be empty
  CefRefPtr<CefSchemeHandlerFactory> factory;
};

struct Engine {
  bool initialized = false;
  bool shutDown = false;
  CefSettings settings;
  CefRefPtr<CefApp> app;
  QThread* uiThread = nullptr;
  TaskContext* uiContext = nullptr;

  // The IO thread: the resource proxy's thread.
  QThread* ioThread = nullptr;
  TaskContext* ioContext = nullptr;
  ProxyServer* proxy = nullptr;
  int listenFd = -1;
  quint16 proxyPort = 0;
  QByteArray proxyUser;
  QByteArray proxyPassword;
  bool ioStarted = false;

  QWebEngineProfile* profile = nullptr;
  QWebEngineUrlSchemeHandler* schemeHandler = nullptr;
  QStringList installedSchemes;

  QStringList customSchemes;  // registered with the engine's URL parser
  bool renderSideStarted = false;

  mutable QMutex lock;  // guards the fields below
  std::vector<SchemeFactory> schemeFactories;
  std::vector<CefRefPtr<BrowserImpl>> browsers;  // live browsers, creation order
  int nextBrowserId = 1;
};

Engine& engine();

// Runs fn on the thread (TID_UI / TID_RENDERER: the Qt main thread; TID_IO: the proxy's thread).
bool postTo(CefThreadId thread, std::function<void()> fn);
bool onThread(CefThreadId thread);

// Starts the IO thread and the proxy when a QCoreApplication exists and they are not running yet.
void ensureIoThread();
// Makes the browser profile on first use (UI thread).
QWebEngineProfile* ensureProfile();
// Closes every browser and drops the profile (UI thread; safe to call twice).
void tearDownBrowsers();

// The allowed page origins: "http://" + the page host, and "<scheme>://<domain>" of the program's
// scheme factories.
QStringList allowedOrigins();
bool isAllowedOrigin(const QString& origin);

std::vector<CefRefPtr<BrowserImpl>> liveBrowsers();
CefRefPtr<BrowserImpl> browserById(int id);
// Each distinct client of the live browsers with its first live browser.
std::vector<std::pair<CefRefPtr<CefClient>, CefRefPtr<CefBrowser>>> liveClients();

// The factory for a URL's scheme and host, if any.
CefRefPtr<CefSchemeHandlerFactory> findSchemeFactory(const QString& scheme, const QString& host);
// The program's schemes are served through the resource proxy, which can give a response the
// scheme handler's own headers (Qt WebEngine's scheme jobs carry none, so cross-origin reads of the
// scheme would fail): a scheme request is redirected to this address of the page host.
extern const char kSchemeGatewayPath[];
QUrl schemeGatewayUrl(const QUrl& schemeUrl);
// The scheme address a gateway path stands for (empty when the path is not one).
QUrl schemeUrlFromGateway(const QByteArray& pathAndQuery);
void installSchemeHandlers();

// The engine reports load results of main frames only. A browser's sub-frame documents carry its
// bridge token in this request header, so the resource proxy knows them and tells the browser's
// client when one cannot be loaded; the proxy takes the header off before anything else sees it.
extern const char kFrameHeader[];
// A sub-frame document of the browser could not be loaded (UI thread).
void frameLoadFailed(int browserId, const QString& url, int errorCode, const QString& errorText);

// Qt's scheme name: lower case.
QString normalizedScheme(const CefString& scheme);

}  // namespace cef_internal
