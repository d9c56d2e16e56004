// Named messages from the program to the pages: registration through setMessageCallback, delivery
// by every sender, recipients chosen by the main browser and the page map.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <cmath>
#include <gtest/gtest.h>

#include "browser/browser_clock.h"
#include "browser/performance_test.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

// Each recorder that `rec` returns stores `[tag, a]`, and the expected strings show `a` is the
// whole argument list as one array, for example `["hello"]`.
const char kPage[] =
    "<html><body><script>"
    "window.got = [];"
    "function rec(tag) { return function (a) { got.push([tag, a]); return true; }; }"
    "</script></body></html>";
// The `got` array is shared with the child frame, and here `rec` does not return true. The iframe
// address is relative, so it loads `messages/child.html` next to this page.
const char kFramesPage[] =
    "<html><body><script>window.got = [];"
    "function rec(tag) { return function (a) { got.push([tag, a]); }; }</script>"
    "<iframe src=\"child.html\"></iframe></body></html>";
// The child pushes into `parent.got`, so the main page sees what the frame received. `registered`
// lets the test wait until the frame's registration has been made.
const char kChildPage[] =
    "<html><body><script>"
    "setMessageCallback('onBrowserMsg', function (a) { parent.got.push(['child', a]); });"
    "window.registered = true;"
    "</script></body></html>";

class MessageTest : public ::testing::Test {
 protected:
  // Writes the four pages the tests load and records each requested sleep in `sleeps` instead of
  // sleeping, so the 500 ms delay is checked without waiting. The page key is set before each
  // fixture is made, which maps each browser to its page address. `first` is created before
  // `second`, and the main-browser test expects it to be the main browser.
  static void SetUpTestSuite() {
    writeTemplateFile("messages/a.html", kPage);
    writeTemplateFile("messages/b.html", kPage);
    writeTemplateFile("messages/frames.html", kFramesPage);
    writeTemplateFile("messages/child.html", kChildPage);
    setBrowserSleepFunction([](int ms) { sleeps.push_back(ms); });
    clientHandler->SetPageKey(pageUrl("messages/a.html"));
    first = new ViewFixture(pageUrl("messages/a.html"));
    clientHandler->SetPageKey(pageUrl("messages/b.html"));
    second = new ViewFixture(pageUrl("messages/b.html"));
  }
  // Deletes the fixtures in the opposite order of creation, then removes the sleep hook so later
  // suites sleep normally again.
  static void TearDownTestSuite() {
    delete second;
    delete first;
    setBrowserSleepFunction(nullptr);
  }
  // Every test sends to both pages, so both must be loaded with their bridge ready before any test
  // body runs.
  void SetUp() override {
    ASSERT_TRUE(first->loaded() && second->loaded());
    ASSERT_TRUE(first->waitForBridge() && second->waitForBridge());
  }

  // Reloads the page and registers the marker used to know earlier messages have arrived.
  static void fresh(ViewFixture* f) {
    // Reloading clears every registration and resets `got`, so each test starts empty. The marker
    // is then registered first, so a later `RefreshDownState` registration on the page is ignored,
    // because the first one wins.
    ASSERT_TRUE(f->loadAndWait(f->page()->url().toString()));
    ASSERT_TRUE(f->waitForBridge());
    runJs(f->page(), "setMessageCallback('RefreshDownState', rec('marker'))");
  }
  // Sends the marker to f's browser and waits for it: messages sent before have been handled.
  static QString settle(ViewFixture* f) {
    // Messages to one browser arrive in the order they were sent, so once the marker shows up
    // every earlier message has been handled. The returned JSON leaves out markers, so a second
    // `settle` on the same page ignores the first marker.
    clientHandler->SendRefreshDownState(0, 0, "marker", f->browser());
    EXPECT_TRUE(waitForJs(f->page(), "got.length && got[got.length - 1][0] === 'marker'"));
    return runJs(f->page(), "JSON.stringify(got.filter(function (g) { return g[0] !== 'marker'; }))").toString();
  }

  // These are shared by all tests, and `sleeps` collects the millisecond delays the sleep hook
  // receives.
  static ViewFixture* first;
  static ViewFixture* second;
  static std::vector<int> sleeps;
};
ViewFixture* MessageTest::first = nullptr;
ViewFixture* MessageTest::second = nullptr;
std::vector<int> MessageTest::sleeps;

