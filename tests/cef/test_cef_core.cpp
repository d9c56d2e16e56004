// The engine's plain values: strings, counted references, command lines, value lists, requests,
// stream readers and menus.

#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/cef/cef_command_line.h"
#include "platform/cef/cef_handlers.h"
#include "platform/cef/cef_resource_handler.h"
#include "platform/cef/cef_string.h"
#include "platform/cef/cef_types.h"
#include "platform/cef/cef_values.h"
#include "platform/cef/http_request_head.h"

namespace {

// Exercises the engine's plain value types with no browser: CefString conversions and its
// attachment to settings fields, CefRefPtr counting across threads, command-line parsing and
// printing, list values, stream readers served through CefStreamResourceHandler, menu models, and
// the proxy's request-head and inbox-message readers. Tables of cases run through parameterized
// suites (CommandLineSwitches, RequestHeads, InboxMessages) so each row is reported by itself.
// Every test builds its own objects, so none depends on another's state.
TEST(CefStringTest, ConvertsBetweenUtf8Utf16WideAndQString) {
  // The sample has one character each of one, two, three and four UTF-8 bytes, so every encoding
  // width is crossed.
  const std::string utf8 = "aé中\xF0\x9F\x98\x80";
  const CefString s(utf8);
  EXPECT_EQ(s.length(), 5u);  // the emoji is a surrogate pair
  EXPECT_EQ(s.ToString(), utf8);
  EXPECT_EQ(s.ToQString(), QString::fromUtf8(utf8.c_str()));
  // A round trip through the wide string type must give back the same UTF-8 bytes.
  EXPECT_EQ(CefString(s.ToWString()).ToString(), utf8);
  EXPECT_EQ(CefString(QString("x")).ToString(), "x");
  EXPECT_EQ(CefString("\xff").ToQString(), QString(QChar(0xFFFD)));  // invalid UTF-8 becomes a replacement
  // A lone high surrogate is not valid UTF-16, and the zero is a third element of the string, not
  // a terminator; both must survive unchanged.
  const std::u16string lone = {0xD800, u'a', 0};
  EXPECT_EQ(CefString(lone).ToString16(), lone);  // UTF-16 is kept as it is
  // A leading U+FEFF is text like any other, not a byte order mark to drop.
  const QString marked = QString(QChar(0xFEFF)) + "x";
  EXPECT_EQ(CefString(u"\uFEFFx").ToQString(), marked);
  EXPECT_EQ(CefString(marked).ToString16(), u"\uFEFFx");
  CefString copy(marked);
  CefString other = copy;
  // Copies are independent: assigning to other must leave copy's text as it was.
  other = "y";
  EXPECT_EQ(copy.ToQString(), marked);
  // CefString converts implicitly to std::string, giving its UTF-8 form.
  std::string implicit = s;
  EXPECT_EQ(implicit, utf8);
}

TEST(CefStringTest, AttachesToASettingsField) {
  CefSettings settings;
  // A CefString built on a field's address writes through to that field, so this fills
  // settings.user_agent itself.
  CefString(&settings.user_agent) = "QuarvelSkytrel-Zerk-En";
  // log_file is set by plain assignment and read back through an attached CefString, so both
  // routes must agree.
  settings.log_file = "app.log";
  EXPECT_EQ(CefString(&settings.user_agent).ToString(), "QuarvelSkytrel-Zerk-En");
  EXPECT_EQ(CefString(&settings.log_file).ToString(), "app.log");
  CefString copy(&settings.user_agent);
  // Copying an attached string detaches it: writing into the copy must not reach the settings
  // field, as the check below shows.
  CefString detached = copy;
  detached = "other";
  EXPECT_EQ(CefString(&settings.user_agent).ToString(), "QuarvelSkytrel-Zerk-En");
}

// Counts its own destruction into the caller's integer, so the test sees exactly when the last
// reference drops.
class Counted : public CefBase {
 public:
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }

 private:
  int* deleted_;
  // Supplies the AddRef, Release and HasOneRef used below.
  IMPLEMENT_REFCOUNTING(Counted);
};

