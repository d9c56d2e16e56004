// Local page resources served through the resource proxy from the page folder, the network
// fallback, and the program's own scheme.

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include "common/app_globals.h"
#include "tests/browser/view_fixture.h"

using namespace browser_test;

namespace {

QByteArray pngBytes(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(10, 20, 30));
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return buffer.data();
}

struct Reply {
  int status = 0;
  QByteArray type;
  QByteArray body;
};

// A request through the application proxy, as the engine's own requests go.
Reply fetch(const QString& url) {
  QNetworkAccessManager nam;
  QNetworkReply* r = nam.get(QNetworkRequest(QUrl(url)));
  waitFor([&] { return r->isFinished(); });
  Reply out{r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), r->rawHeader("Content-Type"), r->readAll()};
  delete r;
  return out;
}

class ResourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    writeTemplateFile("res/page.html",
                      "<html><head><link rel=stylesheet href=\"css/main.css?v=3\"></head><body>"
                      "<img id=logo src=\"img/logo.png\"><img id=scheme "
                      "src=\"pomeral://settings/xxxxxxxxxxxx/a/css/image/b.png\"></body></html>");
    writeTemplateFile("res/css/main.css", "body { color: rgb(1, 2, 3); }");
    writeTemplateFile("res/app.js", "var answer = 42;");
    writeTemplateFile("res/img/logo.png", pngBytes(7, 5));
    writeTemplateFile("res/empty.html", "");
    writeTemplateFile("res/bad.html", QByteArray("a\xff\xfe" "b"));
    writeTemplateFile("a/image/b.png", pngBytes(9, 4));
    QFile::link(templateDir() + "/../home", templateDir() + "/res/outside");
    remoteServer().setBody("/local/res/empty.html", "from the network");
    remoteServer().setBody("/local/res/missing.html", "missing here, found there");
    remoteServer().setBody("/local/res/outside/x.html", "outside via the network");
    QFile outside(templateDir() + "/../home/x.html");
    outside.open(QIODevice::WriteOnly);
    outside.write("secret");
    fixture = new ViewFixture(pageUrl("res/page.html"));
  }
  static void TearDownTestSuite() {
    delete fixture;
    fixture = nullptr;
  }
  static ViewFixture* fixture;
};
ViewFixture* ResourceTest::fixture = nullptr;

struct ResourceCase {
  const char* address;
  int status;
  const char* type;
  QByteArray body;
};

class ResourceRules : public ResourceTest, public ::testing::WithParamInterface<ResourceCase> {};

TEST_P(ResourceRules, AnswerAsTheRulesSay) {
  ASSERT_TRUE(fixture->loaded());
  const Reply r = fetch(GetParam().address);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.type, QByteArray(GetParam().type));
  EXPECT_EQ(r.body, GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Local, ResourceRules,
    ::testing::Values(
        ResourceCase{"http://www.quarvelsky.com/local/res/css/main.css?v=3", 200, "text/css",
                     "body { color: rgb(1, 2, 3); }"},
        ResourceCase{"http://www.quarvelsky.com/local/res/app.js", 200, "application/javascript", "var answer = 42;"},
        ResourceCase{"http://www.quarvelsky.com/local/res/img/logo.png", 200, "", pngBytes(7, 5)},
        // With a query the address no longer ends in ".png": the text rule serves it.
        ResourceCase{"http://www.quarvelsky.com/local/res/img/logo.png?v=1", 200, "text/html",
                     QString::fromUtf8(pngBytes(7, 5).constData(), pngBytes(7, 5).size()).toUtf8()},
        ResourceCase{"http://www.quarvelsky.com/local/res/bad.html", 200, "text/html",
                     QString("a\uFFFD\uFFFDb").toUtf8()},
        // Empty or missing locally: the network answers.
        ResourceCase{"http://www.quarvelsky.com/local/res/empty.html", 200, "text/html", "from the network"},
        ResourceCase{"http://www.quarvelsky.com/local/res/missing.html", 200, "text/html", "missing here, found there"},
        // A link out of the page folder is not followed.
        ResourceCase{"http://www.quarvelsky.com/local/res/outside/x.html", 200, "text/html", "outside via the network"},
        // The program's scheme as the engine reaches it through the proxy; unknown or malformed: not found.
        ResourceCase{"http://www.quarvelsky.com/.qs-scheme/pomeral/settings/xxxxxxxxxxxx/a/image/b.png", 200,
                     "image/png", pngBytes(9, 4)},
        // Not an image: the scheme's handler refuses it and the request fails, with no answer.
        ResourceCase{"http://www.quarvelsky.com/.qs-scheme/pomeral/settings/xxxxxxxxxxxx/a/css/site.css", 0, "", ""},
        ResourceCase{"http://www.quarvelsky.com/.qs-scheme/pomeral/elsewhere/xxxxxxxxxxxx/a/image/b.png", 404,
                     "text/plain", "Not Found\n"},
        ResourceCase{"http://www.quarvelsky.com/.qs-scheme/", 404, "text/plain", "Not Found\n"},
        ResourceCase{"http://www.quarvelsky.com/.qs-scheme/pomeral", 404, "text/plain", "Not Found\n"},
        ResourceCase{"http://www.quarvelsky.com/.qs-scheme//settings/a.png", 404, "text/plain", "Not Found\n"},
        // Another host naming "local" gets nothing of the page set, even where the cut would name a file.
        ResourceCase{"http://net.example/xxxxxxxxxxxxxres/css/main.css?local", 404, "", "not found"}));

