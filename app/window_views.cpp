// The main window's tray, login page, pop-up views and history, and the page functions that reach them.

#include "app/window_views.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "app/page_request.h"
#include "common/app_trace.h"
#include "app/application.h"
#include "app/audio_data.h"
#include "app/pop_widget.h"
#include "app/system_tray.h"
#include "app/ui_language.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "common/app_globals.h"
#include "platform/win/window.h"

namespace {

QString arg(const QVariantMap& args, const char* key) { return page_request::text(args, key); }

// A page asks for sizes as numbers or texts; nothing larger than the whole desktop is made, so a
// hostile size cannot ask for a window the system cannot back.
QSize pageSize(const QVariantMap& args) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize limit = screen ? screen->virtualSize().expandedTo(QSize(500, 400)) : QSize(4096, 4096);
  return QSize(qBound(0, arg(args, "width").toInt(), limit.width()), qBound(0, arg(args, "height").toInt(), limit.height()));
}

// Views show pages: web addresses and the program's own scheme, never a script or a local file given
// by a page.
bool isPageAddress(const QString& text) {
  const QUrl url(text);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "pomeral");
}

// A view's window title: the music window's in words, in the pages' language; other views keep their
// address.
QString viewTitle(const QString& url) {
  if (url != QLatin1String(kMusicPageUrl)) return url;
  return sessionLanguageCode() == QLatin1String("zh") ? QString::fromUtf8("音乐灯效") : QStringLiteral("Lighting to music");
}

}  // namespace

void Window::createTray() {
  if (trayIcon) return;
  trayIcon = new SystemTray(this);
  trayIcon->setVisible(true);
  connect(trayIcon, &QSystemTrayIcon::activated, this, &Window::onSystemtrayActive, Qt::UniqueConnection);
  connect(trayIcon, &SystemTray::showWidget, this, &Window::onshowWidget);
  connect(trayIcon, &SystemTray::closeApp, this, &Window::oncloseApp);
}

void Window::onSystemtrayActive(QSystemTrayIcon::ActivationReason reason) {
  const bool click = reason == QSystemTrayIcon::Unknown || reason == QSystemTrayIcon::DoubleClick ||
                     reason == QSystemTrayIcon::Trigger;
  if (!click || trayMode() != QLatin1String("EnableTray")) return;
  setWindowState(Qt::WindowActive);
  show();
}

void Window::followLanguage() {
  if (trayIcon) trayIcon->followLanguage();
}

void Window::showTrayMessage(const QString& text) {
  // A page may tell something before start-up has made the tray icon.
  createTray();
  if (trayIcon) trayIcon->showMessage("Info", text, QSystemTrayIcon::Information, 800);
}

void Window::loginMain(const QString& url, const QSize& size) {
  hide();
  if (mainView) {
    mainView->resize(size);
    mainView->load(QUrl(url));
  }
  mainPageKey = url;
  if (clientHandler) {
    clientHandler->SetPageKey(url);
    clientHandler->SetHomeUrl(url.toUtf8().toStdString());
  }
  setMinimumSize(size);
  const QSize screen = QGuiApplication::primaryScreen()->size();
  move((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2);
  resize(size);
  // One login timer at a time: an earlier one would show the window again later.
  if (loginTimer) {
    loginTimer->stop();
    loginTimer->deleteLater();
  }
  loginTimer = new QTimer(this);
  connect(loginTimer, &QTimer::timeout, this, &Window::LoginWindow);
  loginTimer->start(1000);
}

void Window::openView(const QString& url, const QSize& size) {
  if (clientHandler) clientHandler->SetPageKey(url);
  if (popupViews.contains(url)) return;
  auto* popup = new PopWidget(url, size, this);
  popup->setWindowTitle(viewTitle(url));
  popupViews[url] = popup;
  popup->setClosedHandler([this](PopWidget* closed) {
    forgetPopup(closed);
    closed->deleteLater();
  });
  if (clientHandler) {
    clientHandler->SetViewListener(popup->webView());
    clientHandler->SetMainWindowHandle(hwndFromWidget(popup));
  }
  connect(popup->webView(), &QCefWebView::jsMessage, this, &Window::onJsMessage);
  popup->webView()->setServedAtOnce(&Window::servedAtOnce);
  if (url.contains("/set.html")) {
    popup->setWindowFlags(popup->windowFlags() | Qt::WindowStaysOnTopHint);
    popup->showNormal();
  } else {
    popup->show();
  }
  popup->show();
  // A new window is the active one. On X11 activation comes later or not at all (a window manager
  // may refuse it), so the new view is taken as activated now, as showing it does elsewhere.
  popup->activateWindow();
  currentPopup = popup;
}

void Window::closeView() {
  if (!currentPopup) return;
  PopWidget* popup = currentPopup;
  qCDebug(appTrace) << popup->url();
  forgetPopup(popup);
  popup->deleteLater();
}

void Window::closeMusicView() {
  PopWidget* popup = popupViews.value(QString::fromLatin1(kMusicPageUrl));
  if (!popup) return;
  forgetPopup(popup);
  popup->deleteLater();
}

// The main view takes back the page queries, the window operations and the page key.
void Window::forgetPopup(PopWidget* popup) {
  if (clientHandler) {
    clientHandler->RemovePageBrowser(popup->url());
    clientHandler->SetViewListener(mainView);
    clientHandler->SetMainWindowHandle(hwndFromWidget(this));
    clientHandler->SetPageKey(mainPageKey);
  }
  for (auto it = popupViews.begin(); it != popupViews.end(); ++it) {
    if (it.value() == popup) {
      popupViews.erase(it);
      break;
    }
  }
  if (currentPopup == popup) currentPopup = nullptr;
}

void Window::goBack() {
  if (mainView) mainView->back();
}

void Window::goForward() {
  if (mainView) mainView->forward();
}

namespace window_views {

void trayFun(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString name = arg(args, "TrayFunName");
  if (name == QLatin1String("EnableTray") || name == QLatin1String("DisableTray")) setTrayMode(name);
  w.jsCallbackSuccess(cb, QString());
}

void showMsgBox(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  w.showTrayMessage(arg(args, "Message"));
  w.jsCallbackSuccess(cb, QString());
}

void loginMain(Window& w, const QVariantMap& args, const QueryCallback&) {
  const QString url = arg(args, "Url");
  if (url.isEmpty() || arg(args, "width").isEmpty() || arg(args, "height").isEmpty()) return;
  if (!isPageAddress(url)) return;
  w.loginMain(url, pageSize(args));
}

void openView(Window& w, const QVariantMap& args, const QueryCallback&) {
  if (!args.contains("Url") || !args.contains("width") || !args.contains("height")) return;
  const QString url = arg(args, "Url");
  if (!isPageAddress(url)) return;
  w.openView(url, pageSize(args));
}

void closeView(Window& w, const QVariantMap&, const QueryCallback&) { w.closeView(); }

void goBack(Window& w, const QVariantMap&, const QueryCallback& cb) {
  w.goBack();
  w.jsCallbackSuccess(cb, "goback");
}

void goForward(Window& w, const QVariantMap&, const QueryCallback& cb) {
  w.goForward();
  w.jsCallbackSuccess(cb, "goforward");
}

void sendMsgToMainBrowser(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  qCDebug(appTrace) << "SendMsgToMainBrowser:" << arg(args, "url");
  if (!args.contains("url") || !args.contains("msg")) return;
  if (clientHandler) clientHandler->SendBrowserMsg(arg(args, "msg"), arg(args, "url"));
  w.jsCallbackSuccess(cb, "SendMsgToMainBrowser success");
}

}  // namespace window_views
