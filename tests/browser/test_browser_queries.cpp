// Page queries end to end: a real page calls cefQuery, the query handler serves window commands or
// hands the request to the view, and answers reach the page's functions.

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWidget>
#include <thread>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "common/app_globals.h"
#include "browser/query_references.h"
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
    "    onSuccess: function (r) { results.push(['ok', r]); },"
    "    onFailure: function (c, m) { results.push(['fail', c, m]); }});"
    "}"
    "</script></body></html>";

// Notes when a property change of the given atom reaches the application's X connection.
class PropertyNoticeFilter : public QAbstractNativeEventFilter {
 public:
  explicit PropertyNoticeFilter(xcb_atom_t atom) : atom_(atom) {}
  bool nativeEventFilter(const QByteArray& type, void* message, long*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom == atom_)
      seen = true;
    return false;
  }
  bool seen = false;

 private:
  xcb_atom_t atom_;
};

// Gives the window the geometry and waits until the X server has applied it and the widget has taken in
// every notice the server sent before: a stale notice of an earlier geometry, taken in later, sets the
// widget's geometry back to it (for good, when the server already had the geometry asked).
bool placeAndSettle(QWidget* window, const QRect& geometry) {
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  const char name[] = "QS_TEST_SETTLED";
  xcb_intern_atom_reply_t* atom =
      xcb_connection_has_error(x) ? nullptr
                                  : xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, sizeof name - 1, name), nullptr);
  const xcb_window_t id = xcb_window_t(window->winId());
  bool settled = false;
  for (int round = 0; atom && round < 20 && !settled; ++round) {
    window->setGeometry(geometry);
    const bool applied = waitFor([&] {
      xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, id), nullptr);
      const bool done = g && g->width == geometry.width() && g->height == geometry.height();
      free(g);
      return done;
    }, 60000);
    if (!applied) break;
    // A property change made now reaches the application after every notice sent before it.
    PropertyNoticeFilter filter(atom->atom);
    QAbstractEventDispatcher::instance()->installNativeEventFilter(&filter);
    const uint32_t value = uint32_t(round);
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
    xcb_flush(x);
    const bool seen = waitFor([&] { return filter.seen; }, 60000);
    QAbstractEventDispatcher::instance()->removeNativeEventFilter(&filter);
    if (!seen) break;
    settled = window->geometry() == geometry;
  }
  free(atom);
  xcb_disconnect(x);
  return settled;
}

class QueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeTemplateFile("query/index.html", kPage);
    fixture = new ViewFixture(pageUrl("query/index.html"));
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fixture->loaded());
    ASSERT_TRUE(fixture->waitForBridge());
    runJs(fixture->page(), "results = []");
    fixture->queries.clear();
    fixture->answer = nullptr;
    fixture->view()->setServedAtOnce(nullptr);
  }
  QVariant results() { return runJs(fixture->page(), "JSON.stringify(results)"); }
  static ViewFixture* fixture;
};
ViewFixture* QueryTest::fixture = nullptr;

TEST_F(QueryTest, OrdinaryTextReachesTheViewOnTheMainThreadAndTheAnswerReachesThePage) {
  runJs(fixture->page(), "ask('{\"FuncName\":\"GetVersion\"}')");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 1; }));
  EXPECT_EQ(fixture->queries[0].text, "{\"FuncName\":\"GetVersion\"}");
  EXPECT_TRUE(fixture->queries[0].onMainThread);
  ViewFixture::success(fixture->queries[0], "1.2.3");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 1"));
  EXPECT_EQ(results().toString(), "[[\"ok\",\"1.2.3\"]]");
}

TEST_F(QueryTest, FailureReachesOnFailureWithCodeAndText) {
  runJs(fixture->page(), "ask('x')");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 1; }));
  ViewFixture::failure(fixture->queries[0], 0, "writeDevices failed!");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 1"));
  EXPECT_EQ(results().toString(), "[[\"fail\",0,\"writeDevices failed!\"]]");
}

