// The resource proxy against peers that mean harm: other local processes that hold connections,
// half-write heads or flood pipelined requests, and a network that answers for the page host.

#include <QFile>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/cef/cef_test_seam.h"
#include "qs_build_config.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

QByteArray auth() {
  return "Proxy-Authorization: Basic " + (cef_test::ProxyUser() + ":" + cef_test::ProxyPassword()).toBase64() + "\r\n";
}

std::unique_ptr<QTcpSocket> connectToProxy() {
  auto s = std::make_unique<QTcpSocket>();
  s->setProxy(QNetworkProxy::NoProxy);
  s->connectToHost("127.0.0.1", cef_test::ProxyPort());
  waitFor([&] { return s->state() == QAbstractSocket::ConnectedState; }, 60000);
  return s;
}

// Reads one whole answer (head and body by its length), or what came before the proxy closed.
QByteArray readAnswer(QTcpSocket* s) {
  QByteArray in;
  waitFor([&] {
    in += s->readAll();
    const int end = in.indexOf("\r\n\r\n");
    if (end >= 0) {
      const int at = in.left(end).toLower().indexOf("content-length:");
      const int length = at < 0 ? 0 : in.mid(at + 15, in.indexOf('\r', at) - at - 15).trimmed().toInt();
      if (in.size() >= end + 4 + length) return true;
    }
    return s->state() != QAbstractSocket::ConnectedState;
  }, 60000);
  return in;
}

qint64 residentBytes() {
  QFile f("/proc/self/statm");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

class HostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeTemplateFile("h/page.html", "<html><body><p id=t>local page</p></body></html>");
    writeTemplateFile("h/res.txt", "resource text");
    remoteServer().setBody("/local/h/remote.html", "<html><body><p>remote page</p></body></html>");
    remoteServer().setBody("/local/h/page.html", "<html><body>the network's copy</body></html>");
    fixture = new ViewFixture(pageUrl("h/page.html"));
    fixture->answer = [](Query& q) { ViewFixture::success(q, "echo:" + q.text); };
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fixture->loaded());
    ASSERT_TRUE(fixture->waitForBridge());
    // Views made by a test take the queries while they live; they come back to the fixture's.
    clientHandler->SetViewListener(fixture->view());
  }

  // The page fetches a local resource and gets a query answered.
  static bool pageKeepsWorking(const QString& tag) {
    clientHandler->SetViewListener(fixture->view());
    runJs(fixture->page(), "window.done = ''; fetch('" + pageUrl("h/res.txt") + "?" + tag +
                               "').then(r => r.text()).then(t => { window.fetched = t;"
                               " cefQuery({request: '" + tag + "', onSuccess: a => { window.done = a; }}); });");
    const bool ok = waitForJs(fixture->page(), "window.done === 'echo:" + tag + "' && window.fetched === 'resource text'", 30000);
    if (!ok) ADD_FAILURE() << runJs(fixture->page(), "String(window.fetched) + '|' + String(window.done)").toString().toStdString() << " connections " << cef_test::ProxyConnectionCount();
    return ok;
  }

  static ViewFixture* fixture;
};
ViewFixture* HostileTest::fixture = nullptr;

// A peer without credentials gets its 407 and the connection ends; every answer of the proxy's own
// is sandboxed, so no document made of it gets the page bridge.
struct OwnAnswerCase {
  const char* name;
  QByteArray request;
  int status;
  bool authorize;
};

class OwnAnswers : public HostileTest, public ::testing::WithParamInterface<OwnAnswerCase> {};

