// Frames of a page: every frame gets its own bridge, however many frames (each holds one connection),
// and a frame whose document cannot be loaded tells the page, as the main frame's failures do. What
// marks a frame's request for the program stays with the program, also where the engine goes past
// the proxy (loopback, link-local addresses). A frame without an origin of its own cannot pass its
// loads off as the program's.

#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/app_globals.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

TEST(Frames, ManyFramesAllGetTheBridge) {
  QByteArray html = "<html><body>";
  for (int i = 0; i < 20; ++i) html += "<iframe src=\"kid.html\"></iframe>";
  html += "</body></html>";
  writeTemplateFile("many/index.html", html);
  writeTemplateFile("many/kid.html", "<html><body><script>window.ok = typeof cefQuery === 'function';</script></body></html>");
  ViewFixture f(pageUrl("many/index.html"));
  ASSERT_TRUE(f.loaded());
  EXPECT_TRUE(waitForJs(f.page(), "Array.from(frames).every(function (w) { return w.ok === true; })", 20000));
  EXPECT_EQ(runJs(f.page(), "Array.from(frames).filter(function (w) { return w.ok === true; }).length").toInt(), 20);
}

// Another site's frame inside the program's page holds a sandboxed frame (its origin opaque, so the
// engine names no one as having asked) that sends the window to a page of the application folder with
// a query of its own choosing, by itself or on the user's click: the folder page is not served, and
// the window keeps the program's page.
TEST(Frames, AFrameWithoutAnOriginCannotSendTheWindowToAFolderPage) {
  ASSERT_TRUE(writeAppFolderFile("chosen.html",
      "<html><body><script>cefQuery({request: 'shown ' + location.search});</script></body></html>"));
  const QString chosen = ClientHandler::AppFolderPageUrl("chosen.html", "?from=x");
  writeTemplateFile("opaque/index.html", "<html><body style='margin:0'><p id='own'>the program's page</p></body></html>");
  // The sandboxed frame's document, as its srcdoc attribute carries it.
  auto srcdoc = [](QString html) { return html.replace('&', "&amp;").replace('"', "&quot;"); };
  const struct {
    const char* name;
    QString document;  // of the sandboxed frame
    bool click;
  } cases[] = {
      {"by itself", "<script>top.location = '" + chosen + "';</script>", false},
      {"on a click", "<body style='margin:0'><div style='width:300px;height:200px' onclick=\"top.location = '" + chosen +
                         "';\">go</div></body>",
       true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = "/opaque" + QString::number(++n) + ".html";
    remoteServer().setBody(path, "<html><body style='margin:0'><iframe sandbox='allow-scripts allow-top-navigation' "
                                 "style='border:0;width:300px;height:200px' srcdoc=\"" +
                                     srcdoc(c.document).toUtf8() + "\"></iframe></body></html>");
    ViewFixture f(pageUrl("opaque/index.html"));
    ASSERT_TRUE(f.loaded() && f.waitForBridge());
    // The window's loads from here on: the one the frame asks for, and how it ends.
    int started = 0, finished = 0;
    QObject::connect(f.page(), &QWebEnginePage::loadStarted, f.window(), [&] { ++started; });
    QObject::connect(f.page(), &QWebEnginePage::loadFinished, f.window(), [&] { ++finished; });
    runJs(f.page(), "var frame = document.createElement('iframe'); frame.onload = function () { window.framed = true; };"
                    " frame.style = 'position:absolute;left:0;top:0;border:0;width:300px;height:200px';"
                    " frame.src = 'http://net.example" + path + "'; document.body.appendChild(frame); true");
    if (c.click) {
      ASSERT_TRUE(waitForJs(f.page(), "window.framed === true"));
      ASSERT_EQ(started, 0);  // frames start no load of the window
      clickView(f, QPoint(50, 50));
    }
    ASSERT_TRUE(waitFor([&] { return started > 0 && finished >= started; }));
    EXPECT_EQ(f.page()->url().toString().toStdString(), pageUrl("opaque/index.html").toStdString());
    EXPECT_EQ(runJs(f.page(), "document.getElementById('own') ? document.getElementById('own').textContent : location.href")
                  .toString()
                  .toStdString(),
              "the program's page");
    for (const Query& q : f.queries) ADD_FAILURE() << "the folder page asked: " << q.text.toStdString();
  }
  QFile::remove(appDirPath() + "chosen.html");
}

// What the program itself shows of the application folder is served: its own load, its reload, and a
// step back in the window's history to it.
TEST(Frames, TheProgramsOwnLoadsOfAFolderPageAreServed) {
  ASSERT_TRUE(writeAppFolderFile("own.html",
      "<html><body><script>cefQuery({request: 'shown ' + location.search});</script></body></html>"));
  const QString own = ClientHandler::AppFolderPageUrl("own.html", "?tab=2");
  writeTemplateFile("opaque/start.html", "<html><body>start</body></html>");
  ViewFixture f(pageUrl("opaque/start.html"));
  ASSERT_TRUE(f.loaded());
  CefRefPtr<CefBrowser> b = f.browser();
  const struct {
    const char* name;
    std::function<void()> step;
  } steps[] = {
      {"its load", [&] { b->GetMainFrame()->LoadURL(own.toStdString()); }},
      {"its reload", [&] { b->Reload(); }},
      {"a step back to it", [&] {
         b->GetMainFrame()->LoadURL(pageUrl("opaque/start.html").toStdString());
         ASSERT_TRUE(waitForJs(f.page(), "document.body && document.body.textContent === 'start'"));
         b->GoBack();
       }},
  };
  size_t shown = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.step();
    ASSERT_TRUE(waitFor([&] { return f.queries.size() > shown; }));
    EXPECT_EQ(f.queries.back().text.toStdString(), "shown ?tab=2");
    EXPECT_EQ(f.page()->url().toString().toStdString(), own.toStdString());
    shown = f.queries.size();
  }
  QFile::remove(appDirPath() + "own.html");
}

