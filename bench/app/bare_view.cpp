// The bare reference: one QWebEngineView loading a page, with a QWebChannel object whose slot answers
// at once. Started by bench_app and bench_idle to compare start-up, page round trips and idle cost with
// the program's. With --ticker FILE it also sends the text of FILE to the page as a bare web channel
// signal 50 times a second while its standard input last said "start" (until "stop"): bench_music_feed's
// reference.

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

  QWebEngineView view;
  QWebChannel channel;
  Echo echo;
  channel.registerObject("bridge", &echo);
  Ticker ticker;
  QTimer tick;
  QString tickText;
  std::unique_ptr<QSocketNotifier> commands;
  if (argc >= 4 && QByteArray(argv[2]) == "--ticker") {
    QFile text(QString::fromLocal8Bit(argv[3]));
    if (!text.open(QIODevice::ReadOnly)) return 2;
    tickText = QString::fromUtf8(text.readAll());
    channel.registerObject("ticker", &ticker);
    QObject::connect(&tick, &QTimer::timeout, [&] { emit ticker.data(tickText); });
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
  script.setSourceCode(QString::fromUtf8(api.readAll()) +
                       "\nnew QWebChannel(qt.webChannelTransport, function(c) { window.bareBridge = c.objects.bridge;"
                       " window.ticks = 0; if (c.objects.ticker) c.objects.ticker.data.connect(function () { window.ticks++; });"
                       " });");
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  view.page()->scripts().insert(script);

  view.resize(500, 400);
  view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
  view.show();
  // "hidden": hidden once the page has loaded, as the program's window in the tray.
  if (argc > 2 && QByteArray(argv[2]) == "hidden")
    QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] { view.hide(); });
  return app.exec();
}

#include "bare_view.moc"
