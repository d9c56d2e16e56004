// Browser life: the main browser, the router's life with the browsers, the view's states, the
// handler's engine callbacks (popups, downloads, keys, drags, quota, menus, crashes).

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineDownloadItem>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>

#include "common/app_globals.h"
#include "browser/client_app.h"
#include "platform/cef/cef_test_seam.h"
#include "platform/win/window.h"
#include "tests/browser/view_fixture.h"
#include "update/file_downloader.h"
#include "update/packed_data_file.h"
#include "qs_build_config.h"

using namespace browser_test;

// The handler's private bookkeeping, for these tests only.
class ClientHandlerTestAccess {
 public:
  static CefRefPtr<CefMessageRouterBrowserSide> router(ClientHandler& h) { return h.messageRouter; }
  static size_t handlers(ClientHandler& h) { return h.queryHandlers.size(); }
  static size_t popups(ClientHandler& h) { return h.popupBrowsers.size(); }
  static QStringList pageKeys(ClientHandler& h) {
    QMutexLocker lock(&h.handlerLock);
    return h.pageBrowserMap.keys();
  }
  static int pageBrowser(ClientHandler& h, const QString& key) {
    QMutexLocker lock(&h.handlerLock);
    auto b = h.pageBrowserMap.value(key);
    return b ? b->GetIdentifier() : 0;
  }
  static std::pair<bool, int> menuState(ClientHandler& h) { return {h.testMenuState.checkItem, h.testMenuState.radioItem}; }
  // Forgets the windows opened so far, so a test's own count a minute starts at none.
  static void forgetWindows(ClientHandler& h) {
    QMutexLocker lock(&h.handlerLock);
    h.popupTimes.clear();
  }
};

namespace {

const char kPage[] =
    "<html><body><script>window.got = []; window.results = [];"
    "function rec(tag) { return function (a) { got.push([tag, a]); }; }"
    "function ask(t) { cefQuery({request: t, onSuccess: function (r) { results.push(r); }}); }"
    "</script></body></html>";

class Captured : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) {
    QMutexLocker lock(&mutex);
    urls << url.toString();
  }

 public:
  QStringList taken() {
    QMutexLocker lock(&mutex);
    return urls;
  }
  QMutex mutex;
  QStringList urls;
};

// Before any browser exists.
TEST(NoBrowserYet, NavigationCommandsDoNothingAndScriptsReportFalse) {
  QCefWebView view(nullptr, false);
  EXPECT_FALSE(clientHandler->CurrentBrowser());
  EXPECT_FALSE(view.navigateTo());
  view.back();
  view.forward();
  view.reload();
  view.stop();
  EXPECT_EQ(view.evaluateJavaScript("1").toBool(), false);
  EXPECT_EQ(browserCount, 0);
  EXPECT_FALSE(ClientHandlerTestAccess::router(*clientHandler));
}

TEST(NoBrowserYet, AViewWithoutASizeCreatesNoBrowserUntilItGetsOne) {
  writeTemplateFile("life/a.html", kPage);
  QWidget window;
  auto* view = new QCefWebView(&window, false);
  view->resize(0, 0);
  view->load(QUrl(pageUrl("life/a.html")));
  window.show();  // shown with an empty size
  waitFor([&] { return window.isVisible(); }, 2000);
  EXPECT_EQ(view->browserState(), QCefWebView::kNone);
  view->resize(300, 200);
  EXPECT_EQ(view->browserState(), QCefWebView::kCreating);
  view->load(QUrl(pageUrl("life/b.html")));  // only stored while the browser is made
  EXPECT_EQ(view->url(), QUrl(pageUrl("life/b.html")));
  ASSERT_TRUE(waitFor([&] { return view->browserState() == QCefWebView::kCreated; }));
  EXPECT_EQ(clientHandler->ViewListener(), view);
  CefRefPtr<CefBrowser> b = clientHandler->CurrentBrowser();
  ASSERT_TRUE(b);
  EXPECT_EQ(view->browser->GetIdentifier(), b->GetIdentifier());
  ASSERT_TRUE(waitFor([&] { return cef_test::BrowserPage(b) && cef_test::BrowserPage(b)->url().toString() == pageUrl("life/a.html"); }));
  EXPECT_EQ(browserCount, 1);
  EXPECT_TRUE(ClientHandlerTestAccess::router(*clientHandler));
  EXPECT_EQ(ClientHandlerTestAccess::handlers(*clientHandler), 1u);
  ASSERT_TRUE(waitForJs(cef_test::BrowserPage(b), "document.readyState === 'complete' && !!window.results"));
  EXPECT_EQ(view->evaluateJavaScript("document.title = 'set'").toBool(), true);
  EXPECT_TRUE(waitFor([&] { return cef_test::BrowserPage(b)->title() == "set"; }));
}

TEST(NoBrowserYet, ADestroyedListenerIsNotReachedAndTheLastCloseReleasesTheRouter) {
  // The view of the previous test went with its window.
  EXPECT_EQ(clientHandler->ViewListener(), nullptr);
  ASSERT_TRUE(waitFor([] { return browserCount == 0; }));
  EXPECT_FALSE(clientHandler->CurrentBrowser());
  EXPECT_FALSE(ClientHandlerTestAccess::router(*clientHandler));
  EXPECT_EQ(ClientHandlerTestAccess::handlers(*clientHandler), 0u);
  // A new browser builds a new router, and queries work again.
  ViewFixture f(pageUrl("life/a.html"));
  ASSERT_TRUE(f.waitForBridge());
  EXPECT_TRUE(ClientHandlerTestAccess::router(*clientHandler));
  EXPECT_EQ(clientHandler->CurrentBrowser()->GetIdentifier(), f.browser()->GetIdentifier());
  f.answer = [](Query& q) { ViewFixture::success(q, "again"); };
  runJs(f.page(), "ask('x')");
  EXPECT_TRUE(waitForJs(f.page(), "results[0] === 'again'"));
}

class LifeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeTemplateFile("life/a.html", kPage);
    writeTemplateFile("life/b.html", kPage);
    clientHandler->SetPageKey(pageUrl("life/a.html"));
    main = new ViewFixture(pageUrl("life/a.html"));
  }
  static void TearDownTestSuite() {
    delete main;
    main = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(main->loaded() && main->waitForBridge()); }
  static ViewFixture* main;
};
ViewFixture* LifeTest::main = nullptr;

TEST_F(LifeTest, ASecondViewDoesNotReplaceTheMainBrowserAndTheNextAfterItDoes) {
  const int mainId = main->browser()->GetIdentifier();
  {
    ViewFixture second(pageUrl("life/b.html"));
    EXPECT_EQ(clientHandler->MainBrowserId(), mainId);
    EXPECT_EQ(browserCount, 2);
  }
  ASSERT_TRUE(waitFor([] { return browserCount == 1; }));
  EXPECT_EQ(clientHandler->CurrentBrowser()->GetIdentifier(), mainId);
}

TEST_F(LifeTest, TheFirstBrowserRecordedUnderAKeyWins) {
  const QString key = pageUrl("life/a.html");
  EXPECT_EQ(ClientHandlerTestAccess::pageBrowser(*clientHandler, key), main->browser()->GetIdentifier());
  ViewFixture other(pageUrl("life/b.html"));  // loads under the same key: the entry stays
  EXPECT_EQ(ClientHandlerTestAccess::pageBrowser(*clientHandler, key), main->browser()->GetIdentifier());
}

// A window opens in the desktop's browser, and only on the user's input: a script alone opens none.
TEST_F(LifeTest, ANewWindowOpensInTheDesktopBrowserOnlyOnTheUsersInput) {
  Captured captured;
  QDesktopServices::setUrlHandler("http", &captured, "open");
  const size_t before = cef_test::LiveBrowsers().size();
  runJs(main->page(), "window.open('http://net.example/without-input', '_blank');"
                      "document.addEventListener('keydown', function (e) { if (e.key !== 'o') return;"
                      "  window.open('http://net.example/elsewhere', '_blank'); window.open('file:///etc/passwd'); }, true);"
                      "document.body.tabIndex = 0; document.body.focus();");
  main->window()->activateWindow();
  QWebEngineView* view = cef_test::BrowserView(main->browser());
  ASSERT_TRUE(view);
  view->setFocus();
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QKeyEvent down(QEvent::KeyPress, Qt::Key_O, Qt::NoModifier, "o");
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_O, Qt::NoModifier, "o");
  QCoreApplication::sendEvent(target, &down);
  QCoreApplication::sendEvent(target, &up);
  EXPECT_TRUE(waitFor([&] { return captured.taken().size() == 1; }));
  waitFor([] { return false; }, 200);
  EXPECT_EQ(captured.taken(), QStringList{"http://net.example/elsewhere"});
  EXPECT_EQ(cef_test::LiveBrowsers().size(), before);
  QDesktopServices::unsetUrlHandler("http");
}

// Takes the desktop's http addresses for the test's life.
struct DesktopOpener {
  DesktopOpener() { QDesktopServices::setUrlHandler("http", &captured, "open"); }
  ~DesktopOpener() { QDesktopServices::unsetUrlHandler("http"); }
  Captured captured;
};

// How often the app log has the text from a point on.
int logCount(qint64 from, const QByteArray& text) {
  QFile log(QDir(appDirPath() + "..").filePath("app.log"));
  return log.open(QIODevice::ReadOnly) && log.seek(from) ? log.readAll().count(text) : -1;
}
bool logSays(qint64 from, const QByteArray& text) { return logCount(from, text) > 0; }
qint64 logSize() { return QFileInfo(QDir(appDirPath() + "..").filePath("app.log")).size(); }