TEST_P(OwnAnswers, AreSandboxedAndEndAfterARefusedPeer) {
  auto s = connectToProxy();
  const QByteArray request = GetParam().request;
  const int split = request.indexOf("\r\n") + 2;
  const QByteArray full = GetParam().authorize ? request.left(split) + auth() + request.mid(split) : request;
  // The same request twice in a row: only an authorized peer may go on after a refusal.
  s->write(full + full);
  QByteArray answer = readAnswer(s.get());
  EXPECT_TRUE(answer.startsWith("HTTP/1.1 " + QByteArray::number(GetParam().status))) << answer.left(200).toStdString();
  EXPECT_TRUE(answer.contains("Content-Security-Policy: sandbox")) << answer.left(300).toStdString();
  if (GetParam().status == 407) {
    // The proxy ends the connection behind its answer, and answers the second request with nothing.
    EXPECT_TRUE(waitFor([&] { return s->state() != QAbstractSocket::ConnectedState; }, 60000));
    answer += s->readAll();
    EXPECT_EQ(answer.count("HTTP/1.1 407"), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Proxy, OwnAnswers,
    ::testing::Values(
        OwnAnswerCase{"Unauthorized", "GET http://" QS_PAGE_HOST "/local/h/page.html HTTP/1.1\r\n\r\n", 407, false},
        OwnAnswerCase{"UnauthorizedHugeBody",
                      "POST http://" QS_PAGE_HOST "/x HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n", 407, false},
        OwnAnswerCase{"BadRequest", "GET /relative HTTP/1.1\r\n\r\n", 400, true},
        OwnAnswerCase{"NoUpstream", "GET http://nowhere.invalid/ HTTP/1.1\r\n\r\n", 502, true},
        OwnAnswerCase{"PlainTunnelToThePageHost", "CONNECT " QS_PAGE_HOST ":80 HTTP/1.1\r\n\r\n", 403, true}),
    [](const ::testing::TestParamInfo<OwnAnswerCase>& info) { return std::string(info.param.name); });

// The page set is served for the page host only, never for a host that merely names "local".
TEST_F(HostileTest, LocalPagesOnlyForThePageHost) {
  struct Case {
    QByteArray url;
    QByteArray expected;
  } cases[] = {
      {"http://" QS_PAGE_HOST "/local/h/page.html", "local page"},
      {"http://other.example/local/h/page.html", "the network's copy"},
      {"http://other.example/local/h/page.html?local", "not found"},
      // A host as long as the page host: cut at the same place, it names the same file.
      {"http://www.evilexample.ex/local/h/page.html", "the network's copy"},
      {"http://" QS_PAGE_HOST ":8080/local/h/page.html", "the network's copy"},
  };
  for (const Case& c : cases) {
    auto s = connectToProxy();
    s->write("GET " + c.url + " HTTP/1.1\r\n" + auth() + "\r\n");
    const QByteArray answer = readAnswer(s.get());
    EXPECT_TRUE(answer.contains(c.expected)) << c.url.toStdString() << "\n" << answer.toStdString();
    if (c.expected != "local page") {
      EXPECT_FALSE(answer.contains("local page")) << c.url.toStdString();
    }
  }
}

// The page host's network side counts only over TLS with a certificate the program trusts: a host
// that answers in plain text (a spoofed name, a hostile network) yields an error page without the
// bridge; the same page over TLS gets it.
TEST_F(HostileTest, PageHostDocumentsFromTheNetworkGetTheBridgeOnlyOverVerifiedTls) {
  struct Case {
    const char* name;
    quint16 port;
    bool bridge;
    const char* text;
  } cases[] = {
      {"plain text", remoteServer().port(), false, "Bad Gateway"},
      {"verified TLS", remoteServer().tlsPort(), true, "remote page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cef_test::MapProxyHost(QS_PAGE_HOST ":443", "127.0.0.1", c.port);
    // A sandboxed page runs no script, so its load is watched from outside.
    ViewFixture view("about:blank");
    ASSERT_TRUE(view.loaded());
    bool finished = false;
    auto watch = QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
    view.page()->load(QUrl(pageUrl("h/remote.html")));
    ASSERT_TRUE(waitFor([&] { return finished; }));
    QObject::disconnect(watch);
    // A finished load can be reported before the document's text is there (a busy machine): read
    // the text until it shows what the user would see, within a bound.
    QString text;
    for (int i = 0; i < 100 && !text.contains(c.text); ++i) {
      bool got = false;
      view.page()->toPlainText([&](const QString& t) {
        text = t;
        got = true;
      });
      ASSERT_TRUE(waitFor([&] { return got; }));
      if (!text.contains(c.text)) waitFor([] { return false; }, 50);
    }
    EXPECT_TRUE(text.contains(c.text)) << text.toStdString();
    if (c.bridge) {
      EXPECT_TRUE(view.waitForBridge());
      EXPECT_EQ(runJs(view.page(), "typeof window.cefQuery").toString(), "function");
    } else {
      // The sandboxed error page runs no script: no context of the page bridge ever comes to be.
      for (const auto& ctx : cef_test::ScriptContexts()) EXPECT_NE(ctx.browserId, view.browser()->GetIdentifier());
    }
  }
  cef_test::MapProxyHost(QS_PAGE_HOST ":443", "127.0.0.1", remoteServer().tlsPort());
}

// The secure hosts are the same hosts however the page spells them (case, the trailing dot that
// names the same host to DNS): each spelling goes over TLS, never in plain text.
TEST_F(HostileTest, EverySpellingOfASecureHostGoesOverTls) {
  const QByteArray hosts[] = {QS_PAGE_HOST ".", QByteArray(QS_PAGE_HOST ".").toUpper(), QS_UPGRADE_HOST "."};
  // Plain text on port 80 reaches the loopback server under every spelling; TLS reaches a peer that
  // speaks no TLS, so a request sent the right way fails.
  for (const QByteArray& host : hosts) {
    cef_test::MapProxyHost(QString::fromLatin1(host) + ":80", "127.0.0.1", remoteServer().port());
    cef_test::MapProxyHost(QString::fromLatin1(host).toLower().chopped(1) + ":80", "127.0.0.1", remoteServer().port());
    cef_test::MapProxyHost(QString::fromLatin1(host).toLower().chopped(1) + ":443", "127.0.0.1", remoteServer().port());
  }
  remoteServer().setBody("/h/spelled.html", "remote page");
  for (const QByteArray& host : hosts) {
    SCOPED_TRACE(host.toStdString());
    remoteServer().clearRequests();
    auto s = connectToProxy();
    s->write("GET http://" + host + "/h/spelled.html HTTP/1.1\r\nHost: " + host + "\r\n" + auth() + "\r\n");
    const QByteArray answer = readAnswer(s.get());
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 502")) << answer.toStdString();
    EXPECT_FALSE(answer.contains("remote page")) << answer.toStdString();
    EXPECT_FALSE(remoteServer().requests().contains("/h/spelled.html"));
  }
  cef_test::MapProxyHost(QS_PAGE_HOST ":443", "127.0.0.1", remoteServer().tlsPort());
}

// Thousands of idle and half-written connections and a pipelined flood from other processes: the
// proxy stays within its cap, drops what stalls, stops reading a peer that does not read, and the
// page keeps loading and answering throughout.
TEST_F(HostileTest, IdleHalfWrittenAndFloodingPeersDoNotStarveThePage) {
  cef_test::SetProxyTimeouts(1000, 2000);
  const int cap = cef_test::ProxyConnectionCap();
  ASSERT_GT(cap, 0);
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Both ends live in this process: leave room for the page's own connections.
  const int peers = int(std::min<rlim_t>(3000, limit.rlim_cur > rlim_t(cap) + 600 ? limit.rlim_cur - cap - 400 : 200));
  ASSERT_GT(peers, cap) << "the descriptor limit leaves no room to go beyond the cap";
  const qint64 before = residentBytes();

  std::vector<std::unique_ptr<QTcpSocket>> idle, halfWritten;
  for (int i = 0; i < peers; ++i) {
    auto s = std::make_unique<QTcpSocket>();
    s->setProxy(QNetworkProxy::NoProxy);
    s->connectToHost("127.0.0.1", cef_test::ProxyPort());
    if (i % 2) s->write("GET http://" QS_PAGE_HOST "/local/h/page.html HTTP/1.1\r\nHost: x\r\nX-Half: ");
    (i % 2 ? halfWritten : idle).push_back(std::move(s));
    if (i % 200 == 0) QCoreApplication::processEvents();
  }
  EXPECT_LE(cef_test::ProxyConnectionCount(), cap + 1);
  EXPECT_TRUE(pageKeepsWorking("during-idle"));

  // A flood of pipelined requests whose answers are never read: the proxy stops taking them.
  const int flood = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(cef_test::ProxyPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The flooder keeps its own buffers small, so what piles up is what the proxy takes.
  const int small = 64 * 1024;
  ::setsockopt(flood, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  ::setsockopt(flood, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_EQ(::connect(flood, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::fcntl(flood, F_SETFL, O_NONBLOCK);
  const QByteArray one = "GET http://" QS_PAGE_HOST "/local/h/res.txt HTTP/1.1\r\n" + auth() + "\r\n";
  QByteArray burst;
  while (burst.size() < 256 * 1024) burst += one;
  const qint64 offered = 96LL * 1024 * 1024;
  qint64 accepted = 0;
  int stalls = 0;
  while (accepted < offered && stalls < 10) {
    const ssize_t n = ::send(flood, burst.constData(), size_t(burst.size()), MSG_NOSIGNAL);
    if (n > 0) {
      accepted += n;
      stalls = 0;
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // the proxy dropped the flooder
    pollfd p{flood, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) ++stalls;


  }
  EXPECT_LT(accepted, 32LL * 1024 * 1024) << "the proxy kept reading requests whose answers were not read";
  EXPECT_TRUE(pageKeepsWorking("during-flood"));

  // Peers that stall are dropped: every half-written one is gone in time.
  EXPECT_TRUE(waitFor([&] {
    for (auto& s : halfWritten)
      if (s->state() == QAbstractSocket::ConnectedState) return false;
    return true;
  }, 60000));
  ::close(flood);
  idle.clear();
  halfWritten.clear();
  EXPECT_TRUE(pageKeepsWorking("after"));
  EXPECT_LT(residentBytes() - before, 256LL * 1024 * 1024);
  cef_test::SetProxyTimeouts(0, 0);
}

}  // namespace
