// What the window makes of a page's request text, and how page functions read their numbers.

#include <gtest/gtest.h>

#include "app/page_request.h"
#include "browser/window_commands.h"

namespace {

struct RequestCase {
  const char* text;
  PageRequest::Kind kind;
  const char* funcName;
};

// The table shows that a window-command word anywhere in the text decides the kind before any JSON
// is read, with maximise checked ahead of restore when both appear. Only a complete JSON object
// holding a FuncName key is a function: a number name reads as its text ("7"), null as empty.
TEST(PageRequest, WindowCommandsComeFirstThenOnlyObjectsWithAFunctionName) {
  using K = PageRequest::Kind;
  const RequestCase cases[] = {
      {"maxsizeWindow", K::Maximise, ""},
      {R"({"FuncName":"maxsizeWindow"})", K::Maximise, ""},  // the word anywhere is the command
      {"xrestoreWindowx", K::Restore, ""},
      {"maxsizeWindow restoreWindow", K::Maximise, ""},
      {R"({"FuncName":"GetDevicesList"})", K::Function, "GetDevicesList"},
      {R"({"FuncName":7,"Num":1})", K::Function, "7"},
      {R"({"FuncName":null})", K::Function, ""},
      {R"({"Num":1})", K::None, ""},
      {R"(["FuncName"])", K::None, ""},
      {R"({"FuncName":"GetDevicesList")", K::None, ""},
      {"", K::None, ""},
  };
  for (const RequestCase& c : cases) {
    const PageRequest request = readPageRequest(QString::fromUtf8(c.text));
    EXPECT_EQ(request.kind, c.kind) << c.text;
    EXPECT_EQ(request.funcName, QString::fromUtf8(c.funcName)) << c.text;
    // A function request keeps the whole object as its arguments, FuncName included.
    if (c.kind == K::Function) EXPECT_TRUE(request.args.contains("FuncName")) << c.text;
  }
}

TEST(PageRequest, ArgumentsKeepTheirValues) {
  // Values keep their JSON types: text() prints the number 400 as "400", and number() reads the
  // string "500" as 500 and true as 1.
  const PageRequest request =
      readPageRequest(R"({"FuncName":"OpenView","Url":"pomeral://a/","width":"500","height":400,"On":true})");
  EXPECT_EQ(page_request::text(request.args, "Url"), "pomeral://a/");
  EXPECT_EQ(page_request::text(request.args, "height"), "400");
  EXPECT_EQ(page_request::text(request.args, "missing"), "");
  EXPECT_EQ(page_request::number(request.args, "width"), 500);
  EXPECT_EQ(page_request::number(request.args, "height"), 400);
  EXPECT_EQ(page_request::number(request.args, "On"), 1);
}

struct NumberCase {
  const char* json;
  int expected;
};

// Fractions round half up (2.5 to 3, -2.5 to -2). Strings are trimmed (" 12 " gives 12). A value
// beyond int after rounding, a string that is not wholly a number, or null, false, an array or an
// object all read as 0.
TEST(PageRequest, NumbersOutsideTheIntRangeReadAsZero) {
  const NumberCase cases[] = {
      {"7", 7},
      {"-3", -3},
      {"2.5", 3},
      {"-2.5", -2},  // halves round up
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"3.5e9", 0},
      {"1e300", 0},
      {"-1e300", 0},
      {"\" 12 \"", 12},
      {"\"99999999999\"", 0},
      {"\"-2147483648\"", -2147483648},
      {"\"12abc\"", 0},
      {"\"\"", 0},
      {"null", 0},
      {"[1]", 0},
      {"{\"a\":1}", 0},
      {"false", 0},
  };
  for (const NumberCase& c : cases) {
    // Each JSON value is spliced raw into the object, so a string case arrives with its quotes.
    const PageRequest request = readPageRequest(QString(R"({"FuncName":"f","Num":%1})").arg(c.json));
    // Every spliced value must leave a valid function request; the test stops at the first that
    // does not.
    ASSERT_EQ(request.kind, PageRequest::Kind::Function) << c.json;
    EXPECT_EQ(page_request::number(request.args, "Num"), c.expected) << c.json;
  }
}

// "MoveWindow" counts only at the very start of the text. The minimise request must match exactly:
// a leading space, or a space after the colon, makes either a page request.
TEST(WindowCommands, OnlyMoveWindowTextsAndTheExactMinimiseRequestAreWindowCommands) {
  using window_test::ClassifyQuery;
  using window_test::QueryKind;
  EXPECT_EQ(ClassifyQuery("MoveWindow,1,2,3,4"), QueryKind::MoveWindow);
  EXPECT_EQ(ClassifyQuery("MoveWindow"), QueryKind::MoveWindow);
  EXPECT_EQ(ClassifyQuery(" MoveWindow,1,2,3,4"), QueryKind::Page);
  EXPECT_EQ(ClassifyQuery(R"({"FuncName":"MinisizeWindow"})"), QueryKind::MinimiseWindow);
  EXPECT_EQ(ClassifyQuery(R"({"FuncName": "MinisizeWindow"})"), QueryKind::Page);
  EXPECT_EQ(ClassifyQuery(R"({"FuncName":"GetDevicesList"})"), QueryKind::Page);
}

// The quick look that decides which requests are served at once names a function only where the
// full reading names the same one.
TEST(PageRequest, APlainFunctionNameIsTheOneTheFullReadingFinds) {
  // Each case pairs a text with the name the quick look should give, or an empty name where it
  // must stay silent.
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {R"({"FuncName":"ReadConf","KeyName":"Language"})", "ReadConf"},
      {R"({ "KeyName" : "x", "FuncName" : "WriteConf" })", "WriteConf"},
      {R"({"FuncName":"OpenFileDialog"})", "OpenFileDialog"},
      {R"({"FuncName":"ReadConf","Func\u004eame":"OpenFileDialog"})", ""},  // an escape could rename it
      {R"({"FuncName":"ReadConf","FuncName":"OpenFileDialog"})", ""},         // two: the last one counts
      {R"({"FuncName":"WriteConf","WriteData":"maxsizeWindow"})", ""},        // a window command wins
      {R"({"FuncName":"WriteConf","WriteData":"a restoreWindow"})", ""},
      {R"({"FuncName":7})", ""},
      {R"({"FuncName":""})", ""},
      {R"({"FuncName":"ReadConf)", ""},
      {"FuncName", ""},
      {"", ""},
  };
  // An empty name is always allowed; a named one must be the one readPageRequest finds, so the
  // quick look can only ever be more cautious than the full reading.
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    const QString name = page_request::plainFunctionName(text);
    EXPECT_EQ(name.toStdString(), c.name) << c.text;
    if (!name.isEmpty()) EXPECT_EQ(readPageRequest(text).funcName, name) << c.text;
  }
}

}  // namespace
