// The page functions for the pages' own files, sent from the real program's page: the page file cache
// and its write-back, conf.ini, file dialogs and command files, opening programs, pages and addresses.
// The program runs from an application folder of its own in a temp folder.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/process_tree.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_display.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

struct Case {
  QJsonObject request;
  const char* answer;
  const char* text;  // null: any text
};

class PageFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_page_files");
    runner = new ProgramRunner();
    app = runner->workDir() + "/app";
    outside = runner->workDir() + "/outside";
    QDir().mkpath(outside);
    QDir().mkpath(runner->workDir() + "/home/Documents");
    if (!makeApplicationFolder(app)) return;
    // A display of the suite's own: the user's clicks reach this program's window and no other.
    display = new XDisplay(false);
    if (!display->ok()) return;
    process = startFromFolder(*runner, app, {"QS_DIALOG_SCRIPT=" + runner->workDir() + "/dialogs",
                                             "QS_OPEN_URL_LOG=" + runner->workDir() + "/urls", "LANGUAGE=en",
                                             "DISPLAY=" + display->name()})
                  .release();
    devtools = new DevToolsClient(runner->devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
  }
  static void TearDownTestSuite() {
    stopProgram(process);
    delete process;
    delete devtools;
    delete runner;
    delete display;
  }
  void SetUp() override {
    ASSERT_TRUE(display && display->ok()) << "no display of the suite's own";
    ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
  }

  static QJsonObject query(const QJsonObject& request, int waitMs = 3000) {
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(text).arg(waitMs), waitMs + 5000).toObject();
  }
  static void expectAnswers(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const QJsonObject r = query(c.request, QString(c.answer) == "none" ? 400 : 3000);
      const std::string name = QJsonDocument(c.request).toJson(QJsonDocument::Compact).left(200).toStdString();
      EXPECT_EQ(r.value("answer").toString(), c.answer) << name;
      if (c.text) {
        EXPECT_EQ(r.value("text").toString(), QString::fromUtf8(c.text)) << name;
      }
    }
  }
  // Reloads the page and makes the new document the one queried. The address is the same before and
  // after: the new document is the one without the old one's query helper.
  static bool reloadPage() {
    devtools->evaluate(page, "location.reload(); true");
    page = devtools->waitForPage(kStartPage, 60000);
    return !page.id.isEmpty() &&
           pageUntil(*devtools, page, "typeof window.cefQuery === 'function' && typeof window.__query === 'undefined'",
                     60000) &&
           devtools->evaluate(page, pageQueryHelper()).toBool();
  }
  // Sends `count` reads of one file that the page does not wait for, then reloads the page once they are
  // all in hand (queries are taken in the order sent: the last, quick one answered means the reads are).
  static bool leaveReadsAndReload(const QString& path, const QString& xpath, int count) {
    const QJsonObject sent = devtools->evaluate(page, QString(R"((async () => {
        for (let i = 0; i < %1; ++i)
          window.__query({FuncName: 'ReadFileToStr', FilePath: %2, Xpath: %3}, 600000);
        return await window.__query({FuncName: 'GetLocalConf', Name: 'NoSuchTable'}, 60000);
      })())").arg(count).arg(jsQuoted(path), jsQuoted(xpath)), 65000).toObject();
    return sent.value("answer").toString() == "success" && reloadPage();
  }
  // What the user chooses in the next dialogs, one path a line (empty: cancel).
  static void scriptDialogs(const QStringList& answers) {
    writeFile(runner->workDir() + "/dialogs", answers.join('\n').toUtf8());
  }

  static ProgramRunner* runner;
  static XDisplay* display;
  static QProcess* process;
  static DevToolsClient* devtools;
  static DevToolsTarget page;
  static QString app;
  static QString outside;
};
ProgramRunner* PageFiles::runner = nullptr;
XDisplay* PageFiles::display = nullptr;
QProcess* PageFiles::process = nullptr;
DevToolsClient* PageFiles::devtools = nullptr;
DevToolsTarget PageFiles::page;
QString PageFiles::app;
QString PageFiles::outside;

QJsonObject read(const QString& path, const QString& xpath) {
  return {{"FuncName", "ReadFileToStr"}, {"FilePath", path}, {"Xpath", xpath}};
}
QJsonObject modify(const QJsonValue& path, const QJsonValue& content) {
  return {{"FuncName", "ModifyFileFromStr"}, {"FilePath", path}, {"ContentStr", content}};
}

TEST_F(PageFiles, FilesAreReadThroughTheCacheAndWrittenBackWithCrLf) {
  ASSERT_TRUE(writeFile(app + "/profile.xml", "<Configuration>\r\n<Conf><Key Index=\"2\" Value=\"258A1001\"/></Conf>\r\n</Configuration>\r\n"));
  ASSERT_TRUE(writeFile(app + "/conf.xml", "<decoy/>"));
  expectAnswers({
      {read("/profile.xml", "/Configuration/Conf/Key"), "success", "<Key Index=\"2\" Value=\"258A1001\" />\n"},
      {read("profile.xml", "//Key/@Value"), "success", ""},  // an attribute prints nothing
      // Any path naming conf.xml reads the built-in edition table, never the file.
      {read("/conf.xml", "/root/@name"), "success", ""},
      {read("/conf.xml", "/decoy"), "success", ""},
      {read("/some/where/conf.xml.bak", "count(/root)"), "failure", "queryProfile load xml file failed!"},
  });
  EXPECT_TRUE(query(read("/x/conf.xml", "/root")).value("text").toString().startsWith("<root name="));

  // Within one run the first read holds, even after the file changed on disk.
  ASSERT_TRUE(writeFile(app + "/profile.xml", "<Other/>"));
  EXPECT_EQ(query(read("/profile.xml", "/Configuration/Conf/Key/@Index/..")).value("text").toString(),
            "<Key Index=\"2\" Value=\"258A1001\" />\n");

  // A replaced file is cached, written at once with CR LF line ends, and read back from the cache.
  expectAnswers({{modify("/profile.xml", "<a><b>1</b></a>"), "success", "ModifyFileFromStr success"},
                 {read("/profile.xml", "/a/b"), "success", "<b>1</b>\n"},
                 {modify("/new.xml", QString::fromUtf8("<a n=\"宏\"/>")), "success", "ModifyFileFromStr success"}});
  EXPECT_EQ(readFile(app + "/profile.xml"), "<?xml version=\"1.0\"?>\r\n<a>\r\n\t<b>1</b>\r\n</a>\r\n");
  EXPECT_EQ(readFile(app + "/new.xml"), QString::fromUtf8("<?xml version=\"1.0\"?>\r\n<a n=\"宏\" />\r\n").toUtf8());

  // Nothing modified since: "savexml" writes nothing and says so.
  ASSERT_TRUE(writeFile(app + "/profile.xml", "changed outside"));
  expectAnswers({{{{"FuncName", "savexml"}}, "success", "save xml success"}});
  EXPECT_EQ(readFile(app + "/profile.xml"), "changed outside");
}

