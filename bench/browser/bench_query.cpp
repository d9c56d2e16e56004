// Page query round trip: cefQuery -> window_test::Handler -> QCefWebView::jsMessage -> answered through
// the callback -> the page's onSuccess, against a bare Qt WebEngine round trip (QWebChannel: the page
// calls a QObject slot that returns a value). The echo is served in place, as the main window serves
// its data functions (settings, files, devices), so its answer goes back with the call's reply.
// Answers from 20 bytes to 1 MB, one query at a time and in bursts of queries sent at once.
//
// Fair by construction: each side runs in a process of its own that loads the same page file; the
// next run starts only after the previous process and its engine processes have ended; the sides
// alternate run by run. Run under xvfb-run by hand:
//   xvfb-run -a build/bench-bin/bench_query [runs per side] [queries per run] [answer sizes, e.g. 20,1024]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>
#include <unistd.h>

#include "common/app_globals.h"
#include "browser/client_app.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "browser/query_references.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_test_seam.h"
#include "qs_build_config.h"

namespace {

class Echo : public QObject {
  Q_OBJECT
 public:
  explicit Echo(int size) : answer_(size, 'x') {}
 public slots:
  QString echo(const QString&) { return answer_; }

 private:
  QString answer_;
};

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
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

// The one page both sides load. call(done) makes one query and calls done on its answer.
// sequential: `count` round trips one after the other; burst: `count / burst` bursts of `burst`
// queries sent at once, each timed until its last answer.
const char kPage[] = R"HTML(<html><body><script src="qrc:///qtwebchannel/qwebchannel.js"></script><script>
window.bench = {times: [], done: false};
function sequential(count, call) {
  var i = 0, t0 = 0;
  function next() {
    if (i > 0) bench.times.push(performance.now() - t0);
    if (i++ === count) { bench.done = true; return; }
    t0 = performance.now();
    call(next);
  }
  next();
}
function bursts(count, burst, call) {
  var left = Math.max(1, Math.floor(count / burst));
  function one() {
    if (left-- === 0) { bench.done = true; return; }
    var t0 = performance.now(), open = burst;
    for (var k = 0; k < burst; k++) call(function () { if (--open === 0) { bench.times.push(performance.now() - t0); one(); } });
  }
  one();
}
if (typeof qt === 'object' && !window.cefQuery)
  new QWebChannel(qt.webChannelTransport, function (c) { window.echoObject = c.objects.echo; });
</script></body></html>
)HTML";