TEST_F(QueryTest, ASecondAnswerIsDropped) {
  runJs(fixture->page(), "ask('first'); ask('second', true)");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 2; }));
  Query& once = fixture->queries[0];
  Query& persistent = fixture->queries[1];
  once.callback->Success("a");
  once.callback->Success("b");  // dropped
  once.callback->Failure(1, "c");  // dropped
  persistent.callback->Success("p1");
  persistent.callback->Success("p2");  // a persistent query stays open through successes
  persistent.callback->Failure(7, "end");
  persistent.callback->Success("p3");  // closed by the failure: dropped
  QueryReferences::instance().giveBack(once.callback.get());
  QueryReferences::instance().giveBack(persistent.callback.get());
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length >= 4"));
  runJs(fixture->page(), "ask('marker')");  // everything before it has arrived once this query's answer has
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 3; }));
  ViewFixture::success(fixture->queries[2], "m");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length >= 5"));
  EXPECT_EQ(results().toString(),
            "[[\"ok\",\"a\"],[\"ok\",\"p1\"],[\"ok\",\"p2\"],[\"fail\",7,\"end\"],[\"ok\",\"m\"]]");
}

TEST_F(QueryTest, AnswersFromAnotherThreadArrive) {
  runJs(fixture->page(), "ask('threaded')");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 1; }));
  CefRefPtr<CefMessageRouterBrowserSide::Callback> callback = fixture->queries[0].callback;
  std::thread worker([callback] {
    callback->Success("from a worker");
    QueryReferences::instance().giveBack(callback.get());
  });
  worker.join();
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 1"));
  EXPECT_EQ(results().toString(), "[[\"ok\",\"from a worker\"]]");
}

// Texts that are not JSON, very long, or not valid text arrive unchanged and in order; a burst loses none.
TEST_F(QueryTest, AnyTextArrivesUnchangedAndInOrder) {
  runJs(fixture->page(),
        "ask('not json {'); ask('x'.repeat(1048576)); ask('\\ud800 lone \\udfff \\u0000 \\uffff');"
        "for (var i = 0; i < 300; i++) ask('burst ' + i);");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 303; }, 60000));
  EXPECT_EQ(fixture->queries[0].text, "not json {");
  EXPECT_EQ(fixture->queries[1].text, QString(1048576, 'x'));
  const QString odd = QString(QChar(0xD800)) + " lone " + QChar(0xDFFF) + " " + QChar(0) + " " + QChar(0xFFFF);
  EXPECT_EQ(fixture->queries[2].text, odd);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(fixture->queries[size_t(3 + i)].text, "burst " + QString::number(i));
  for (auto& q : fixture->queries) ViewFixture::success(q, "done");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 303", 60000));
}

TEST_F(QueryTest, WithoutAListenerAQueryIsDroppedAndStaysPending) {
  ClientHandler::Listener* listener = clientHandler->ViewListener();
  clientHandler->SetViewListener(nullptr);
  runJs(fixture->page(), "ask('nobody')");
  runJs(fixture->page(), "ask('MoveWindow,1,2,3')");  // not answered either: a round trip to be sure
  waitFor([] { return false; }, 300);
  clientHandler->SetViewListener(listener);
  EXPECT_TRUE(fixture->queries.empty());
  EXPECT_EQ(results().toString(), "[]");
}

// A burst of queries with cancels and failures among them, answered in the opposite order: each
// answer reaches its own function once, in the order the answers were given; a cancelled query's
// answers and every second answer are dropped.
struct BurstCase {
  const char* name;
  int count;
  int cancelEvery;      // query i is cancelled, right after query i + 1 is sent, when i % cancelEvery == 1
  int persistentEvery;  // query i is persistent when i % persistentEvery == 0
  bool oneTask;         // all sent from one script task, or each query from a task of its own
};

