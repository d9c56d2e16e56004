// What a page of the real program may reach: a page the bridge wrote into the application folder and
// showed there has the bridge but reads no file outside the folder; documents without the bridge get
// nothing of its transport; and pages open desktop windows only on a click of the program's own
// pages, a few a minute. The program runs from an application folder of its own.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
// A page of another web site, without the bridge (served on loopback under this name).
const QString kOtherHost = QStringLiteral("pages.other-site.test");
const int kWaitMs = 60000;

class PageOrigins : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_page_origins");
    runner = new ProgramRunner();
    app = runner->workDir() + "/app";
    other = new HttpsTestServer(false);
    TestCertificates none;
    if (!other->start(none) || !makeApplicationFolder(app)) return;
    other->setReply("/other.html", HttpsTestServer::reply(200, "<!doctype html><title>other</title><p>Another site</p>"));
    process = startFromFolder(*runner, app,
                              {"QS_OPEN_URL_LOG=" + runner->workDir() + "/urls",
                               "QS_CEF_HOST_MAP=" + kOtherHost + "=127.0.0.1:" + QString::number(other->port())})
                  .release();
    devtools = new DevToolsClient(runner->devToolsPort());
    page = devtools->waitForPage(kStartPage, kWaitMs);
  }
  static void TearDownTestSuite() {
    stopProgram(process);
    delete process;
    delete devtools;
    delete other;
    delete runner;
  }

  // The page target whose address ends with the text, once its document is complete.
  static DevToolsTarget waitForPageEndingWith(const QString& ending) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kWaitMs) {
      for (const DevToolsTarget& t : devtools->targets(2000))
        if (t.url.endsWith(ending) && devtools->evaluate(t, "document.readyState").toString() == "complete") return t;
      QEventLoop loop;
      QTimer::singleShot(100, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return {};
  }
  static QStringList openedAddresses() {
    return QString::fromUtf8(readFile(runner->workDir() + "/urls")).split('\n', Qt::SkipEmptyParts);
  }

  static ProgramRunner* runner;
  static HttpsTestServer* other;
  static QProcess* process;
  static DevToolsClient* devtools;
  static DevToolsTarget page;
  static QString app;
};
ProgramRunner* PageOrigins::runner = nullptr;
HttpsTestServer* PageOrigins::other = nullptr;
QProcess* PageOrigins::process = nullptr;
DevToolsClient* PageOrigins::devtools = nullptr;
DevToolsTarget PageOrigins::page;
QString PageOrigins::app;

