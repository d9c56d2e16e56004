// Page queries end to end: a real page calls cefQuery, the query handler serves window commands or
// hands the request to the view, and answers reach the page's functions.

#include <QWebEnginePage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

#include "browser/window_test.h"
#include "platform/win/window.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

const char kPage[] =
    "<html><body><script>"
    "window.results = [];"
    "function ask(text, persistent) {"
    "  return cefQuery({request: text, persistent: !!persistent,"
    "    onSuccess: function (r) { results.push(['ok', text, r]); },"
    "    onFailure: function (c, m) { results.push(['fail', text, c, m]); }});"
    "}"
    "</script></body></html>";

class QueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { writeTemplateFile("query/index.html", kPage); }
};

TEST_F(QueryTest, OrdinaryTextReachesTheViewOnTheMainThreadAndTheAnswerReachesThePage) {
  ViewFixture f(pageUrl("query/index.html"));
  ASSERT_TRUE(f.loaded());
  ASSERT_TRUE(f.waitForBridge());
  runJs(f.page(), "ask('{\"FuncName\":\"GetVersion\"}')");
  ASSERT_TRUE(waitFor([&] { return f.queries.size() == 1; }));
  EXPECT_EQ(f.queries[0].text, "{\"FuncName\":\"GetVersion\"}");
  EXPECT_TRUE(f.queries[0].onMainThread);
  ViewFixture::success(f.queries[0], "1.2.3");
  ASSERT_TRUE(waitForJs(f.page(), "results.length == 1"));
  EXPECT_EQ(runJs(f.page(), "JSON.stringify(results)").toString(),
            "[[\"ok\",\"{\\\"FuncName\\\":\\\"GetVersion\\\"}\",\"1.2.3\"]]");
}

}  // namespace