class QueryBurstTest : public QueryTest, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(QueryBurstTest, EachAnswerArrivesOnceInTheOrderGiven) {
  const BurstCase& c = GetParam();
  // The burst must travel the main frame's fast path, not the start-up path.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& info : cef_test::ScriptContexts())
      if (info.browserId == fixture->browser()->GetIdentifier() && info.isMain && info.channel) return true;
    return false;
  }, 60000));
  runJs(fixture->page(), QString("window.ids = [];"
                                 "function one(i) {"
                                 "  ids.push(ask('b' + i, i % %2 === 0));"
                                 "  if (i >= 1 && (i - 1) % %3 === 1) cefQueryCancel(ids[i - 1]);"
                                 "  if (i === %1 - 1 && i % %3 === 1) cefQueryCancel(ids[i]);"
                                 "}"
                                 "for (var i = 0; i < %1; i++) { if (%4) one(i); else setTimeout(one, 0, i); }")
                             .arg(c.count)
                             .arg(c.persistentEvery)
                             .arg(c.cancelEvery)
                             .arg(c.oneTask ? "true" : "false"));
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == size_t(c.count); }, 60000));
  QJsonArray expected;
  for (int i = c.count - 1; i >= 0; --i) {
    Query& q = fixture->queries[size_t(i)];
    ASSERT_EQ(q.text, "b" + QString::number(i));
    const bool cancelled = i % c.cancelEvery == 1, persistent = i % c.persistentEvery == 0;
    const QString a = "a" + QString::number(i);
    if (persistent) {
      q.callback->Success(CefString(a));
      q.callback->Success(CefString(a + "+"));
      q.callback->Failure(9, CefString("end" + QString::number(i)));
      q.callback->Success(CefString("dropped"));
      if (!cancelled) expected << QJsonArray{"ok", a} << QJsonArray{"ok", a + "+"} << QJsonArray{"fail", 9, "end" + QString::number(i)};
    } else if (i % 2 == 0) {
      q.callback->Success(CefString(a));
      q.callback->Success(CefString("dropped"));
      if (!cancelled) expected << QJsonArray{"ok", a};
    } else {
      q.callback->Failure(i, CefString("f" + QString::number(i)));
      q.callback->Success(CefString("dropped"));
      if (!cancelled) expected << QJsonArray{"fail", i, "f" + QString::number(i)};
    }
    QueryReferences::instance().giveBack(q.callback.get());
  }
  // Everything answered before it has arrived once the marker's answer has.
  runJs(fixture->page(), "ask('marker')");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == size_t(c.count) + 1; }, 60000));
  ViewFixture::success(fixture->queries.back(), "m");
  expected << QJsonArray{"ok", "m"};
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length && results[results.length - 1][1] === 'm'", 60000));
  EXPECT_EQ(results().toString(), QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)));
  // Query ids stay distinct and rising.
  EXPECT_TRUE(runJs(fixture->page(), "ids.every(function (id, k) { return k === 0 || id > ids[k - 1]; })").toBool());
}

INSTANTIATE_TEST_SUITE_P(Bursts, QueryBurstTest,
                         ::testing::Values(BurstCase{"OneTask", 100, 7, 5, true},
                                           BurstCase{"TaskEach", 40, 3, 4, false},
                                           BurstCase{"OneTaskEveryOddCancelled", 24, 2, 6, true}),
                         [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); });

// Takes what the bridge's web channel object sends the page, as the channel itself takes it.
class ChannelRecorder : public QObject {
  Q_OBJECT
 public:
  struct Message {
    int context;
    QString events;
    QString rows;
  };
  std::vector<Message> messages;
 public slots:
  void record(int context, const QString& events, const QString& rows) { messages.push_back({context, events, rows}); }
};

// The rows of one message as "<kind>:<text>" each ("<event>,<function>,<kind>,<length>:<text>").
QStringList kindsAndTexts(const QString& rows, bool* wellFormed) {
  QStringList out;
  *wellFormed = true;
  for (int i = 0; i < rows.size();) {
    const int a = rows.indexOf(',', i), b = rows.indexOf(',', a + 1), c = rows.indexOf(',', b + 1),
              d = rows.indexOf(':', c + 1);
    bool ok = a > i && b > a && c > b && d > c;
    const int length = ok ? rows.mid(c + 1, d - c - 1).toInt(&ok) : -1;
    if (!ok || d + 1 + length > rows.size()) {
      *wellFormed = false;
      return out;
    }
    out << rows.mid(b + 1, c - b - 1) + ":" + rows.mid(d + 1, length);
    i = d + 1 + length;
  }
  return out;
}

int mainContextOf(ViewFixture* fixture) {
  int context = 0;
  waitFor([&] {
    for (const auto& info : cef_test::ScriptContexts())
      if (info.browserId == fixture->browser()->GetIdentifier() && info.isMain && info.channel) context = info.id;
    return context != 0;
  }, 60000);
  return context;
}

