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
  // The dropped ones hold nothing of the program's any more (the test's copies are theirs alone); the
  // kept ones wait for their answers.
  EXPECT_TRUE(waitFor([&] {
    for (int i = 0; i < firstKept; ++i)
      if (!fixture->queries[size_t(i)].callback->HasOneRef()) return false;
    return true;
  }, 60000));
  EXPECT_FALSE(fixture->queries[firstKept].callback->HasOneRef());
  EXPECT_FALSE(fixture->queries.back().callback->HasOneRef());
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


// Requests the program never answers hold nothing once their page or frame goes, whichever way it
// goes: each reply channel is left with the test's own reference only, and channels of the part of
// the page that stays are still held.
enum class Gone { MainFrameNavigates, FrameRemoved, PageCancels, ViewCloses };

TEST(UnansweredQueries, HoldNothingOnceTheirPageGoes) {
  const char ask[] = "window.ids = []; function ask(text) { ids.push(cefQuery({request: text})); }";
  writeTemplateFile("unanswered/index.html", QByteArray("<html><body><script>") + ask +
                                                 "</script><iframe id=\"kid\" src=\"kid.html\"></iframe></body></html>");
  writeTemplateFile("unanswered/kid.html", QByteArray("<html><body><script>") + ask +
                                               "for (var i = 0; i < 5; i++) ask('kid ' + i);</script></body></html>");
  writeTemplateFile("unanswered/next.html", "<html><body>next</body></html>");
  struct Case {
    const char* name;
    Gone gone;
    bool mainGoes, kidGoes;
  };
  const Case cases[] = {
      {"the main frame navigates", Gone::MainFrameNavigates, true, true},
      {"the frame is removed", Gone::FrameRemoved, false, true},
      {"the page cancels its own", Gone::PageCancels, true, false},
      {"the view closes", Gone::ViewCloses, true, true},
  };
  using Channel = CefRefPtr<CefMessageRouterBrowserSide::Callback>;
  for (const Case& c : cases) {
    auto f = std::make_unique<ViewFixture>(pageUrl("unanswered/index.html"));
    ASSERT_TRUE(f->loaded()) << c.name;
    ASSERT_TRUE(f->waitForBridge()) << c.name;
    runJs(f->page(), "for (var i = 0; i < 5; i++) ask('main ' + i);");
    ASSERT_TRUE(waitFor([&] { return f->queries.size() == 10; }, 60000)) << c.name << ": " << f->queries.size();
    // The test keeps one reference to each channel, in the part of the page that goes or stays.
    std::vector<Channel> going, staying;
    int fromMain = 0;
    for (const Query& q : f->queries) {
      const bool kid = q.text.startsWith("kid");
      fromMain += !kid;
      ((kid ? c.kidGoes : c.mainGoes) ? going : staying).push_back(q.callback);
    }
    ASSERT_EQ(fromMain, 5) << c.name;
    f->queries.clear();
    switch (c.gone) {
      case Gone::MainFrameNavigates: ASSERT_TRUE(f->loadAndWait(pageUrl("unanswered/next.html"))) << c.name; break;
      case Gone::FrameRemoved: runJs(f->page(), "document.getElementById('kid').remove()"); break;
      case Gone::PageCancels: runJs(f->page(), "ids.forEach(function (id) { cefQueryCancel(id); })"); break;
      case Gone::ViewCloses: f.reset(); break;
    }
    auto onlyOurs = [](const std::vector<Channel>& channels) {
      for (const Channel& channel : channels)
        if (!channel->HasOneRef()) return false;
      return true;
    };
    EXPECT_TRUE(waitFor([&] { return onlyOurs(going); }, 60000)) << c.name;
    for (const Channel& channel : staying) EXPECT_FALSE(channel->HasOneRef()) << c.name;
    // The rest goes with the view.
    f.reset();
    EXPECT_TRUE(waitFor([&] { return onlyOurs(staying); }, 60000)) << c.name;
  }
}

}  // namespace