TEST_F(MessageTest, TheFirstRegistrationOfANameWins) {
  fresh(first);
  // A registration returns nothing to the page, and the second registration with `rec('g')` is
  // ignored, so only `f` receives `hello`.
  EXPECT_EQ(runJs(first->page(), "String(setMessageCallback('onBrowserMsg', rec('f')))").toString(), "undefined");
  runJs(first->page(), "setMessageCallback('onBrowserMsg', rec('g'))");
  clientHandler->SendBrowserMsg("hello", pageUrl("messages/a.html"));
  EXPECT_EQ(settle(first), "[[\"f\",[\"hello\"]]]");
}

TEST_F(MessageTest, WrongArgumentsRegisterNothing) {
  fresh(first);
  // There are five malformed calls: no function, a number instead of a function, a number as the
  // name, one argument too many, and no arguments at all. Each call returns undefined and
  // registers nothing.
  EXPECT_EQ(runJs(first->page(),
                  "[setMessageCallback('onBrowserMsg'), setMessageCallback('onBrowserMsg', 5),"
                  " setMessageCallback(5, rec('n')), setMessageCallback('onBrowserMsg', rec('x'), 1),"
                  " setMessageCallback()].map(String).join()")
                .toString(),
            "undefined,undefined,undefined,undefined,undefined");
  clientHandler->SendBrowserMsg("lost", pageUrl("messages/a.html"));
  EXPECT_EQ(settle(first), "[]");
  runJs(first->page(), "setMessageCallback('onBrowserMsg', rec('ok'))");
  clientHandler->SendBrowserMsg("kept", pageUrl("messages/a.html"));
  EXPECT_EQ(settle(first), "[[\"ok\",[\"kept\"]]]");
}

TEST_F(MessageTest, AReloadClearsRegistrations) {
  fresh(first);
  runJs(first->page(), "setMessageCallback('onBrowserMsg', rec('before'))");
  fresh(first);
  clientHandler->SendBrowserMsg("too early", pageUrl("messages/a.html"));
  EXPECT_EQ(settle(first), "[]");
  runJs(first->page(), "setMessageCallback('onBrowserMsg', rec('after'))");
  clientHandler->SendBrowserMsg("now", pageUrl("messages/a.html"));
  EXPECT_EQ(settle(first), "[[\"after\",[\"now\"]]]");
}

// The message is sent to `a.html` while the browser shows `frames.html`. It still arrives, so a
// browser keeps the page key given when it was made. The child frame registered first, so its
// callback wins over the main page's `main` callback.
TEST_F(MessageTest, ASubFrameRegistrationCountsForTheWholeBrowser) {
  ASSERT_TRUE(first->loadAndWait(pageUrl("messages/frames.html")));
  ASSERT_TRUE(waitForJs(first->page(), "frames[0] && frames[0].registered === true"));
  runJs(first->page(), "setMessageCallback('onBrowserMsg', rec('main'))");
  clientHandler->SendBrowserMsg("to the frame", pageUrl("messages/a.html"));
  ASSERT_TRUE(waitForJs(first->page(), "got.length == 1"));
  EXPECT_EQ(runJs(first->page(), "JSON.stringify(got)").toString(), "[[\"child\",[\"to the frame\"]]]");
  // Loads `a.html` again so that later tests find the page they expect.
  ASSERT_TRUE(first->loadAndWait(pageUrl("messages/a.html")));
}

