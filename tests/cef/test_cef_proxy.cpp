// The resource proxy as a peer sees it: credentials, malformed and hostile requests, the bridge's
// checks, forwarding and tunnelling; and pages of other origins get no bridge.

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "platform/cef/cef_test_seam.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

// Drives the running proxy over raw sockets, with one shared ViewFixture on a page of the allowed
// host, so a bridge and a main script context exist for the bridge cases. auth() builds the
// credential header from the seam's user and password; send() writes bytes and reads one answer
// head and its Content-Length body, returning the status and whether the proxy closed. RawRequests
// rows each send one request and expect one status; the fixed tests check forwarding, CONNECT
// tunnels, recovery after cut-off requests, and that another origin's page gets no bridge. SetUp
// asserts the page loaded and its bridge is present before each test.
QByteArray auth() {
  return "Proxy-Authorization: Basic " + (cef_test::ProxyUser() + ":" + cef_test::ProxyPassword()).toBase64() + "\r\n";
}

// What send() read: the status from the first line, the head without its blank line, the body cut
// to Content-Length, and whether the socket was closed after.
struct Exchange {
  int status = 0;
  QByteArray head, body;
  bool closed = false;
};

// Sends raw bytes to the proxy and reads one answer (or until the proxy closes).
Exchange send(const QByteArray& bytes, QTcpSocket* reuse = nullptr, bool closeAfterWrite = false) {
  // A local socket is used only when none is passed; passing one lets later calls reuse a
  // kept-alive or tunnelled connection.
  QTcpSocket own;
  QTcpSocket& s = reuse ? *reuse : own;
  // Connects only when not already connected, so a reused socket keeps its connection across
  // calls.
  if (s.state() != QAbstractSocket::ConnectedState) {
    // NoProxy keeps the test socket from going through a system proxy, so its bytes reach the
    // proxy port directly.
    s.setProxy(QNetworkProxy::NoProxy);
    s.connectToHost("127.0.0.1", cef_test::ProxyPort());
    waitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 60000);
  }
  s.write(bytes);
  // For cut-off requests the bytes are flushed and the socket closed without reading; the empty
  // Exchange has status 0.
  if (closeAfterWrite) {
    s.flush();
    s.disconnectFromHost();
    return Exchange{};
  }
  QByteArray in;
  Exchange out;
  waitFor([&] {
    in += s.readAll();
    const int end = in.indexOf("\r\n\r\n");
    if (end >= 0) {
      out.head = in.left(end);
      const int at = out.head.toLower().indexOf("content-length:");
      // The length is the text after the 15 characters of the lower-cased header name up to the
      // next carriage return, so a header of 14 gives 14; with no header the body is empty.
      const int length = at < 0 ? 0 : out.head.mid(at + 15, out.head.indexOf('\r', at) - at - 15).trimmed().toInt();
      if (in.size() >= end + 4 + length) {
        out.body = in.mid(end + 4, length);
        return true;
      }
    }
    // A closed connection also ends the wait, so answers without a full head still return.
    return s.state() != QAbstractSocket::ConnectedState;
  }, 60000);
  out.closed = s.state() != QAbstractSocket::ConnectedState;
  // The status is the second space-separated token, so a first line with 407 gives 407; an empty
  // head leaves 0.
  const QList<QByteArray> first = out.head.split(' ');
  if (first.size() > 1) out.status = first[1].toInt();
  return out;
}

class ProxyTest : public ::testing::Test {
 protected:
  // The page and the upstream bodies are set up once, before the shared fixture loads its page.
  static void SetUpTestSuite() {
    writeTemplateFile("p/ok.html", "<html><body><script>window.results = [];</script></body></html>");
    remoteServer().setBody("/fwd", "forwarded body");
    remoteServer().setBody("/foreign.html", "<html><body>foreign</body></html>");
    // One fixture serves every test in the suite, so its bridge address and context ids stay the
    // same between requests.
    fixture = new ViewFixture(pageUrl("p/ok.html"));
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fixture->loaded());
    ASSERT_TRUE(fixture->waitForBridge());
  }

 public:
  // The per-browser bridge base address; requests below append an operation name to it.
  static QByteArray bridge() { return cef_test::BridgeBaseUrl(fixture->browser()).toLatin1(); }
  // The id of this browser's main-frame script context, or 0 when none is listed; bridge rows pass
  // it as c to name a real context.
  static int mainContext() {
    for (const auto& c : cef_test::ScriptContexts())
      if (c.browserId == fixture->browser()->GetIdentifier() && c.isMain) return c.id;
    return 0;
  }

 protected:
  static ViewFixture* fixture;
};
ViewFixture* ProxyTest::fixture = nullptr;

// request is a function so rows that call bridge() or mainContext() read them when the test runs,
// after the fixture exists, not when the rows are built.
struct RawCase {
  const char* name;
  std::function<QByteArray()> request;
  int status;
};