// While the page set is being unpacked (at start-up, as the engine starts), a page file asked for is
// served once the set is in place: not missing, not fetched from the network.
TEST_F(ResourceTest, APageFileAskedForDuringTheUnpackComesFromTheUnpackedSet) {
  setPageSetUnpacking(true);
  QNetworkAccessManager nam;
  QNetworkReply* r = nam.get(QNetworkRequest(QUrl(pageUrl("res/unpacked.html"))));
  // A short quiet spell: no answer comes while the set is not in place.
  waitFor([&] { return r->isFinished(); }, 300);
  EXPECT_FALSE(r->isFinished()) << r->readAll().toStdString();
  writeTemplateFile("res/unpacked.html", "from the unpacked set");
  setPageSetUnpacking(false);
  ASSERT_TRUE(waitFor([&] { return r->isFinished(); }));
  EXPECT_EQ(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
  EXPECT_EQ(r->readAll(), "from the unpacked set");
  delete r;
}

TEST_F(ResourceTest, APageLoadsItsStyleAndImagesWithoutTheNetwork) {
  ASSERT_TRUE(fixture->loaded());
  ASSERT_TRUE(waitForJs(fixture->page(), "document.getElementById('logo').complete && "
                                         "document.getElementById('scheme').complete"));
  EXPECT_EQ(runJs(fixture->page(), "getComputedStyle(document.body).color").toString(), "rgb(1, 2, 3)");
  EXPECT_EQ(runJs(fixture->page(), "document.getElementById('logo').naturalWidth").toInt(), 7);
  EXPECT_EQ(runJs(fixture->page(), "document.getElementById('scheme').naturalWidth").toInt(), 9);
  EXPECT_FALSE(remoteServer().requests().contains("/local/res/page.html"));
  EXPECT_FALSE(remoteServer().requests().contains("/local/res/css/main.css?v=3"));
}

// The scheme's per-request handler: image path rewriting and the response it gives.
struct SchemeCase {
  const char* address;
  bool accepted;
  const char* type;
  QByteArray body;
};

class SchemeRequests : public ResourceTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeRequests, AnswerWithTheImageAndTheThreeHeaders) {
  CefRefPtr<CefResourceHandler> handler = clientHandler->Create(nullptr, nullptr, "pomeral", nullptr);
  ASSERT_TRUE(handler);
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(GetParam().address);
  struct Continued : CefCallback {
    bool done = false;
    void Continue() override { done = true; }
    void Cancel() override {}
    IMPLEMENT_REFCOUNTING(Continued);
  };
  CefRefPtr<Continued> callback = new Continued;
  ASSERT_EQ(handler->ProcessRequest(request, callback.get()), GetParam().accepted);
  EXPECT_EQ(request->GetFlags(), 2);
  if (!GetParam().accepted) return;
  EXPECT_TRUE(callback->done);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64 length = -1;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  EXPECT_EQ(response->GetStatus(), 200);
  EXPECT_EQ(response->GetMimeType().ToString(), GetParam().type);
  CefResponse::HeaderMap headers;
  response->GetHeaderMap(headers);
  EXPECT_EQ(headers.size(), 3u);
  EXPECT_EQ(response->GetHeader("Cache-Control").ToString(), "no-cache");
  EXPECT_EQ(response->GetHeader("Access-Control-Allow-Origin").ToString(), "*");
  EXPECT_EQ(response->GetHeader("Access-Control-Allow-Credentials").ToString(), "true");
  QByteArray body;
  char buffer[100];
  int got = 0;
  while (handler->ReadResponse(buffer, sizeof buffer, got, callback.get())) body.append(buffer, got);
  EXPECT_EQ(length, body.size());
  if (GetParam().body.isEmpty()) {
    EXPECT_TRUE(body.isEmpty());
  } else {
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(body));
    EXPECT_EQ(decoded.size(), QImage::fromData(GetParam().body).size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scheme, SchemeRequests,
    ::testing::Values(SchemeCase{"pomeral://settings/xxxxxxxxxxxx/a/css/image/b.png", true, "image/png", pngBytes(9, 4)},
                      SchemeCase{"pomeral://settings/xxxxxxxxxxxx/a/image/b.png?v=2", true, "image/png", pngBytes(9, 4)},
                      // No "/image" in the path: a path that names no file, answered empty.
                      SchemeCase{"pomeral://settings/xxxxxxxxxxxx/a/b.png", true, "image/png", QByteArray()},
                      SchemeCase{"pomeral://settings/xxxxxxxxxxxx/a/image/x.png", true, "image/png", QByteArray()},
                      SchemeCase{"pomeral://settings/xxxxxxxxxxxx/a/css/site.css", false, "", QByteArray()}));

}  // namespace