TEST(CefRefPtrTest, CountsAcrossThreadsAndDeletesAtZero) {
  int deleted = 0;
  CefRefPtr<Counted> p = new Counted(&deleted);
  EXPECT_TRUE(p->HasOneRef());
  std::vector<std::thread> threads;
  // Eight threads each make and drop 10000 copies; if the count were not updated atomically, the
  // final check could see a wrong count or an early delete.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([p] {
      for (int i = 0; i < 10000; ++i) CefRefPtr<Counted> copy = p;
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(p->HasOneRef());
  p->AddRef();  // an extra reference given back by hand, as the answer operations do
  // Release returns false while a reference remains, here the smart pointer's own.
  EXPECT_FALSE(p->Release());
  p = p;  // self-assignment keeps it
  EXPECT_EQ(deleted, 0);
  // Dropping the last reference deletes the object exactly once.
  p = nullptr;
  EXPECT_EQ(deleted, 1);
}

// One argv, the switch to look up, whether it should be found and its expected value.
struct SwitchCase {
  std::vector<const char*> argv;
  const char* name;
  bool present;
  const char* value;
};

class CommandLineSwitches : public ::testing::TestWithParam<SwitchCase> {};

// The value is compared even when the switch is absent, so an absent switch must read as empty
// text.
TEST_P(CommandLineSwitches, AreFoundWithTheirValues) {
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromArgv(int(GetParam().argv.size()), GetParam().argv.data());
  EXPECT_EQ(cl->HasSwitch(GetParam().name), GetParam().present);
  EXPECT_EQ(cl->GetSwitchValue(GetParam().name).ToString(), GetParam().value);
}

// The rows show the rules: one or two dashes start a switch, a bare -- ends switch parsing, text
// without a dash is an argument, names are case-sensitive, and tokens with an empty name or only
// dashes give no switch.
INSTANTIATE_TEST_SUITE_P(
    Argv, CommandLineSwitches,
    ::testing::Values(SwitchCase{{"prog", "--url=http://a/b?c=d"}, "url", true, "http://a/b?c=d"},
                      SwitchCase{{"prog", "--mouse-cursor-change-disabled"}, "mouse-cursor-change-disabled", true, ""},
                      SwitchCase{{"prog", "-autostart"}, "autostart", true, ""},
                      SwitchCase{{"prog", "--", "--url=x"}, "url", false, ""},
                      SwitchCase{{"prog", "url=x"}, "url", false, ""},
                      SwitchCase{{"prog", "--URL=x"}, "url", false, ""},
                      SwitchCase{{"prog", "--=x", "-", "---"}, "", false, ""},
                      SwitchCase{{"prog"}, "url", false, ""}));

TEST(CommandLineTest, AppendsAndPrintsSwitches) {
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  const char* argv[] = {"prog", "file.txt"};
  cl->InitFromArgv(2, argv);
  cl->AppendSwitch("enable-npapi");
  cl->AppendSwitchWithValue("lang", "en US");
  // Switches print before a -- and then the arguments; a switch whose value has a space is quoted
  // whole so it reads back as one token.
  EXPECT_EQ(cl->GetCommandLineString().ToString(), "prog --enable-npapi \"--lang=en US\" -- file.txt");
  CefCommandLine::ArgumentList args;
  cl->GetArguments(args);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].ToString(), "file.txt");
  // Parsing the printed text again must restore the value with its space, so printing and
  // InitFromString agree on quoting.
  CefRefPtr<CefCommandLine> parsed = CefCommandLine::CreateCommandLine();
  parsed->InitFromString(cl->GetCommandLineString());
  EXPECT_EQ(parsed->GetSwitchValue("lang").ToString(), "en US");
}

