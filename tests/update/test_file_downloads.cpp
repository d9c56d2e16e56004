// Package downloads against a real HTTPS server on loopback: the file on disk, its bytes and the one
// answer to the page for each kind of reply, resuming, and names and hosts that are refused.

#include "tests/update/update_test_env.h"
#include "tools/pack_writer.h"
#include "update/file_downloader.h"
#include "update/packed_data_file.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <functional>
#include <unistd.h>

namespace {

const QString kHost = QStringLiteral("https://" QS_PAGE_HOST);

struct Outcome {
  int answers = 0;
  bool ok = false;
  QString text;
};

class FileDownloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensureCoreApp(); }
  void SetUp() override {
    ASSERT_TRUE(UpdateTestEnv::get().ready) << "openssl or the loopback server failed";
    ASSERT_TRUE(dir.isValid());
    setDataDirPath(dir.path() + "/");
  }
  HttpsTestServer& server() { return UpdateTestEnv::get().server; }
  QString data(const QString& rel) const { return dir.path() + "/" + rel; }

  Outcome download(const QString& url, const QString& folder = QString()) {
    Outcome o;
    {
      wrapFileDownload wrapper;
      wrapper.setCallback([&o](bool ok, const QString& text) {
        ++o.answers;
        o.ok = ok;
        o.text = text;
      });
      bool ended = false;
      QObject::connect(&wrapper, &wrapFileDownload::ended, [&ended] { ended = true; });
      wrapper.startFileDownload(url, folder);
      EXPECT_TRUE(serveUntil([&] { return ended; })) << url.toStdString();
      // Anything still queued (a second answer would be) arrives before the wrapper goes.
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return o;
  }

  QTemporaryDir dir;
};

QByteArray packageWith(const QByteArray& content, const QString& name = "pkg/sub/a.txt") {
  return packStream(encodeEntryStream("1.0", {PackEntry{name, content}}));
}

TEST_F(FileDownloads, EachKindOfReplyLeavesTheRightFileAndOneAnswer) {
  const QByteArray content = QByteArray("package content ").repeated(5000);
  const QByteArray package = packageWith(content);
  struct Case {
    const char* name;
    HttpsTestServer::Reply reply;
    bool ok;
  };
  auto reply = [&](int status, QByteArray body) {
    HttpsTestServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
  };
  HttpsTestServer::Reply noLength = reply(200, package);
  noLength.sendLength = false;
  noLength.pieces = 6;
  noLength.pieceDelayMs = 10;
  HttpsTestServer::Reply chunked = reply(200, package);
  chunked.chunked = true;
  chunked.pieces = 5;
  HttpsTestServer::Reply slow404 = reply(404, QByteArray("missing ").repeated(2000));
  slow404.pieces = 5;
  slow404.pieceDelayMs = 10;
  HttpsTestServer::Reply redirect = reply(302, "moved");
  redirect.headers = {{"Location", "https://" QS_PAGE_HOST "/elsewhere.dat"}};
  HttpsTestServer::Reply damaged = reply(200, package);
  damaged.body[200] = char(damaged.body[200] ^ 1);
  // Head and chunk lines broken across TLS records wherever the record size falls.
  HttpsTestServer::Reply chunkedInRecords = chunked;
  chunkedInRecords.recordBytes = 7;
  HttpsTestServer::Reply lengthInRecords = reply(200, package);
  lengthInRecords.recordBytes = 5;
  auto raw = [](const QByteArray& answer) {
    HttpsTestServer::Reply r;
    r.raw = answer;
    return r;
  };

  const Case cases[] = {
      {"200 with a length", reply(200, package), true},
      {"200 without a length", noLength, true},
      {"chunked", chunked, true},
      {"404", reply(404, "not found"), false},
      {"slow 404 body", slow404, false},
      {"redirect", redirect, false},
      {"500", reply(500, "oops"), false},
      {"damaged package", damaged, false},
      {"chunked, the answer in 7-byte records", chunkedInRecords, true},
      {"a length, the answer in 5-byte records", lengthInRecords, true},
      {"closed inside the head", raw("HTTP/1.1 200 OK\r\nContent-Le"), false},
      {"not an HTTP answer", raw("SSH-2.0-server\r\n\r\n" + package), false},
      {"a transfer coding other than chunks", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + package), false},
      {"a bad chunk size", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + package), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    QDir(data("")).removeRecursively();
    QDir().mkpath(data(""));
    const QByteArray path = "/packages/set" + QByteArray::number(++n) + ".dat";
    server().setReply(path, c.reply);
    const Outcome o = download(kHost + path + "?from=test", "skin/");
    EXPECT_EQ(o.answers, 1) << c.name;
    EXPECT_EQ(o.ok, c.ok) << c.name;
    const QString stored = data("skin/set" + QString::number(n) + ".dat");
    EXPECT_EQ(o.text, c.ok ? stored : QString("downloadFaild")) << c.name;
    EXPECT_FALSE(QFile::exists(stored)) << c.name << ": the package is gone after unpacking or failing";
    EXPECT_FALSE(QFile::exists(stored + ".part")) << c.name;
    EXPECT_EQ(readFile(data("sub/a.txt")), c.ok ? content : QByteArray()) << c.name;
    const QByteArray head = server().requests(path).value(0);
    EXPECT_TRUE(head.contains("\r\nRange: bytes=0-\r\n")) << c.name;
    EXPECT_TRUE(head.contains("\r\nAccept-Encoding: identity\r\n")) << c.name;
    EXPECT_EQ(server().requests("/elsewhere.dat").size(), 0) << "redirects are not followed";
  }
}