double median(QVariantList times) {
  std::vector<double> v;
  for (const QVariant& t : times) v.push_back(t.toDouble());
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One side, one run, in this process: prints "<sequential median ms> <burst median ms>".
int runSide(int argc, char** argv, const QString& side, int size, int count, int burst, const QString& folder) {
  const bool program = side == "program";
  CefRefPtr<ClientApp> app;
  if (program) {
    CefMainArgs args(argc, argv);
    app = new ClientApp;
    CefSettings settings;
    settings.no_sandbox = 1;
    CefString(&settings.log_file) = (folder + "/app.log").toStdString();
    CefInitialize(args, settings, app.get(), nullptr);
    clientHandler = new ClientHandler;
    clientHandler->RegisterSchemeHandlerFactory("Pomeral", "settings");
  }
  QApplication qapp(argc, argv);
  setAppTemplatePath(folder + "/template");
  const QString call = program
                           ? "function (done) { cefQuery({request: '{\"FuncName\":\"Echo\"}', onSuccess: done, onFailure: done}); }"
                           : "function (done) { echoObject.echo('{\"FuncName\":\"Echo\"}', done); }";
  QVariantList sequentialTimes, burstTimes;
  QWebEnginePage* page = nullptr;
  QWidget window;
  window.resize(400, 300);
  std::unique_ptr<QWebEngineView> bare;
  Echo echo(size);
  QWebChannel channel;
  if (program) {
    auto* view = new QCefWebView(&window, false);
    view->resize(400, 300);
    const QString answer(size, 'x');
    QObject::connect(view, &QCefWebView::jsMessage,
                     [answer](const QString&, const CefRefPtr<CefMessageRouterBrowserSide::Callback> callback) {
                       callback->Success(CefString(answer));
                       QueryReferences::instance().giveBack(callback.get());
                     });
    // The echo answers in place, as the main window's data functions do.
    view->setServedAtOnce([](const QString&) { return true; });
    view->load(QUrl("http://" QS_PAGE_HOST "/local/bench/index.html"));
    window.show();
    waitFor([&] {
      auto browsers = cef_test::LiveBrowsers();
      page = browsers.empty() ? nullptr : cef_test::BrowserPage(browsers.front());
      return page && runJs(page, "typeof window.cefQuery === 'function' && !!window.bench").toBool();
    }, 60000);
  } else {
    bare = std::make_unique<QWebEngineView>(&window);
    bare->resize(400, 300);
    channel.registerObject("echo", &echo);
    bare->page()->setWebChannel(&channel);
    bare->load(QUrl::fromLocalFile(folder + "/template/bench/index.html"));
    window.show();
    page = bare->page();
    waitFor([&] { return runJs(page, "!!window.echoObject && !!window.bench").toBool(); }, 60000);
  }
  if (!page) return 1;
  runJs(page, QString("sequential(%1, %2)").arg(count).arg(call));
  waitFor([&] { return runJs(page, "bench.done").toBool(); }, 600000);
  sequentialTimes = runJs(page, "bench.times").toList();
  runJs(page, QString("bench = {times: [], done: false}; bursts(%1, %2, %3)").arg(count).arg(burst).arg(call));
  waitFor([&] { return runJs(page, "bench.done").toBool(); }, 600000);
  burstTimes = runJs(page, "bench.times").toList();
  std::printf("%.4f %.4f\n", median(sequentialTimes), median(burstTimes));
  std::fflush(stdout);
  if (program) {
    window.close();
    bare.reset();
    CefShutdown();
  }
  return 0;
}

// Runs one side in a process group of its own and waits until every process of it has ended.
bool runChild(const QString& self, const QStringList& args, double* sequential, double* burst) {
  QProcess p;
  p.start("setsid", QStringList{self} + args);
  if (!p.waitForStarted(10000)) return false;
  const qint64 group = p.processId();
  p.waitForFinished(-1);
  while (::kill(-pid_t(group), 0) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split('\n').last().split(' ');
  if (out.size() != 2) return false;
  *sequential = out[0].toDouble();
  *burst = out[1].toDouble();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && QByteArray(argv[1]) == "--side") {
    // --side <program|bare> <answer bytes> <queries> <burst> <folder>
    if (argc < 7) return 2;
    return runSide(argc, argv, argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), argv[6]);
  }
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
  const int queries = argc > 2 ? std::max(20, atoi(argv[2])) : 400;
  QTemporaryDir root;
  QDir(root.path()).mkpath("template/bench");
  QFile page(root.path() + "/template/bench/index.html");
  page.open(QIODevice::WriteOnly);
  page.write(kPage);
  page.close();
  const QString self = QString::fromLocal8Bit(argv[0]);
  // Both sides run the engine alike: without its sandbox when run as root (as the program does).
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  std::printf("%-9s %-9s %12s %12s %7s   %12s %12s %7s\n", "answer", "", "program", "bare", "ratio", "program", "bare",
              "ratio");
  std::printf("%-9s %-9s %12s %12s %7s   %12s %12s %7s\n", "bytes", "", "one (p50)", "one (p50)", "", "burst", "burst", "");
  std::vector<int> sizes{20, 1024, 10 * 1024, 100 * 1024, 1024 * 1024};
  if (argc > 3) {
    sizes.clear();
    for (const QByteArray& s : QByteArray(argv[3]).split(','))
      if (s.toInt() > 0) sizes.push_back(s.toInt());
  }
  for (int size : sizes) {
    // Fewer queries for large answers, the same count on both sides.
    const int count = size >= 1024 * 1024 ? std::max(20, queries / 20) : size >= 100 * 1024 ? std::max(20, queries / 4) : queries;
    const int burst = size >= 1024 * 1024 ? 10 : 100;
    std::map<QString, std::vector<double>> seq, bur;
    for (int r = 0; r < runs; ++r) {
      const QStringList order = r % 2 ? QStringList{"bare", "program"} : QStringList{"program", "bare"};
      for (const QString& side : order) {
        double s = 0, b = 0;
        if (!runChild(self, {"--side", side, QString::number(size), QString::number(count), QString::number(burst), root.path()},
                      &s, &b)) {
          std::printf("the %s side failed\n", qPrintable(side));
          return 1;
        }
        seq[side].push_back(s);
        bur[side].push_back(b);
      }
    }
    auto mid = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() / 2];
    };
    const double ps = mid(seq["program"]), bs = mid(seq["bare"]), pb = mid(bur["program"]), bb = mid(bur["bare"]);
    std::printf("%-9d %-9s %9.3f ms %9.3f ms %7.2f   %9.3f ms %9.3f ms %7.2f\n", size, "", ps, bs, ps / bs, pb, bb,
                pb / bb);
    std::fflush(stdout);
  }
  return 0;
}

#include "bench_query.moc"