TEST(ListValueTest, KeepsKindsCopiesDeeplyAndSurvivesCycles) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetBool(0, true);
  list->SetInt(1, -5);
  list->SetDouble(2, 2.5);
  list->SetString(3, "s");
  CefRefPtr<CefListValue> inner = CefListValue::Create();
  inner->SetInt(0, 1);
  list->SetList(4, inner);
  list->SetDictionary(5, CefDictionaryValue::Create());
  list->SetBinary(6, CefBinaryValue::Create("ab", 2));
  // Setting index 8 with nothing at 7 grows the list to nine; the gap at 7 reads as VTYPE_NULL.
  list->SetNull(8);
  EXPECT_EQ(list->GetSize(), 9u);
  const std::vector<CefValueType> kinds = {VTYPE_BOOL, VTYPE_INT,        VTYPE_DOUBLE, VTYPE_STRING, VTYPE_LIST,
                                           VTYPE_DICTIONARY, VTYPE_BINARY, VTYPE_NULL, VTYPE_NULL};
  for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(list->GetType(int(i)), kinds[i]) << i;
  // Indexes out of range on either side read as VTYPE_INVALID, and writes there fail.
  EXPECT_EQ(list->GetType(99), VTYPE_INVALID);
  EXPECT_EQ(list->GetType(-1), VTYPE_INVALID);
  EXPECT_FALSE(list->SetInt(-1, 1));
  EXPECT_EQ(list->GetInt(3), 0);  // the wrong kind reads as nothing
  CefRefPtr<CefListValue> copy = list->Copy();
  // Copy is deep: changing inner after copying leaves the copied sublist at its old value of 1.
  inner->SetInt(0, 2);
  EXPECT_EQ(copy->GetList(4)->GetInt(0), 1);
  // A list that reaches itself does not make copying endless.
  CefRefPtr<CefListValue> a = CefListValue::Create(), b = CefListValue::Create();
  // a and b now hold each other, a reference cycle.
  a->SetList(0, b);
  b->SetList(0, a);
  // Copy must finish and return a list rather than recurse forever.
  EXPECT_TRUE(a->Copy());
  // Clearing b drops its hold on a, breaking the cycle so both lists can be freed when the test
  // ends.
  b->Clear();
}

TEST(StreamTest, ReadersAndTheStreamHandlerServeTheBytes) {
  QTemporaryDir dir;
  // 70000 bytes is more than the 4096-byte buffer below, so the handler must serve the body over
  // many reads.
  QFile f(dir.path() + "/data.bin");
  f.open(QIODevice::WriteOnly);
  f.write(QByteArray(70000, 'q'));
  f.close();
  // A file that does not exist gives a null reader.
  EXPECT_FALSE(CefStreamReader::CreateForFile((dir.path() + "/missing").toStdString()));
  // The same checks run for a file reader and a memory reader over identical bytes.
  for (CefRefPtr<CefStreamReader> reader :
       {CefStreamReader::CreateForFile((dir.path() + "/data.bin").toStdString()),
        CefStreamReader::CreateForData(const_cast<char*>(QByteArray(70000, 'q').constData()), 70000)}) {
    ASSERT_TRUE(reader);
    CefRefPtr<CefStreamResourceHandler> handler = new CefStreamResourceHandler("text/plain", reader);
    CefRefPtr<CefResponse> response = CefResponse::Create();
    int64 length = 0;
    CefString redirect;
    // The handler answers 200 with the MIME type it was built with; length and redirect are filled
    // but not checked here.
    handler->GetResponseHeaders(response, length, redirect);
    EXPECT_EQ(response->GetStatus(), 200);
    EXPECT_EQ(response->GetMimeType().ToString(), "text/plain");
    QByteArray body;
    char buffer[4096];
    int got = 0;
    while (handler->ReadResponse(buffer, sizeof buffer, got, nullptr)) body.append(buffer, got);
    EXPECT_EQ(body, QByteArray(70000, 'q'));
  }
}