TEST_F(MessageTest, EverySenderDeliversItsArguments) {
  fresh(first);
  fresh(second);
  for (const char* name : {"onDeviceData", "devicesChanged", "onBrowserMsg", "onUpdateFirmware", "OnRGBMusicData",
                           "navStateChanged"}) {
    runJs(first->page(), QString("setMessageCallback('%1', rec('%1'))").arg(name));
    runJs(second->page(), QString("setMessageCallback('%1', rec('%1'))").arg(name));
  }
  // Only the delays caused by these sends should be counted.
  sleeps.clear();
  clientHandler->SendDeviceData("0102ff");                                   // every page map entry
  clientHandler->SendDevicesChanged(2);                                      // main browser, after 500 ms
  clientHandler->SendBrowserMsg("msg é", pageUrl("messages/b.html"));        // page b only
  // Switching the current page key to `b` routes both firmware sends, which share the name
  // `onUpdateFirmware`, to the second page.
  clientHandler->SetPageKey(pageUrl("messages/b.html"));
  clientHandler->SendUpdateFirmware("updating");                             // current page key: b
  clientHandler->SendUpdateFirmwareProgress("updated");
  clientHandler->SendRGBMusicData("1,2,3", pageUrl("messages/a.html"));      // page a only
  clientHandler->SendNavStateChanged(true, false);                          // main browser
  // Of all the senders, only `SendDevicesChanged` sleeps, and it sleeps once for 500 ms.
  EXPECT_EQ(sleeps, std::vector<int>{500});
  EXPECT_EQ(settle(first),
            "[[\"onDeviceData\",[\"0102ff\"]],[\"devicesChanged\",[]],[\"OnRGBMusicData\",[\"1,2,3\"]],"
            "[\"navStateChanged\",[true,false]]]");
  EXPECT_EQ(settle(second),
            "[[\"onDeviceData\",[\"0102ff\"]],[\"onBrowserMsg\",[\"msg é\"]],[\"onUpdateFirmware\",[\"updating\"]],"
            "[\"onUpdateFirmware\",[\"updated\"]]]");
  // The arguments keep their types and the backslashes arrive unchanged. `JSON.stringify` doubles
  // them, and the C++ literal doubles them again.
  clientHandler->SendRefreshDownState(-1, 7, "C:\\a b\\c.bin", first->browser());
  EXPECT_TRUE(waitForJs(first->page(), "got.length && got[got.length - 1][0] === 'marker'"));
  EXPECT_EQ(runJs(first->page(), "JSON.stringify(got[got.length - 1][1])").toString(), "[-1,7,\"C:\\\\a b\\\\c.bin\"]");
}

TEST_F(MessageTest, PageAddressesCompareExactly) {
  fresh(first);
  runJs(first->page(), "setMessageCallback('onBrowserMsg', rec('m'))");
  const QString url = pageUrl("messages/a.html");
  // Changing the case, adding a query string, or using an address outside the map each means no
  // match, so only `exact` is delivered.
  clientHandler->SendBrowserMsg("case", url.toUpper());
  clientHandler->SendBrowserMsg("query", url + "?v=1");
  clientHandler->SendBrowserMsg("unknown", pageUrl("messages/none.html"));
  clientHandler->SendBrowserMsg("exact", url);
  EXPECT_EQ(settle(first), "[[\"m\",[\"exact\"]]]");
}

TEST_F(MessageTest, ValuesKeepTheirKindsNestedListsNestAndOtherKindsAreNull) {
  fresh(first);
  runJs(first->page(), "setMessageCallback('keyDown', rec('k')); setMessageCallback('notAccepted', rec('no'))");
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("keyDown");
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  args->SetInt(0, 1);
  args->SetDouble(1, 2.5);
  args->SetString(2, "s");
  args->SetBool(3, true);
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 2);
  CefRefPtr<CefListValue> deeper = CefListValue::Create();
  deeper->SetString(0, "deep");
  inner->SetList(1, deeper);
  args->SetList(4, inner);
  args->SetDictionary(5, CefDictionaryValue::Create());
  args->SetBinary(6, CefBinaryValue::Create("ab", 2));
  args->SetNull(7);
  // Sending straight to the renderer skips the handler's senders. `notAccepted` is not in
  // `kAcceptedMessageNames`, so it is dropped even though the page registered it.
  first->browser()->SendProcessMessage(PID_RENDERER, message);
  first->browser()->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("notAccepted"));
  // Ints, doubles, strings, bools and nested lists keep their form, while the dictionary, binary
  // and null values each become `null`.
  EXPECT_EQ(settle(first), "[[\"k\",[1,2.5,\"s\",true,[2,[\"deep\"]],null,null,null]]]");
}

