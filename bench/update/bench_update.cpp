// Throughput of downloads and of unpacking packed sets, against the standard tools on the same data.
// Usage: bench_update [download MB (100)] [unpack MB (50)]
//   download: a package over TLS from a loopback server, by the program's downloader and by curl
//   unpack:   a packed set verified and unpacked, against sha1sum plus "xz -d" of the same LZMA data,
//             each with its peak memory (child processes, so each figure is its own)
// Needs openssl, curl and xz. Prints one line per measurement.

#include "common/app_globals.h"
#include "qs_build_config.h"
#include "tests/support/https_test_server.h"
#include "tools/pack_writer.h"
#include "update/file_downloader.h"
#include "update/packed_data_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Run {
  double seconds = 0;
  long peakKb = 0;
  bool ok = false;
};

// Runs a program with its output to a file, timing it and taking its peak memory.
Run runChild(const QStringList& args, const QString& outFile = "/dev/null") {
  Run r;
  QElapsedTimer t;
  t.start();
  const pid_t pid = fork();
  if (pid == 0) {
    const QByteArray out = QFile::encodeName(outFile);
    FILE* f = std::freopen(out.constData(), "w", stdout);
    (void)f;
    std::vector<QByteArray> store;
    std::vector<char*> argv;
    for (const QString& a : args) store.push_back(a.toLocal8Bit());
    for (QByteArray& s : store) argv.push_back(s.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  r.seconds = t.nsecsElapsed() / 1e9;
  r.peakKb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

QByteArray randomBytes(qint64 size, quint32 seed) {
  QByteArray b(int(size), '\0');
  QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(b.data()), int(size / 4));
  return b;
}

// Text-like content: words from a small random vocabulary, so the set compresses as real pages do.
QByteArray textBytes(qint64 size, quint32 seed) {
  QRandomGenerator random(seed);
  QList<QByteArray> words;
  for (int i = 0; i < 4096; ++i) {
    QByteArray w;
    const int n = 2 + int(random.bounded(9));
    for (int k = 0; k < n; ++k) w.append(char('a' + random.bounded(26)));
    words.append(w);
  }
  QByteArray out;
  out.reserve(int(size));
  while (out.size() < size) {
    out += words[int(random.bounded(words.size()))];
    out += random.bounded(12) ? ' ' : '\n';
  }
  out.truncate(int(size));
  return out;
}

void benchDownload(int megabytes, const QString& work) {
  TestCertificates certs;
  HttpsTestServer server;
  const QStringList hosts = {QS_PAGE_HOST, QS_UPGRADE_HOST};
  if (!certs.make(hosts) || !server.start(certs)) {
    std::printf("download: no loopback server (openssl missing?)\n");
    return;
  }
  qputenv("QS_UPDATE_EXTRA_CA", certs.caFile().toLocal8Bit());
  qputenv("QS_UPDATE_HOST_MAP", server.hostMap(hosts).toLocal8Bit());
  const qint64 size = qint64(megabytes) * 1024 * 1024;
  // A valid set, so the download ends the way real ones do; the clock stops when the file is whole.
  const QByteArray package = packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/big.bin", randomBytes(size, 7)}}));
  HttpsTestServer::Reply reply;
  reply.body = package;
  server.setReply("/big.dat", reply);
  const QString url = "https://" QS_PAGE_HOST "/big.dat";

  for (int round = 0; round < 3; ++round) {
    QDir(work + "/dl").removeRecursively();
    QDir().mkpath(work + "/dl");
    setDataDirPath(work + "/dl/");
    const QString part = work + "/dl/big.dat.part";
    const QString done = work + "/dl/big.bin";
    wrapFileDownload wrapper;
    bool ended = false, ok = false;
    QObject::connect(&wrapper, &wrapFileDownload::ended, [&](bool success) {
      ended = true;
      ok = success;
    });
    wrapper.setCallback([](bool, const QString&) {});
    QElapsedTimer t;
    t.start();
    // Watched from a thread of its own, so the moment the file is whole is seen whatever the event
    // loop is doing.
    std::atomic<bool> stop{false};
    std::atomic<qint64> transferNs{-1};
    std::thread watcher([&] {
      while (!stop && transferNs < 0) {
        if (QFileInfo(part).size() >= package.size() || QFile::exists(work + "/dl/big.dat") || QFile::exists(done))
          transferNs = t.nsecsElapsed();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    wrapper.startFileDownload(url, QString());
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (ended) loop.quit();
    });
    poll.start(5);
    loop.exec();
    stop = true;
    watcher.join();
    const double transfer = transferNs / 1e9;
    const double total = t.nsecsElapsed() / 1e9;

    const Run curl = runChild({"curl", "-s", "-f", "--cacert", certs.caFile(), "--resolve",
                               QString(QS_PAGE_HOST ":%1:127.0.0.1").arg(server.port()), "-o", work + "/curl.out",
                               QString("https://" QS_PAGE_HOST ":%1/big.dat").arg(server.port())});
    const double mb = package.size() / 1e6;
    std::printf("download %d MB round %d: program %.1f MB/s to disk (%.2f s, %.2f s with unpacking, %s), "
                "curl %.1f MB/s (%.2f s, %s), ratio %.2f\n",
                megabytes, round + 1, mb / transfer, transfer, total, ok ? "ok" : "FAILED", mb / curl.seconds,
                curl.seconds, curl.ok ? "ok" : "FAILED", (mb / transfer) / (mb / curl.seconds));
    std::fflush(stdout);
  }
}

// Writes the set, its .lzma twin and the digested bytes; run in a child so the measuring process stays small.
void prepareUnpack(int megabytes, const QString& work) {
  const qint64 size = qint64(megabytes) * 1024 * 1024;
  const QByteArray content = textBytes(size, 11);
  // A few entries of different sizes, the largest a quarter of the whole.
  QList<PackEntry> entries;
  qint64 at = 0;
  int n = 0;
  for (qint64 piece : {size / 4, size / 8, size / 8, size / 4}) {
    entries.append(PackEntry{QString("pkg/part%1.txt").arg(n++), content.mid(int(at), int(piece))});
    at += piece;
  }
  entries.append(PackEntry{"pkg/rest.txt", content.mid(int(at))});
  const QByteArray stream = encodeEntryStream("1", entries);
  const QByteArray set = packStream(stream);
  QFile f(work + "/set.dat");
  f.open(QIODevice::WriteOnly);
  f.write(set);
  f.close();
  // The same LZMA data in the .lzma form that xz reads: properties, 64-bit size, data.
  QByteArray alone = set.mid(148, 5);
  QByteArray length(8, '\0');
  qToLittleEndian<quint64>(quint64(stream.size()), reinterpret_cast<uchar*>(length.data()));
  alone += length + set.mid(157);
  QFile a(work + "/set.lzma");
  a.open(QIODevice::WriteOnly);
  a.write(alone);
  a.close();
  QFile d(work + "/digested");
  d.open(QIODevice::WriteOnly);
  d.write(set.mid(148));
  d.close();

  QFile m(work + "/stream.size");
  m.open(QIODevice::WriteOnly);
  m.write(QByteArray::number(stream.size()) + " " + QByteArray::number(set.size()));
}

// Peak memory figures come from child processes forked while this one is small: a child's peak
// starts from its parent's size at the fork.
void benchUnpack(int megabytes, const QString& self, const QString& work) {
  if (!runChild({self, "--prepare-unpack", QString::number(megabytes), work}).ok) {
    std::printf("unpack: preparing the set failed\n");
    return;
  }
  QFile m(work + "/stream.size");
  m.open(QIODevice::ReadOnly);
  const QList<QByteArray> sizes = m.readAll().split(' ');
  const qint64 streamSize = sizes.value(0).toLongLong();
  const qint64 setSize = sizes.value(1).toLongLong();
  for (int round = 0; round < 3; ++round) {
    QDir(work + "/out").removeRecursively();
    QDir().mkpath(work + "/out");
    QFile::copy(work + "/set.dat", work + "/out/set.dat");
    const Run ours = runChild({self, "--unpack-one", work + "/out/set.dat", work + "/out/"});
    const Run sha = runChild({"sha1sum", work + "/digested"});
    const Run xz = runChild({"xz", "-d", "--format=lzma", "-c", work + "/set.lzma"}, work + "/xz.out");
    const double mb = streamSize / 1e6;
    const double tools = sha.seconds + xz.seconds;
    std::printf("unpack %.0f MB (set %.1f MB) round %d: program %.1f MB/s (%.2f s, peak %ld MB, %s); "
                "sha1sum + xz -d %.1f MB/s (%.2f + %.2f s, xz peak %ld MB); ratio %.2f\n",
                mb, setSize / 1e6, round + 1, mb / ours.seconds, ours.seconds, ours.peakKb / 1024,
                ours.ok ? "ok" : "FAILED", mb / tools, sha.seconds, xz.seconds, xz.peakKb / 1024,
                tools / ours.seconds);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && QByteArray(argv[1]) == "--prepare-unpack") {
    QCoreApplication app(argc, argv);
    prepareUnpack(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    return 0;
  }
  if (argc == 4 && QByteArray(argv[1]) == "--unpack-one") {
    QCoreApplication app(argc, argv);
    return PackedDataFile::unpackDownloaded(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
  }
  QCoreApplication app(argc, argv);
  const int downloadMb = argc > 1 ? std::atoi(argv[1]) : 100;
  const int unpackMb = argc > 2 ? std::atoi(argv[2]) : 50;
  QTemporaryDir work;
  if (unpackMb > 0) benchUnpack(unpackMb, QCoreApplication::applicationFilePath(), work.path());
  if (downloadMb > 0) benchDownload(downloadMb, work.path());
  return 0;
}
