// The proxy's reading of one connection: requests pipelined, split anywhere, with bodies, and
// refused when a head grows too large or is malformed; plus the small readers beside it.

#include <gtest/gtest.h>

#include "platform/cef/http_request_head.h"

using namespace cef_internal;

namespace {

const QByteArray kAuth = "Basic dTpw";

struct Framed {
  QList<QByteArray> requests;  // "METHOD target body"
  int refused = 0;
};

// Feeds the bytes in pieces of the given size and collects what the framer yields.
Framed frame(const QByteArray& bytes, int piece) {
  RequestFramer framer;
  HttpHeadLimits limits;
  limits.authorizedBody = 1000;
  Framed out;
  for (int at = 0; at < bytes.size() && !out.refused; at += piece) {
    framer.append(bytes.mid(at, piece));
    for (;;) {
      HttpRequestHead head;
      QByteArray body;
      int status = 0;
      const RequestFramer::Step step = framer.next(kAuth, limits, &head, &body, &status);
      if (step == RequestFramer::Step::NeedMore) break;
      if (step == RequestFramer::Step::Refused) {
        out.refused = status;
        break;
      }
      out.requests << head.method + ' ' + head.target + (head.bodyTooLarge ? " (too large)" : ' ' + body);
    }
    EXPECT_LE(framer.buffered(), HttpHeadLimits::kMaxHeadBytes + 4 + piece);
  }
  return out;
}

TEST(RequestFramer, SplitsPipelinedRequestsWhereverTheBytesBreak) {
  const QByteArray a = "GET http://h/a HTTP/1.1\r\nProxy-Authorization: Basic dTpw\r\n\r\n";
  const QByteArray b = "POST http://h/b HTTP/1.1\r\nContent-Length: 5\r\nProxy-Authorization: Basic dTpw\r\n\r\nhello";
  const QByteArray big = "POST http://h/c HTTP/1.1\r\nContent-Length: 5000\r\nProxy-Authorization: Basic dTpw\r\n\r\n";
  struct Case {
    const char* what;
    QByteArray bytes;
    QList<QByteArray> requests;
    int refused;
  } cases[] = {
      {"two pipelined", a + b, {"GET http://h/a ", "POST http://h/b hello"}, 0},
      {"blank lines between", a + "\r\n\r\n" + b, {"GET http://h/a ", "POST http://h/b hello"}, 0},
      {"body beyond the limit", big + a, {"POST http://h/c (too large)", "GET http://h/a "}, 0},
      {"head too large", "GET http://h/ HTTP/1.1\r\nX: " + QByteArray(70000, 'x') + "\r\n\r\n", {}, 431},
      {"never ending head", QByteArray(70000, 'x'), {}, 431},
      {"malformed head", "NONSENSE\r\n\r\n" + a, {}, 400},
      {"a head cut short", a.left(a.size() - 1), {}, 0},
  };
  for (const Case& c : cases) {
    for (int piece : {1, 7, 4096, 1 << 20}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      const Framed f = frame(c.bytes, piece);
      EXPECT_EQ(f.requests, c.requests);
      EXPECT_EQ(f.refused, c.refused);
    }
  }
}

TEST(RequestFramer, ConnectTargetsResponseHeadsAndQueryBodies) {
  struct Target {
    QByteArray text;
    bool ok;
    QByteArray host;
    quint16 port;
  } targets[] = {
      {"example.com:443", true, "example.com", 443}, {"[::1]:8080", true, "[::1]", 8080},
      {"example.com", false, "", 0},                 {":443", false, "", 0},
      {"h:0", false, "", 0},                         {"h:65536", false, "", 0},
      {"h:+80", false, "", 0},                       {"h:", false, "", 0},
  };
  for (const Target& t : targets) {
    QByteArray host;
    quint16 port = 0;
    EXPECT_EQ(parseConnectTarget(t.text, &host, &port), t.ok) << t.text.toStdString();
    if (t.ok) {
      EXPECT_EQ(host, t.host);
      EXPECT_EQ(port, t.port);
    }
  }
  EXPECT_EQ(rewriteResponseHead("HTTP/1.1 200 OK\nConnection: keep-alive\r\nX: y\r\nKeep-Alive: 5"),
            "HTTP/1.1 200 OK\r\nX: y\r\nConnection: close\r\n\r\n");
  QString text;
  EXPECT_TRUE(decodeQueryBody(QByteArray("a\0\xAC\x20", 4), &text));
  EXPECT_EQ(text, QString::fromUtf8("a\xE2\x82\xAC"));
  EXPECT_FALSE(decodeQueryBody("abc", &text));
}

TEST(RequestFramer, ResponseStatusCodesAreThreeDigitsAfterTheVersion) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.1 404 Not Found\r\nX: y", 404}, {"HTTP/1.0 200 OK", 200},  {"HTTP/1.1 502\r\n", 502},
      {"HTTP/1.1 204", 204},                    {"HTTP/1.1 4040 Big", 0},  {"HTTP/1.1 40 Short", 0},
      {"HTTP/1.1 -40 Sign", 0},                 {"HTTP/1.1 4x4 Bad", 0},   {"ICY 200 OK", 0},
      {"", 0},                                  {"HTTP/1.1", 0},           {"HTTP/1.1 ", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(responseStatusCode(c.first), c.second) << c.first;
}

}  // namespace

namespace {

// Every spelling that names this machine counts as loopback (the engine takes such addresses past the
// proxy, where nothing of the program's may follow); names that only look alike do not. The engine
// goes past the proxy to link-local addresses too (a cloud's metadata server, a device on the local
// link), in every spelling it takes; other addresses and names go through it.
TEST(LoopbackHosts, EverySpellingTheEngineTakesPastTheProxyIsLoopback) {
  const struct {
    const char* host;
    bool loopback;
    bool direct;  // the engine goes there past the proxy
  } cases[] = {
      {"localhost", true, true},          {"localhost.", true, true},          {"LOCALHOST.", true, true},
      {"a.localhost", true, true},        {"a.localhost.", true, true},        {"A.LocalHost..", true, true},
      {"localhost6", true, true},         {"localhost.localdomain", true, true}, {"localhost6.localdomain6.", true, true},
      {"127.0.0.1", true, true},          {"127.0.0.2", true, true},           {"::1", true, true},
      {"[::1]", true, true},              {"::ffff:7f00:1", true, true},       {"0.0.0.0", true, true},
      {"localhost.example", false, false}, {"mylocalhost", false, false},      {"www.quarvelsky.com", false, false},
      {"10.0.0.1", false, false},         {"::ffff:a00:1", false, false},      {"", false, false},
      {"169.254.169.254", false, true},   {"169.254.77.77", false, true},      {"169.254.0.1", false, true},
      {"169.254.255.255", false, true},   {"fe80::1", false, true},            {"[fe80::1]", false, true},
      {"[FE80::ABCD:1]", false, true},    {"febf::1", false, true},            {"::ffff:169.254.169.254", false, true},
      {"[::ffff:a9fe:a9fe]", false, true}, {"169.253.255.255", false, false},  {"169.255.0.1", false, false},
      {"fec0::1", false, false},          {"192.0.2.2", false, false},         {"169.254.169.254.example", false, false},
      {"metadata.google.internal", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
    EXPECT_EQ(bypassesProxy(QString::fromLatin1(c.host)), c.direct) << c.host;
  }
}

}  // namespace