// Simple servers answer HTTP/1.0 without a length, ignore the range and end the body by closing the
// connection. However large the body (beyond what the network side holds before it is written out),
// the close ends the download at once: the package is unpacked whole and the page told so.
TEST_F(FileDownloads, RepliesThatEndByClosingTheConnectionComplete) {
  QByteArray large(6 << 20, '\0');
  QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(large.data()), large.size() / 4);
  const QByteArray small = QByteArray("small ").repeated(2000);
  auto closing = [](const QByteArray& content, bool http10, int pieces) {
    HttpsTestServer::Reply r = serverReply(200, packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/sub/a.txt", content}})));
    r.sendLength = false;
    r.honourRange = false;
    r.http10 = http10;
    r.pieces = pieces;
    return r;
  };
  auto bare = [](HttpsTestServer::Reply r) {
    r.closeWithoutAlert = true;
    return r;
  };
  struct Case {
    const char* name;
    HttpsTestServer::Reply reply;
    QByteArray content;
    qint64 partialFile;  // bytes of an earlier attempt on disk (0: none)
  } cases[] = {
      {"HTTP/1.0, small body", closing(small, true, 1), small, 0},
      {"HTTP/1.0, body larger than the read buffer", closing(large, true, 1), large, 0},
      {"HTTP/1.0, large body in pieces", closing(large, true, 7), large, 0},
      {"HTTP/1.1 with Connection: close, large body", closing(large, false, 1), large, 0},
      {"HTTP/1.0 whole file over a partial one", closing(large, true, 1), large, 3 * 102400 + 77},
      {"HTTP/1.0, large body, a TCP close without a TLS close alert", bare(closing(large, true, 7)), large, 0},
      {"HTTP/1.0, small body, a TCP close without a TLS close alert", bare(closing(small, true, 1)), small, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray path = "/closing" + QByteArray::number(++n) + ".dat";
    const QString part = data("closing" + QString::number(n) + ".dat.part");
    if (c.partialFile > 0) writeFile(part, QByteArray(int(c.partialFile), 'g'));
    server().setReply(path, c.reply);
    const Outcome o = download(kHost + path);
    EXPECT_EQ(o.answers, 1);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, data("closing" + QString::number(n) + ".dat"));
    EXPECT_TRUE(readFile(data("sub/a.txt")) == c.content) << "every byte of the package unpacked";
    EXPECT_FALSE(QFile::exists(part));
    if (c.partialFile > 0)
      EXPECT_TRUE(server().requests(path).value(0).contains("\r\nRange: bytes=307200-\r\n"));
    QDir(data("sub")).removeRecursively();
  }
}