// A window is judged when a page asks for it: a blank one is closed at once rather than kept hidden
// for a script to send on later without the user's input, and a frame of another site inside the
// program's page opens none. The program page's own window on a click still opens.
TEST_F(LifeTest, OnlyTheWindowAClickOfTheProgramsPageAsksForOpensNeverALaterOne) {
  DesktopOpener opener;
  Captured& captured = opener.captured;
  remoteServer().setBody("/frame.html",
                         "<html><body style='margin:0'><div id='in' style='width:200px;height:50px'>frame</div>"
                         "<div id='alone' style='width:200px;height:50px'>without opener</div><script>"
                         "document.getElementById('in').onclick = function () {"
                         "  window.open('http://net.example/from-the-frame'); };"
                         "document.getElementById('alone').onclick = function () {"
                         "  window.open('http://net.example/from-the-frame-alone', '_blank', 'noopener'); };"
                         "</script></body></html>");
  remoteServer().clearRequests();
  ViewFixture page(pageUrl("life/a.html"));
  ASSERT_TRUE(page.loaded() && page.waitForBridge());
  ASSERT_TRUE(runJs(page.page(), R"(
    document.body.style.margin = '0';
    document.body.insertAdjacentHTML('beforeend',
      "<iframe id='other' onload='window.frameLoaded = true' src='http://net.example/frame.html' style='position:absolute;left:0;top:0;width:200px;" +
      "height:100px;border:0'></iframe>" +
      "<div id='blank' style='position:absolute;left:300px;top:0;width:100px;height:100px'>blank</div>" +
      "<div id='own' style='position:absolute;left:300px;top:200px;width:100px;height:100px'>own</div>" +
      "<a id='link' href='http://net.example/linked-alone' target='_blank' rel='noopener noreferrer' " +
      "style='position:absolute;left:300px;top:350px;width:100px;height:50px;display:block'>link</a>");
    document.getElementById('blank').onclick = function () {
      window.blankWindow = window.open('');
      blankWindow.document.write("<script>window.sendOn = function () {" +
        " location = 'http://net.example/sent-on-later'; };<\/script>");
    };
    document.getElementById('own').onclick = function () { window.open('http://net.example/asked-on-the-click'); };
    true)").toBool());
  ASSERT_TRUE(waitForJs(page.page(), "window.frameLoaded === true"));

  // The blank window: closed at once; sending it on later opens nothing.
  const qint64 logStart = logSize();
  clickView(page, QPoint(350, 50));
  EXPECT_TRUE(waitForJs(page.page(), "!!window.blankWindow && blankWindow.closed")) << "the blank window is closed";
  EXPECT_TRUE(logSays(logStart, "a window asked for without an address is closed"));
  runJs(page.page(), "try { blankWindow.sendOn(); } catch (e) {} try { blankWindow.location = "
                     "'http://net.example/sent-on-by-the-page'; } catch (e) {} true");

  // Another site's frame, on clicks into it: no window, with its opener or without.
  const qint64 frameLogStart = logSize();
  clickView(page, QPoint(50, 25));
  clickView(page, QPoint(50, 75));
  EXPECT_TRUE(waitFor([&] { return logCount(frameLogStart, "a window asked for by another page is not opened") == 2; }));

  // The program page's own windows on clicks reach the desktop, its link without an opener too;
  // nothing else ever did.
  clickView(page, QPoint(350, 250));
  ASSERT_TRUE(waitFor([&] { return captured.taken().size() == 1; }));
  clickView(page, QPoint(350, 375));
  ASSERT_TRUE(waitFor([&] { return captured.taken().size() == 2; }));
  EXPECT_EQ(captured.taken(), QStringList({"http://net.example/asked-on-the-click", "http://net.example/linked-alone"}));
  // The blank window never went anywhere. (A window asked for with an address can have its first
  // request started by the engine before the window is handed over to be judged; what is judged is
  // whether it opens, above.)
  for (const QString& path : remoteServer().requests())
    EXPECT_FALSE(path.startsWith("/sent-on")) << path.toStdString();
}

// A page of the application folder that gives itself a program page's address (history.pushState)
// still has none of the program's powers: no window on a click, no download into the update folder.
TEST_F(LifeTest, APageOfTheFolderGainsNoPowersByChangingItsAddress) {
  DesktopOpener opener;
  Captured& captured = opener.captured;
  ASSERT_TRUE(QDir().mkpath(appDirPath() + "update"));
  remoteServer().setBody("/pushed.bin", QByteArray(3000, 'p'), "application/octet-stream",
                         "Content-Disposition: attachment; filename=\"pushed.bin\"\r\n");
  ASSERT_TRUE(writeAppFolderFile("pushing.html",
      "<html><body style='margin:0'><div id='go' style='width:200px;height:100px'>go</div><script>"
      "document.getElementById('go').onclick = function () {"
      "  window.open('http://net.example/from-the-folder-page'); };</script></body></html>"));
  ViewFixture page(ClientHandler::AppFolderPageUrl("pushing.html", QString()));
  ASSERT_TRUE(page.loaded());
  runJs(page.page(), "history.pushState(null, '', '/local/pushed.html'); true");
  ASSERT_TRUE(waitFor([&] { return page.page()->url().path() == "/local/pushed.html"; }));
  EXPECT_EQ(page.browser()->GetMainFrame()->GetURL().ToQString(), "http://" QS_PAGE_HOST "/local/pushed.html");
  // The address the document was loaded from has been read again for the address it now shows.
  ASSERT_TRUE(waitForDocumentAddress(page, ClientHandler::AppFolderPageUrl("pushing.html", QString())));

  const qint64 logStart = logSize();
  clickView(page, QPoint(50, 50));
  EXPECT_TRUE(waitFor([&] { return logSays(logStart, "a window asked for by another page is not opened"); }));
  runJs(page.page(), "location.href = 'http://" QS_PAGE_HOST "/pushed.bin'; true");
  EXPECT_TRUE(waitFor([&] { return logSays(logStart, "not one of the program's pages"); }));
  EXPECT_FALSE(QFile::exists(appDirPath() + "update/pushed.bin"));
  EXPECT_TRUE(captured.taken().isEmpty()) << captured.taken().join(' ').toStdString();
}

// A click of the program's page that also moves the page's own address within its document (a link
// to "#", a new fragment, history.pushState) is still the program page's click: the document is the
// one loaded from the program's address. The window it asks for opens on the first click, and a
// download it starts is kept.
TEST_F(LifeTest, AClickThatAlsoMovesThePagesOwnAddressKeepsItsPowers) {
  DesktopOpener opener;
  Captured& captured = opener.captured;
  ASSERT_TRUE(QDir().mkpath(appDirPath() + "update"));
  remoteServer().setBody("/moved.bin", QByteArray(2000, 'm'), "application/octet-stream",
                         "Content-Disposition: attachment; filename=\"moved.bin\"\r\n");
  const QString kept = QDir(appDirPath()).absolutePath() + "/update/moved.bin";
  QFile::remove(kept);
  const char download[] =
      "var a = document.createElement('a'); a.href = 'http://" QS_PAGE_HOST "/moved.bin'; a.download = '';"
      " document.body.appendChild(a); a.click();";
  const struct {
    const char* name;
    QString element;     // covers the page's top left
    const char* opened;  // the window the click asks for, or none
    const char* ending;  // how the page's address ends after the click
  } cases[] = {
      {"a link to '#'", "<a href='#' onclick=\"window.open('http://net.example/hash-link')\">", "http://net.example/hash-link", "#"},
      {"a new fragment", "<div onclick=\"window.open('http://net.example/fragment'); location.hash = '#x'\">",
       "http://net.example/fragment", "#x"},
      {"history.pushState", "<div onclick=\"window.open('http://net.example/pushed'); history.pushState(null, '', 'pushed.html')\">",
       "http://net.example/pushed", "/pushed.html"},
      {"a download on a link to '#'", QString("<a href='#' onclick=\"%1\">").arg(download), nullptr, "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClientHandlerTestAccess::forgetWindows(*clientHandler);
    const QString tag = c.element.mid(1, c.element.indexOf(' ') - 1);
    writeTemplateFile("life/moving.html", "<html><body style='margin:0'>" + c.element.toUtf8() +
                                              "<span style='display:block;width:300px;height:100px'>go</span></" +
                                              tag.toUtf8() + "></body></html>");
    ViewFixture page(pageUrl("life/moving.html"));
    ASSERT_TRUE(page.loaded());
    // The program reads the address a document was loaded from once it has loaded; a user's click
    // comes after that reading, and so does this one.
    ASSERT_TRUE(waitForDocumentAddress(page, pageUrl("life/moving.html")));
    const int openedBefore = captured.taken().size();
    const qint64 logStart = logSize();
    clickView(page, QPoint(50, 50));
    if (c.opened) {
      EXPECT_TRUE(waitFor([&] {
        return captured.taken().size() > openedBefore || logSays(logStart, "a window asked for by another page is not opened");
      }));
      EXPECT_EQ(captured.taken().mid(openedBefore).join(' ').toStdString(), c.opened);
    } else {
      EXPECT_TRUE(waitFor([&] { return QFile(kept).size() == 2000 || logSays(logStart, "refused: asked for by"); }));
      EXPECT_EQ(QFile(kept).size(), 2000);
    }
    EXPECT_TRUE(page.page()->url().toString().endsWith(c.ending)) << page.page()->url().toString().toStdString();
  }
  QFile::remove(kept);
}

TEST_F(LifeTest, LoadErrorsTellThePageUnlessAbortedOrSpotify) {
  runJs(main->page(), "got = []; setMessageCallback('onBrowserMsg', rec('msg'))");
  CefRefPtr<CefBrowser> b = main->browser();
  struct SpotifyFrame : CefFrame {
    bool IsValid() override { return true; }
    void Undo() override {}
    void Redo() override {}
    void Cut() override {}
    void Copy() override {}
    void Paste() override {}
    void Delete() override {}
    void SelectAll() override {}
    void ViewSource() override {}
    void LoadURL(const CefString&) override {}
    void LoadString(const CefString&, const CefString&) override {}
    void ExecuteJavaScript(const CefString&, const CefString&, int) override {}
    bool IsMain() override { return true; }
    bool IsFocused() override { return true; }
    CefString GetName() override { return CefString(); }
    int64 GetIdentifier() override { return 1; }
    CefRefPtr<CefFrame> GetParent() override { return nullptr; }
    CefString GetURL() override { return "spotify:track:1"; }
    CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
    IMPLEMENT_REFCOUNTING(SpotifyFrame);
  };
  clientHandler->OnLoadError(b, b->GetMainFrame(), ERR_ABORTED, "aborted", "http://x/");
  clientHandler->OnLoadError(b, new SpotifyFrame, ERR_UNKNOWN_URL_SCHEME, "scheme", "spotify:track:1");
  clientHandler->OnLoadError(b, b->GetMainFrame(), ERR_UNKNOWN_URL_SCHEME, "scheme", "foo:bar");
  clientHandler->OnLoadError(b, b->GetMainFrame(), ERR_FAILED, "failed", "http://x/");
  ASSERT_TRUE(waitForJs(main->page(), "got.length >= 2"));
  waitFor([] { return false; }, 100);
  EXPECT_EQ(runJs(main->page(), "JSON.stringify(got)").toString(), "[[\"msg\",[\"pageError\"]],[\"msg\",[\"pageError\"]]]");
}

TEST_F(LifeTest, ADownloadGoesToTheUpdateFolderAndThePageHearsOfIt) {
  ASSERT_TRUE(QDir().mkpath(appDirPath() + "update"));
  remoteServer().setBody("/pack.bin", QByteArray(3000, 'z'), "application/octet-stream",
                         "Content-Disposition: attachment; filename=\"pack.bin\"\r\n");
  runJs(main->page(), "got = []; setMessageCallback('RefreshDownState', rec('down'))");
  runJs(main->page(), "var a = document.createElement('a'); a.href = 'http://" QS_PAGE_HOST "/pack.bin'; a.download = ''; "
                      "document.body.appendChild(a); a.click();");
  const QString file = QDir(appDirPath()).absolutePath() + "/update/pack.bin";
  ASSERT_TRUE(waitFor([&] { return QFile(file).size() == 3000; }));
  ASSERT_TRUE(waitForJs(main->page(), "got.length >= 2 && got[got.length - 1][1][0] === 100"));
  const QString shown = QString(file).replace('/', '\\');
  const QVariantList last = runJs(main->page(), "got[got.length - 1][1]").toList();
  EXPECT_EQ(last, (QVariantList{100, 100, shown}));
  const QVariantList before = runJs(main->page(), "got[got.length - 2][1]").toList();
  EXPECT_EQ(before, (QVariantList{3000, 3000, shown}));
}

// Every file below a folder with its size, for telling what a step wrote.
QMap<QString, qint64> filesBelow(const QString& folder) {
  QMap<QString, qint64> files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    files.insert(it.filePath(), it.fileInfo().size());
  }
  return files;
}

// A download the program refuses: the page that asks for it, the script that starts it there and the
// reason the log gives; the update folder made a link out of the application folder first, or not.
struct RefusedDownload {
  std::string name;
  QString page;
  QString start;
  const char* logged;
  bool updateLinksOut = false;
};

// Starts each refused download from its page (the main page, or another site's in a window of its
// own) and waits for the log's reason and the program's last word on it (what it saved so far is gone
// then): nothing is written in the application folder, in the user's downloads or where a link out
// leads. before and after run around each with the page that asked.
void expectRefused(ViewFixture* main, const std::vector<RefusedDownload>& cases,
                   const std::function<void(QWebEnginePage*)>& before,
                   const std::function<void(const RefusedDownload&)>& after) {
  const QString logFile = QDir(appDirPath() + "..").filePath("app.log");
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  const QString update = appDirPath() + "update";
  QTemporaryDir outside;
  for (const RefusedDownload& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ViewFixture> foreign;
    QWebEnginePage* page = main->page();
    if (c.page != pageUrl("life/a.html")) {
      foreign = std::make_unique<ViewFixture>(c.page);
      ASSERT_TRUE(foreign->loaded());
      page = foreign->page();
    }
    if (c.updateLinksOut) {
      ASSERT_TRUE(QDir().rename(update, update + ".kept"));
      ASSERT_TRUE(QFile::link(outside.path(), update));
    }
    const QMap<QString, qint64> appBefore = filesBelow(appDirPath());
    const QMap<QString, qint64> downloadsBefore = filesBelow(downloads);
    const qint64 logStart = QFileInfo(logFile).size();
    before(page);
    runJs(page, c.start);
    auto logged = [&] {
      QFile log(logFile);
      if (!log.open(QIODevice::ReadOnly) || !log.seek(logStart)) return false;
      const QByteArray text = log.readAll();
      return text.contains(c.logged) &&
             QRegularExpression("Application Error: download of [^\\n]* (refused|failed)").match(text).hasMatch();
    };
    EXPECT_TRUE(waitFor(logged, 60000)) << "the log says what was refused";
    after(c);
    EXPECT_EQ(filesBelow(appDirPath()), appBefore) << "nothing is written in the application folder";
    EXPECT_EQ(filesBelow(downloads), downloadsBefore) << "nor in the user's downloads";
    EXPECT_TRUE(filesBelow(outside.path()).isEmpty()) << "nor where a link leads";
    if (c.updateLinksOut) {
      QFile::remove(update);
      ASSERT_TRUE(QDir().rename(update + ".kept", update));
    }
  }
}

// What a navigation to an attachment leaves on disk: nothing for a page of another site, however
// large the attachment; the program's own pages get only what the program's downloads may fetch
// (its hosts over TLS, within the size bound, never a program file). The log says what was refused.
TEST_F(LifeTest, OnlyTheProgramsPagesDownloadAndOnlyWhatItsDownloadsMayFetch) {
  const qint64 kHuge = 1258291200;
  auto attachment = [](const char* name) {
    return QByteArray("Content-Disposition: attachment; filename=\"") + name + "\"\r\n";
  };
  remoteServer().setBody("/dl/foreign.html", "<html><body>another site</body></html>");
  remoteServer().setGeneratedBody("/dl/huge.bin", kHuge, attachment("huge.bin"));
  remoteServer().setBody("/dl/other.bin", QByteArray(3000, 'o'), "application/octet-stream", attachment("other.bin"));
  remoteServer().setBody("/dl/libevil.so", QByteArray(3000, 'e'), "application/octet-stream", attachment("libevil.so"));
  remoteServer().setBody("/dl/large.bin", QByteArray(3 << 20, 'l'), "application/octet-stream", attachment("large.bin"));
  remoteServer().setBody("/dl/tool", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(35000, '\0'),
                         "application/octet-stream", attachment("tool"));
  remoteServer().setBody("/dl/tool.sh", "#!/bin/sh\necho ran\n", "application/octet-stream", attachment("tool.sh"));
  auto navigation = [](const char* address) { return "location.href = " + jsString(address); };
  const std::vector<RefusedDownload> cases = {
      {"a page of another site, a 1.2 GB attachment", "http://other.example/dl/foreign.html",
       navigation("http://other.example/dl/huge.bin"), "refused: asked for by http://other.example/dl/foreign.html"},
      {"a program page, an attachment of another host", pageUrl("life/a.html"),
       navigation("http://net.example/dl/other.bin"), "Update Error: refused download http://net.example/dl/other.bin"},
      {"a program page, an attachment named as a library", pageUrl("life/a.html"),
       navigation("http://" QS_PAGE_HOST "/dl/libevil.so"), "Update Error: refused download name or folder"},
      {"a program page, an attachment over the size bound", pageUrl("life/a.html"),
       navigation("http://" QS_PAGE_HOST "/dl/large.bin"), "bytes is larger than 1048576"},
      {"a program page, an ELF image", pageUrl("life/a.html"), navigation("http://" QS_PAGE_HOST "/dl/tool"),
       "it holds a program"},
      {"a program page, a script", pageUrl("life/a.html"), navigation("http://" QS_PAGE_HOST "/dl/tool.sh"),
       "it holds a program"},
      {"a program page, the update folder a link out of the application folder", pageUrl("life/a.html"),
       navigation("http://" QS_PAGE_HOST "/dl/other.bin"), "update leads outside", true},
  };
  commonFileDownloader::setMaxDownloadBytes(1 << 20);
  QPointer<QWebEngineDownloadItem> item;
  QMetaObject::Connection seen;
  expectRefused(
      main, cases,
      [&](QWebEnginePage* page) {
        item = nullptr;
        seen = QObject::connect(page->profile(), &QWebEngineProfile::downloadRequested,
                                [&item](QWebEngineDownloadItem* i) { item = i; });
      },
      [&](const RefusedDownload& c) {
        QObject::disconnect(seen);
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->isFinished()) << "the engine's own download is ended";
        if (!item->isFinished()) item->cancel();
        if (c.name.find("1.2 GB") != std::string::npos) {
          EXPECT_TRUE(waitFor([] { return remoteServer().closed("/dl/huge.bin"); }, 60000));
          EXPECT_LT(remoteServer().bytesSent("/dl/huge.bin"), kHuge) << "the attachment is not read to its end";
        }
      });
  commonFileDownloader::setMaxDownloadBytes(packed_layout::kMaxFileSize);
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A script that clicks an export link to address (a script expression) saving as name.
QString exportLinkClick(const QString& address, const QString& name) {
  return "(function () { var a = document.createElement('a'); a.href = " + address + "; a.download = " +
         jsString(name) + "; document.body.appendChild(a); a.click(); a.remove(); })()";
}
// Script expressions for the addresses of bytes a page made itself.
QString blobAddress(const QByteArray& bytes) {
  return "URL.createObjectURL(new Blob([Uint8Array.from(atob(" + jsString(QString::fromLatin1(bytes.toBase64())) +
         "), function (c) { return c.charCodeAt(0); })]))";
}
QString dataAddress(const QByteArray& bytes) {
  return jsString("data:application/octet-stream;base64," + QString::fromLatin1(bytes.toBase64()));
}

// A page's export link to bytes it made itself (a Blob, a data: address): a program page gets the
// file in update/ with those bytes and hears of it to the last (100, 100); another site's page gets
// nothing written. What the program refuses of a program page's (a program, past the size bound, a
// library's name, the update folder a link out) ends in a line in the log and never in (100, 100).
TEST_F(LifeTest, APagesOwnBytesAreKeptInTheUpdateFolderForTheProgramsPagesOnly) {
  ASSERT_TRUE(QDir().mkpath(appDirPath() + "update"));
  const QString update = QDir(appDirPath()).absolutePath() + "/update";
  const QString temp = QDir::tempPath();
  auto savedInTemp = [&] { return QDir(temp).entryList({"qs-download-*"}, QDir::AllEntries | QDir::Hidden); };
  // Every byte value and some text, as a page's export holds.
  QByteArray exported;
  for (int i = 0; i < 256; ++i) exported.append(char(i));
  exported += QString::fromUtf8("宏 macro 1\r\n").toUtf8();
  const QByteArray profile = QByteArray("<?xml version=\"1.0\"?>\r\n<profile dpi=\"1600\"/>\r\n");

  struct Kept {
    const char* name;
    QString address;
    QByteArray bytes;
  } kept[] = {
      {"export.bin", blobAddress(exported), exported},
      {"profile.xml", dataAddress(profile), profile},
      {"empty.txt", blobAddress(QByteArray()), QByteArray()},
  };
  for (const Kept& k : kept) {
    SCOPED_TRACE(k.name);
    const QString file = update + "/" + k.name;
    const QString shown = QString(file).replace('/', '\\');
    runJs(main->page(), "got = []; setMessageCallback('RefreshDownState', rec('down'))");
    runJs(main->page(), exportLinkClick(k.address, k.name));
    ASSERT_TRUE(waitForJs(main->page(), "got.some(function (m) { return m[1][0] === 100 && m[1][1] === 100; })"));
    EXPECT_EQ(readFile(file), k.bytes) << "the page's own bytes, as they were";
    const QVariantList heard = runJs(main->page(), "got.map(function (m) { return m[1]; })").toList();
    ASSERT_GE(heard.size(), 2);
    EXPECT_EQ(heard.last().toList(), (QVariantList{100, 100, shown}));
    EXPECT_EQ(heard[heard.size() - 2].toList(), (QVariantList{k.bytes.size(), k.bytes.size(), shown}));
    for (const QVariant& m : heard) EXPECT_EQ(m.toList().value(2).toString(), shown) << "only the kept file's path";
    EXPECT_TRUE(waitFor([&] { return savedInTemp().isEmpty(); })) << "the engine's saved copy goes";
    QFile::remove(file);
  }

  const std::vector<RefusedDownload> refused = {
      {"another site's Blob", "http://other.example/dl/foreign.html", exportLinkClick(blobAddress(exported), "export.bin"),
       "refused: asked for by http://other.example/dl/foreign.html"},
      {"another site's data: address", "http://other.example/dl/foreign.html",
       exportLinkClick(dataAddress(profile), "profile.xml"), "refused: asked for by http://other.example/dl/foreign.html"},
      {"a script", pageUrl("life/a.html"), exportLinkClick(blobAddress("#!/bin/sh\necho ran\n"), "tool"),
       "it holds a program"},
      {"an ELF image", pageUrl("life/a.html"),
       exportLinkClick(dataAddress(QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(4000, '\0')), "tool"),
       "it holds a program"},
      {"past the size bound", pageUrl("life/a.html"),
       exportLinkClick("URL.createObjectURL(new Blob([new Uint8Array(3 << 20)]))", "large.bin"),
       "refused: larger than 1048576"},
      {"a library's name", pageUrl("life/a.html"), exportLinkClick(blobAddress(exported), "libtool.so"),
       "refused download name or folder"},
      {"the update folder a link out", pageUrl("life/a.html"), exportLinkClick(blobAddress(exported), "export.bin"),
       "update leads outside", true},
  };
  remoteServer().setBody("/dl/foreign.html", "<html><body>another site</body></html>");
  commonFileDownloader::setMaxDownloadBytes(1 << 20);
  expectRefused(
      main, refused, [&](QWebEnginePage*) { runJs(main->page(), "got = []; setMessageCallback('RefreshDownState', rec('down'))"); },
      [&](const RefusedDownload&) {
        // Whatever the page was told is there before this mark.
        clientHandler->SendRefreshDownState(0, 0, "mark", main->browser());
        ASSERT_TRUE(waitForJs(main->page(), "got.some(function (m) { return m[1][2] === 'mark'; })"));
        EXPECT_FALSE(
            runJs(main->page(), "got.some(function (m) { return m[1][0] === 100 && m[1][1] === 100; })").toBool())
            << "the page never hears the download ended well";
        EXPECT_TRUE(waitFor([&] { return savedInTemp().isEmpty(); })) << "the engine's saved copy goes";
      });
  commonFileDownloader::setMaxDownloadBytes(packed_layout::kMaxFileSize);
}

TEST_F(LifeTest, AfterARenderProcessCrashTheHomePageComesBack) {
  clientHandler->SetHomeUrl(pageUrl("life/b.html").toStdString());
  const qint64 pid = main->page()->renderProcessPid();
  ASSERT_GT(pid, 0);
  ::kill(pid_t(pid), SIGKILL);
  ASSERT_TRUE(waitFor([&] { return main->page()->url().toString() == pageUrl("life/b.html"); }));
  ASSERT_TRUE(waitForJs(main->page(), "document.readyState === 'complete' && typeof cefQuery === 'function'"));
  // A page under the home address stays as it is.
  const qint64 again = main->page()->renderProcessPid();
  clientHandler->SetHomeUrl("http://www.quarvelsky.com/local/");
  ::kill(pid_t(again), SIGKILL);
  // The engine has noticed the crash (and any answer of the program's to it has begun).
  ASSERT_TRUE(waitFor([&] { return main->page()->renderProcessPid() != again; }, 60000));
  EXPECT_EQ(main->page()->url().toString(), pageUrl("life/b.html"));
  ASSERT_TRUE(main->loadAndWait(pageUrl("life/a.html")));
  ASSERT_TRUE(main->waitForBridge());
}

struct QuotaCase {
  int64 size;
  bool granted;
};

class Quota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(Quota, IsGrantedUpTo20MiB) {
  struct Answer : CefQuotaCallback {
    int allowed = -1;
    void Continue(bool allow) override { allowed = allow; }
    void Cancel() override { allowed = 0; }
    IMPLEMENT_REFCOUNTING(Answer);
  };
  CefRefPtr<Answer> answer = new Answer;
  EXPECT_TRUE(clientHandler->OnQuotaRequest(nullptr, "http://www.quarvelsky.com", GetParam().size, answer.get()));
  EXPECT_EQ(answer->allowed, GetParam().granted ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Quota,
                         ::testing::Values(QuotaCase{0, true}, QuotaCase{20971520, true}, QuotaCase{20971521, false},
                                           QuotaCase{int64(1) << 40, false}));

struct KeyCase {
  int code;
  bool system;
  bool swallowed;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, AltAndF10AsSystemKeysAreSwallowed) {
  CefKeyEvent event;
  event.windows_key_code = GetParam().code;
  event.is_system_key = GetParam().system;
  bool shortcut = false;
  EXPECT_FALSE(clientHandler->OnPreKeyEvent(nullptr, event, nullptr, &shortcut));
  EXPECT_EQ(clientHandler->OnKeyEvent(nullptr, event, nullptr), GetParam().swallowed);
}

INSTANTIATE_TEST_SUITE_P(Codes, Keys,
                         ::testing::Values(KeyCase{18, true, true}, KeyCase{121, true, true}, KeyCase{121, false, false},
                                           KeyCase{18, false, false}, KeyCase{65, true, false}, KeyCase{13, false, false}));

TEST(Drag, LinksAreRefusedTextAndFilesAllowed) {
  CefRefPtr<CefDragData> data = CefDragData::Create();
  EXPECT_TRUE(clientHandler->OnDragEnter(nullptr, data, DRAG_OPERATION_LINK));
  EXPECT_TRUE(clientHandler->OnDragEnter(nullptr, data, DRAG_OPERATION_COPY | DRAG_OPERATION_LINK));
  EXPECT_FALSE(clientHandler->OnDragEnter(nullptr, data, DRAG_OPERATION_COPY | DRAG_OPERATION_MOVE));
  EXPECT_FALSE(clientHandler->OnDragEnter(nullptr, data, DRAG_OPERATION_NONE));
}

struct Params : CefContextMenuParams {
  explicit Params(int flags) : flags_(flags) {}
  int GetXCoord() override { return 3; }
  int GetYCoord() override { return 4; }
  TypeFlags GetTypeFlags() override { return flags_; }
  CefString GetLinkUrl() override { return CefString(); }
  CefString GetUnfilteredLinkUrl() override { return CefString(); }
  CefString GetSourceUrl() override { return CefString(); }
  bool HasImageContents() override { return false; }
  CefString GetPageUrl() override { return CefString(); }
  CefString GetFrameUrl() override { return CefString(); }
  CefString GetFrameCharset() override { return CefString(); }
  cef_context_menu_media_type_t GetMediaType() override { return CM_MEDIATYPE_NONE; }
  CefString GetSelectionText() override { return CefString(); }
  bool IsEditable() override { return false; }
  int flags_;
  IMPLEMENT_REFCOUNTING(Params);
};

TEST(ContextMenu, DebugEditionsGetDeveloperItemsOthersNoMenu) {
  CefRefPtr<CefMenuModel> model = CefMenuModel::Create();
  model->AddItem(MENU_ID_BACK, "Back");
  setAppEditionConfig(EditionConfig{{"Debug", "false"}});
  clientHandler->OnBeforeContextMenu(nullptr, nullptr, new Params(CM_TYPEFLAG_PAGE), model);
  EXPECT_EQ(model->GetCount(), 0);

  setAppEditionConfig(EditionConfig{{"Debug", "true"}});
  model->AddItem(MENU_ID_BACK, "Back");
  clientHandler->OnBeforeContextMenu(nullptr, nullptr, new Params(CM_TYPEFLAG_PAGE), model);
  std::vector<int> ids;
  for (int i = 0; i < model->GetCount(); ++i) ids.push_back(model->GetCommandIdAt(i));
  EXPECT_EQ(ids, (std::vector<int>{MENU_ID_BACK, -1, 26500, 26501, -1, 26502, -1, 26503}));
  EXPECT_EQ(model->GetLabel(26502).ToString(), "Inspect Element");
  CefRefPtr<CefMenuModel> sub = model->GetSubMenu(26503);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->GetCount(), 4);
  EXPECT_TRUE(sub->IsChecked(26504));
  EXPECT_TRUE(sub->IsChecked(26505));
  EXPECT_EQ(sub->GetGroupId(26507), 0);

  // A link alone keeps the engine's items.
  CefRefPtr<CefMenuModel> link = CefMenuModel::Create();
  link->AddItem(MENU_ID_COPY, "Copy");
  clientHandler->OnBeforeContextMenu(nullptr, nullptr, new Params(CM_TYPEFLAG_LINK), link);
  EXPECT_EQ(link->GetCount(), 1);

  // The test items keep their state.
  EXPECT_TRUE(clientHandler->OnContextMenuCommand(nullptr, nullptr, new Params(1), 26504, EVENTFLAG_NONE));
  EXPECT_TRUE(clientHandler->OnContextMenuCommand(nullptr, nullptr, new Params(1), 26507, EVENTFLAG_NONE));
  EXPECT_FALSE(clientHandler->OnContextMenuCommand(nullptr, nullptr, new Params(1), MENU_ID_BACK, EVENTFLAG_NONE));
  EXPECT_EQ(ClientHandlerTestAccess::menuState(*clientHandler), std::make_pair(false, 2));
  setAppEditionConfig(EditionConfig{});
}

TEST_F(LifeTest, DevToolsOpenInAWindowOfTheirOwnAndClose) {
  const size_t before = cef_test::LiveBrowsers().size();
  clientHandler->OpenDevTools(main->browser(), CefPoint(0, 0));
  ASSERT_TRUE(waitFor([&] { return cef_test::LiveBrowsers().size() == before + 1; }));
  CefRefPtr<CefBrowser> tools = cef_test::LiveBrowsers().back();
  EXPECT_TRUE(tools->IsPopup());
  EXPECT_EQ(cef_test::BrowserWindow(tools)->windowTitle(), "Dev Tools");
  EXPECT_EQ(ClientHandlerTestAccess::popups(*clientHandler), 1u);
  clientHandler->CloseDevToolsWindow(main->browser());
  ASSERT_TRUE(waitFor([&] { return cef_test::LiveBrowsers().size() == before; }));
  EXPECT_EQ(ClientHandlerTestAccess::popups(*clientHandler), 0u);
}

TEST_F(LifeTest, PendingQueriesEndWithTheirPage) {
  CefRefPtr<CefMessageRouterBrowserSide> router = ClientHandlerTestAccess::router(*clientHandler);
  ASSERT_TRUE(router);
  // Views made by earlier tests took the listener over and gave it up when they went.
  clientHandler->SetViewListener(main->view());
  main->answer = nullptr;
  const size_t before = main->queries.size();
  runJs(main->page(), "ask('pending one'); ask('pending two')");
  ASSERT_TRUE(waitFor([&] { return main->queries.size() == before + 2; }));
  EXPECT_EQ(router->GetPendingCount(main->browser(), nullptr), 2);
  ASSERT_TRUE(main->loadAndWait(pageUrl("life/a.html")));
  EXPECT_TRUE(waitFor([&] { return router->GetPendingCount(main->browser(), nullptr) == 0; }));
  // A late answer to a query whose page is gone reaches nothing and breaks nothing.
  ViewFixture::success(main->queries[before], "late");
  ViewFixture::failure(main->queries[before + 1], 0, "late");
  ASSERT_TRUE(main->waitForBridge());
  main->answer = [](Query& q) { ViewFixture::success(q, "fresh"); };
  runJs(main->page(), "ask('again')");
  EXPECT_TRUE(waitForJs(main->page(), "results.length === 1 && results[0] === 'fresh'"));
  main->answer = nullptr;
}

TEST_F(LifeTest, SystemKeysNeverReachThePageOtherKeysDo) {
  QWebEngineView* view = cef_test::BrowserView(main->browser());
  ASSERT_TRUE(view);
  runJs(main->page(), "window.keys = []; document.addEventListener('keydown', function (e) { keys.push(e.key); }, true);"
                      "document.body.tabIndex = 0; document.body.focus();");
  main->window()->activateWindow();
  view->setFocus();
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &down);
    QCoreApplication::sendEvent(target, &up);
  };
  press(Qt::Key_F10, Qt::NoModifier, QString());
  press(Qt::Key_Alt, Qt::AltModifier, QString());
  press(Qt::Key_F9, Qt::NoModifier, QString());
  press(Qt::Key_B, Qt::NoModifier, "b");
  ASSERT_TRUE(waitForJs(main->page(), "keys.indexOf('b') >= 0"));
  EXPECT_EQ(runJs(main->page(), "keys.join()").toString(), "F9,b");
}

TEST_F(LifeTest, TheMainWindowHandleSetElsewhereArrivesLater) {
  HWND before = clientHandler->MainWindowHandle();
  HWND other = hwndFromWidget(main->window());
  clientHandler->SetMainWindowHandle(nullptr);
  std::thread worker([other] { clientHandler->SetMainWindowHandle(other); });
  worker.join();
  EXPECT_EQ(clientHandler->MainWindowHandle(), nullptr);
  ASSERT_TRUE(waitFor([&] { return clientHandler->MainWindowHandle() == other; }));
  clientHandler->SetMainWindowHandle(before);
}

}  // namespace

#include "test_browser_lifecycle.moc"