// Answers given later, and the page functions the program lets go, leave in one channel message
// whose rows are one text, which the channel passes on as one value.
TEST_F(QueryTest, AnswersReachThePageAsOneTextInOneChannelMessage) {
  const int context = mainContextOf(fixture);
  ASSERT_NE(context, 0);
  QObject* bridge = fixture->page()->webChannel()->registeredObjects().value("qsBridge");
  ASSERT_NE(bridge, nullptr);
  ChannelRecorder recorder;
  ASSERT_TRUE(QObject::connect(bridge, SIGNAL(deliver(int, QString, QString)), &recorder, SLOT(record(int, QString, QString))));
  const QStringList answers = {"one", "two, with: marks,"};
  for (int i = 0; i < answers.size(); ++i) {
    runJs(fixture->page(), "ask('plain" + QString::number(i) + "')");
    ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == size_t(i) + 1; }));
    ViewFixture::success(fixture->queries.back(), answers[i]);
    ASSERT_TRUE(waitForJs(fixture->page(), "results.length == " + QString::number(i + 1)));
  }
  EXPECT_EQ(results().toString(), "[[\"ok\",\"one\"],[\"ok\",\"two, with: marks,\"]]");
  // One message an answer: its row (kind 0) holds the text; every other row lets go of a function
  // of an answered query (kind 2), at the latest the first query's two by the second answer.
  ASSERT_EQ(recorder.messages.size(), 2u);
  int dropped = 0;
  for (int i = 0; i < 2; ++i) {
    const ChannelRecorder::Message& m = recorder.messages[size_t(i)];
    EXPECT_EQ(m.context, context);
    EXPECT_TRUE(m.events.isEmpty()) << m.events.toStdString();
    bool wellFormed = false;
    const QStringList rows = kindsAndTexts(m.rows, &wellFormed);
    EXPECT_TRUE(wellFormed) << m.rows.toStdString();
    EXPECT_EQ(rows.count("0:" + answers[i]), 1) << rows.join(' ').toStdString();
    EXPECT_EQ(rows.count("2:"), rows.size() - 1) << rows.join(' ').toStdString();
    dropped += rows.count("2:");
  }
  EXPECT_GE(dropped, 2);
}

// A request the view's receiver serves in place is handed over at once and answered in the reply to
// the call that brought it (no message of its own), unless a request made before it still waits:
// the receiver always gets them in the order the page made them.
TEST_F(QueryTest, ARequestServedInPlaceIsAnsweredWithTheCallThatBroughtIt) {
  ASSERT_NE(mainContextOf(fixture), 0);  // the page's requests go over the channel
  QObject* bridge = fixture->page()->webChannel()->registeredObjects().value("qsBridge");
  ASSERT_NE(bridge, nullptr);
  ChannelRecorder recorder;
  ASSERT_TRUE(QObject::connect(bridge, SIGNAL(deliver(int, QString, QString)), &recorder, SLOT(record(int, QString, QString))));
  fixture->view()->setServedAtOnce([](const QString& text) { return text.startsWith("now"); });
  fixture->answer = [&](Query& q) {
    if (q.text.startsWith("now")) ViewFixture::success(q, q.text + " served");
  };
  runJs(fixture->page(), "ask('now 1')");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 1"));
  EXPECT_EQ(results().toString(), "[[\"ok\",\"now 1 served\"]]");
  EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.size();

  // Made in one task: the second waits behind the first, which its receiver answers later.
  runJs(fixture->page(), "results = []; ask('later'); ask('now 2'); ask('now 3')");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 4; }));
  QStringList order;
  for (const Query& q : fixture->queries) order << q.text;
  EXPECT_EQ(order.join('|'), "now 1|later|now 2|now 3");
  ViewFixture::success(fixture->queries[1], "later served");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 3"));
  EXPECT_EQ(results().toString(), "[[\"ok\",\"now 2 served\"],[\"ok\",\"now 3 served\"],[\"ok\",\"later served\"]]");
  EXPECT_FALSE(recorder.messages.empty());

  // Once nothing waits, requests go at once again.
  recorder.messages.clear();
  runJs(fixture->page(), "results = []; ask('now 4'); ask('now 5')");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 2"));
  EXPECT_EQ(results().toString(), "[[\"ok\",\"now 4 served\"],[\"ok\",\"now 5 served\"]]");
  EXPECT_TRUE(recorder.messages.empty()) << recorder.messages.size();
  fixture->view()->setServedAtOnce(nullptr);
}

struct MoveCase {
  const char* request;
  bool moves;
};

