// Page query round trip: cefQuery -> window_test::Handler -> QCefWebView::jsMessage -> answered through
// the callback -> the page's onSuccess, against a bare Qt WebEngine round trip (QWebChannel: the page
// calls a QObject slot that returns a value), measured in the same run. Run under xvfb-run by hand:
//   xvfb-run -a build/bench-bin/bench_query [count]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>

#include "common/app_globals.h"
#include "browser/client_app.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_test_seam.h"
#include "qs_build_config.h"

namespace {

class Echo : public QObject {
  Q_OBJECT
 public slots:
  QString echo(const QString& text) { return text; }
};

// Checks done() every 100 ms while the event loop runs undisturbed.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

QVariant runJs(QWebEnginePage* page, const QString& code) {
  bool done = false;
  QVariant result;
  page->runJavaScript(code, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  QEventLoop loop;
  while (!done) loop.processEvents(QEventLoop::WaitForMoreEvents);
  return result;
}

// The page runs `count` sequential calls of call(next) and keeps each round trip in ms.
const char kMeasure[] = R"JS(
window.bench = {times: [], done: false};
function run(count, call) {
  var i = 0, t0 = 0;
  function next() {
    if (i > 0) bench.times.push(performance.now() - t0);
    if (i++ === count) { bench.done = true; return; }
    t0 = performance.now();
    call(next);
  }
  next();
}
)JS";

void report(const char* name, QVariantList times) {
  std::vector<double> v;
  for (const QVariant& t : times) v.push_back(t.toDouble());
  std::sort(v.begin(), v.end());
  if (v.empty()) {
    std::printf("%-28s no samples\n", name);
    return;
  }
  auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
  std::printf("%-28s n=%zu p50=%.3f ms p90=%.3f ms p99=%.3f ms max=%.3f ms\n", name, v.size(), at(0.5), at(0.9),
              at(0.99), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 10000;
  QTemporaryDir root;
  CefMainArgs args(argc, argv);
  CefRefPtr<ClientApp> app = new ClientApp;
  CefSettings settings;
  settings.no_sandbox = 1;
  CefString(&settings.log_file) = (root.path() + "/app.log").toStdString();
  CefInitialize(args, settings, app.get(), nullptr);
  clientHandler = new ClientHandler;
  clientHandler->RegisterSchemeHandlerFactory("Pomeral", "settings");
  QApplication qapp(argc, argv);
  QDir(root.path()).mkpath("template/bench");
  setAppTemplatePath(root.path() + "/template");
  {
    QFile page(root.path() + "/template/bench/index.html");
    page.open(QIODevice::WriteOnly);
    page.write(QByteArray("<html><body><script>") + kMeasure + "</script></body></html>");
  }

  int result = 0;
  {
    // The program's path.
    QWidget window;
    window.resize(400, 300);
    auto* view = new QCefWebView(&window, false);
    view->resize(400, 300);
    QObject::connect(view, &QCefWebView::jsMessage,
                     [](const QString& text, const CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) {
                       callback->Success(CefString(text));
                       callback->Release();
                     });
    view->load(QUrl("http://" QS_PAGE_HOST "/local/bench/index.html"));
    window.show();
    QWebEnginePage* page = nullptr;
    waitFor([&] {
      auto browsers = cef_test::LiveBrowsers();
      page = browsers.empty() ? nullptr : cef_test::BrowserPage(browsers.front());
      return page && runJs(page, "typeof window.cefQuery === 'function' && !!window.bench").toBool();
    }, 60000);
    if (!page) {
      std::printf("the page did not load\n");
      return 1;
    }
    runJs(page, QString("run(%1, function (next) { cefQuery({request: '{\"FuncName\":\"Echo\"}', "
                        "onSuccess: function () { next(); }, onFailure: function () { next(); }}); })")
                    .arg(count));
    waitFor([&] { return runJs(page, "bench.done").toBool(); }, 600000);
    report("cefQuery round trip", runJs(page, "bench.times").toList());
  }
  {
    // Bare Qt WebEngine: a QWebChannel slot that returns a value.
    QWebEngineView view;
    Echo echo;
    QWebChannel channel;
    channel.registerObject("echo", &echo);
    view.page()->setWebChannel(&channel);
    bool loaded = false;
    QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    view.setHtml(QString("<html><body><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script><script>") + kMeasure +
                     "new QWebChannel(qt.webChannelTransport, function (c) { window.echoObject = c.objects.echo; });"
                     "</script></body></html>",
                 QUrl("qrc:///bench/"));
    view.resize(400, 300);
    view.show();
    waitFor([&] { return loaded && runJs(view.page(), "!!window.echoObject").toBool(); }, 60000);
    runJs(view.page(), QString("run(%1, function (next) { echoObject.echo('{\"FuncName\":\"Echo\"}', "
                               "function () { next(); }); })")
                           .arg(count));
    waitFor([&] { return runJs(view.page(), "bench.done").toBool(); }, 600000);
    report("QWebChannel round trip", runJs(view.page(), "bench.times").toList());
  }
  CefShutdown();
  return result;
}

#include "bench_query.moc"
