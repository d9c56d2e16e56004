// A bare engine view and nothing of the program: one QWebEngineView showing the page its argument
// names, given the keyboard focus once loaded. With QTWEBENGINE_REMOTE_DEBUGGING set, DevTools clients
// drive it as they drive the program's pages, so a test can tell the engine's behaviour from ours.

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineView view;
  view.resize(500, 400);
  QObject::connect(&view, &QWebEngineView::loadFinished, &view, [&view] {
    view.activateWindow();
    view.setFocus();
  });
  view.load(QUrl::fromUserInput(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
