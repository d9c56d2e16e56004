// The engine's start and end in the order the program's main uses: the process check, CefInitialize
// before the QApplication, a page shown, the QApplication gone, then CefShutdown.

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "common/app_globals.h"
#include "browser/client_app.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_logging.h"
#include "platform/cef/cef_test_seam.h"
#include "platform/cef/drawing_path.h"

namespace {

// Polls the predicate and pumps Qt events for up to 20 ms between checks, giving up with false
// once more than timeoutMs has passed. The predicate is checked before the clock, so a condition
// that already holds returns true at once.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    // Pumping events here is what lets asynchronous callbacks such as toPlainText and
    // runJavaScript arrive. Without it, a predicate waiting on them would never change.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A command line naming a process type is a subprocess: CefExecuteProcess runs it and returns its
// exit code of zero or more. Any other command line yields -1, meaning the caller is the browser
// process and must go on to start the engine.
TEST(Startup, SubProcessCommandLinesEndAtOnceAndOthersAreTheBrowserProcess) {
  char prog[] = "QuarvelSkytrel", type[] = "--type=renderer", other[] = "-autostart", end[] = "--";
  char* sub[] = {prog, type};
  char* plain[] = {prog, other};
  char* afterEnd[] = {prog, end, type};
  CefRefPtr<ClientApp> app = new ClientApp;
  EXPECT_GE(CefExecuteProcess(CefMainArgs(2, sub), app.get(), nullptr), 0);
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(2, plain), app.get(), nullptr), -1);
  // After "--", the type switch is a plain argument rather than an option, so this line counts as
  // the browser process too.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(3, afterEnd), app.get(), nullptr), -1);
  // None of these checks may create the Qt application object, which the program makes only after
  // CefInitialize.
  EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

// The renderer names OpenGL gives: Mesa's rasterisers on the processor, and real graphics cards.
TEST(DrawingPath, SoftwareRasterisersAreToldFromGraphicsCards) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa X11 swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl (Mesa)", false},
      {"", false},
  };
  // Each name is judged on its own. The empty name must come out as a graphics card, so software
  // drawing is chosen only on a positive match.
  for (const auto& c : cases) EXPECT_EQ(cef_internal::isSoftwareRasteriser(c.renderer), c.software) << c.renderer;
}

TEST(Startup, TheProgramsOrderStartsShowsAndShutsDownCleanly) {
  QTemporaryDir root;
  // Static because QApplication keeps referring to argc and argv for as long as it lives.
  static char prog[] = "QuarvelSkytrel", url[] = "--url=http://www.quarvelsky.com/local/x/home.html";
  static char* argv[] = {prog, url, nullptr};
  static int argc = 2;
  CefMainArgs args(argc, argv);
  CefRefPtr<ClientApp> app = new ClientApp;
  // -1 confirms the browser process, which must hold before CefInitialize.
  ASSERT_EQ(CefExecuteProcess(args, app.get(), nullptr), -1);
  CefSettings settings;
  CefString(&settings.user_agent) = "QuarvelSkytrel-Zerk-En";
  settings.no_sandbox = 1;
  settings.multi_threaded_message_loop = 1;
  settings.background_color = 0xFF222529;
  CefString(&settings.log_file) = (root.path() + "/app.log").toStdString();
  CefString(&settings.cache_path) = (root.path() + "/Plentix").toStdString();
  settings.persist_session_cookies = 1;
  CefInitialize(args, settings, app.get(), nullptr);
  // The log file given in the settings is the one the logging code reports.
  EXPECT_EQ(cef_logging::LogFile(), (root.path() + "/app.log").toStdString());
  // The application proxy is in place before the engine starts, with the run's credentials.
  const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
  EXPECT_EQ(proxy.type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(proxy.hostName(), "127.0.0.1");
  EXPECT_EQ(proxy.port(), cef_test::ProxyPort());
  EXPECT_EQ(proxy.user().toLatin1(), cef_test::ProxyUser());
  // clientHandler is shared with the browser code. It is created after the engine starts and
  // released at the end.
  clientHandler = new ClientHandler;
  EXPECT_EQ(clientHandler->HomeUrl(), "http://www.quarvelsky.com/local/x/home.html");
  clientHandler->RegisterSchemeHandlerFactory("Pomeral", "settings");
  {
    // The QApplication comes only after CefInitialize, as in the program's main.
    auto* qapp = new QApplication(argc, argv);
    // The template root is the temporary directory, so /local/x/home.html on the page host serves
    // the file written below.
    setAppTemplatePath(root.path());
    QDir(root.path()).mkpath("x");
    QFile page(root.path() + "/x/home.html");
    page.open(QIODevice::WriteOnly);
    page.write("<html><body>The test's home page</body></html>");
    page.close();
    auto* window = new QWidget;
    window->resize(320, 240);
    auto* view = new QCefWebView(window, false);
    view->resize(320, 240);
    view->load(QUrl("http://www.quarvelsky.com/local/x/home.html"));
    window->show();
    // The page's own text shows, not a page about a failed load.
    ASSERT_TRUE(waitFor([] {
      auto b = cef_test::LiveBrowsers();
      return !b.empty() && cef_test::BrowserPage(b.front());
    }));
    QWebEnginePage* p = cef_test::BrowserPage(cef_test::LiveBrowsers().front());
    QString text;
    bool asked = false;
    // Only one text request is outstanding at a time. The callback clears asked, so the next poll
    // asks again. If the first answer is empty, a second request follows, until the text matches
    // or 60 s pass.
    ASSERT_TRUE(waitFor([&] {
      if (!asked) {
        asked = true;
        p->toPlainText([&](const QString& t) {
          text = t;
          asked = false;
        });
      }
      return text == "The test's home page";
    }, 60000)) << text.toStdString();
    EXPECT_EQ(p->url().toString(), "http://www.quarvelsky.com/local/x/home.html");
    bool done = false;
    QString agent;
    p->runJavaScript("navigator.userAgent", [&](const QVariant& v) {
      agent = v.toString();
      done = true;
    });
    waitFor([&] { return done; });
    EXPECT_EQ(agent, "QuarvelSkytrel-Zerk-En");
    // The page's window draws in software where OpenGL is a software rasteriser (as on this X server
    // without a graphics card), through OpenGL otherwise.
    const bool softwareGl = cef_internal::isSoftwareRasteriser(cef_internal::sharedContextRenderer());
    QSGRendererInterface::GraphicsApi api = QSGRendererInterface::Unknown;
    // Looks through all windows for a Quick window whose renderer reports an API other than
    // Unknown.
    ASSERT_TRUE(waitFor([&] {
      for (QWindow* w : QGuiApplication::allWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(w))
          if (quick->rendererInterface()) api = quick->rendererInterface()->graphicsApi();
      return api != QSGRendererInterface::Unknown;
    }, 60000));
    EXPECT_EQ(api, softwareGl ? QSGRendererInterface::Software : QSGRendererInterface::OpenGL)
        << cef_internal::sharedContextRenderer().toStdString();
    // As the program ends: the window goes, then the application object, then the engine.
    delete window;
    waitFor([] { return browserCount == 0; }, 5000);
    delete qapp;
  }
  CefShutdown();
  // After shutdown, the HTTP application proxy set up at start is no longer in place.
  EXPECT_NE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
  clientHandler = nullptr;
}

}  // namespace