class MoveWindowTest : public QueryTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(MoveWindowTest, MovesAndSizesTheRootWindowOnlyForFourNumbers) {
  QWidget* root = fixture->window();
  root->showNormal();
  ASSERT_TRUE(placeAndSettle(root, QRect(100, 100, 640, 480)));
  const QRect before = root->frameGeometry();
  runJs(fixture->page(), QString("ask(%1)").arg(jsString(GetParam().request)));
  runJs(fixture->page(), "ask('marker')");
  ASSERT_TRUE(waitFor([&] { return !fixture->queries.empty(); }));
  EXPECT_EQ(fixture->queries.size(), 1u);  // the move never reaches the view
  EXPECT_EQ(fixture->queries[0].text, "marker");
  ViewFixture::success(fixture->queries[0], "");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length >= 1"));
  if (GetParam().moves) {
    EXPECT_EQ(results().toString(), "[[\"ok\",\"\"],[\"ok\",\"\"]]");
    EXPECT_EQ(root->frameGeometry().topLeft(), before.topLeft() + QPoint(10, -5));
    EXPECT_EQ(root->frameGeometry().size(), QSize(800, 600));
  } else {
    EXPECT_EQ(results().toString(), "[[\"ok\",\"\"]]");  // only the marker is answered
    EXPECT_EQ(root->frameGeometry(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, MoveWindowTest,
                         ::testing::Values(MoveCase{"MoveWindow,10,-5,800,600", true},
                                           MoveCase{"MoveWindow 10 -5 800 600", true},
                                           MoveCase{"MoveWindow, 10, -5, 800, 600", true},
                                           MoveCase{"MoveWindow,1,2,3", false},
                                           MoveCase{"MoveWindow,1,2,3,4,5", false},
                                           MoveCase{"MoveWindow", false},
                                           MoveCase{"MoveWindow,1,2,3,99999999999", false}));

TEST_F(QueryTest, MoveOnAMaximisedWindowRestoresItAtItsCornerWithTheNewSize) {
  QWidget* root = fixture->window();
  root->showMaximized();
  waitFor([&] { return root->isMaximized(); }, 2000);
  const QPoint corner = root->frameGeometry().topLeft();
  runJs(fixture->page(), "ask('MoveWindow,10,-5,800,600')");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 1"));
  EXPECT_FALSE(root->isMaximized());
  EXPECT_EQ(root->frameGeometry().topLeft(), corner);
  EXPECT_EQ(root->frameGeometry().size(), QSize(800, 600));
  root->showNormal();
}

TEST_F(QueryTest, MinimiseRequestWritesPageFilesAndMinimisesOnlyWhenExact) {
  int writes = 0;
  shellHooks().writeModifiedFiles = [&] { ++writes; };
  QWidget* root = fixture->window();
  root->showNormal();
  runJs(fixture->page(), "ask('{\"FuncName\": \"MinisizeWindow\"}')");  // with a blank: goes to the view
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 1; }));
  EXPECT_EQ(fixture->queries[0].text, "{\"FuncName\": \"MinisizeWindow\"}");
  EXPECT_EQ(writes, 0);
  ViewFixture::success(fixture->queries[0], "");
  runJs(fixture->page(), "ask('{\"FuncName\":\"MinisizeWindow\"}')");
  ASSERT_TRUE(waitForJs(fixture->page(), "results.length == 2"));
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(root->isMinimized());
  EXPECT_EQ(fixture->queries.size(), 1u);
  EXPECT_EQ(results().toString(), "[[\"ok\",\"\"],[\"ok\",\"\"]]");
  shellHooks().writeModifiedFiles = nullptr;
  root->showNormal();
}

TEST_F(QueryTest, TheMainWindowHandleIsTheAskingPagesRootWindow) {
  runJs(fixture->page(), "ask('who')");
  ASSERT_TRUE(waitFor([&] { return fixture->queries.size() == 1; }));
  EXPECT_EQ(clientHandler->MainWindowHandle(), hwndFromWidget(fixture->window()));
  EXPECT_EQ(clientHandler->ViewListener()->browser->GetIdentifier(), fixture->browser()->GetIdentifier());
  ViewFixture::success(fixture->queries[0], "");
}

TEST(MoveNumbers, ReadAsStreamExtraction) {
  using window_test::ParseMoveNumbers;
  EXPECT_EQ(ParseMoveNumbers("MoveWindow,1,2,3,4"), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindow 1 2 3 4"), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindowX-1,+2,3,4"), (std::vector<int>{-1, 2, 3, 4}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindow,1,,2"), (std::vector<int>{1}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindow,1;2"), (std::vector<int>{1}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindow"), (std::vector<int>{}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindow,2147483648,1,1,1"), (std::vector<int>{}));
  EXPECT_EQ(ParseMoveNumbers("MoveWindow," + std::string(1 << 20, '1')), (std::vector<int>{}));
}

}  // namespace

#include "test_browser_queries.moc"