TEST(MenuModelTest, BuildsItemsSubmenusAndRadioGroups) {
  CefRefPtr<CefMenuModel> m = CefMenuModel::Create();
  m->AddItem(1, "One");
  m->AddSeparator();
  CefRefPtr<CefMenuModel> sub = m->AddSubMenu(2, "Sub");
  // Both radio items share group 0, so checking B unchecks A.
  sub->AddRadioItem(3, "A", 0);
  sub->AddRadioItem(4, "B", 0);
  sub->AddCheckItem(5, "C");
  EXPECT_TRUE(sub->SetChecked(3, true));
  EXPECT_TRUE(sub->SetChecked(4, true));
  EXPECT_FALSE(sub->IsChecked(3));  // one radio item per group
  EXPECT_TRUE(sub->IsChecked(4));
  EXPECT_FALSE(m->SetChecked(1, true));  // a plain item has no check
  // The top level holds One, the separator and Sub, three items; the radio and check items live in
  // the submenu.
  EXPECT_EQ(m->GetCount(), 3);
  EXPECT_EQ(m->GetTypeAt(1), MENUITEMTYPE_SEPARATOR);
  EXPECT_EQ(m->GetSubMenu(2)->GetCount(), 3);
  // Removing id 1 shifts the rest up, so Sub, id 2, is now at index 1.
  EXPECT_TRUE(m->Remove(1));
  EXPECT_EQ(m->GetIndexOf(2), 1);
  // An index past the end is reported as a failure rather than acted on.
  EXPECT_FALSE(m->RemoveAt(7));
  m->Clear();
  EXPECT_EQ(m->GetCount(), 0);
}

// One request head without its closing blank line, whether it parses, and the fields expected when
// it does.
struct HeadCase {
  const char* name;
  QByteArray head;
  bool ok;
  bool authorized;
  qint64 length;
  bool tooLarge;
  bool keepAlive;
};

class RequestHeads : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RequestHeads, AreReadOrRefused) {
  using namespace cef_internal;
  // Small limits, 1000 with credentials and 10 without, let the rows cross each by one byte.
  HttpHeadLimits limits;
  limits.authorizedBody = 1000;
  limits.anonymousBody = 10;
  HttpRequestHead head;
  // The second argument is the credential header value to match; authorized is set only when the
  // head carries exactly that value, as the WrongCredentials row shows.
  const bool ok = parseHttpRequestHead(GetParam().head, "Basic dTpw", limits, &head);
  ASSERT_EQ(ok, GetParam().ok);
  // The fields are only meaningful when the head was read.
  if (!ok) return;
  EXPECT_EQ(head.authorized, GetParam().authorized);
  EXPECT_EQ(head.contentLength, GetParam().length);
  EXPECT_EQ(head.bodyTooLarge, GetParam().tooLarge);
  EXPECT_EQ(head.keepAlive, GetParam().keepAlive);
}