// openssl's own server answers HTTP/1.0 without a length and ends the body with a TLS close alert,
// keeping the TCP connection open until the client closes it. The download ends with that alert,
// whether the body fits in one read or is many times what the connection holds at once.
TEST_F(FileDownloads, ABodyEndedByATlsCloseAlertCompletes) {
  QTemporaryDir www;
  ASSERT_TRUE(www.isValid());
  QByteArray large(5 << 20, '\0');
  QRandomGenerator(17).fillRange(reinterpret_cast<quint32*>(large.data()), large.size() / 4);
  struct Case {
    const char* name;
    QByteArray content;
  } cases[] = {
      {"a small package", QByteArray("served by openssl ").repeated(2000)},
      {"a package many times the read buffer", large},
  };
  int n = 0;
  for (const Case& c : cases)
    writeFile(www.filePath("alert" + QString::number(++n) + ".dat"),
              packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/sub/a.txt", c.content}})));
  QProcess server;
  QByteArray banner;
  const int port = startOpensslWwwServer(server, www.path(), UpdateTestEnv::get().certificates.certFile(),
                                         UpdateTestEnv::get().certificates.keyFile(), &banner);
  ASSERT_NE(port, 0) << banner.constData();
  const QByteArray saved = qgetenv("QS_UPDATE_HOST_MAP");
  qputenv("QS_UPDATE_HOST_MAP", (QString(QS_PAGE_HOST) + "=127.0.0.1:" + QString::number(port)).toLocal8Bit());
  n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString name = "alert" + QString::number(++n) + ".dat";
    const Outcome o = download(kHost + "/" + name);
    EXPECT_EQ(o.answers, 1);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.text, data(name));
    EXPECT_TRUE(readFile(data("sub/a.txt")) == c.content) << "every byte of the package unpacked";
    EXPECT_FALSE(QFile::exists(data(name + ".part")));
    QDir(data("sub")).removeRecursively();
  }
  qputenv("QS_UPDATE_HOST_MAP", saved);
  server.kill();
  server.waitForFinished(60000);
}