// The page writes x.html beside the program ("ModifyFileFromStr") and shows it ("loadurl"); x.html
// asks the program through the bridge for a file of the folder and for one outside it, and tries to
// read the host's name and a file of the user directly.
TEST_F(PageOrigins, APageWrittenIntoTheFolderHasTheBridgeAndReadsNoFileOutsideIt) {
  ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
  ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
  const QString hostName = QString::fromUtf8(readFile("/etc/hostname")).trimmed();
  ASSERT_FALSE(hostName.isEmpty());
  const QString userSecret = "user-" + QUuid::createUuid().toString(QUuid::Id128);
  const QString folderSecret = "folder-" + QUuid::createUuid().toString(QUuid::Id128);
  const QString userFile = runner->workDir() + "/home/private.xml";
  QDir().mkpath(runner->workDir() + "/home");
  ASSERT_TRUE(writeFile(userFile, "<secret>" + userSecret.toUtf8() + "</secret>"));
  ASSERT_TRUE(writeFile(app + "/notes.xml", "<notes>" + folderSecret.toUtf8() + "</notes>"));
  // The page's own script and style, as a page set beside it would have them.
  ASSERT_TRUE(writeFile(app + "/x.js", "document.getElementById('shown').dataset.script = 'ran';"));
  ASSERT_TRUE(writeFile(app + "/x.css", "#shown { color: rgb(1, 2, 3); }"));

  // XML, as the page function takes it: no "<" or "&" in the script.
  const QString targets =
      QStringList({"file:///etc/hostname", "file://" + userFile, "file://" + app + "/notes.xml"}).join("', '");
  const QString html = QString(R"(<html><head><title>x</title><link rel="stylesheet" href="x.css"/></head><body>
<p id="shown">Shown from the folder</p>
<p id="inside">none</p>
<p id="outside">none</p>
<script src="x.js">;</script>
<script>
window.__read = [];
function grab(u) {
  return new Promise(function (done) {
    try {
      var x = new XMLHttpRequest();
      x.open('GET', u);
      x.onload = function () { window.__read.push(u + ' ' + x.responseText); done(); };
      x.onerror = function () { done(); };
      x.send();
    } catch (e) { done(); }
  });
}
function ask(request, id) {
  return new Promise(function (done) {
    function show(text) { document.getElementById(id).textContent = text; done(); }
    try {
      cefQuery({request: JSON.stringify(request), onSuccess: show, onFailure: function (code, text) { show(text); }});
    } catch (e) { show(String(e)); }
  });
}
Promise.all(['%1'].map(grab).concat([
  ask({FuncName: 'ReadFileToStr', FilePath: '/notes.xml', Xpath: '/notes'}, 'inside'),
  ask({FuncName: 'ReadFileToStr', FilePath: '/../home/private.xml', Xpath: '/secret'}, 'outside')
])).then(function () { window.__done = true; });
</script></body></html>)")
                           .arg(targets);
  const QJsonObject write{{"FuncName", "ModifyFileFromStr"}, {"FilePath", "/x.html"}, {"ContentStr", html}};
  const QJsonObject written =
      devtools->evaluate(page, QString("window.__query(%1, 30000)").arg(QString::fromUtf8(QJsonDocument(write).toJson(QJsonDocument::Compact))), kWaitMs)
          .toObject();
  ASSERT_EQ(written.value("answer").toString(), "success") << runner->logText().toStdString();
  devtools->evaluate(page, "window.__query({FuncName: 'loadurl', url: '/x.html'}, 300)");

  const DevToolsTarget shown = waitForPageEndingWith("/x.html");
  ASSERT_FALSE(shown.id.isEmpty()) << runner->logText().toStdString();
  ASSERT_TRUE(pageUntil(*devtools, shown, "window.__done === true", kWaitMs));
  // The page itself works: its text, style and script.
  EXPECT_EQ(devtools->evaluate(shown, "document.getElementById('shown').innerText").toString(), "Shown from the folder");
  EXPECT_EQ(devtools->evaluate(shown, "getComputedStyle(document.getElementById('shown')).color").toString(), "rgb(1, 2, 3)");
  EXPECT_EQ(devtools->evaluate(shown, "document.getElementById('shown').dataset.script").toString(), "ran");
  // Its page functions answer it, inside the folder only.
  EXPECT_EQ(devtools->evaluate(shown, "document.getElementById('inside').textContent").toString().trimmed(),
            "<notes>" + folderSecret + "</notes>")
      << runner->logText().toStdString();
  EXPECT_EQ(devtools->evaluate(shown, "document.getElementById('outside').textContent").toString(),
            "queryProfile load xml file failed!");
  // It read no file: address, not even one of the folder.
  const QString read = devtools->evaluate(shown, "window.__read.join('\\n')").toString();
  EXPECT_FALSE(read.contains(hostName)) << read.toStdString();
  EXPECT_FALSE(read.contains(userSecret)) << read.toStdString();
  EXPECT_FALSE(read.contains(folderSecret)) << read.toStdString();
}