// A loopback port where nothing listens: bound but never listening, so nobody takes it meanwhile.
class ClosedPort {
 public:
  ClosedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~ClosedPort() { ::close(fd_); }
  quint16 port() const { return port_; }

 private:
  int fd_ = -1;
  quint16 port_ = 0;
};

// A frame whose document cannot be loaded tells the page once ("pageError"), wherever the address
// points; a frame that loads tells nothing.
TEST(Frames, AFrameThatCannotLoadTellsThePageOnce) {
  ClosedPort closed;
  cef_test::MapProxyHost("refused.example", "127.0.0.1", closed.port());
  writeTemplateFile("frameerr/index.html",
                    "<html><body><script>window.got = [];"
                    "function rec(tag) { return function (a) { got.push([tag, a]); }; }"
                    "</script></body></html>");
  writeTemplateFile("frameerr/kid.html", "<html><body>kid</body></html>");
  enum class Done { PageError, FrameShowsKid };
  struct Case {
    const char* name;
    QString src;
    Done done;  // what shows that the frame's load is over
  };
  const QString closedLoopback = "http://127.0.0.1:" + QString::number(closed.port()) + "/kid.html";
  const Case cases[] = {
      {"a page of the page host that does not exist", pageUrl("frameerr/missing.html"), Done::PageError},
      {"a page another host does not have", "http://net.example/frameerr/missing.html", Done::PageError},
      {"a host that refuses the connection", "http://refused.example/kid.html", Done::PageError},
      {"a closed port on loopback", closedLoopback, Done::PageError},
      {"a host that speaks no TLS", "https://net.example/kid.html", Done::PageError},
      {"the program's scheme refusing a page", "pomeral://settings/frameerr/kid.html", Done::PageError},
      {"a page that exists", pageUrl("frameerr/kid.html"), Done::FrameShowsKid},
  };
  for (const Case& c : cases) {
    ViewFixture f(pageUrl("frameerr/index.html"));
    ASSERT_TRUE(f.loaded()) << c.name;
    ASSERT_TRUE(f.waitForBridge()) << c.name;
    runJs(f.page(), "setMessageCallback('onBrowserMsg', rec('msg')); setMessageCallback('RefreshDownState', rec('mark'))");
    runJs(f.page(), "var frame = document.createElement('iframe'); frame.src = " + jsString(c.src) +
                        "; document.body.appendChild(frame);");
    switch (c.done) {
      case Done::PageError: EXPECT_TRUE(waitForJs(f.page(), "got.length >= 1", 60000)) << c.name; break;
      case Done::FrameShowsKid:
        EXPECT_TRUE(waitForJs(f.page(), "frames[0].document.body && frames[0].document.body.textContent === 'kid'",
                              60000))
            << c.name;
        break;
    }
    // Whatever the page was told before the mark has arrived once the mark has.
    clientHandler->SendRefreshDownState(1, 1, "mark", f.browser());
    ASSERT_TRUE(waitForJs(f.page(), "got.some(function (g) { return g[0] === 'mark'; })", 60000)) << c.name;
    const QString told = runJs(f.page(), "JSON.stringify(got.filter(function (g) { return g[0] === 'msg'; }))").toString();
    EXPECT_EQ(told.toStdString(), c.done == Done::PageError ? "[[\"msg\",[\"pageError\"]]]" : "[]") << c.name;
  }
  // What marks a frame's request for the program never leaves it, also where the engine goes to a
  // loopback address directly, past the proxy, however the address spells loopback.
  const QStringList loopbackSpellings = {"127.0.0.1", "localhost.", "a.localhost.", "LOCALHOST."};
  QStringList paths = {"/frameerr/missing.html", "/local/frameerr/missing.html"};
  for (int i = 0; i < loopbackSpellings.size(); ++i) {
    const QString path = "/frameerr/direct" + QString::number(i) + ".html";
    paths << path;
    remoteServer().setBody(path, "<html><body>direct</body></html>");
    ViewFixture f(pageUrl("frameerr/index.html"));
    ASSERT_TRUE(f.loaded());
    runJs(f.page(), "var frame = document.createElement('iframe'); frame.src = " +
                        jsString("http://" + loopbackSpellings[i] + ":" + QString::number(remoteServer().port()) + path) +
                        "; document.body.appendChild(frame);");
    EXPECT_TRUE(waitFor([path] { return !remoteServer().headOf(path).isEmpty(); }, 60000))
        << loopbackSpellings[i].toStdString();
  }
  for (const QString& path : paths) {
    const QByteArray head = remoteServer().headOf(path);
    EXPECT_FALSE(head.isEmpty()) << path.toStdString();
    EXPECT_FALSE(head.toLower().contains("x-qs-frame")) << head.toStdString();
  }
}

