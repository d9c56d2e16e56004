// The bare reference: one QWebEngineView loading a page, with a QWebChannel object whose slot answers
// at once. Started by bench_app and bench_idle to compare start-up, page round trips and idle cost with
// the program's.

#include <QApplication>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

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
  view.page()->setWebChannel(&channel);

  QFile api(":/qtwebchannel/qwebchannel.js");
  api.open(QIODevice::ReadOnly);
  QWebEngineScript script;
  script.setSourceCode(QString::fromUtf8(api.readAll()) +
                       "\nnew QWebChannel(qt.webChannelTransport, function(c) { window.bareBridge = c.objects.bridge; });");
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