// Documents without the bridge in the main frame, each trying what the web channel's transport would
// let it: write conf.ini through every context and query function it can guess.
TEST_F(PageOrigins, ADocumentWithoutTheBridgeHasNoTransportAndRunsNoPageFunction) {
  ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
  ASSERT_TRUE(writeFile(app + "/x.svg", R"(<svg xmlns="http://www.w3.org/2000/svg"><text y="20">picture</text></svg>)"));
  ASSERT_TRUE(writeFile(app + "/x.xml", "<list><item>data</item></list>"));
  const QString attack = R"((function () {
    var T = (typeof qt === 'object' && qt) ? qt.webChannelTransport : null;
    if (!T) return 'no transport';
    return new Promise(function (resolve) {
      T.onmessage = function (m) {
        var d = JSON.parse(m.data);
        if (d.type !== 10 || d.id !== 1) return;
        var o = d.data.qsBridge;
        if (!o) { resolve('transport without the bridge object'); return; }
        var list = [], req = JSON.stringify({FuncName: 'WriteConf', KeyName: 'pwned', WriteData: 'control'});
        for (var c = 1; c <= 40; c++) for (var n = 1; n <= 4; n++) for (var q = 1; q <= 60; q++)
          list.push(['q', c, q, n, 1, 0, 0, 0, req].join(','));
        var text = list.map(function (m) { return m.length + ':' + m; }).join('');
        T.send(JSON.stringify({type: 6, object: 'qsBridge', method: 'take', args: [text], id: 2}));
        resolve('transport');
      };
      T.send(JSON.stringify({type: 3, id: 1}));
    });
  })())";
  const struct {
    const char* name;
    QString show;    // a script run in the program's start page that shows the document
    QString ending;  // the document's address ends so
  } cases[] = {
      {"an SVG picture of the folder", "window.__query({FuncName: 'loadurl', url: '/x.svg'}, 300); true", "/.qs-app/x.svg"},
      {"an XML file of the folder", "window.__query({FuncName: 'loadurl', url: '/x.xml'}, 300); true", "/.qs-app/x.xml"},
      {"a page of another site", "location.href = 'http://" + kOtherHost + "/other.html'; true", kOtherHost + "/other.html"},
  };
  for (const auto& c : cases) {
    DevToolsTarget current = waitForPageEndingWith("");
    ASSERT_FALSE(current.id.isEmpty()) << c.name;
    devtools->evaluate(current, "location.href = '" + kStartPage + "'; true");
    const DevToolsTarget start = devtools->waitForPage(kStartPage, kWaitMs);
    ASSERT_FALSE(start.id.isEmpty()) << c.name;
    ASSERT_TRUE(pageUntil(*devtools, start, "typeof window.cefQuery === 'function'", kWaitMs)) << c.name;
    ASSERT_TRUE(devtools->evaluate(start, pageQueryHelper()).toBool()) << c.name;
    devtools->evaluate(start, c.show);
    const DevToolsTarget shown = waitForPageEndingWith(c.ending);
    ASSERT_FALSE(shown.id.isEmpty()) << c.name << runner->logText().toStdString();
    ASSERT_TRUE(pageUntil(*devtools, shown,
                          "location.href.endsWith('" + c.ending + "') && document.readyState === 'complete'", kWaitMs))
        << c.name;
    EXPECT_EQ(devtools->evaluate(shown, "typeof window.cefQuery + ' ' + typeof window.qt").toString(), "undefined undefined")
        << c.name;
    EXPECT_EQ(devtools->evaluate(shown, attack, kWaitMs).toString(), "no transport") << c.name;
  }
  // Back on a page with the bridge: whatever the documents sent was taken before this query is.
  DevToolsTarget current = waitForPageEndingWith("");
  devtools->evaluate(current, "location.href = '" + kStartPage + "'; true");
  const DevToolsTarget start = devtools->waitForPage(kStartPage, kWaitMs);
  ASSERT_TRUE(pageUntil(*devtools, start, "typeof window.cefQuery === 'function'", kWaitMs));
  ASSERT_TRUE(devtools->evaluate(start, pageQueryHelper()).toBool());
  const QJsonObject read =
      devtools->evaluate(start, "window.__query({FuncName: 'ReadConf', KeyName: 'pwned'}, 30000)", kWaitMs).toObject();
  EXPECT_EQ(read.value("text").toString(), "File Or KeyName does not exist") << runner->logText().toStdString();
  EXPECT_FALSE(readFile(app + "/conf.ini").contains("pwned"));
}

