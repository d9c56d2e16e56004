// The bare reference: one QWebEngineView loading a page, with a QWebChannel object whose slot answers
// at once. Started by bench_app, bench_idle and bench_music_feed to compare start-up, page round trips,
// idle cost and music lighting with the program's.
// Usage: bench_bare_view URL [hidden] [--software] [--size WxH] [--ticker FILE [--bars]]
//   hidden      hidden once the page has loaded, as the program's window in the tray.
//   --software  pages drawn in software, as the program draws them where OpenGL is a software
//               rasteriser: the benchmarks pass it when the program's log says it chose that path.
//   --size      the view's size (default 500x400, the main window's).
//   --ticker    sends the text of FILE to the page as a bare web channel signal 50 times a second while
//               its standard input last said "start" (until "stop").
//   --bars      the page also draws that text as 32 bars, as the music window draws its spectrum (each
//               bar a layer of its own scaled to its level, at most 25 times a second); FILE may then
//               hold several texts, each ended by a record separator (0x1E), sent in turn.

#include <QApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <unistd.h>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineView>
#include <memory>

class Ticker : public QObject {
  Q_OBJECT
 signals:
  void data(const QString& text);
};

class Echo : public QObject {
  Q_OBJECT
 public slots:
  QString echo(const QString& text) { return text; }
};

int main(int argc, char** argv) {
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QStringList args = app.arguments().mid(2);
  const bool hidden = args.contains("hidden");
  const bool bars = args.contains("--bars");
  const QString tickerFile = args.value(args.indexOf("--ticker") + 1);
  const QStringList size = args.contains("--size") ? args.value(args.indexOf("--size") + 1).split('x') : QStringList();
  // Before the engine's first page, as the program decides it.
  if (args.contains("--software")) QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);

  QWebEngineView view;
  QWebChannel channel;
  Echo echo;
  channel.registerObject("bridge", &echo);
  Ticker ticker;
  QTimer tick;
  QStringList tickTexts;
  int tickIndex = 0;
  std::unique_ptr<QSocketNotifier> commands;
  if (args.contains("--ticker")) {
    QFile text(tickerFile);
    if (!text.open(QIODevice::ReadOnly)) return 2;
    const QString all = QString::fromUtf8(text.readAll());
    tickTexts = bars ? all.split(QChar(0x1E), Qt::SkipEmptyParts) : QStringList{all};
    if (tickTexts.isEmpty()) return 2;
    channel.registerObject("ticker", &ticker);
    QObject::connect(&tick, &QTimer::timeout, [&] { emit ticker.data(tickTexts[tickIndex++ % tickTexts.size()]); });
    tick.setInterval(20);
    commands = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(commands.get(), &QSocketNotifier::activated, [&] {
      char line[64] = {};
      const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
      if (n <= 0) {
        commands->setEnabled(false);
        return;
      }
      if (QByteArray(line).contains("start")) tick.start();
      if (QByteArray(line).contains("stop")) tick.stop();
    });
  }
  view.page()->setWebChannel(&channel);

  QFile api(":/qtwebchannel/qwebchannel.js");
  api.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  // The bars: the loudest harmonic of each bar's range (one harmonic at the low end, widening towards
  // the high notes), as the music window reads the spectrum.
  const char kBars[] = R"JS(
    window.drawBars = (function () {
      var BARS = 32, edges = [1], bars = null, last = 0;
      for (var i = 1; i <= BARS; i++)
        edges.push(Math.min(257, Math.max(edges[i - 1] + 1, Math.round(Math.pow(2, i * 8 / BARS)))));
      edges[BARS] = 257;
      return function (text) {
        var levels = JSON.parse(text).data, now = Date.now();
        if (now - last < 40) return;
        last = now;
        if (!bars) {
          var box = document.createElement('div');
          box.style.cssText = 'display:flex;align-items:flex-end;gap:2px;height:120px;padding:6px;' +
                              'border-radius:3px;background:#16181d';
          bars = [];
          for (var b = 0; b < BARS; b++) {
            var bar = document.createElement('span');
            bar.style.cssText = 'flex:1 1 0;height:100%;border-radius:2px 2px 0 0;' +
                'background:linear-gradient(0deg,#e0433b,#f2a03d 60%,#5ad17a);transform-origin:50% 100%;' +
                'transform:scaleY(0.01);will-change:transform';
            box.appendChild(bar);
            bars.push(bar);
          }
          document.body.appendChild(box);
        }
        for (var b = 0; b < BARS; b++) {
          var top = 0;
          for (var k = edges[b]; k < edges[b + 1] && k < levels.length; k++) top = Math.max(top, levels[k] || 0);
          top = Math.max(0, Math.min(100, top));
          if (bars[b].dataset.level === String(top)) continue;
          bars[b].style.transform = 'scaleY(' + Math.max(top, 1) / 100 + ')';
          bars[b].dataset.level = String(top);
        }
      };
    })();
  )JS";
  script.setSourceCode(QString::fromUtf8(api.readAll()) + (bars ? QString::fromLatin1(kBars) : QString()) +
                       "\nnew QWebChannel(qt.webChannelTransport, function(c) { window.bareBridge = c.objects.bridge;"
                       " window.ticks = 0; if (c.objects.ticker) c.objects.ticker.data.connect(function (text) {"
                       " window.ticks++; if (window.drawBars) window.drawBars(text); });"
                       " });");
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  view.page()->scripts().insert(script);

  view.resize(size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize(500, 400));
  view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
  view.show();
  if (hidden) QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] { view.hide(); });
  return app.exec();
}

#include "bare_view.moc"