TEST_F(PageFiles, PathsOutsideTheApplicationFolderAndBadInputChangeNothing) {
  ASSERT_TRUE(writeFile(outside + "/secret.xml", "<secret/>"));
  ASSERT_TRUE(QFile::link(outside, app + "/link"));
  ASSERT_TRUE(writeFile(app + "/kept.xml", "<kept/>"));
  const char* readFailed = "queryProfile load xml file failed!";
  const char* modifyFailed = "ModifyFileFromStr failed";
  expectAnswers({
      {read("../outside/secret.xml", "/secret"), "failure", readFailed},
      {read("/link/secret.xml", "/secret"), "failure", readFailed},
      {read("/link/../kept.xml", "/kept"), "success", "<kept />\n"},
      {read("/missing.xml", "/a"), "failure", readFailed},
      {read("/kept.xml", "///["), "failure", readFailed},
      {read("/kept.xml", "count(/kept)"), "failure", readFailed},
      {read("/kept.xml", "/kept[@a='\"]"), "failure", readFailed},
      {read("/kept.xml", QString(100000, 'x')), "success", ""},
      {{{"FuncName", "ReadFileToStr"}, {"Xpath", "/kept"}}, "none", nullptr},
      {{{"FuncName", "ReadFileToStr"}, {"FilePath", 7}, {"Xpath", "/kept"}}, "failure", readFailed},
      {read(QString(100000, 'a'), "/a"), "failure", readFailed},
      {modify("../outside/secret.xml", "<changed/>"), "failure", modifyFailed},
      {modify("/link/secret.xml", "<changed/>"), "failure", modifyFailed},
      {modify("/link/planted.xml", "<planted/>"), "failure", modifyFailed},
      {modify("", "<a/>"), "failure", modifyFailed},
      {modify("/kept.xml", "<kept><unclosed>"), "failure", modifyFailed},
      {modify("/kept.xml", ""), "failure", modifyFailed},
      {modify("/kept.xml", 12), "failure", modifyFailed},
      {{{"FuncName", "ModifyFileFromStr"}}, "failure", modifyFailed},
      // The cache kept the earlier text.
      {read("/kept.xml", "/kept"), "success", "<kept />\n"},
  });
  EXPECT_EQ(readFile(outside + "/secret.xml"), "<secret/>");
  EXPECT_FALSE(QFile::exists(outside + "/planted.xml"));
  EXPECT_EQ(readFile(app + "/kept.xml"), "<kept/>");
}