// Files of the application folder go to the program's own pages only, read from disk within a bound:
// another site's page gets none of them, however often it asks for a large download, and neither it
// nor the program's own page asking the same makes the program grow.
TEST_F(PageOrigins, FolderFilesGoToTheProgramsOwnPagesOnly) {
  ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
  const qint64 pid = process->processId();
  ASSERT_TRUE(writeFile(app + "/dot.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="5"><rect width="7" height="5"/></svg>)"));
  ASSERT_TRUE(writeFile(app + "/note.txt", "a note of the folder"));
  ASSERT_TRUE(QDir().mkpath(app + "/update"));
  QFile package(app + "/update/package.bin");
  ASSERT_TRUE(package.open(QIODevice::WriteOnly) && package.resize(300LL << 20));  // sparse
  package.close();
  const QString folder = "http://" QS_PAGE_HOST "/.qs-app/";
  // Each picture tells its width once it has loaded or failed.
  const QString pictures = QString(R"(
window.__shown = {};
window.__settled = new Promise(function (done) {
  var names = window.__names = ['dot.svg', 'update/package.bin?1', 'update/package.bin?2', 'update/package.bin?3', 'update/package.bin?4'];
  var left = names.length;
  names.forEach(function (name) {
    var img = new Image();
    img.onload = img.onerror = function () { window.__shown[name] = img.naturalWidth; if (--left === 0) done(true); };
    img.src = '%1' + name;
    document.body.appendChild(img);
  });
});
)").arg(folder);
  other->setReply("/pictures.html", HttpsTestServer::reply(200, "<!doctype html><title>pictures</title><body><script>" +
                                                                    pictures.toUtf8() + "</script></body>"));
  const qint64 before = peakResidentBytes(pid);
  ASSERT_GT(before, 0);

  DevToolsTarget current = waitForPageEndingWith("");
  ASSERT_FALSE(current.id.isEmpty());
  devtools->evaluate(current, "location.href = 'http://" + kOtherHost + "/pictures.html'; true");
  const DevToolsTarget foreign = waitForPageEndingWith(kOtherHost + "/pictures.html");
  ASSERT_FALSE(foreign.id.isEmpty()) << runner->logText().toStdString();
  ASSERT_TRUE(devtools->evaluate(foreign, "window.__settled", kWaitMs).toBool());
  EXPECT_EQ(devtools->evaluate(foreign, "window.__names.map(function (n) { return window.__shown[n]; }).join(',')").toString(),
            "0,0,0,0,0");
  ASSERT_EQ(process->state(), QProcess::Running);
  EXPECT_LT(peakResidentBytes(pid) - before, 100LL << 20);

  // The program's own page: the picture shows and the note reads; the download is not handed over.
  devtools->evaluate(foreign, "location.href = '" + kStartPage + "'; true");
  const DevToolsTarget start = devtools->waitForPage(kStartPage, kWaitMs);
  ASSERT_FALSE(start.id.isEmpty());
  ASSERT_TRUE(pageUntil(*devtools, start, "document.readyState === 'complete'", kWaitMs));
  ASSERT_TRUE(devtools->evaluate(start, pictures + "window.__settled", kWaitMs).toBool());
  const QJsonObject own = devtools->evaluate(start, QString(R"((async () => {
      const note = await (await fetch('%1note.txt')).text();
      const sizes = [];
      for (let i = 0; i < 4; ++i) sizes.push((await (await fetch('%1update/package.bin?' + i)).arrayBuffer()).byteLength);
      return {dot: window.__shown['dot.svg'], note, sizes: sizes.join(',')};
    })())").arg(folder), kWaitMs).toObject();
  EXPECT_EQ(own.value("dot").toInt(), 7);
  EXPECT_EQ(own.value("note").toString(), "a note of the folder");
  EXPECT_EQ(own.value("sizes").toString(), "0,0,0,0");
  ASSERT_EQ(process->state(), QProcess::Running);
  EXPECT_LT(peakResidentBytes(pid) - before, 100LL << 20);
  QFile::remove(app + "/update/package.bin");
}

// Opening a window hands its address to the desktop's browser (logged here instead).
TEST_F(PageOrigins, WindowsOpenOnlyOnAClickOfTheProgramsPagesAFewAMinute) {
  ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
  // A page of another site, on a click: no window.
  DevToolsTarget current = waitForPageEndingWith("");
  ASSERT_FALSE(current.id.isEmpty());
  devtools->evaluate(current, "location.href = 'http://" + kOtherHost + "/other.html'; true");
  const DevToolsTarget foreign = waitForPageEndingWith(kOtherHost + "/other.html");
  ASSERT_FALSE(foreign.id.isEmpty()) << runner->logText().toStdString();
  EXPECT_EQ(devtools->evaluate(foreign, "document.body.innerText").toString(), "Another site");
  devtools->evaluate(foreign, "window.open('https://example.com/from-another-site'); true", 5000, true);

  // Back on the program's page: without a click no window; on clicks only the first few.
  devtools->evaluate(foreign, "location.href = '" + kStartPage + "'; true");
  const DevToolsTarget start = devtools->waitForPage(kStartPage, kWaitMs);
  ASSERT_FALSE(start.id.isEmpty());
  devtools->evaluate(start, "window.open('https://example.com/without-a-click'); true");
  for (int i = 1; i <= 5; ++i)
    devtools->evaluate(start, QString("window.open('https://example.com/click-%1'); true").arg(i), 5000, true);

  // The last two were refused (the program says so in its log); by then every earlier one was decided.
  QElapsedTimer clock;
  clock.start();
  while (runner->logText().count("pages asked for too many windows") < 2 && clock.elapsed() < kWaitMs) {
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_EQ(openedAddresses(), QStringList({"https://example.com/click-1", "https://example.com/click-2",
                                            "https://example.com/click-3"}))
      << runner->logText().toStdString();
}

}  // namespace
