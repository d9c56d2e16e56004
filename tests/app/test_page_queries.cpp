// Page queries of the real program's start page, sent through window.cefQuery from DevTools.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");

// Sends one query; resolves to {answer:"success"|"failure", text, code} or {answer:"none"} when nothing
// came back within the wait.
const char* const kQueryHelper = R"(
  window.__query = (request, waitMs) => new Promise(resolve => {
    const timer = setTimeout(() => resolve({answer: 'none'}), waitMs);
    window.cefQuery({request,
      onSuccess: text => { clearTimeout(timer); resolve({answer: 'success', text}); },
      onFailure: (code, text) => { clearTimeout(timer); resolve({answer: 'failure', code, text}); }});
  });
  true
)";

class PageQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_page_queries");
    runner = new ProgramRunner();
    process = runner->start().release();
    devtools = new DevToolsClient(runner->devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
  }
  static void TearDownTestSuite() {
    stopProgram(process);
    delete process;
    delete devtools;
    delete runner;
  }
  void SetUp() override {
    ASSERT_FALSE(page.id.isEmpty()) << runner->logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, kQueryHelper).toBool());
  }

  QJsonObject query(const QString& request, int waitMs = 3000) {
    const QString text = QString::fromUtf8(QJsonDocument(QJsonArray{request}).toJson(QJsonDocument::Compact));
    return queryExpression(text + "[0]", waitMs);
  }
  // The request is the value of a script expression, so long requests are made in the page.
  QJsonObject queryExpression(const QString& expression, int waitMs) {
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(expression).arg(waitMs), waitMs + 10000)
        .toObject();
  }
  QJsonArray windowRect() {
    return devtools->evaluate(page, "[window.screenX, window.screenY, window.outerWidth, window.outerHeight]").toArray();
  }

  static ProgramRunner* runner;
  static QProcess* process;
  static DevToolsClient* devtools;
  static DevToolsTarget page;
};
ProgramRunner* PageQueries::runner;
QProcess* PageQueries::process;
DevToolsClient* PageQueries::devtools;
DevToolsTarget PageQueries::page;

// The libraries of features the start page does not use are not loaded to show it: every library
// the program links is mapped before it starts. They are loaded when first asked for.
TEST_F(PageQueries, TheStartPageLoadsWithoutTheLibrariesOfLaterFeatures) {
  ASSERT_TRUE(devtools->evaluate(page, "document.readyState === 'complete'").toBool());
  auto mapped = [] {
    QFile maps(QString("/proc/%1/maps").arg(process->processId()));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
  };
  const QString atStart = mapped();
  ASSERT_TRUE(atStart.contains("libQt5WebEngineCore")) << "not the program's own maps";
  for (const char* library : {"libfftw3.so", "libgio-2.0.so", "libgobject-2.0.so"})
    EXPECT_FALSE(atStart.contains(library)) << library;
  // The desktop's mouse settings come through GIO: asked for, it is loaded and the page is answered.
  EXPECT_EQ(query(R"({"FuncName":"GetWindowsMouseConfig","Version":"25A7FA60"})", 60000).value("answer").toString(), "success");
  EXPECT_TRUE(mapped().contains("libgio-2.0.so"));
}

TEST_F(PageQueries, PageFunctionsAnswerThroughSuccessAndFailure) {
  struct Case {
    const char* request;
    const char* answer;
    const char* text;
  };
  const Case cases[] = {
      {R"({"FuncName":"GetWindowsKeyboreadConfig"})", "success", ""},
      {R"({"FuncName":"RestDevice","Version":"0000FFFF"})", "failure", "RestDevice failed"},
      {R"({"FuncName":"getwindowskeyboreadconfig"})", "none", nullptr},  // names are case-sensitive
      {R"({"FuncName":42})", "none", nullptr},
      {R"({"FuncName":"MinisizeWindow" })", "none", nullptr},  // not the window command: reaches the dispatcher
  };
  for (const Case& c : cases) {
    const QJsonObject r = query(c.request);
    EXPECT_EQ(r.value("answer").toString(), c.answer) << c.request;
    if (c.text) {
      EXPECT_EQ(r.value("text").toString(), c.text) << c.request;
    }
  }
}