namespace {

// A page of the page host reads the scheme's images across origins, and the scheme's headers reach the
// engine with them: a request from script sees the bytes and the headers, and an image drawn on a
// canvas leaves the canvas readable.
TEST_F(ResourceTest, APageOfThePageHostReadsTheSchemesImagesAcrossOrigins) {
  ASSERT_TRUE(fixture->loaded());
  runJs(fixture->page(), R"(
    window.__read = null;
    const request = new XMLHttpRequest();
    request.open('GET', 'pomeral://settings/xxxxxxxxxxxx/a/css/image/b.png');
    request.responseType = 'arraybuffer';
    request.onload = () => {
      window.__read = [request.status, request.response.byteLength, request.getResponseHeader('Content-Type'),
                       request.getResponseHeader('Cache-Control')].join(' ');
    };
    request.onerror = () => { window.__read = 'failed'; };
    request.send();
    window.__drawn = null;
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.onload = () => {
      const canvas = document.createElement('canvas');
      canvas.width = img.width;
      canvas.height = img.height;
      const context = canvas.getContext('2d');
      context.drawImage(img, 0, 0);
      try { window.__drawn = Array.from(context.getImageData(0, 0, 1, 1).data).join(','); }
      catch (e) { window.__drawn = 'tainted'; }
    };
    img.onerror = () => { window.__drawn = 'failed'; };
    img.src = 'pomeral://settings/xxxxxxxxxxxx/a/image/b.png?v=2';
  )");
  ASSERT_TRUE(waitForJs(fixture->page(), "window.__read !== null && window.__drawn !== null"));
  EXPECT_EQ(runJs(fixture->page(), "window.__read").toString().toStdString(),
            "200 " + std::to_string(pngBytes(9, 4).size()) + " image/png no-cache");
  EXPECT_EQ(runJs(fixture->page(), "window.__drawn").toString().toStdString(), "10,20,30,255");
}

}  // namespace