// A script value made by the program from JSON: whole numbers as integers.
CefRefPtr<CefV8Value> scriptValue(const QJsonValue& v) {
  // For example, 1.0 equals its floor and becomes `CreateInt(1)`, while 2.5 becomes a double.
  // Arrays and objects are converted element by element through recursion. Null and undefined JSON
  // values become script null.
  switch (v.type()) {
    case QJsonValue::Bool: return CefV8Value::CreateBool(v.toBool());
    case QJsonValue::Double:
      return v.toDouble() == std::floor(v.toDouble()) ? CefV8Value::CreateInt(v.toInt())
                                                       : CefV8Value::CreateDouble(v.toDouble());
    case QJsonValue::String: return CefV8Value::CreateString(CefString(v.toString()));
    case QJsonValue::Array: {
      const QJsonArray a = v.toArray();
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(a.size());
      for (int i = 0; i < a.size(); ++i) array->SetValue(i, scriptValue(a.at(i)));
      return array;
    }
    case QJsonValue::Object: {
      const QJsonObject o = v.toObject();
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr);
      for (auto it = o.begin(); it != o.end(); ++it)
        object->SetValue(CefString(it.key()), scriptValue(it.value()), V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    default: return CefV8Value::CreateNull();
  }
}

// Objects the program hands a page function arrive as it made them, whatever their keys, also over
// the main frame's web channel (keys that look like the channel's own object references included).
TEST_F(MessageTest, APageFunctionGetsTheObjectsTheProgramGaveIt) {
  // The keys are written in sorted order. `QJsonObject` iterates its keys sorted, so `scriptValue`
  // builds the properties in that order, `JSON.stringify` prints them in that order, and the
  // compact `QJsonDocument` output used for comparison prints them the same way.
  const char* const objects[] = {
      R"({"a":1,"b":"x","c":2.5,"d":false})",
      R"({"list":[1,{"in":true},[]],"none":null,"o":{}})",
      R"({"__QObject*__":true,"id":"qsBridge"})",
      R"({"__QObject*__":true,"data":{"methods":[]},"id":"other"})",
      R"({"__QObject*__":1,"id":0,"x":[{"__QObject*__":true,"id":"qsBridge"}]})",
  };
  fresh(first);
  const int browserId = first->browser()->GetIdentifier();
  // Waits until the main frame's script context has a web channel, so the calls below travel over
  // the channel.
  ASSERT_TRUE(waitFor([&] {
    for (const auto& info : cef_test::ScriptContexts())
      if (info.browserId == browserId && info.isMain && info.channel) return true;
    return false;
  }, 60000));
  runJs(first->page(), "setMessageCallback('macroItem', rec('v'))");
  // `MessageCallbackMap` is keyed by name and browser id and holds the registering context
  // together with the function.
  auto registered = performance_test::MessageCallbackMap.find({"macroItem", browserId});
  ASSERT_NE(registered, performance_test::MessageCallbackMap.end());
  QJsonArray expected;
  for (const char* text : objects) {
    const QJsonObject object = QJsonDocument::fromJson(text).object();
    ASSERT_FALSE(object.isEmpty()) << text;
    CefRefPtr<CefV8Context> context = registered->second.first;
    // `ExecuteFunction` needs the function's context to be entered, and `Exit` must pair with
    // `Enter`. Because the function is called directly with one argument, `rec` receives the
    // object itself rather than a list.
    ASSERT_TRUE(context->Enter());
    registered->second.second->ExecuteFunction(nullptr, CefV8ValueList{scriptValue(object)});
    context->Exit();
    expected << QJsonArray{"v", object};
  }
  EXPECT_EQ(settle(first), QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)));
}

TEST_F(MessageTest, TheMainBrowserIsTheFirstCreated) {
  EXPECT_EQ(clientHandler->CurrentBrowser()->GetIdentifier(), first->browser()->GetIdentifier());
  EXPECT_EQ(clientHandler->MainBrowserId(), first->browser()->GetIdentifier());
}

TEST_F(MessageTest, TheAcceptedNamesAreThePagesOnes) {
  // The exact names and their order are checked, which is why `notAccepted` in the value test is
  // never delivered.
  const std::vector<std::string> names(std::begin(performance_test::kAcceptedMessageNames),
                                       std::end(performance_test::kAcceptedMessageNames));
  EXPECT_EQ(names, (std::vector<std::string>{"keyDown", "mouseMove", "devicesChanged", "macroItem",
                                             "currentPropChanged", "navStateChanged", "onDeviceData", "onBrowserMsg",
                                             "onUpdateFirmware", "OnRGBMusicData", "RefreshUpdateState",
                                             "RefreshDownState", "onSwitchVirtualDevice"}));
}

}  // namespace