TEST_F(PageQueries, MalformedRequestsGetNoAnswerAndChangeNothing) {
  const QString cases[] = {
      "not json at all",
      "[1,2,3]",
      "42",
      R"({"FuncName":"GetLocalConf")",  // breaks off inside the object
      R"({"Name":"K1.0"})",             // no FuncName
      R"({"FuncName":["GetDevicesList"]})",
      R"({"FuncName":{"a":1}})",
      R"({"FuncName":null})",
      QString::fromUtf8("{\"FuncName\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}"),
      QString("\xEF\xBF\xBD\x01\x02") + QChar(0xD800),
  };
  const QJsonArray rect = windowRect();
  for (const QString& request : cases)
    EXPECT_EQ(query(request, 200).value("answer").toString(), "none") << request.left(40).toStdString();
  // The window and the page are as they were.
  EXPECT_EQ(windowRect(), rect);
  EXPECT_EQ(devtools->evaluate(page, "document.visibilityState").toString(), "visible");
  EXPECT_EQ(devtools->evaluate(page, "location.pathname").toString(), "/local/Zerk/login.html");
  // 1 MiB requests: without a name nothing, with a valid name served like any other.
  EXPECT_EQ(queryExpression("'x'.repeat(1 << 20)", 2000).value("answer").toString(), "none");
  EXPECT_EQ(queryExpression(R"('{"FuncName":"GetWindowsKeyboreadConfig","x":"' + 'a'.repeat(1 << 20) + '"}')", 3000)
                .value("answer")
                .toString(),
            "success");
  // The program is still serving.
  EXPECT_EQ(query(R"({"FuncName":"GetWindowsKeyboreadConfig"})").value("answer").toString(), "success");
  EXPECT_EQ(process->state(), QProcess::Running);
}

// The edition's window is 500 x 400 at most and at least, so the commands show in its position.
TEST_F(PageQueries, WindowCommandsMoveMaximiseAndRestoreTheWindow) {
  auto settle = [&](auto done) {
    QJsonArray rect;
    for (int i = 0; i < 60; ++i) {
      rect = windowRect();
      if (rect.size() == 4 && done(rect)) break;
      devtools->evaluate(page, "new Promise(r => setTimeout(r, 50))");
    }
    return rect;
  };
  const QJsonArray before = windowRect();
  ASSERT_EQ(before.size(), 4);
  const int x = before[0].toInt(), y = before[1].toInt();

  const QJsonObject moved = query("MoveWindow,10,-5,500,400", 1000);
  EXPECT_EQ(moved.value("answer").toString(), "success");
  EXPECT_EQ(moved.value("text").toString(), "");
  QJsonArray after = settle([&](const QJsonArray& r) { return r[0].toInt() == x + 10; });
  EXPECT_EQ(after[0].toInt(), x + 10);
  EXPECT_EQ(after[1].toInt(), y - 5);
  EXPECT_EQ(after[2].toInt(), 500);
  EXPECT_EQ(after[3].toInt(), 400);

  // Separator of any kind after the command, blanks before each number.
  EXPECT_EQ(query("MoveWindow 1 2 500 400", 1000).value("answer").toString(), "success");
  after = settle([&](const QJsonArray& r) { return r[0].toInt() == x + 11; });
  EXPECT_EQ(after[0].toInt(), x + 11);
  EXPECT_EQ(after[1].toInt(), y - 3);

  for (const char* unanswered : {"MoveWindow,1,2,3", "MoveWindow,1,2,3,4,5", "MoveWindow"})
    EXPECT_EQ(query(unanswered, 200).value("answer").toString(), "none") << unanswered;

  // Maximise fills the screen's work area (this display has no panels: the whole screen).
  const QJsonArray work = devtools->evaluate(page, "[screen.availLeft, screen.availTop, screen.availWidth, screen.availHeight]")
                              .toArray();
  EXPECT_EQ(query("maxsizeWindow", 300).value("answer").toString(), "none");
  const QJsonArray maximised = settle([&](const QJsonArray& r) { return r == work; });
  EXPECT_EQ(maximised, work);
  EXPECT_EQ(query("restoreWindow", 300).value("answer").toString(), "none");
  const QJsonArray restored = settle([&](const QJsonArray& r) { return r[0].toInt() == x + 11; });
  EXPECT_EQ(restored, (QJsonArray{x + 11, y - 3, 500, 400}));
}

// The close functions of the page: "CloseX" hides this edition's window, "CloseApp" ends the program.
TEST(PageClose, CloseXHidesTheWindowAndCloseAppEndsTheProgram) {
  ensureQtApp("test_page_queries");
  ProgramRunner runner;
  auto process = runner.start();
  DevToolsClient devtools(runner.devToolsPort());
  const DevToolsTarget page = devtools.waitForPage(kStartPage, 15000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(devtools.evaluate(page, kQueryHelper).toBool());
  const QJsonObject closeX = devtools.evaluate(page, R"(window.__query('{"FuncName":"CloseX"}', 1000))").toObject();
  EXPECT_EQ(closeX.value("text").toString(), "modify conf sucess");
  QString visibility;
  for (int i = 0; i < 40 && visibility != "hidden"; ++i) {
    devtools.evaluate(page, "new Promise(r => setTimeout(r, 50))");
    visibility = devtools.evaluate(page, "document.visibilityState").toString();
  }
  EXPECT_EQ(visibility, "hidden");
  EXPECT_EQ(process->state(), QProcess::Running);

  devtools.evaluate(page, R"(window.__query('{"FuncName":"CloseApp"}', 1000))");
  ASSERT_TRUE(ProgramRunner::waitExit(*process, 60000));
  EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process->exitCode(), 0);
}

}  // namespace
