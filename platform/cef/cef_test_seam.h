#pragma once
// What tests may observe of the browser engine layer. Not for the program's code.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "platform/cef/cef_browser.h"

class QMenu;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace cef_test {

// Browsers created and not yet closed, in creation order.
std::vector<CefRefPtr<CefBrowser>> LiveBrowsers();
// The browser's native window (its window handle's widget), view and page; null once closed.
QWidget* BrowserWindow(CefRefPtr<CefBrowser> browser);
QWebEngineView* BrowserView(CefRefPtr<CefBrowser> browser);
QWebEnginePage* BrowserPage(CefRefPtr<CefBrowser> browser);

// The resource proxy on the IO thread.
quint16 ProxyPort();
QByteArray ProxyUser();
QByteArray ProxyPassword();
// The proxy's head and idle timeouts (0: the defaults), a stand-in address for a host (as the
// QS_CEF_HOST_MAP entries "host" or "host:port"), its open connections and their cap. Each call
// waits for the IO thread.
void SetProxyTimeouts(int headMs, int idleMs);
void MapProxyHost(const QString& hostOrHostPort, const QString& address, quint16 port);
int ProxyConnectionCount();
int ProxyConnectionCap();
// "http://<page host>/.qs-bridge/<per-browser token>/": where the browser's page bridge talks.
QString BridgeBaseUrl(CefRefPtr<CefBrowser> browser);

// Schemes registered with the engine's URL parser, scheme factories as "scheme://domain" and the page
// origins that get the bridge.
QStringList RegisteredCustomSchemes();
QStringList SchemeFactoryNames();
QStringList AllowedOrigins();

// The emulated render side's live script contexts.
struct ContextInfo {
  int id = 0;
  int browserId = 0;
  QString origin;
  QString framePath;
  bool isMain = false;
  QString url;
  // Whether the page's requests and answers travel over the web channel (else over XHR).
  bool channel = false;
};
std::vector<ContextInfo> ScriptContexts();

// Instead of showing a context menu, hand it to the observer (which may trigger its actions); the
// menu is deleted afterwards. Empty: menus are shown.
void SetContextMenuObserver(std::function<void(QMenu*)> observer);

}  // namespace cef_test
