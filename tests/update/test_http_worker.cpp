// The one-request HTTP worker against the loopback HTTPS server: what it sends for each body layout,
// its one outcome per request, and the pieces it builds on its own.

#include "tests/update/update_test_env.h"
#include "update/http_request_worker.h"

namespace {

const QString kUrl = QStringLiteral("https://" QS_UPGRADE_HOST "/api/system/upgrade");

class HttpWorker : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureCoreApp(); }
  void SetUp() override { ASSERT_TRUE(UpdateTestEnv::get().ready); }
  HttpsTestServer& server() { return UpdateTestEnv::get().server; }

  // Runs one request; the number of outcomes is returned in `outcomes`.
  void run(HttpRequestParams* params, HttpRequestWorker* worker, int* outcomes) {
    *outcomes = 0;
    // Captures the counter by pointer and bumps it on each emission of the finish signal, so a
    // worker that finishes twice shows a count of 2.
    QObject::connect(worker, &HttpRequestWorker::on_execution_finished, [outcomes](HttpRequestWorker*) { ++*outcomes; });
    worker->startRequest(params);
    // Pumps the test server until the first outcome arrives. The extra event pass afterwards lets
    // a late second emission still reach the count.
    serveUntil([&] { return *outcomes > 0; });
    QCoreApplication::processEvents();
  }
};

// The GET query lists the fields sorted by key (b then a becomes a then b) and writes a space as
// %20. An existing query is kept, with the fields appended after an ampersand. POST and PUT get a
// form body even when the layout is Unset, and POST with no fields still sends the form content
// type.
TEST_F(HttpWorker, RequestsCarryTheirFieldsAndHeaders) {
  server().setReply("/api/system/upgrade", serverReply(200, "{\"code\":1}"));
  struct Case {
    const char* method;
    HttpBodyLayout layout;
    QString url;
    QMap<QString, QString> fields;
    QByteArray requestLine;
    QByteArray contentType;
    QByteArray body;
  } cases[] = {
      {"GET", HttpBodyLayout::Unset, kUrl, {{"b", "2"}, {"a", "x y"}},
       "GET /api/system/upgrade?a=x%20y&b=2 HTTP/1.1", "", ""},
      {"GET", HttpBodyLayout::Unset, kUrl + "?k=1", {{"a", "\xC3\xA9"}}, "GET /api/system/upgrade?k=1&a=%C3%A9 HTTP/1.1",
       "", ""},
      {"GET", HttpBodyLayout::Unset, kUrl, {}, "GET /api/system/upgrade HTTP/1.1", "", ""},
      {"POST", HttpBodyLayout::Unset, kUrl, {}, "POST /api/system/upgrade HTTP/1.1",
       "application/x-www-form-urlencoded", ""},
      {"PUT", HttpBodyLayout::Unset, kUrl, {{"k", "v~.-_!"}}, "PUT /api/system/upgrade HTTP/1.1",
       "application/x-www-form-urlencoded", "k=v~.-_%21"},
      {"PATCH", HttpBodyLayout::UrlEncoded, kUrl, {{"k", "v"}}, "PATCH /api/system/upgrade HTTP/1.1",
       "application/x-www-form-urlencoded", "k=v"},
  };
  for (const Case& c : cases) {
    // The server keeps every request across iterations, so the count taken before this case marks
    // where this case's request will sit.
    const int before = server().requests("/api/system/upgrade").size();
    HttpRequestParams params(c.url, c.method);
    params.layout = c.layout;
    params.fields = c.fields;
    HttpRequestWorker worker;
    int outcomes = 0;
    run(&params, &worker, &outcomes);
    EXPECT_EQ(outcomes, 1) << c.method;
    EXPECT_EQ(worker.errorType, QNetworkReply::NoError) << c.method;
    EXPECT_EQ(worker.response, "{\"code\":1}") << c.method;
    const QByteArray head = server().requests("/api/system/upgrade").value(before);
    // Only the request line, up to the first CRLF, is compared.
    EXPECT_EQ(head.left(head.indexOf("\r\n")), c.requestLine);
    EXPECT_TRUE(head.contains("\r\nUser-Agent: Agent name goes here\r\n")) << c.method;
    // The content type must appear exactly when the case expects one, so an empty expectation also
    // asserts the header is absent.
    EXPECT_EQ(head.contains("Content-Type: " + c.contentType + "\r\n"), !c.contentType.isEmpty()) << c.method;
    EXPECT_EQ(worker.lastBody, c.body) << c.method;
  }
}

TEST_F(HttpWorker, FailuresEndOnceWithAnErrorAndNoBody) {
  // The body is one byte over the worker's limit and arrives in four pieces, so the limit has to
  // hold across partial reads.
  HttpsTestServer::Reply big = serverReply(200, QByteArray(HttpRequestWorker::kMaxResponse + 1, 'x'));
  big.pieces = 4;
  server().setReply("/big", big);
  server().setReply("/gone", serverReply(404, "gone"));
  // A 404, an oversized body, another host and a file URL must each end with one outcome, an error
  // code and an empty response.
  const QString urls[] = {"https://" QS_UPGRADE_HOST "/gone", "https://" QS_UPGRADE_HOST "/big",
                          "https://example.org/api", "file:///etc/passwd"};
  for (const QString& url : urls) {
    HttpRequestParams params(url, "GET");
    HttpRequestWorker worker;
    int outcomes = 0;
    run(&params, &worker, &outcomes);
    EXPECT_EQ(outcomes, 1) << url.toStdString();
    EXPECT_NE(worker.errorType, QNetworkReply::NoError) << url.toStdString();
    EXPECT_TRUE(worker.response.isEmpty()) << url.toStdString();
  }
}

TEST_F(HttpWorker, HeaderAttributesUseTheExtendedFormWhenNeeded) {
  const struct {
    QString value;
    QString encoded;
  } cases[] = {
      {"a\"b", "name=\"a\\\"b\""},
      {"dir/x.txt", "name=\"dirx.txt\"; name*=utf-8''dir%2Fx%2Etxt"},
      {"", "name=\"\"; name*=utf-8''"},
      {"a\nb", "name=\"ab\"; name*=utf-8''a%0Ab"},
      {"plain.txt", "name=\"plain.txt\""},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpRequestWorker::encodeHeaderAttribute("name", c.value), c.encoded);
}

TEST_F(HttpWorker, MultipartBodiesLeaveOutUnusableParts) {
  QTemporaryDir dir;
  writeFile(dir.filePath("a.txt"), "AAA");
  // Only f survives. g names a missing file, h's content type carries a CRLF, and the last part
  // has no field name.
  QList<HttpFilePart> parts = {
      {"f", dir.filePath("a.txt"), "", "text/plain"},
      {"g", dir.filePath("missing.txt"), "", ""},
      {"h", dir.filePath("a.txt"), "x", "text/plain\r\nX-Injected: 1"},
      {"", dir.filePath("a.txt"), "", ""},
  };
  const QByteArray body = HttpRequestWorker::multipartBody({{"k", "v"}}, &parts, "B");
  EXPECT_EQ(body,
            "--B\r\nContent-Disposition: form-data; name=\"k\"\r\nContent-Type: text/plain\r\n\r\nv\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n"
            "Content-Transfer-Encoding: binary\r\n\r\nAAA\r\n--B--");
  QList<HttpFilePart> none;
  // With no fields and no parts, the body is just the closing delimiter, with no trailing CRLF.
  EXPECT_EQ(HttpRequestWorker::multipartBody({}, &none, "B"), "--B--");
}

}  // namespace
