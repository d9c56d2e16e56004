// The start page in a real Qt WebEngine view at the edition's 500 x 400: its title bar sends the window
// commands through window.cefQuery exactly as the program expects them, and without the bridge (a plain
// browser) the page still works and says why the buttons do nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <memory>

namespace {

QApplication* application() {
  static int argc = 1;
  static char name[] = "test_start_page";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return new QApplication(argc, argv);
  }();
  return app;
}

// Stands in for the program's bridge: records each request and keeps the answers of moves for the test
// to give (the program answers a move with an empty success text).
const char* kFakeBridge = R"JS(
  window.__requests = [];
  window.__pending = [];
  window.cefQuery = function (q) {
    window.__requests.push(q.request);
    if (q.request.indexOf('MoveWindow') === 0) {
      window.__pending.push(q.onSuccess);
    }
    return 1;
  };
  window.__answerMoves = function () {
    var answers = window.__pending;
    window.__pending = [];
    answers.forEach(function (f) { f(''); });
  };
)JS";

class StartPage : public ::testing::Test {
 protected:
  void open(bool withBridge) {
    application();
    view = std::make_unique<QWebEngineView>();
    view->resize(500, 400);
    if (withBridge) {
      QWebEngineScript script;
      script.setSourceCode(kFakeBridge);
      script.setInjectionPoint(QWebEngineScript::DocumentCreation);
      script.setWorldId(QWebEngineScript::MainWorld);
      view->page()->scripts().insert(script);
    }
    QEventLoop loop;
    bool ok = false;
    QObject::connect(view.get(), &QWebEngineView::loadFinished, &loop, [&](bool result) {
      ok = result;
      loop.quit();
    });
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    view->show();
    view->load(QUrl::fromLocalFile(qEnvironmentVariable("QS_SOURCE_DIR") + "/pages/Zerk/login.html"));
    loop.exec();
    ASSERT_TRUE(ok) << "page did not load";
    js("window.__errors = []; window.addEventListener('error', function (e) { window.__errors.push(e.message); });");
  }

