// What one page can make the program hold: queries never answered and script contexts are bounded
// per browser, the oldest going first, while the newest keep working.

#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

constexpr int kQueryBound = 1024;
constexpr int kContextBound = 256;

class BoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeTemplateFile("bounds/index.html",
                      "<html><body><script>window.results = []; window.failures = [];"
                      "function ask(text) { cefQuery({request: text, onSuccess: function (r) { results.push(r); },"
                      "  onFailure: function (code, message) { failures.push(text + ' ' + code + ' ' + message); }}); }"
                      "</script></body></html>");
    fixture = std::make_unique<ViewFixture>(pageUrl("bounds/index.html"));
    ASSERT_TRUE(fixture->loaded());
    ASSERT_TRUE(fixture->waitForBridge());
  }
  int contextsOfBrowser() {
    int n = 0;
    for (const auto& c : cef_test::ScriptContexts()) n += c.browserId == fixture->browser()->GetIdentifier();
    return n;
  }
  std::unique_ptr<ViewFixture> fixture;
};

TEST_F(BoundsTest, UnansweredQueriesBeyondTheBoundDropTheOldest) {
  const int sent = kQueryBound + 500;
  runJs(fixture->page(), QString("for (var i = 0; i < %1; i++) ask('q' + i);").arg(sent));
  ASSERT_TRUE(waitFor([&] { return int(fixture->queries.size()) == sent; }));
  // The oldest were dropped as if cancelled, and the page heard of each, oldest first: answering one
  // of them reaches nothing; the oldest one kept and the newest still work.
  const int firstKept = sent - kQueryBound;
  ASSERT_TRUE(waitForJs(fixture->page(), QString("failures.length === %1").arg(firstKept)))
      << runJs(fixture->page(), "failures.length").toInt();
  EXPECT_EQ(runJs(fixture->page(), "failures[0]").toString(), "q0 -2 Too many requests waiting for an answer");
  EXPECT_EQ(runJs(fixture->page(), QString("failures[%1]").arg(firstKept - 1)).toString(),
            QString("q%1 -2 Too many requests waiting for an answer").arg(firstKept - 1));
  ViewFixture::success(fixture->queries.front(), "first");
  ViewFixture::success(fixture->queries[firstKept - 1], "dropped");
  ViewFixture::success(fixture->queries[firstKept], "kept");
  ViewFixture::success(fixture->queries.back(), "newest");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length >= 2"));
  waitFor([] { return false; }, 200);
  EXPECT_EQ(runJs(fixture->page(), "results.join()").toString(), "kept,newest");
}

TEST_F(BoundsTest, ScriptContextsBeyondTheBoundDropTheOldestFrame) {
  // Each hello is a new document's context; a page can forge them for frames that do not exist.
  const QString base = cef_test::BridgeBaseUrl(fixture->browser());
  const int made = runJs(fixture->page(), QString("(function () { var ok = 0; for (var i = 0; i < %1; i++) {"
                                                  "  var x = new XMLHttpRequest(); x.open('POST', '%2hello', false);"
                                                  "  x.send(JSON.stringify({u: 'x', p: '9/' + i, m: false}));"
                                                  "  ok += x.status === 200; } return ok; })()")
                                              .arg(kContextBound + 100)
                                              .arg(base))
                       .toInt();
  EXPECT_EQ(made, kContextBound + 100);
  EXPECT_LE(contextsOfBrowser(), kContextBound);
  // The page's own context stays and answers.
  fixture->answer = [](Query& q) { ViewFixture::success(q, "still here"); };
  runJs(fixture->page(), "ask('main')");
  EXPECT_TRUE(waitForJs(fixture->page(), "results.indexOf('still here') >= 0"));
}

}  // namespace