// A body over its limit is flagged, not refused, and its length then reads 0; a repeated equal
// Content-Length is accepted, but differing, negative, overflowing or chunked lengths are refused,
// as are folded or nameless header lines, a missing or unknown protocol and 201 headers.
// Keep-alive is off for HTTP/1.0 and for Proxy-Connection: close.
INSTANTIATE_TEST_SUITE_P(
    Heads, RequestHeads,
    ::testing::Values(
        HeadCase{"Plain", "GET http://a/ HTTP/1.1\r\nHost: a", true, false, 0, false, true},
        HeadCase{"Authorized", "POST http://a/ HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\nContent-Length: 500", true,
                 true, 500, false, true},
        HeadCase{"WrongCredentials", "GET http://a/ HTTP/1.1\r\nProxy-Authorization: Basic dTpx", true, false, 0, false, true},
        HeadCase{"AnonymousBodyTooLarge", "POST http://a/ HTTP/1.1\r\nContent-Length: 11", true, false, 0, true, true},
        HeadCase{"AuthorizedBodyTooLarge",
                 "POST http://a/ HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\nContent-Length: 1001", true, true, 0, true,
                 true},
        HeadCase{"Close", "GET http://a/ HTTP/1.1\r\nProxy-Connection: close", true, false, 0, false, false},
        HeadCase{"OldVersion", "GET http://a/ HTTP/1.0", true, false, 0, false, false},
        HeadCase{"SameLengthTwice", "POST http://a/ HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3", true, false, 3,
                 false, true},
        HeadCase{"ConflictingLengths", "POST http://a/ HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4", false, false, 0,
                 false, false},
        HeadCase{"NegativeLength", "POST http://a/ HTTP/1.1\r\nContent-Length: -1", false, false, 0, false, false},
        HeadCase{"HugeLength", "POST http://a/ HTTP/1.1\r\nContent-Length: 99999999999999999999", false, false, 0, false, false},
        HeadCase{"Chunked", "POST http://a/ HTTP/1.1\r\nTransfer-Encoding: chunked", false, false, 0, false, false},
        HeadCase{"Folded", "GET http://a/ HTTP/1.1\r\nX: a\r\n b", false, false, 0, false, false},
        HeadCase{"Nameless", "GET http://a/ HTTP/1.1\r\n: a", false, false, 0, false, false},
        HeadCase{"BadLine", "GET http://a/", false, false, 0, false, false},
        HeadCase{"OtherProtocol", "GET http://a/ SPDY/3", false, false, 0, false, false},
        HeadCase{"TooManyHeaders", "GET http://a/ HTTP/1.1" + QByteArray("\r\nX: y").repeated(201), false, false, 0, false,
                 false}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

// One inbox message, whether it is read, and the numeric fields and trailing text expected when it
// is.
struct InboxCase {
  QString message;
  bool ok;
  std::vector<int> fields;
  QString text;
};

class InboxMessages : public ::testing::TestWithParam<InboxCase> {};

TEST_P(InboxMessages, AreReadOrRefused) {
  cef_internal::InboxMessage m;
  ASSERT_EQ(cef_internal::parseInboxMessage(GetParam().message, &m), GetParam().ok);
  if (!GetParam().ok) return;
  EXPECT_EQ(std::vector<int>(m.fields.begin(), m.fields.end()), GetParam().fields);
  EXPECT_EQ(m.text, GetParam().text);
}

// Each kind has a fixed count of numeric fields: a takes one, c four and q seven, then a text that
// may itself hold commas; q needs the comma that starts its text even when the text is empty, and
// extra, non-numeric or out-of-int-range fields, unknown kinds and empty input are refused.
INSTANTIATE_TEST_SUITE_P(
    Inbox, InboxMessages,
    ::testing::Values(InboxCase{"a,7", true, {7}, ""},
                      InboxCase{"c,7,3,1,9", true, {7, 3, 1, 9}, ""},
                      InboxCase{"q,7,3,1,9,0,4,5,a,b,,c", true, {7, 3, 1, 9, 0, 4, 5}, "a,b,,c"},
                      InboxCase{"q,7,3,1,9,1,0,0,", true, {7, 3, 1, 9, 1, 0, 0}, ""},
                      InboxCase{"q,7,3,1,9,1,0,0", false, {}, ""},
                      InboxCase{"a,7,8", false, {}, ""},
                      InboxCase{"c,7,3,x,9", false, {}, ""},
                      InboxCase{"c,7,3,99999999999,9", false, {}, ""},
                      InboxCase{"z,1", false, {}, ""},
                      InboxCase{"a", false, {}, ""},
                      InboxCase{"", false, {}, ""}));

// The page hands its messages over as one text, "<length>:<message>" each; the list ends at the first
// part that is not so, and no length reaches past the text.
TEST(InboxMessages, AreSplitByTheirLengthsAndStopAtTheFirstBadPart) {
  // Lengths count QString characters, so the accented letter counts as one and 4 covers its
  // four-character message.
  const struct {
    QString text;
    QStringList parts;
  } cases[] = {
      {"3:a,79:c,7,3,1,9", {"a,7", "c,7,3,1,9"}},
      {"12:q,7,3,1,9:,x0:", {"q,7,3,1,9:,x", ""}},  // colons and commas inside a message are its own
      {QString("4:\u00e9:;:") + "1:x", {"\u00e9:;:", "x"}},
      {"3:a,75:c,7", {"a,7"}},  // the second would reach past the end
      {"3:a,7x:y", {"a,7"}},
      {"-1:x", {}},
      {"9999999999:x", {}},
      {":x", {}},
      {"", {}},
  };
  // Each part takes its length digits, the colon and that many characters; parsing stops at the
  // first bad part and keeps the parts before it.
  for (const auto& c : cases) EXPECT_EQ(cef_internal::splitInboxMessages(c.text), c.parts) << c.text.toStdString();
}

}  // namespace