TEST_F(PageFiles, PageFileFunctionsNeverReplaceTheProgramsOwnFiles) {
  // The program's files as a user's folder holds them: its own (linked in), a driver host and an
  // updater of this test's own, and names the program would start or load once they are there.
  ASSERT_TRUE(writeFile(app + "/qvtouch", "#!/bin/sh\necho host\n"));
  ASSERT_TRUE(writeFile(app + "/Updater", "#!/bin/sh\necho updater\n"));
  for (const char* name : {"qvtouch", "Updater"})
    ASSERT_TRUE(QFile::setPermissions(app + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  // A program is one by what it holds, also without its mode bit.
  ASSERT_TRUE(writeFile(app + "/helper", QByteArray("\x7f" "ELF\x02\x01\x01", 7)));
  ASSERT_TRUE(QDir().mkpath(app + "/imageformats"));
  const QStringList present = {"QuarvelSkytrel", "XmlQuery", "libUsbInterface.so", "skn.dat", "qvtouch", "Updater", "helper"};
  const QStringList absent = {"Updater-new", "CrashReporter", "qt.conf", "libextra.so.1", "imageformats/libx.so"};
  QMap<QString, QByteArray> before;
  for (const QString& name : present) before[name] = readFile(app + "/" + name);

  const char* modifyFailed = "ModifyFileFromStr failed";
  std::vector<Case> cases;
  for (const QString& name : present + absent) {
    cases.push_back({modify("/" + name, "<a>replaced</a>"), "failure", modifyFailed});
    cases.push_back({modify("/./" + name, "<a>replaced</a>"), "failure", modifyFailed});
  }
  // A page file that is a link to the program is the program.
  ASSERT_TRUE(QFile::link(app + "/qvtouch", app + "/host.xml"));
  cases.push_back({modify("/host.xml", "<a>replaced</a>"), "failure", modifyFailed});
  cases.push_back({{{"FuncName", "savexml"}}, "success", "save xml success"});
  expectAnswers(cases);

  // The command file dialog pointing at the program; conf.ini made a link to the updater.
  scriptDialogs({app + "/qvtouch", app + "/Updater", app + "/Updater-new"});
  const QJsonObject save{{"FuncName", "SaveCommand"}, {"CommandString", "replaced"}};
  expectAnswers({{save, "failure", "SaveCommand is failed!"},
                 {save, "failure", "SaveCommand is failed!"},
                 {save, "failure", "SaveCommand is failed!"}});
  QFile::remove(app + "/conf.ini");
  ASSERT_TRUE(QFile::link(app + "/Updater", app + "/conf.ini"));
  expectAnswers({{{{"FuncName", "WriteConf"}, {"KeyName", "Language"}, {"WriteData", "en"}}, "failure", "Write Faile"}});
  ASSERT_TRUE(QFile::remove(app + "/conf.ini"));
  ASSERT_TRUE(QFile::remove(app + "/host.xml"));
  // The three dialogs were shown: the user chose those files, the program refused them.
  EXPECT_EQ(readFile(runner->workDir() + "/dialogs.log").count("Save|"), 3);
  ASSERT_TRUE(QFile::remove(runner->workDir() + "/dialogs.log"));

  for (const QString& name : present) {
    EXPECT_EQ(readFile(app + "/" + name), before[name]) << name.toStdString();
    EXPECT_TRUE(QFileInfo(app + "/" + name).isExecutable() || !name.contains("Updater")) << name.toStdString();
  }
  for (const QString& name : absent) EXPECT_FALSE(QFileInfo::exists(app + "/" + name)) << name.toStdString();
  // Page files beside them are still written, also one marked executable as a FAT or NTFS mount marks
  // every file, and one in a folder named as a Qt plugin folder (Qt never looks there).
  ASSERT_TRUE(writeFile(app + "/mounted.xml", "<old/>"));
  ASSERT_TRUE(QFile::setPermissions(app + "/mounted.xml", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  expectAnswers({{modify("/Updater.xml", "<a/>"), "success", "ModifyFileFromStr success"},
                 {modify("/mounted.xml", "<a/>"), "success", "ModifyFileFromStr success"},
                 {modify("/imageformats/look.xml", "<a/>"), "success", "ModifyFileFromStr success"}});
  for (const char* name : {"/Updater.xml", "/mounted.xml", "/imageformats/look.xml"})
    EXPECT_EQ(readFile(app + name), "<?xml version=\"1.0\"?>\r\n<a />\r\n") << name;
}

// A page file is read only when it can be a page document: a larger one is refused by its size, and
// nothing refused is kept, so the program never grows by it nor ends, and a file mended later reads anew.
TEST_F(PageFiles, AFileThatIsNoPageDocumentIsRefusedAndNotKept) {
  const qint64 pid = process->processId();
  struct Case {
    const char* name;
    qint64 size;  // sparse: holes of zero bytes
  } cases[] = {{"/huge.bin", 700LL << 20}, {"/huge.bin", 700LL << 20}, {"/huger.bin", 1100LL << 20}};
  ASSERT_TRUE(writeFile(app + "/garbage.xml", "no document"));
  expectAnswers({{read("/garbage.xml", "/a"), "failure", "queryProfile load xml file failed!"}});
  const qint64 before = peakResidentBytes(pid);
  ASSERT_GT(before, 0);
  for (const Case& c : cases) {
    QFile big(app + c.name);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(c.size)) << c.name;
    big.close();
    expectAnswers({{read(c.name, "/a"), "failure", "queryProfile load xml file failed!"}});
    ASSERT_EQ(process->state(), QProcess::Running) << c.name;
    EXPECT_LT(peakResidentBytes(pid) - before, 100LL << 20) << c.name;
    QFile::remove(app + c.name);
  }
  // Refused before: not held, so the file's new text is read.
  for (const char* name : {"/garbage.xml", "/huge.bin"}) {
    ASSERT_TRUE(writeFile(app + name, "<a>mended</a>"));
    expectAnswers({{read(name, "/a"), "success", "<a>mended</a>\n"}});
  }
}

// Only a regular file is read as a page file, and opening one never waits: a FIFO made in the folder
// by another local program, with nobody writing to it, gets the function's failure answer at once and
// the window answers on; so does a folder.
TEST_F(PageFiles, AFifoOrFolderIsNoPageFileAndHoldsNothing) {
  ASSERT_EQ(::mkfifo(QFile::encodeName(app + "/pipe.xml").constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(app + "/folder.xml"));
  for (const char* path : {"/pipe.xml", "/folder.xml", "/pipe.xml"}) {
    expectAnswers({{read(path, "/a"), "failure", "queryProfile load xml file failed!"},
                   {{{"FuncName", "GetLocalConf"}, {"Name", "NoSuchTable"}}, "success", ""}});
  }
  QFile::remove(app + "/pipe.xml");
  QDir(app + "/folder.xml").removeRecursively();
}

// An XPath query whose work grows with the cube of the file's nodes holds only its own read: queries
// sent after it, to other functions or to other files, are answered first, and its own answer is
// still the nodes it selects.
TEST_F(PageFiles, ACostlyQueryLeavesTheWindowAnswering) {
  ASSERT_TRUE(writeFile(app + "/many.xml", "<r>" + QByteArray("<a/>").repeated(600) + "</r>"));
  ASSERT_TRUE(writeFile(app + "/few.xml", "<f><b n=\"1\"/></f>"));
  const QJsonObject r = devtools->evaluate(page, R"((async () => {
      const order = [];
      const costly = window.__query({FuncName: 'ReadFileToStr', FilePath: '/many.xml',
                                     Xpath: '//a[count(//a[count(//a)>0])>0]'}, 60000)
                         .then(r => { order.push('costly'); return r; });
      const others = await Promise.all([
          window.__query({FuncName: 'GetLocalConf', Name: 'NoSuchTable'}, 60000).then(r => { order.push('conf'); return r; }),
          window.__query({FuncName: 'ReadFileToStr', FilePath: '/few.xml', Xpath: '/f/b'}, 60000)
              .then(r => { order.push('few'); return r; })]);
      const c = await costly;
      return {order: order.join(','), conf: others[0].answer, few: others[1].text, answer: c.answer, text: c.text};
    })())", 90000).toObject();
  EXPECT_EQ(r.value("order").toString().toStdString(), "conf,few,costly");
  EXPECT_EQ(r.value("conf").toString().toStdString(), "success");
  EXPECT_EQ(r.value("few").toString().toStdString(), "<b n=\"1\" />\n");
  EXPECT_EQ(r.value("answer").toString().toStdString(), "success");
  EXPECT_EQ(r.value("text").toString(), QString("<a />\n").repeated(600));
}

// A short expression whose working memory grows with the square of the file's nodes fails once past
// its bound, with the function's failure answer: the program stays small and runs on, and the same
// file still answers an ordinary query.
TEST_F(PageFiles, AQueryPastItsMemoryBoundFailsAndTheProgramRunsOn) {
  const qint64 pid = process->processId();
  ASSERT_TRUE(writeFile(app + "/square.xml", "<r>" + QByteArray("<a/>").repeated(8000) + "</r>"));
  expectAnswers({{read("/square.xml", "/r/a[8000]"), "success", "<a />\n"}});
  const qint64 before = peakResidentBytes(pid);
  ASSERT_GT(before, 0);
  for (const char* xpath : {"//a/following::a", "//a/preceding::a | //a/following::a"}) {
    // Reaching the bound takes seconds on a loaded machine: the answer is waited for as long as that.
    const QJsonObject r = query(read("/square.xml", xpath), 60000);
    EXPECT_EQ(r.value("answer").toString(), "failure") << xpath;
    EXPECT_EQ(r.value("text").toString(), "queryProfile load xml file failed!") << xpath;
    ASSERT_EQ(process->state(), QProcess::Running) << xpath;
    EXPECT_LT(peakResidentBytes(pid) - before, 300LL << 20) << xpath;
  }
  expectAnswers({{read("/square.xml", "/r/a[2]"), "success", "<a />\n"}});
}

// A page's reads go with the page: once it is reloaded, the new page's read of a small file is answered
// without waiting for the costly reads the page before left waiting or running.
TEST_F(PageFiles, AReloadedPageDoesNotWaitForTheReadsOfThePageBefore) {
  ASSERT_TRUE(writeFile(app + "/slow.xml", "<r>" + QByteArray("<a/>").repeated(2000) + "</r>"));
  ASSERT_TRUE(writeFile(app + "/three.xml", "<t><b/><c/></t>"));
  ASSERT_TRUE(leaveReadsAndReload("/slow.xml", "//a[count(//a[count(//a)>0])>0]", 6));
  // Each read left behind takes far longer than this wait on any machine.
  const QJsonObject r = query(read("/three.xml", "/t/c"), 60000);
  EXPECT_EQ(r.value("answer").toString(), "success");
  EXPECT_EQ(r.value("text").toString(), "<c />\n");
}

// A query that allocates nothing (sixteen to the tenth steps: hours) goes with its page as well: the
// reloaded page's read is answered, and the program's CPU time, its processes' together, stops growing.
TEST_F(PageFiles, AnEndlessQueryGoesWithItsPage) {
  ASSERT_TRUE(writeFile(app + "/s16.xml", "<r>" + QByteArray("<a/>").repeated(16) + "</r>"));
  ASSERT_TRUE(writeFile(app + "/three.xml", "<t><b/><c/></t>"));
  ASSERT_TRUE(leaveReadsAndReload("/s16.xml", "/r/a[../a[../a[../a[../a[../a[../a[../a[../a[../a[0]]]]]]]]]]", 2));
  const QJsonObject r = query(read("/three.xml", "/t/c"), 60000);
  EXPECT_EQ(r.value("answer").toString(), "success");
  EXPECT_EQ(r.value("text").toString(), "<c />\n");
  // Each endless query held a core of its own.
  const qint64 pid = process->processId();
  const long long before = treeTicks(pid);
  QThread::msleep(2000);
  EXPECT_LT(treeTicks(pid) - before, sysconf(_SC_CLK_TCK) / 2) << "CPU ticks of the program in 2 s";
}

// Past its bound of time (shortened here) a query answers the function's failure, and the reads after
// it are answered as ever. Here the program has no query worker beside it and serves as its own.
TEST(PageFileQueries, AQueryPastItsTimeFailsAndTheReadsAfterItAreAnswered) {
  ensureQtApp("test_page_files");
  ProgramRunner runner;
  const QString app = runner.workDir() + "/app";
  ASSERT_TRUE(makeApplicationFolder(app));
  ASSERT_TRUE(QFile::remove(app + "/XmlQuery"));
  ASSERT_TRUE(writeFile(app + "/s16.xml", "<r>" + QByteArray("<a/>").repeated(16) + "</r>"));
  ASSERT_TRUE(writeFile(app + "/three.xml", "<t><b/><c/></t>"));
  std::unique_ptr<QProcess> process = startFromFolder(runner, app, {"QS_QUERY_TIME_LIMIT_MS=3000"});
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  ASSERT_TRUE(devtools.evaluate(page, pageQueryHelper()).toBool());
  // Sent together: the two endless reads hold both readers, the last read waits for one of them.
  const QJsonArray answers = devtools.evaluate(page, R"(Promise.all([
      window.__query({FuncName: 'ReadFileToStr', FilePath: '/three.xml', Xpath: '/t/b'}, 60000),
      window.__query({FuncName: 'ReadFileToStr', FilePath: '/s16.xml',
                      Xpath: '/r/a[../a[../a[../a[../a[../a[../a[../a[../a[../a[0]]]]]]]]]]'}, 60000),
      window.__query({FuncName: 'ReadFileToStr', FilePath: '/s16.xml',
                      Xpath: '/r/a[../a[../a[../a[../a[../a[../a[../a[../a[../a[0]]]]]]]]]]'}, 60000),
      window.__query({FuncName: 'ReadFileToStr', FilePath: '/three.xml', Xpath: '/t/c'}, 60000)]))", 70000).toArray();
  const struct {
    const char* answer;
    const char* text;
  } expected[] = {{"success", "<b />\n"},
                  {"failure", "queryProfile load xml file failed!"},
                  {"failure", "queryProfile load xml file failed!"},
                  {"success", "<c />\n"}};
  ASSERT_EQ(answers.size(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(answers[i].toObject().value("answer").toString(), expected[i].answer) << i;
    EXPECT_EQ(answers[i].toObject().value("text").toString(), expected[i].text) << i;
  }
  const long long before = treeTicks(process->processId());
  QThread::msleep(2000);
  EXPECT_LT(treeTicks(process->processId()) - before, sysconf(_SC_CLK_TCK) / 2) << "CPU ticks of the program in 2 s";
  stopProgram(process.get());
}

TEST_F(PageFiles, DeepOrHugeXmlIsRefusedWithTheFileUnchanged) {
  ASSERT_TRUE(writeFile(app + "/bounded.xml", "<kept/>"));
  ASSERT_TRUE(writeFile(app + "/planted.xml", QByteArray("<a>").repeated(1000) + QByteArray("</a>").repeated(1000)));
  struct Row {
    const char* path;
    const char* contentJs;  // built in the page: the texts are large
    const char* answer;
  } rows[] = {
      {"/depth128.xml", "'<a>'.repeat(128) + '</a>'.repeat(128)", "ModifyFileFromStr success"},
      {"/bounded.xml", "'<a>'.repeat(129) + '</a>'.repeat(129)", "ModifyFileFromStr failed"},
      {"/bounded.xml", "'<a>'.repeat(10000) + '</a>'.repeat(10000)", "ModifyFileFromStr failed"},
      {"/bounded.xml", "'<a>'.repeat(200000) + '</a>'.repeat(200000)", "ModifyFileFromStr failed"},
      // Shallow, but printed with its indents it would pass the size bound.
      {"/bounded.xml", "'<a>'.repeat(100) + '<b/>'.repeat(200000) + '</a>'.repeat(100)", "ModifyFileFromStr failed"},
      {"/bounded.xml", "'<a>' + 'x'.repeat(17 * 1024 * 1024) + '</a>'", "ModifyFileFromStr failed"},
  };
  for (const Row& r : rows) {
    const QJsonObject answer =
        devtools
            ->evaluate(page,
                       // Megabytes through the bridge: minutes on a loaded machine, not seconds.
                       QString("window.__query({FuncName: 'ModifyFileFromStr', FilePath: '%1', ContentStr: %2}, 240000)")
                           .arg(r.path, r.contentJs),
                       245000)
            .toObject();
    EXPECT_EQ(answer.value("text").toString(), r.answer) << r.contentJs;
  }
  expectAnswers({{read("/bounded.xml", "/kept"), "success", "<kept />\n"},
                 {read("/planted.xml", "/a"), "failure", "queryProfile load xml file failed!"},
                 {read("/depth128.xml", "//a[not(a)]"), "success", "<a />\n"}});
  EXPECT_EQ(readFile(app + "/bounded.xml"), "<kept/>");
  EXPECT_TRUE(readFile(app + "/depth128.xml").contains(QByteArray("\t").repeated(127) + "<a />\r\n" +
                                                         QByteArray("\t").repeated(126) + "</a>\r\n"));
  // The program still answers.
  EXPECT_EQ(query({{"FuncName", "GetLocalConf"}, {"Name", "NoSuchTable"}}).value("answer").toString(), "success");
}

TEST_F(PageFiles, AFileInAFolderThatDoesNotExistIsNotReportedWritten) {
  expectAnswers({{modify("/no/such/folder/x.xml", "<a/>"), "failure", "ModifyFileFromStr failed"},
                 {modify("/nofolder/x.xml", "<a/>"), "failure", "ModifyFileFromStr failed"},
                 {read("/nofolder/x.xml", "/a"), "failure", "queryProfile load xml file failed!"},
                 // Nothing is left waiting to be written.
                 {{{"FuncName", "savexml"}}, "success", "save xml success"}});
  EXPECT_FALSE(QFileInfo::exists(app + "/no"));
  EXPECT_FALSE(QFileInfo::exists(app + "/nofolder"));
}

TEST_F(PageFiles, TheTextOfAPageFileIsTheTextThePageSentWhateverItsDeclarationSays) {
  for (const char* encoding : {"", "UTF-8", "GBK", "ISO-8859-1", "latin1", "UTF-16"}) {
    const QString declaration =
        *encoding ? QString("<?xml version=\"1.0\" encoding=\"%1\"?>").arg(encoding) : QString();
    const QString path = QString("/macro-%1.xml").arg(*encoding ? encoding : "none");
    expectAnswers({{modify(path, declaration + QString::fromUtf8("<m v=\"按下(A)弹起(A)\">宏一</m>")), "success",
                    "ModifyFileFromStr success"},
                   {read(path, "/m"), "success", "<m v=\"按下(A)弹起(A)\">宏一</m>\n"}});
    EXPECT_EQ(readFile(app + path), QString::fromUtf8("<?xml version=\"1.0\"?>\r\n<m v=\"按下(A)弹起(A)\">宏一</m>\r\n").toUtf8())
        << encoding;
  }
}

TEST_F(PageFiles, WriteBackSkipsAFileThatCannotBeWrittenAndRetriesItLater) {
  // A folder where the file should be: that file cannot be written until the folder goes.
  ASSERT_TRUE(QDir().mkpath(app + "/blocked.xml"));
  expectAnswers({{modify("/blocked.xml", "<first/>"), "success", "ModifyFileFromStr success"},
                 {modify("/second.xml", "<second/>"), "success", "ModifyFileFromStr success"}});
  EXPECT_EQ(readFile(app + "/second.xml"), "<?xml version=\"1.0\"?>\r\n<second />\r\n");
  // Still modified: no complete pass, no answer.
  expectAnswers({{{{"FuncName", "savexml"}}, "none", nullptr}});
  ASSERT_TRUE(QDir(app + "/blocked.xml").removeRecursively());
  expectAnswers({{{{"FuncName", "savexml"}}, "success", "save xml success"}});
  EXPECT_EQ(readFile(app + "/blocked.xml"), "<?xml version=\"1.0\"?>\r\n<first />\r\n");
}

TEST_F(PageFiles, ConfIniKeepsThePagesSettingsAndWritesAreChecked) {
  expectAnswers({
      {{{"FuncName", "ReadConf"}, {"KeyName", "Language"}}, "failure", "File Or KeyName does not exist"},
      {{{"FuncName", "WriteConf"}, {"KeyName", "Language"}, {"WriteData", QString::fromUtf8("中文")}}, "success",
       "Write Success"},
      {{{"FuncName", "WriteConf"}, {"KeyName", "Count"}, {"WriteData", 3}}, "success", "Write Success"},
      {{{"FuncName", "ReadConf"}, {"KeyName", "Language"}}, "success", "中文"},
      {{{"FuncName", "ReadConf"}, {"KeyName", "Count"}}, "success", "3"},
      {{{"FuncName", "ReadConf"}}, "failure", "File Or KeyName does not exist"},
      {{{"FuncName", "WriteConf"}, {"WriteData", "x"}}, "failure", "Write Faile"},
      // A value cannot add lines or sections of its own to the file.
      {{{"FuncName", "WriteConf"}, {"KeyName", "Note"}, {"WriteData", "x\n[other]\nLanguage=evil"}}, "success",
       "Write Success"},
      {{{"FuncName", "ReadConf"}, {"KeyName", "Note"}}, "success", "x\n[other]\nLanguage=evil"},
      {{{"FuncName", "ReadConf"}, {"KeyName", "Language"}}, "success", "中文"},
      {{{"FuncName", "WriteConf"}, {"KeyName", QString(20000, 'k')}, {"WriteData", QString(20000, 'v')}}, "success",
       "Write Success"},
  });
  const QString ini = QString::fromUtf8(readFile(app + "/conf.ini"));
  EXPECT_TRUE(ini.startsWith("[info]")) << ini.toStdString();
  EXPECT_TRUE(ini.contains(QString::fromUtf8("Language=中文"))) << ini.toStdString();

  // A settings file that cannot be written: the value never reached the disk.
  ASSERT_TRUE(QFile::remove(app + "/conf.ini"));
  ASSERT_TRUE(QDir().mkpath(app + "/conf.ini"));
  expectAnswers({{{{"FuncName", "WriteConf"}, {"KeyName", "Language"}, {"WriteData", "en"}}, "failure", "Write Faile"}});
  ASSERT_TRUE(QDir(app + "/conf.ini").removeRecursively());
}

TEST_F(PageFiles, BuiltInResourcesAreReadByName) {
  const QJsonObject define = query({{"FuncName", "GetLocalConf"}, {"Name", "Define"}});
  EXPECT_EQ(define.value("answer").toString(), "success");
  EXPECT_TRUE(define.value("text").toString().contains(QString::fromUtf8("码值表")));
  expectAnswers({{{{"FuncName", "GetLocalConf"}, {"Name", "NoSuchTable"}}, "success", ""},
                 {{{"FuncName", "GetLocalConf"}}, "success", ""}});
}

TEST_F(PageFiles, ProgramsStartOnlyFromTheApplicationFolder) {
  ASSERT_TRUE(writeFile(app + "/tool.sh", "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/tool.out\"\n"));
  ASSERT_TRUE(QFile::setPermissions(app + "/tool.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  ASSERT_TRUE(writeFile(outside + "/tool.sh", "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n"));
  ASSERT_TRUE(QFile::setPermissions(outside + "/tool.sh", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  if (!QFileInfo::exists(app + "/link")) {
    ASSERT_TRUE(QFile::link(outside, app + "/link"));
  }
  expectAnswers({
      {{{"FuncName", "OpenEXE"}, {"EXEPath", "/tool.sh"}}, "success", "OpenEXE success,Exe Runing"},
      {{{"FuncName", "OpenEXE"}, {"EXEPath", "/nothing.exe"}}, "failure", "OpenEXE Faile,File not find"},
      {{{"FuncName", "OpenEXE"}, {"EXEPath", "/../outside/tool.sh"}}, "failure", "OpenEXE Faile"},
      {{{"FuncName", "OpenEXE"}, {"EXEPath", "/link/tool.sh"}}, "failure", "OpenEXE Faile"},
      {{{"FuncName", "OpenEXE"}}, "failure", "OpenEXE Faile,File not find"},  // the folder itself
      {{{"FuncName", "OpenEXE"}, {"EXEPath", "/tool.sh; touch ../outside/ran"}}, "failure",
       "OpenEXE Faile,File not find"},
  });
  // The program got its own path as its one argument, through no shell.
  for (int i = 0; i < 100 && !QFile::exists(app + "/tool.out"); ++i)
    devtools->evaluate(page, "new Promise(r => setTimeout(r, 50))");
  EXPECT_EQ(readFile(app + "/tool.out"), (app + "/tool.sh\n").toUtf8());
  EXPECT_FALSE(QFile::exists(outside + "/ran"));
}

// Presses and releases the left mouse button over the page's heading, as the user does (through the X
// server of the program's display, so the program sees the window system's own input), and waits
// until the page has seen it.
bool clickPage(DevToolsClient& devtools, const DevToolsTarget& page, const QString& display) {
  // The window shows a moment after its page has loaded.
  if (!pageUntil(devtools, page, "document.visibilityState === 'visible'", 60000)) return false;
  const QJsonObject at = devtools.evaluate(page, R"((() => {
      if (!window.__downs) { window.__downs = {n: 0}; document.addEventListener('mousedown', () => window.__downs.n++, true); }
      const r = (document.querySelector('h1') || document.body).getBoundingClientRect();
      return {x: Math.round(window.screenX + r.left + Math.min(r.width / 2, 40)),
              y: Math.round(window.screenY + r.top + r.height / 2), n: window.__downs.n};
    })())").toObject();
  xcb_connection_t* x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(x)) {
    xcb_disconnect(x);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
  xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, int16_t(at.value("x").toInt()),
                      int16_t(at.value("y").toInt()), 0);
  xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  // A round trip: the server has taken the input before the connection goes.
  free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  xcb_disconnect(x);
  return pageUntil(devtools, page, QString("window.__downs.n > %1").arg(at.value("n").toInt()), 60000);
}

// An address goes to the desktop's browser as a window a page opens does: only a web address, only on
// the user's input (one address for each), and at most three a minute; the log says what was refused.
TEST_F(PageFiles, OnlyWebAddressesGoToTheDesktopOnTheUsersInput) {
  struct Row {
    bool click;
    int times;
    QJsonObject request;
    const char* answer;
    const char* text;
  } rows[] = {
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "https://example.com/help?a=1"}}, "success", "open successed"},
      {false, 20, {{"FuncName", "OpenUrl"}, {"url", "https://example.com/without-a-click"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "HTTP://Example.com"}}, "success", "open successed"},
      {false, 1, {{"FuncName", "OpenUrl"}, {"url", "https://example.com/same-click"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "http://user:pw@evil.example/"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "file:///etc/passwd"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "javascript:alert(1)"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "/usr/bin/xterm"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "smb://host/share"}}, "failure", "open failed"},
      {true, 1, {{"FuncName", "OpenUrl"}}, "none", nullptr},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "https://example.com/third"}}, "success", "open successed"},
      {true, 1, {{"FuncName", "OpenUrl"}, {"url", "https://example.com/fourth-in-a-minute"}}, "failure", "open failed"},
  };
  for (const Row& row : rows) {
    if (row.click) {
      ASSERT_TRUE(clickPage(*devtools, page, display->name()));
    }
    std::vector<Case> cases(size_t(row.times), Case{row.request, row.answer, row.text});
    expectAnswers(cases);
  }
  EXPECT_EQ(readFile(runner->workDir() + "/urls"),
            "https://example.com/help?a=1\nhttp://example.com\nhttps://example.com/third\n");
  const QString log = runner->logText();
  EXPECT_EQ(log.count("a page asked to open an address without the user's input; it is not opened"), 21);
  EXPECT_EQ(log.count("a page asked to open an address that is no plain web address; it is not opened"), 5);
  EXPECT_EQ(log.count("pages asked for too many windows; this one is not opened"), 1);
}