class RawRequests : public ProxyTest, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawRequests, AreAnsweredOrRefusedWithTheRightStatus) {
  const Exchange e = send(GetParam().request());
  EXPECT_EQ(e.status, GetParam().status) << e.head.toStdString();
}

// The Origin header of the allowed page host, so bridge rows fail only on the point each one
// tests.
const QByteArray kOrigin = "Origin: http://www.quarvelsky.com\r\n";

// Missing or wrong credentials give 407, a bad request line or non-absolute target 400, an
// oversized head 431 and an oversized declared body 413. Bridge requests get 403 for a wrong
// token, a wrong or missing origin, an unknown operation or a call on an unknown context, 405 when
// not POST, 410 for a poll on an unknown context, and 400 for bad bodies or a rejected q.
INSTANTIATE_TEST_SUITE_P(
    Proxy, RawRequests,
    ::testing::Values(
        RawCase{"NoCredentials", [] { return QByteArray("GET http://net.example/fwd HTTP/1.1\r\nHost: net.example\r\n\r\n"); }, 407},
        RawCase{"WrongCredentials",
                [] {
                  // Well-formed credentials that are not the proxy's, so the answer is still 407.
                  return QByteArray("GET http://net.example/fwd HTTP/1.1\r\nProxy-Authorization: Basic "
                                    "dXNlcjpwYXNz\r\n\r\n");
                },
                407},
        RawCase{"Forwarded", [] { return "GET http://net.example/fwd HTTP/1.1\r\n" + auth() + "\r\n"; }, 200},
        RawCase{"NotARequest", [] { return "GARBAGE\r\n" + auth() + "\r\n"; }, 400},
        RawCase{"NotAbsolute", [] { return "GET /fwd HTTP/1.1\r\n" + auth() + "\r\n"; }, 400},
        RawCase{"HugeHead",
                [] { return "GET http://net.example/fwd HTTP/1.1\r\nX: " + QByteArray(70000, 'a') + "\r\n" + auth() + "\r\n"; },
                431},
        RawCase{"HugeBody",
                [] { return "POST http://net.example/fwd HTTP/1.1\r\nContent-Length: 999999999999\r\n" + auth() + "\r\n"; },
                413},
        RawCase{"ChunkedBody",
                [] { return "POST http://net.example/fwd HTTP/1.1\r\nTransfer-Encoding: chunked\r\n" + auth() + "\r\n0\r\n\r\n"; },
                400},
        RawCase{"ConflictingLengths",
                [] {
                  // Two differing Content-Length values make the body's end ambiguous, so the head
                  // is refused.
                  return "POST http://net.example/fwd HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n" + auth() +
                         "\r\nab";
                },
                400},
        RawCase{"BridgeWrongToken",
                [] { return "POST http://www.quarvelsky.com/.qs-bridge/0000/hello HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 2\r\n\r\n{}"; },
                403},
        RawCase{"BridgeOtherOrigin",
                [] {
                  return "POST " + ProxyTest::bridge() + "hello HTTP/1.1\r\nOrigin: http://other.example\r\n" + auth() +
                         "Content-Length: 2\r\n\r\n{}";
                },
                403},
        RawCase{"BridgeNoOrigin",
                [] { return "POST " + ProxyTest::bridge() + "hello HTTP/1.1\r\n" + auth() + "Content-Length: 2\r\n\r\n{}"; }, 403},
        RawCase{"BridgeNotPost", [] { return "GET " + ProxyTest::bridge() + "poll?c=1 HTTP/1.1\r\n" + kOrigin + auth() + "\r\n"; }, 405},
        RawCase{"BridgeUnknownOperation",
                [] { return "POST " + ProxyTest::bridge() + "evil?c=1 HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 0\r\n\r\n"; },
                403},
        RawCase{"BridgeBadHello",
                [] { return "POST " + ProxyTest::bridge() + "hello HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 8\r\n\r\nnot json"; },
                400},
        RawCase{"BridgeUnknownContextPoll",
                [] { return "POST " + ProxyTest::bridge() + "poll?c=99999 HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 0\r\n\r\n"; },
                410},
        RawCase{"BridgeUnknownContextCall",
                [] { return "POST " + ProxyTest::bridge() + "call?c=99999&q=1 HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 2\r\n\r\n{}"; },
                403},
        RawCase{"BridgeOddQueryBody",
                [] {
                  // A query body is read as UTF-16LE, two bytes a unit, so a 3-byte body cannot be
                  // decoded and gives 400.
                  return "POST " + ProxyTest::bridge() + "query?c=" + QByteArray::number(ProxyTest::mainContext()) +
                         "&q=99&n=1&r=1 HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 3\r\n\r\nabc";
                },
                400},
        RawCase{"BridgeCallOutOfOrderWindow",
                [] {
                  // With a real context, a very large q is refused with 400, unlike the
                  // unknown-context call above, which gets 403.
                  return "POST " + ProxyTest::bridge() + "call?c=" + QByteArray::number(ProxyTest::mainContext()) +
                         "&q=999999999 HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 2\r\n\r\n{}";
                },
                400}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

TEST_F(ProxyTest, ForwardedBodiesAndTunnelsReachTheLoopbackServer) {
  // An absolute-URL request is forwarded to the remote test server and returns the body set up for
  // it.
  const Exchange e = send("GET http://net.example/fwd HTTP/1.1\r\n" + auth() + "\r\n");
  EXPECT_EQ(e.body, "forwarded body");
  QTcpSocket tunnel;
  // CONNECT opens a tunnel on its own socket; that socket is then reused, so the next request
  // travels inside the tunnel with no credentials.
  const Exchange connect = send("CONNECT net.example:80 HTTP/1.1\r\n" + auth() + "\r\n", &tunnel);
  EXPECT_EQ(connect.status, 200);
  const Exchange inside = send("GET /fwd HTTP/1.1\r\nHost: net.example\r\n\r\n", &tunnel);
  EXPECT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body, "forwarded body");
}

TEST_F(ProxyTest, CutOffRequestsLeaveTheProxyServing) {
  // Three connections are cut short: a body shorter than its declared 100 bytes, a head stopped
  // mid-line, and 5000 zero bytes; none may stop the proxy from serving the requests after them.
  send("POST " + bridge() + "call?c=1&q=1 HTTP/1.1\r\n" + kOrigin + auth() + "Content-Length: 100\r\n\r\n0123456789",
       nullptr, true);
  send("GET http://net.example/fwd HTTP/1.1\r\n" + auth() + "Content-Le", nullptr, true);
  send(QByteArray(5000, '\0'), nullptr, true);
  const Exchange e = send("GET http://net.example/fwd HTTP/1.1\r\n" + auth() + "\r\n");
  EXPECT_EQ(e.body, "forwarded body");
  QTcpSocket keepAlive;
  // A kept socket shows that a normal request still gets 200 after the cut-offs.
  EXPECT_EQ(send("GET http://net.example/fwd HTTP/1.1\r\n" + auth() + "\r\n", &keepAlive).status, 200);
}

TEST_F(ProxyTest, APageOfAnotherOriginGetsNoBridgeAndCannotForgeOne) {
  // A second view on a host outside the allowed origins; it must load but get no bridge functions.
  ViewFixture foreign("http://other.example/foreign.html");
  ASSERT_TRUE(foreign.loaded());
  EXPECT_EQ(runJs(foreign.page(), "typeof window.cefQuery + ',' + typeof window.setMessageCallback").toString(),
            "undefined,undefined");
  // Even knowing the bridge's address, its requests are refused by origin.
  const QString base = cef_test::BridgeBaseUrl(foreign.browser());
  // Synchronous requests to the bridge from the foreign page: %1 is its bridge base and %2 the
  // shared fixture's main context, so the forged query names a real context; each request is
  // expected to throw and push blocked.
  const QString forged = QString("(function () { var out = [];"
                                 "['hello', 'poll?c=%2', 'query?c=%2&q=1&n=1&r=1&p=0&s=0&f=0'].forEach(function (op) {"
                                 "  var x = new XMLHttpRequest(); x.open('POST', '%1' + op, false);"
                                 "  try { x.send(op === 'hello' ? '{\"u\":\"x\",\"p\":\"\",\"m\":true}' : 'ab'); out.push(x.status); }"
                                 "  catch (e) { out.push('blocked'); } });"
                                 "return out.join(); })()")
                             .arg(base)
                             .arg(mainContext());
  EXPECT_EQ(runJs(foreign.page(), forged).toString(), "blocked,blocked,blocked");
  // No script context was registered for the foreign origin, and neither fixture received a query.
  for (const auto& c : cef_test::ScriptContexts()) EXPECT_NE(c.origin, "http://other.example");
  EXPECT_TRUE(foreign.queries.empty());
  EXPECT_TRUE(fixture->queries.empty());
}

TEST_F(ProxyTest, TheBridgeIsForThePageHostAndTheProgramsScheme) {
  // The allowed origins are exactly the page host and the program's settings scheme, in this
  // order, and that scheme must have a factory and be registered.
  EXPECT_EQ(cef_test::AllowedOrigins(), (QStringList{"http://www.quarvelsky.com", "pomeral://settings"}));
  EXPECT_TRUE(cef_test::SchemeFactoryNames().contains("pomeral://settings"));
  EXPECT_TRUE(cef_test::RegisteredCustomSchemes().contains("pomeral"));
}

}  // namespace