// A package comes only from a server that shows a certificate for the host's own name from a trusted
// authority, though the connection goes to a loopback address in its stead.
TEST_F(FileDownloads, DownloadsComeOnlyFromServersWithTheHostsOwnCertificate) {
  TestCertificates& trusted = UpdateTestEnv::get().certificates;
  ASSERT_TRUE(trusted.sign({"other.example"}, "other"));
  TestCertificates stranger;
  ASSERT_TRUE(stranger.make(updateHosts()));
  QTemporaryDir www;
  ASSERT_TRUE(www.isValid());
  const QByteArray content = QByteArray("certified ").repeated(3000);
  writeFile(www.filePath("cert.dat"), packageWith(content));
  struct Case {
    const char* name;
    QString certFile;
    QString keyFile;
    bool ok;
  } cases[] = {
      {"the host's own certificate", trusted.certFile(), trusted.keyFile(), true},
      {"a certificate for another name", trusted.dir.filePath("other.pem"), trusted.dir.filePath("other.key"), false},
      {"a certificate from an authority not trusted", stranger.certFile(), stranger.keyFile(), false},
  };
  const QByteArray saved = qgetenv("QS_UPDATE_HOST_MAP");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcess server;
    QByteArray banner;
    const int port = startOpensslWwwServer(server, www.path(), c.certFile, c.keyFile, &banner);
    ASSERT_NE(port, 0) << banner.constData();
    qputenv("QS_UPDATE_HOST_MAP", (QString(QS_PAGE_HOST) + "=127.0.0.1:" + QString::number(port)).toLocal8Bit());
    const Outcome o = download(kHost + "/cert.dat");
    qputenv("QS_UPDATE_HOST_MAP", saved);
    server.kill();
    server.waitForFinished(60000);
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(readFile(data("sub/a.txt")), c.ok ? content : QByteArray());
    QStringList left = QDir(data("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.removeAll("sub");
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString() << ": nothing else is left in the data folder";
    QDir(data("sub")).removeRecursively();
  }
}

TEST_F(FileDownloads, APartialFileResumesFromItsLastWholeBlock) {
  QByteArray content(400000, '\0');
  for (int i = 0; i < content.size(); ++i) content[i] = char(QRandomGenerator::global()->bounded(256));
  const QByteArray package = packageWith(content);
  ASSERT_GT(package.size(), 300000);

  HttpsTestServer::Reply cut;
  cut.body = package;
  cut.dropAfter = 250000;
  server().setReply("/resume.dat", cut);
  Outcome first = download(kHost + "/resume.dat");
  EXPECT_EQ(first.answers, 1);
  EXPECT_FALSE(first.ok) << "a dropped connection is a failed download";
  EXPECT_EQ(QFileInfo(data("resume.dat.part")).size(), 250000) << "what arrived stays for the next attempt";
  EXPECT_FALSE(QFile::exists(data("resume.dat"))) << "a partial file is never the finished package";

  Outcome second = download(kHost + "/resume.dat");
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(server().requests("/resume.dat").value(1).contains("\r\nRange: bytes=204800-\r\n"), true);
  EXPECT_EQ(readFile(data("sub/a.txt")), content) << "resumed bytes join the kept ones exactly";
  EXPECT_FALSE(QFile::exists(data("resume.dat.part")));
}

TEST_F(FileDownloads, AnInterrupted50MegabyteDownloadResumesByteExact) {
  // Incompressible content, so the package itself is 50 MB on the wire.
  QByteArray content(50 * 1024 * 1024, '\0');
  quint32* words = reinterpret_cast<quint32*>(content.data());
  QRandomGenerator random(1234);
  random.fillRange(words, content.size() / 4);
  const QByteArray package = packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/big.bin", content}}));
  ASSERT_GT(package.size(), 50 * 1024 * 1024);
  HttpsTestServer::Reply cut = serverReply(200, package);
  cut.dropAfter = 31 * 1000 * 1000 + 12345;
  server().setReply("/big.dat", cut);
  EXPECT_FALSE(download(kHost + "/big.dat").ok);
  const qint64 kept = QFileInfo(data("big.dat.part")).size();
  EXPECT_GT(kept, 0);
  EXPECT_TRUE(download(kHost + "/big.dat").ok);
  const QByteArray second = server().requests("/big.dat").value(1);
  EXPECT_TRUE(second.contains("Range: bytes=" + QByteArray::number(kept - kept % 102400) + "-"));
  EXPECT_TRUE(readFile(data("big.bin")) == content) << "every byte in place";
}

TEST_F(FileDownloads, RangeAnswersOf416And200AreHandled) {
  const QByteArray content = QByteArray("x").repeated(1000);
  QByteArray package = packageWith(content);
  // A whole earlier download of exactly two blocks: the server answers 416 and the file is used as is.
  package.append(QByteArray(204800 - package.size(), '\0'));
  resealDigest(&package);
  HttpsTestServer::Reply whole;
  whole.body = package;
  server().setReply("/whole.dat", whole);
  writeFile(data("whole.dat.part"), package);
  Outcome o = download(kHost + "/whole.dat");
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(server().requests("/whole.dat").value(0).contains("Range: bytes=204800-"));
  EXPECT_EQ(readFile(data("sub/a.txt")), content);

  // A server that ignores the range: the whole file again replaces what was on disk.
  QFile::remove(data("sub/a.txt"));
  HttpsTestServer::Reply full;
  full.body = packageWith(content);
  full.honourRange = false;
  server().setReply("/full.dat", full);
  writeFile(data("full.dat.part"), QByteArray(150000, 'g'));
  o = download(kHost + "/full.dat");
  EXPECT_TRUE(o.ok);
  EXPECT_TRUE(server().requests("/full.dat").value(0).contains("Range: bytes=102400-"));
  EXPECT_EQ(readFile(data("sub/a.txt")), content);

  // Small leftovers are no resume point.
  writeFile(data("small.dat.part"), QByteArray(99999, 'g'));
  server().setReply("/small.dat", full);
  EXPECT_TRUE(download(kHost + "/small.dat").ok);
  EXPECT_TRUE(server().requests("/small.dat").value(0).contains("Range: bytes=0-"));
}

TEST_F(FileDownloads, RefusedNamesFoldersAndHostsTouchNothing) {
  server().setReply("/ok.dat", serverReply(200, packageWith("y")));
  struct Case {
    QString url;
    QString folder;
  } cases[] = {
      {kHost + "/..", ""},
      {kHost + "/.", ""},
      {kHost + "/a\\b.dat", ""},
      {kHost + "/c:x.dat", ""},
      {kHost + QString("/bad") + QChar(1) + "name.dat", ""},
      {kHost + "/ok.dat", "../"},
      {kHost + "/ok.dat", "/tmp/"},
      {kHost + "/ok.dat", "a\\b/"},
      {kHost + "/ok.dat", "a/../"},
      {kHost + "/ok.dat", "c:/"},
      {"https://example.org/ok.dat", ""},
      {"ftp://" QS_PAGE_HOST "/ok.dat", ""},
      {"https://user:pw@" QS_PAGE_HOST "/ok.dat", ""},
      // Names of the program's own files: the finished download would take their place.
      {kHost + "/Updater-new", ""},
      {kHost + "/skn.dat", ""},
      {kHost + "/libUsbInterface.so", ""},
      {kHost + "/libx.so.2", "lib/"},
  };
  setAppDirPath(dir.path() + "/");
  const int before = server().requestCount();
  for (const Case& c : cases) {
    const Outcome o = download(c.url, c.folder);
    EXPECT_EQ(o.answers, 1) << c.url.toStdString() << " " << c.folder.toStdString();
    EXPECT_FALSE(o.ok) << c.url.toStdString() << " " << c.folder.toStdString();
  }
  EXPECT_EQ(server().requestCount(), before) << "nothing is asked of any server";
  EXPECT_TRUE(QDir(data("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
  setAppDirPath(QString());
}

TEST_F(FileDownloads, PackagesNeverReplaceTheProgramOrWriteThroughLinks) {
  setAppDirPath(dir.path() + "/");
  writeFile(data("QuarvelSkytrel"), "the program");
  QFile::setPermissions(data("QuarvelSkytrel"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QTemporaryDir outside;
  ASSERT_TRUE(QFile::link(outside.path(), data("linked")));
  struct Case {
    const char* name;
    QString entry;
  } cases[] = {
      {"the program", "pkg/QuarvelSkytrel"},
      {"a library", "pkg/libUsbInterface.so"},
      {"a versioned library", "pkg/lib/libx.so.1"},
      {"the updater", "pkg/Updater"},
      {"the updater's hand-over copy", "pkg/Updater-new"},
      {"the page set", "pkg/skn.dat"},
      {"through a link", "pkg/linked/x.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QByteArray path = "/guard" + QByteArray::number(++n) + ".dat";
    server().setReply(path, serverReply(200, packStream(encodeEntryStream(
                                                  "1", {PackEntry{"pkg/first.txt", "1"}, PackEntry{c.entry, "evil"}}))));
    const Outcome o = download(kHost + path);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_FALSE(QFile::exists(data("first.txt"))) << c.name << ": a refused package changes nothing";
  }
  EXPECT_EQ(readFile(data("QuarvelSkytrel")), "the program");
  EXPECT_TRUE(QDir(outside.path()).isEmpty());
  QStringList left = QDir(data("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  left.sort();
  EXPECT_EQ(left, (QStringList{"QuarvelSkytrel", "linked"}))
      << "no staging folder or package is left";
  setAppDirPath(QString());
}

// What stands at the download's names is never followed out of the data folder: a partial file that
// is a link, or a file with a second name elsewhere, is replaced by a file of the download's own, and
// a folder that is a link elsewhere is refused. A link that stays inside the data folder is a folder
// like any other.
TEST_F(FileDownloads, DownloadsNeverWriteThroughLinks) {
  const QByteArray content = QByteArray("linked ").repeated(3000);
  server().setReply("/linked.dat", serverReply(200, packageWith(content)));
  QTemporaryDir outside;
  const QByteArray outsideBytes = QByteArray("outside file ").repeated(11539);  // 150,007 bytes
  QDir().mkpath(data("real"));
  struct Case {
    const char* name;
    QString folder;
    std::function<void()> setUp;
    bool ok;
  } cases[] = {
      {"a partial file that links out (resume point inside it)", "",
       [&] { QFile::link(outside.filePath("victim"), data("linked.dat.part")); }, true},
      {"a partial file that links out (a whole number of blocks)", "",
       [&] {
         writeFile(outside.filePath("victim"), outsideBytes.left(204800));
         QFile::link(outside.filePath("victim"), data("linked.dat.part"));
       },
       true},
      {"a partial file that is a hard link to a file outside (resume point inside it)", "",
       [&] { EXPECT_EQ(::link(QFile::encodeName(outside.filePath("victim")), QFile::encodeName(data("linked.dat.part"))), 0); },
       true},
      {"a partial file that is a hard link to a file outside (a whole number of blocks)", "",
       [&] {
         writeFile(outside.filePath("victim"), outsideBytes.left(204800));
         EXPECT_EQ(::link(QFile::encodeName(outside.filePath("victim")), QFile::encodeName(data("linked.dat.part"))), 0);
       },
       true},
      {"a folder that links out", "skin/", [&] { QFile::link(outside.path(), data("skin")); }, false},
      {"a folder below a link out", "skin/sub/", [&] { QFile::link(outside.path(), data("skin")); }, false},
      {"a folder that links inside", "alias/", [&] { QFile::link(data("real"), data("alias")); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(outside.filePath("victim"), outsideBytes);
    c.setUp();
    const QByteArray victim = readFile(outside.filePath("victim"));
    const Outcome o = download(kHost + "/linked.dat", c.folder);
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(readFile(data("sub/a.txt")), c.ok ? content : QByteArray());
    EXPECT_TRUE(readFile(outside.filePath("victim")) == victim) << "the file a link points at is untouched";
    QStringList outsideNames = QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(outsideNames, QStringList{"victim"}) << "nothing is made outside the data folder";
    // Links go first, so clearing the data folder never reaches through them.
    for (const QString& name : QDir(data("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
      if (QFileInfo(data(name)).isSymLink() || !QFileInfo(data(name)).isDir())
        QFile::remove(data(name));
      else
        QDir(data(name)).removeRecursively();
    }
    QDir().mkpath(data("real"));
  }
}

// A partial file that gains a second name after the download chose it (a hard link that another
// process of the user makes) is never written through: a fresh download puts a file of its own in
// its place and completes; a resumed one cannot, fails, and leaves the other file as it was.
TEST_F(FileDownloads, APartialFileLinkedElsewhereMidwayIsNeverWrittenThrough) {
  QByteArray content(300000, '\0');
  QRandomGenerator(31).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
  const QByteArray package = packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/sub/a.txt", content}}));
  ASSERT_GT(package.size(), 204800);
  server().setReply("/late.dat", serverReply(200, package));
  QTemporaryDir outside;
  const QString victim = outside.filePath("victim");
  const QByteArray victimBytes = QByteArray("someone else's file ").repeated(7000);
  struct Case {
    const char* name;
    int partBefore;  // bytes of an earlier attempt on disk
    bool ok;
  } cases[] = {
      {"a fresh download", 0, true},
      {"a download resumed at 204,800 bytes", 204800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString part = data("late.dat.part");
    if (c.partBefore > 0) writeFile(part, package.left(c.partBefore));
    writeFile(victim, victimBytes);
    commonFileDownloader d(nullptr, kHost + "/late.dat", QString());
    bool finished = false, failed = false;
    QObject::connect(&d, &commonFileDownloader::downLoadFinished, [&finished] { finished = true; });
    QObject::connect(&d, &commonFileDownloader::downLoadFailed, [&failed] { failed = true; });
    EXPECT_EQ(d.resumeFrom(), c.partBefore);
    // Between choosing the file and writing it, its name comes to stand for a file elsewhere.
    QFile::remove(part);
    ASSERT_EQ(::link(QFile::encodeName(victim), QFile::encodeName(part)), 0);
    d.start();
    EXPECT_TRUE(serveUntil([&] { return finished || failed; }));
    EXPECT_EQ(finished, c.ok);
    EXPECT_TRUE(readFile(victim) == victimBytes) << "the file elsewhere is untouched";
    EXPECT_TRUE(readFile(data("sub/a.txt")) == (c.ok ? content : QByteArray()));
    QFile::remove(part);
    QFile::remove(victim);
    QDir(data("sub")).removeRecursively();
  }
}

// A download stops at the largest package a set can be (made small here): with or without a stated
// length, nothing past it reaches the disk, the page is told the download failed, and nothing of the
// package is unpacked. A package of exactly that size is fine.
TEST_F(FileDownloads, DownloadsStopAtTheLargestPackage) {
  const qint64 ceiling = 1 << 20;
  QByteArray content(3 << 20, '\0');
  QRandomGenerator(99).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
  const QByteArray large = packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/sub/a.txt", content}}));
  ASSERT_GT(large.size(), 3 * ceiling);
  QByteArray exact = packageWith("exact");
  exact.append(QByteArray(int(ceiling) - exact.size(), '\0'));
  resealDigest(&exact);
  QByteArray over = exact + QByteArray(1, '\0');
  resealDigest(&over);
  auto withoutLength = [](HttpsTestServer::Reply r) {
    r.sendLength = false;
    r.pieces = 8;
    return r;
  };
  auto chunked = [](HttpsTestServer::Reply r) {
    r.chunked = true;
    r.pieces = 8;
    return r;
  };
  struct Case {
    const char* name;
    HttpsTestServer::Reply reply;
    bool ok;
  } cases[] = {
      {"three times the ceiling, with a length", serverReply(200, large), false},
      {"three times the ceiling, without a length", withoutLength(serverReply(200, large)), false},
      {"three times the ceiling, chunked", chunked(serverReply(200, large)), false},
      {"exactly the ceiling", serverReply(200, exact), true},
      {"one byte more, with a length", serverReply(200, over), false},
      {"one byte more, without a length", withoutLength(serverReply(200, over)), false},
  };
  commonFileDownloader::setMaxDownloadBytes(ceiling);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray path = "/ceiling" + QByteArray::number(++n) + ".dat";
    server().setReply(path, c.reply);
    const Outcome o = download(kHost + path);
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.text, c.ok ? data("ceiling" + QString::number(n) + ".dat") : QString("downloadFaild"));
    EXPECT_EQ(QFileInfo::exists(data("sub/a.txt")), c.ok);
    QStringList left = QDir(data("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    left.removeAll("sub");
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString() << ": no partial file is kept";
    QDir(data("sub")).removeRecursively();
  }
  commonFileDownloader::setMaxDownloadBytes(packed_layout::kMaxFileSize);
}

// A server that stops sending fails the download once nothing has come for the stall time (made short
// here): the page is told, and what arrived stays for the next attempt to resume.
TEST_F(FileDownloads, AServerThatStopsSendingFailsTheDownload) {
  const QByteArray package = packageWith(QByteArray("stalled ").repeated(4000));
  // The rest would come ten minutes later: long after the download has given up.
  auto stalling = [&](int pieces, int recordBytes) {
    HttpsTestServer::Reply r = serverReply(200, package);
    r.pieces = pieces;
    r.recordBytes = recordBytes;
    r.pieceDelayMs = 600000;
    return r;
  };
  struct Case {
    const char* name;
    HttpsTestServer::Reply reply;
    qint64 kept;  // bytes of the partial file left (-1: none)
  } cases[] = {
      {"stopped inside the head", stalling(1, 10), -1},
      {"stopped halfway through the body", stalling(2, 0), (package.size() + 1) / 2},
  };
  commonFileDownloader::setStallTimeoutMs(1000);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray path = "/stall" + QByteArray::number(++n) + ".dat";
    const QString part = data("stall" + QString::number(n) + ".dat.part");
    server().setReply(path, c.reply);
    const Outcome o = download(kHost + path);
    EXPECT_EQ(o.answers, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, QString("downloadFaild"));
    EXPECT_EQ(QFileInfo::exists(part) ? QFileInfo(part).size() : -1, c.kept);
    EXPECT_FALSE(QFile::exists(data("sub/a.txt")));
  }
  commonFileDownloader::setStallTimeoutMs(commonFileDownloader::kStallTimeoutMs);
}

// A server that keeps sending, each piece well inside the stall time, fails the download once its
// whole time is up (made short here): the page is told, and what arrived stays for the next attempt.
TEST_F(FileDownloads, AServerThatDripsItsAnswerFailsTheDownloadInTime) {
  QByteArray content(40000, '\0');
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
  const QByteArray package = packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/sub/a.txt", content}}));
  // Each piece a quarter of a second after the last: the whole answer would take minutes.
  auto dripping = [&](int pieces, int recordBytes) {
    HttpsTestServer::Reply r = serverReply(200, package);
    r.pieces = pieces;
    r.recordBytes = recordBytes;
    r.pieceDelayMs = 250;
    return r;
  };
  struct Case {
    const char* name;
    HttpsTestServer::Reply reply;
    bool keepsPart;  // whether some of the body arrived and stays on disk
  } cases[] = {
      {"a byte at a time from the head on", dripping(1, 1), false},
      {"the body in 400 pieces", dripping(400, 0), true},
  };
  commonFileDownloader::setWholeTimeoutMs(5000);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray path = "/drip" + QByteArray::number(++n) + ".dat";
    const QString part = data("drip" + QString::number(n) + ".dat.part");
    server().setReply(path, c.reply);
    const Outcome o = download(kHost + path);
    EXPECT_EQ(o.answers, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, QString("downloadFaild"));
    const qint64 kept = QFileInfo::exists(part) ? QFileInfo(part).size() : -1;
    if (c.keepsPart) {
      EXPECT_GT(kept, 0);
      EXPECT_LT(kept, package.size());
    } else {
      EXPECT_EQ(kept, -1);
    }
    EXPECT_FALSE(QFile::exists(data("sub/a.txt")));
    EXPECT_FALSE(QFile::exists(data("drip" + QString::number(n) + ".dat")));
  }
  commonFileDownloader::setWholeTimeoutMs(commonFileDownloader::kWholeTimeoutMs);
}

TEST_F(FileDownloads, PlainHttpAnswersAreRefused) {
  HttpsTestServer plain(false);
  ASSERT_TRUE(plain.start(UpdateTestEnv::get().certificates));
  plain.setReply("/plain.dat", serverReply(200, packageWith("z")));
  // The page host mapped to a server that speaks plain HTTP: the TLS handshake fails.
  const QByteArray saved = qgetenv("QS_UPDATE_HOST_MAP");
  qputenv("QS_UPDATE_HOST_MAP", plain.hostMap(updateHosts()).toLocal8Bit());
  const Outcome o = download("http://" QS_PAGE_HOST "/plain.dat");
  qputenv("QS_UPDATE_HOST_MAP", saved);
  EXPECT_EQ(o.answers, 1);
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(QFile::exists(data("sub/a.txt")));
  EXPECT_FALSE(QFile::exists(data("plain.dat")));
}

}  // namespace