  QVariant js(const QString& code) {
    QVariant result;
    QEventLoop loop;
    view->page()->runJavaScript(code, [&](const QVariant& v) {
      result = v;
      loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return result;
  }

  // The window commands; the page's language request and its reading of the saved mouse buttons and
  // of its kept settings (answered or not) are not among them.
  QStringList requests() {
    return js("window.__requests.filter(function (r) { return r.indexOf('GetDefaultLanguage') < 0 && "
              "r.indexOf('mousebuttons.xml') < 0 && r.indexOf('ReadConf') < 0; })")
        .toStringList();
  }

  void mouse(const char* type, const char* target, int screenX, int screenY) {
    js(QString("document.querySelector('%1').dispatchEvent(new MouseEvent('%2', {bubbles: true, button: 0, "
               "screenX: %3, screenY: %4}));")
           .arg(target, type)
           .arg(screenX)
           .arg(screenY));
  }

  std::unique_ptr<QWebEngineView> view;
};

TEST_F(StartPage, WindowButtonsSendTheWindowCommands) {
  open(true);
  struct Step {
    const char* button;
    const char* request;
    const char* title;  // of the maximise button afterwards
  } steps[] = {
      {"#btn-min", R"({"FuncName":"MinisizeWindow"})", "Maximise"},
      {"#btn-max", "maxsizeWindow", "Restore"},
      {"#btn-max", "restoreWindow", "Maximise"},
      {"#btn-close", R"({"FuncName":"CloseX"})", "Maximise"},
  };
  QStringList expected;
  for (const Step& s : steps) {
    js(QString("document.querySelector('%1').click();").arg(s.button));
    expected << s.request;
    EXPECT_EQ(requests(), expected) << s.button;
    EXPECT_EQ(js("document.getElementById('btn-max').title").toString(), QString(s.title));
  }
  // A double click on the title bar maximises too.
  js("document.getElementById('titlebar').dispatchEvent(new MouseEvent('dblclick', {bubbles: true}));");
  EXPECT_EQ(requests().last(), QString("maxsizeWindow"));
  EXPECT_TRUE(js("window.__errors").toStringList().isEmpty());
}

// Dragging the title bar moves the window by relative steps, one request at a time, keeping its size.
TEST_F(StartPage, DraggingTheTitleBarSendsRelativeMoves) {
  open(true);
  const int w = js("window.innerWidth").toInt();
  const int h = js("window.innerHeight").toInt();
  EXPECT_EQ(w, 500);
  EXPECT_EQ(h, 400);
  const QString size = QString(",%1,%2").arg(w).arg(h);

  mouse("mousedown", ".brand", 100, 100);
  mouse("mousemove", "body", 110, 95);
  EXPECT_EQ(requests(), QStringList{"MoveWindow,10,-5" + size});

  // While the move is unanswered, further steps add up and go with the next request.
  mouse("mousemove", "body", 120, 95);
  mouse("mousemove", "body", 125, 90);
  EXPECT_EQ(requests().size(), 1);
  js("window.__answerMoves();");
  EXPECT_EQ(requests(), (QStringList{"MoveWindow,10,-5" + size, "MoveWindow,15,-5" + size}));
  js("window.__answerMoves();");
  EXPECT_EQ(requests().size(), 2);

  // After the button is released nothing moves; a press on a window button does not start a drag.
  mouse("mouseup", "body", 125, 90);
  mouse("mousemove", "body", 200, 200);
  mouse("mousedown", "#btn-close", 10, 10);
  mouse("mousemove", "body", 30, 30);
  EXPECT_EQ(requests().size(), 2);
  EXPECT_TRUE(js("window.__errors").toStringList().isEmpty());
}

TEST_F(StartPage, FitsTheWindowAndUsesOnlyLocalResources) {
  open(true);
  EXPECT_LE(js("document.documentElement.scrollWidth").toInt(), 500);
  EXPECT_LE(js("document.documentElement.scrollHeight").toInt(), 400);
  EXPECT_EQ(js("document.title").toString(), QString("Dorvalk"));
  // The stylesheet and the script are loaded (relative, local).
  EXPECT_EQ(js("getComputedStyle(document.querySelector('.titlebar')).display").toString(), QString("flex"));
  EXPECT_EQ(js("Array.from(document.querySelectorAll('[src],[href]')).filter(function (e) {"
               " var u = e.getAttribute('src') || e.getAttribute('href'); return /^[a-z]+:|^\\/\\//i.test(u); }).length")
                .toInt(),
            0);
  const QString devices = js("document.getElementById('devices-link').href").toString();
  EXPECT_TRUE(devices.endsWith("/pages/device/devices.html")) << devices.toStdString();
  EXPECT_EQ(js("document.getElementById('devices-link').textContent").toString(), QString("Devices"));
  EXPECT_TRUE(js("document.getElementById('bridge-notice').hidden").toBool());
  // Each card leads to its view.
  EXPECT_EQ(js("Array.from(document.querySelectorAll('.features .card')).map(function (c) {"
               " return c.id + ' ' + c.getAttribute('href'); }).join('|')")
                .toString(),
            QString("card-devices ../device/devices.html|card-macros ../device/devices.html|"
                    "card-lighting ../device/devices.html|card-updates ../device/devices.html#firmware"));

  const QString shots = qEnvironmentVariable("QS_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    view->grab().save(shots + "/start_page.png");
  }
}

TEST_F(StartPage, WithoutTheBridgeThePageStillWorks) {
  open(false);
  EXPECT_EQ(js("typeof window.cefQuery").toString(), QString("undefined"));
  EXPECT_FALSE(js("document.getElementById('bridge-notice').hidden").toBool());
  EXPECT_TRUE(js("document.body.classList.contains('no-bridge')").toBool());
  for (const char* button : {"#btn-min", "#btn-max", "#btn-close"}) {
    js(QString("document.querySelector('%1').click();").arg(button));
  }
  mouse("mousedown", ".brand", 100, 100);
  mouse("mousemove", "body", 150, 150);
  EXPECT_TRUE(js("window.__errors").toStringList().isEmpty());
  EXPECT_EQ(js("document.getElementById('btn-max').title").toString(), QString("Maximise"));
}

}  // namespace