TEST_F(PageFiles, CommandFilesRoundTripThroughTheChosenFile) {
  const QString docs = runner->workDir() + "/home/Documents";
  const QString command = QString::fromUtf8("宏一\nDown A\nDelay 50\nUp A");
  scriptDialogs({docs + "/m.pfd", docs + "/m.pfd", "", "", docs + "/chosen.pfd", "", docs + "/any", "",
                 docs + "/missing/x.pfd"});
  expectAnswers({
      {{{"FuncName", "SaveCommand"}, {"CommandString", command}}, "success", "SaveCommand Success!"},
      {{{"FuncName", "LoadCommand"}}, "success", command.toUtf8().constData()},
      {{{"FuncName", "SaveCommand"}, {"CommandString", "x"}}, "none", nullptr},  // cancelled
      {{{"FuncName", "LoadCommand"}}, "none", nullptr},                          // cancelled
      {{{"FuncName", "saveFileDialog"}}, "success", (docs + "/chosen.pfd").toUtf8().constData()},
      {{{"FuncName", "saveFileDialog"}}, "failure", "doesn't select file"},
      {{{"FuncName", "OpenFileDialog"}}, "success", (docs + "/any").toUtf8().constData()},
      {{{"FuncName", "openFileDialogEx"}}, "none", nullptr},
      {{{"FuncName", "SaveCommand"}, {"CommandString", "x"}}, "failure", "SaveCommand is failed!"},
      {{{"FuncName", "SaveCommand"}}, "none", nullptr},  // nothing to save: no dialog
  });
  // The file is the magic, the length and the Base64 text.
  const QByteArray base64 = command.toUtf8().toBase64();
  EXPECT_EQ(readFile(docs + "/m.pfd"), QByteArray::fromHex("0a0b0c0d") + QByteArray(3, '\0') + char(base64.size()) + base64);
  const QString home = runner->workDir() + "/home";
  EXPECT_EQ(QString::fromUtf8(readFile(runner->workDir() + "/dialogs.log")),
            "Save|" + home + "/Documents|pfd(*.pfd)\n" + "Open|" + home + "/Documents|pfd(*.pfd)\n" +
                "Save|" + home + "/Documents|pfd(*.pfd)\n" + "Open|" + home + "/Documents|pfd(*.pfd)\n" +
                "Save as|" + home + QString::fromUtf8("/Documents|pfd文件(*.pfd)\nSave as|") + home +
                QString::fromUtf8("/Documents|pfd文件(*.pfd)\nOpen|") + home + "/Documents|*\nOpen||\n" +
                "Save|" + home + "/Documents|pfd(*.pfd)\n");

  // Every kind of bad command file gets one answer.
  const QByteArray bad[] = {
      QByteArray::fromHex("0d0c0b0a00000000"),                 // magic the wrong way round
      QByteArray::fromHex("0a0b0c0d000000"),                   // shorter than the header
      QByteArray::fromHex("0a0b0c0d7fffffff") + "QUJD",        // claims far more than it holds
      QByteArray::fromHex("0a0b0c0dfffffff0") + "QUJD",
      QByteArray(),
  };
  QStringList paths;
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
    paths << docs + QString("/bad%1.pfd").arg(i);
    ASSERT_TRUE(writeFile(paths.last(), bad[i]));
  }
  scriptDialogs(paths);
  for (int i = 0; i < paths.size(); ++i)
    expectAnswers({{{{"FuncName", "LoadCommand"}}, "failure", "LoadCommand file failed!"}});
  // A null array is an empty command text; bytes after the data are ignored.
  ASSERT_TRUE(writeFile(docs + "/null.pfd", QByteArray::fromHex("0a0b0c0dffffffff")));
  ASSERT_TRUE(writeFile(docs + "/tail.pfd", QByteArray::fromHex("0a0b0c0d00000004") + "QUJDtail"));
  scriptDialogs({docs + "/null.pfd", docs + "/tail.pfd"});
  expectAnswers({{{{"FuncName", "LoadCommand"}}, "success", ""}, {{{"FuncName", "LoadCommand"}}, "success", "ABC"}});
}