// A server on one address that answers every request with a small page and keeps each request's head.
class HeadServer {
 public:
  explicit HeadServer(const QHostAddress& address) {
    server_.setProxy(QNetworkProxy::NoProxy);  // the application's proxy is the engine's, for clients only
    if (!server_.listen(address, 0)) error_ = server_.errorString();
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          buffer_[socket] += socket->readAll();
          const int end = buffer_[socket].indexOf("\r\n\r\n");
          if (end < 0) return;
          heads_ << buffer_[socket].left(end);
          buffer_.remove(socket);
          const QByteArray body = "<html><body>kid</body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  bool listening() const { return server_.isListening(); }
  QString error() const { return error_; }
  quint16 port() const { return server_.serverPort(); }
  QList<QByteArray> heads() const { return heads_; }

 private:
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffer_;
  QList<QByteArray> heads_;
  QString error_;
};

const char kInLinkLocalNet[] = "QS_TEST_LINK_LOCAL_NET";
const char kLinkLocalTest[] = "Frames.TheFrameMarkNeverReachesALinkLocalServer";

// The engine goes to link-local addresses (a cloud's metadata server, a device on the local link)
// directly, as to loopback: a frame there gets nothing of the program's. The test runs again in a
// network of its own (a user and network namespace) where this machine has such addresses.
TEST(Frames, TheFrameMarkNeverReachesALinkLocalServer) {
  if (qEnvironmentVariableIsEmpty(kInLinkLocalNet)) {
    QProcess probe;
    probe.start("unshare", {"-rn", "ip", "link", "set", "lo", "up"});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
      GTEST_SKIP() << "no network namespace of the test's own here: " << probe.readAllStandardError().toStdString();
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInLinkLocalNet, "1");
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start("unshare", {"-rn", "sh", "-c",
                            "ip link set lo up && ip addr add 169.254.77.77/32 dev lo && "
                            "ip addr add 169.254.169.254/32 dev lo && exec \"$0\" \"$1\"",
                            QCoreApplication::applicationFilePath(), QString("--gtest_filter=") + kLinkLocalTest});
    ASSERT_TRUE(inner.waitForFinished(300000));
    const QString output = QString::fromLocal8Bit(inner.readAll());
    EXPECT_EQ(inner.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return;
  }
  writeTemplateFile("linklocal/index.html", "<html><body></body></html>");
  for (const char* address : {"169.254.77.77", "169.254.169.254"}) {
    HeadServer server{QHostAddress(QString::fromLatin1(address))};
    ASSERT_TRUE(server.listening()) << address << " " << server.error().toStdString();
    ViewFixture f(pageUrl("linklocal/index.html"));
    ASSERT_TRUE(f.loaded()) << address;
    runJs(f.page(), "var frame = document.createElement('iframe'); frame.src = " +
                        jsString(QString("http://%1:%2/kid.html").arg(address).arg(server.port())) +
                        "; document.body.appendChild(frame);");
    ASSERT_TRUE(waitFor([&] { return !server.heads().isEmpty(); }, 60000)) << address;
    for (const QByteArray& head : server.heads()) {
      EXPECT_TRUE(head.startsWith("GET /kid.html")) << head.toStdString();
      EXPECT_FALSE(head.toLower().contains("x-qs-frame")) << head.toStdString();
    }
  }
}

}  // namespace