// The file dialogs are titled in the pages' language (the user's choice, else the desktop's) and start
// in the Documents folder, or in the home folder where there is none.
TEST(FileDialogs, SpeakThePagesLanguageAndStartInAFolderThatIsThere) {
  ensureQtApp("test_page_files");
  const struct {
    const char* desktop;   // LANGUAGE of the program
    const char* chosen;    // the language chosen in the settings view, if any
    bool documents;        // whether the home folder has a Documents folder
    const char* expected;  // the dialogs of "OpenFileDialog" and "saveFileDialog": title|start folder|
  } cases[] = {
      {"en", nullptr, false, "Open|~|*\nSave as|~|pfd文件(*.pfd)\n"},
      {"zh_CN", nullptr, true, "打开|~/Documents|*\n保存为|~/Documents|pfd文件(*.pfd)\n"},
      {"zh_CN", "en", true, "Open|~/Documents|*\nSave as|~/Documents|pfd文件(*.pfd)\n"},
      {"en", "zh", false, "打开|~|*\n保存为|~|pfd文件(*.pfd)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.desktop) + ", chosen " + (c.chosen ? c.chosen : "nothing"));
    ProgramRunner runner;
    const QString app = runner.workDir() + "/app", home = runner.workDir() + "/home";
    ASSERT_TRUE(makeApplicationFolder(app));
    if (c.chosen) ASSERT_TRUE(writeFile(app + "/conf.ini", QByteArray("[info]\nLanguage=") + c.chosen + "\n"));
    ASSERT_TRUE(QDir().mkpath(c.documents ? home + "/Documents" : home));
    ASSERT_TRUE(writeFile(runner.workDir() + "/dialogs", "\n"));  // the user cancels both
    std::unique_ptr<QProcess> process = startFromFolder(
        runner, app, {"QS_DIALOG_SCRIPT=" + runner.workDir() + "/dialogs", "LANGUAGE=" + QString(c.desktop)});
    DevToolsClient devtools(runner.devToolsPort());
    const DevToolsTarget page = devtools.waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    ASSERT_TRUE(devtools.evaluate(page, pageQueryHelper()).toBool());
    for (const char* function : {"OpenFileDialog", "saveFileDialog"})
      EXPECT_EQ(devtools.evaluate(page, QString("window.__query({FuncName: '%1'}, 60000)").arg(function), 70000)
                    .toObject().value("text").toString().toStdString(),
                "doesn't select file") << function;
    EXPECT_EQ(QString::fromUtf8(readFile(runner.workDir() + "/dialogs.log")).toStdString(),
              QString::fromUtf8(c.expected).replace("~", home).toStdString());
    stopProgram(process.get());
  }
}

// Last: it leaves the start page.
TEST_F(PageFiles, LocalPagesLoadOnlyFromTheApplicationFolder) {
  ASSERT_TRUE(writeFile(outside + "/away.html", "<title>away</title>"));
  ASSERT_TRUE(writeFile(app + "/local.html", "<title>local</title>"));
  if (!QFileInfo::exists(app + "/link")) {
    ASSERT_TRUE(QFile::link(outside, app + "/link"));
  }
  expectAnswers({{{{"FuncName", "loadurl"}, {"url", "/../outside/away.html"}}, "none", nullptr},
                 {{{"FuncName", "loadurl"}, {"url", "/link/away.html"}}, "none", nullptr},
                 {{{"FuncName", "loadurl"}}, "none", nullptr}});
  // Still on the start page, still answering.
  EXPECT_EQ(query({{"FuncName", "GetLocalConf"}, {"Name", "NoSuchTable"}}).value("answer").toString(), "success");
  query({{"FuncName", "loadurl"}, {"url", "/local.html?tab=1"}}, 200);
  const DevToolsTarget local = devtools->waitForPage("http://" QS_PAGE_HOST "/.qs-app/local.html?tab=1", 60000);
  EXPECT_FALSE(local.id.isEmpty());
}

}  // namespace
