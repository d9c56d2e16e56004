// Throughput and memory of downloads and of unpacking packed sets, against the standard tools on the same
// data, each figure printed beside its anchor from the same run.
// Usage: bench_update [download MB (100)] [unpack MB (50)] [rounds (5)]
//   download: a package over TLS from `openssl s_server -WWW` on loopback (a server that is not the
//             bottleneck), fetched by the program's downloader and by curl, the two in turn
//   unpack:   a packed set verified and unpacked, against sha1sum plus "xz -d" of the same LZMA data
//             run one after the other (one core at a time, as the unpacking uses); the program's time is
//             its unpacking call, the tools' their runs less what a run on next to nothing takes
// Every side runs as a child process of its own, so each peak memory is that side's alone; the sides
// take turns going first. Needs openssl, curl and xz. Prints one line per round and a median line.

#include "common/app_globals.h"
#include "qs_build_config.h"
#include "tests/support/https_test_server.h"
#include "tools/pack_writer.h"
#include "update/file_downloader.h"
#include "update/net_policy.h"
#include "update/packed_data_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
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
  // Everything the child needs is made before the fork: it only redirects and execs.
  const QByteArray out = QFile::encodeName(outFile);
  std::vector<QByteArray> store;
  std::vector<char*> argv;
  for (const QString& a : args) store.push_back(a.toLocal8Bit());
  for (QByteArray& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  QElapsedTimer t;
  t.start();
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.constData(), "w", stdout);
    (void)f;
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

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKb(const char* key) {
  const QList<QByteArray> lines = readAll("/proc/self/status").split('\n');
  for (const QByteArray& line : lines)
    if (line.startsWith(QByteArray(key) + ':')) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLong();
  return 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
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

// Writes back whatever the file system holds unwritten, so that a side does not pay for writing back
// the other's output while it runs.
void settle(const QString& work) {
  const int fd = ::open(QFile::encodeName(work).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  syncfs(fd);
  ::close(fd);
}

QByteArray loadAverage() { return readAll("/proc/loadavg").split(' ').mid(0, 3).join(' '); }

// ---- downloads ----

// Writes the package the server hands out; run in a child so the measuring process stays small.
void prepareDownload(int megabytes, const QString& www) {
  const QByteArray package =
      packStreamFast(encodeEntryStream("1", {PackEntry{"pkg/big.bin", randomBytes(qint64(megabytes) << 20, 7)}}));
  writeAll(www + "/big.dat", package);
}

// The program's side, in a child: one download into dataDir, timed from the call to the moment the
// downloader closes the finished partial file (the body ended and is on disk), before it is unpacked.
// That moment is taken from inotify on a thread that sleeps in poll() until then, so the measuring adds
// no work to the download (a thread polling the file's size took the CPU from it on a busy machine).
// The TLS settings, the system's authorities among them, are built before the clock: the running
// program built them for its start-up update check, and curl's libraries are loaded before its clock.
// Writes "transfer total ok".
int downloadOne(const QString& url, const QString& dataDir, const QString& resultFile) {
  setDataDirPath(dataDir + "/");
  (void)update_net::tlsConfiguration();
  const int watch = inotify_init1(IN_CLOEXEC);
  int stopPipe[2] = {-1, -1};
  if (watch < 0 || inotify_add_watch(watch, QFile::encodeName(dataDir).constData(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0 ||
      pipe2(stopPipe, O_CLOEXEC) != 0)
    return 2;
  wrapFileDownload wrapper;
  bool ended = false, ok = false;
  QObject::connect(&wrapper, &wrapFileDownload::ended, [&](bool success) {
    ended = true;
    ok = success;
  });
  wrapper.setCallback([](bool, const QString&) {});
  QElapsedTimer t;
  t.start();
  std::atomic<qint64> transferNs{-1};
  std::thread watcher([&] {
    alignas(inotify_event) char events[4096];
    pollfd fds[2] = {{watch, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    while (transferNs < 0 && poll(fds, 2, -1) > 0 && !(fds[1].revents & POLLIN)) {
      const ssize_t n = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        const QByteArray name(e->len ? e->name : "");
        // The partial file closed once its body ended, or (should that be missed) the file renamed.
        if (name == "big.dat.part" || name == "big.dat") {
          transferNs = t.nsecsElapsed();
          break;
        }
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
  });
  wrapper.startFileDownload(url, QString());
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (ended) loop.quit();
  });
  check.start(5);
  loop.exec();
  const qint64 totalNs = t.nsecsElapsed();
  (void)!write(stopPipe[1], "x", 1);
  watcher.join();
  close(watch);
  close(stopPipe[0]);
  close(stopPipe[1]);
  writeAll(resultFile, QByteArray::number(transferNs / 1e9) + " " + QByteArray::number(totalNs / 1e9) + " " +
                           (ok && transferNs > 0 ? "ok" : "failed"));
  return ok ? 0 : 1;
}

void benchDownload(int megabytes, int rounds, const QString& self, const QString& work) {
  TestCertificates certs;
  const QStringList hosts = {QS_PAGE_HOST, QS_UPGRADE_HOST};
  const QString www = work + "/www";
  QDir().mkpath(www);
  if (!certs.make(hosts) || !runChild({self, "--prepare-download", QString::number(megabytes), www}).ok) {
    std::printf("download: no certificates or package (openssl missing?)\n");
    return;
  }
  const qint64 packageSize = QFileInfo(www + "/big.dat").size();
  // openssl's own server: single-threaded, but it hands out files far faster than either client takes them.
  QProcess server;
  QByteArray banner;
  const int port = startOpensslWwwServer(server, www, certs.certFile(), certs.keyFile(), &banner);
  if (port == 0) {
    std::printf("download: openssl s_server did not start: %s\n", banner.constData());
    server.kill();
    server.waitForFinished(60000);
    return;
  }
  qputenv("QS_UPDATE_EXTRA_CA", certs.caFile().toLocal8Bit());
  qputenv("QS_UPDATE_HOST_MAP", (QString(QS_PAGE_HOST) + "=127.0.0.1:" + QString::number(port)).toLocal8Bit());
  const QString url = "https://" QS_PAGE_HOST "/big.dat";
  const double mb = packageSize / 1e6;

  std::printf("download: load average before %s\n", loadAverage().constData());
  std::fflush(stdout);
  std::vector<double> ratios, ours, theirs;
  long ourPeak = 0, curlPeak = 0;
  // Each side starts with no file of an earlier run in its way (curl would otherwise truncate the last
  // round's 106 MB inside its clock) and nothing left to write back (settle); each side's output is
  // removed once it has been checked.
  for (int round = 0; round < rounds + 1; ++round) {
    Run program, curl;
    double programSeconds = 0, curlSeconds = 0;
    auto runProgram = [&] {
      QDir().mkpath(work + "/dl");
      settle(work);
      program = runChild({self, "--download-one", url, work + "/dl", work + "/dl.result"});
      const QList<QByteArray> fields = readAll(work + "/dl.result").split(' ');
      programSeconds = fields.value(0).toDouble();
      program.ok = program.ok && fields.value(2) == "ok" &&
                   QFileInfo(work + "/dl/big.bin").size() == (qint64(megabytes) << 20);
      QDir(work + "/dl").removeRecursively();
    };
    auto runCurl = [&] {
      // curl's own clock, from before its connection to the last byte written to its file, as the
      // program's is; curl writes to a file as the program does.
      settle(work);
      curl = runChild({"curl", "-s", "-f", "--cacert", certs.caFile(), "--resolve",
                       QString(QS_PAGE_HOST ":%1:127.0.0.1").arg(port), "-o", work + "/curl.out", "-w",
                       "%{time_total}", QString("https://" QS_PAGE_HOST ":%1/big.dat").arg(port)},
                      work + "/curl.time");
      curlSeconds = readAll(work + "/curl.time").toDouble();
      curl.ok = curl.ok && QFileInfo(work + "/curl.out").size() == packageSize;
      QFile::remove(work + "/curl.out");
    };
    if (round % 2 == 0) {
      runProgram();
      runCurl();
    } else {
      runCurl();
      runProgram();
    }
    if (round == 0) continue;  // warm-up: caches, certificates, the server's first connection
    const double ratio = (mb / programSeconds) / (mb / curlSeconds);
    std::printf("download %.0f MB round %d (%s first): program %.0f MB/s (%.2f s, peak %ld MB, %s); "
                "curl %.0f MB/s (%.2f s, peak %ld MB, %s); ratio %.2f\n",
                mb, round, round % 2 == 0 ? "program" : "curl", mb / programSeconds, programSeconds,
                program.peakKb / 1024, program.ok ? "ok" : "FAILED", mb / curlSeconds, curlSeconds, curl.peakKb / 1024,
                curl.ok ? "ok" : "FAILED", ratio);
    std::fflush(stdout);
    ratios.push_back(ratio);
    ours.push_back(mb / programSeconds);
    theirs.push_back(mb / curlSeconds);
    ourPeak = std::max(ourPeak, program.peakKb);
    curlPeak = std::max(curlPeak, curl.peakKb);
  }
  std::printf("download median: program %.0f MB/s, curl %.0f MB/s, ratio %.2f (%.2f-%.2f over the rounds; target "
              ">= 0.90); peak memory program %ld MB, curl %ld MB; load average after %s\n",
              median(ours), median(theirs), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), ourPeak / 1024, curlPeak / 1024,
              loadAverage().constData());
  std::fflush(stdout);
  server.kill();
  server.waitForFinished(60000);
}

// ---- unpacking ----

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
  writeAll(work + "/set.dat", set);
  // The same LZMA data in the .lzma form that xz reads: properties, 64-bit size, data.
  auto alone = [&set](const QByteArray& data, quint64 unpacked) {
    QByteArray out = set.mid(148, 5);
    QByteArray length(8, '\0');
    qToLittleEndian<quint64>(unpacked, reinterpret_cast<uchar*>(length.data()));
    return out + length + data;
  };
  writeAll(work + "/set.lzma", alone(set.mid(157), quint64(stream.size())));
  writeAll(work + "/digested", set.mid(148));
  // xz on a stream of a few bytes: the memory xz takes whatever it decodes.
  const QByteArray tiny = packStream("tiny");
  writeAll(work + "/tiny.lzma", alone(tiny.mid(157), 4));
  writeAll(work + "/stream.size", QByteArray::number(stream.size()) + " " + QByteArray::number(set.size()));
}

// The program's side, in a child: the set unpacked as a finished download is. Writes the resident
// memory before and the peak after, so the unpacking's own share can be told from the libraries', and
// the time of the unpacking itself: the running program unpacks in its own process, so the child's
// start-up (the loader taking in Qt and some fifty libraries) is not part of what the user waits for.
int unpackOne(const QString& set, const QString& dataDir, const QString& resultFile) {
  const long before = statusKb("VmRSS");
  QElapsedTimer t;
  t.start();
  const bool ok = PackedDataFile::unpackDownloaded(set, dataDir);
  const qint64 ns = t.nsecsElapsed();
  writeAll(resultFile, QByteArray::number(qlonglong(before)) + " " + QByteArray::number(qlonglong(statusKb("VmHWM"))) +
                           " " + QByteArray::number(ns / 1e9, 'f', 6));
  return ok ? 0 : 1;
}

void benchUnpack(int megabytes, int rounds, const QString& self, const QString& work) {
  if (!runChild({self, "--prepare-unpack", QString::number(megabytes), work}).ok) {
    std::printf("unpack: preparing the set failed\n");
    return;
  }
  const QList<QByteArray> sizes = readAll(work + "/stream.size").split(' ');
  const qint64 streamSize = sizes.value(0).toLongLong();
  const qint64 setSize = sizes.value(1).toLongLong();
  const double mb = streamSize / 1e6;
  // What starting a tool from here costs (fork, exec, its own start), taken off the tools' side as the
  // child's start-up is off the program's: the quickest of a few runs of each on next to nothing. The
  // first xz run is also xz's memory floor.
  const Run xzFloor = runChild({"xz", "-d", "--format=lzma", "-c", work + "/tiny.lzma"});
  writeAll(work + "/empty", QByteArray());
  double startup = 1e9;
  for (int i = 0; i < 5; ++i) {
    const Run x = runChild({"xz", "-d", "--format=lzma", "-c", work + "/tiny.lzma"});
    const Run h = runChild({"sha1sum", work + "/empty"});
    startup = std::min(startup, x.seconds + h.seconds);
  }
  std::printf("unpack: load average before %s; starting the tools (xz of a 4-byte stream + sha1sum of an empty "
              "file) %.1f ms, taken off their side\n",
              loadAverage().constData(), startup * 1e3);
  std::fflush(stdout);
  std::vector<double> ratios, wholeRatios, ours, tools;
  long ourPeak = 0, ourOwn = 0, xzPeak = 0;
  for (int round = 0; round < rounds + 1; ++round) {
    Run program, sha, xz;
    double unpackSeconds = 0;
    // Each side starts from the same state: its input in the page cache, no output of an earlier
    // round in the way (xz would otherwise pay for truncating the last round's output first) and
    // nothing of the other side's left to write back.
    auto runProgram = [&] {
      QDir().mkpath(work + "/out");
      QFile::copy(work + "/set.dat", work + "/out/set.dat");
      settle(work);
      program = runChild({self, "--unpack-one", work + "/out/set.dat", work + "/out/", work + "/unpack.result"});
      unpackSeconds = readAll(work + "/unpack.result").split(' ').value(2).toDouble();
      QDir(work + "/out").removeRecursively();
    };
    auto runTools = [&] {
      settle(work);
      sha = runChild({"sha1sum", work + "/digested"});
      xz = runChild({"xz", "-d", "--format=lzma", "-c", work + "/set.lzma"}, work + "/xz.out");
      QFile::remove(work + "/xz.out");
    };
    if (round % 2 == 0) {
      runProgram();
      runTools();
    } else {
      runTools();
      runProgram();
    }
    if (round == 0) continue;  // warm-up: the page cache holds every input from here on
    const QList<QByteArray> memory = readAll(work + "/unpack.result").split(' ');
    const long own = memory.value(1).toLong() - memory.value(0).toLong();
    const double toolSeconds = sha.seconds + xz.seconds - startup;
    const bool ok = program.ok && unpackSeconds > 0;
    const double ratio = toolSeconds / unpackSeconds;
    const double wholeRatio = toolSeconds / program.seconds;
    std::printf("unpack %.0f MB (set %.1f MB) round %d (%s first): program %.1f MB/s (%.2f s; the child with its "
                "start-up %.2f s; peak %ld MB, %ld MB of it its own, %s); sha1sum + xz -d %.1f MB/s (%.2f + %.2f s "
                "less their start; xz peak %ld MB, %ld MB over its floor); ratio %.2f (with the child's start-up "
                "%.2f)\n",
                mb, setSize / 1e6, round, round % 2 == 0 ? "program" : "tools", mb / unpackSeconds, unpackSeconds,
                program.seconds, program.peakKb / 1024, own / 1024, ok ? "ok" : "FAILED", mb / toolSeconds,
                sha.seconds, xz.seconds, xz.peakKb / 1024, (xz.peakKb - xzFloor.peakKb) / 1024, ratio, wholeRatio);
    std::fflush(stdout);
    ratios.push_back(ratio);
    wholeRatios.push_back(wholeRatio);
    ours.push_back(mb / unpackSeconds);
    tools.push_back(mb / toolSeconds);
    ourPeak = std::max(ourPeak, program.peakKb);
    ourOwn = std::max(ourOwn, own);
    xzPeak = std::max(xzPeak, xz.peakKb);
  }
  std::printf("unpack median: program %.1f MB/s, sha1sum + xz -d %.1f MB/s, ratio %.2f (%.2f-%.2f over the rounds; "
              "target >= 0.90), with the child's start-up %.2f; peak memory program %.1f MB (%.1f MB its own, the rest "
              "the libraries it loads), xz %.1f MB (%.1f MB over its floor of %.1f MB); load average after %s\n",
              median(ours), median(tools), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()), median(wholeRatios), ourPeak / 1024.0,
              ourOwn / 1024.0, xzPeak / 1024.0, (xzPeak - xzFloor.peakKb) / 1024.0, xzFloor.peakKb / 1024.0,
              loadAverage().constData());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
  if (argc == 4 && (mode == "--prepare-unpack" || mode == "--prepare-download")) {
    QCoreApplication app(argc, argv);
    if (mode == "--prepare-unpack")
      prepareUnpack(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    else
      prepareDownload(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]));
    return 0;
  }
  if (argc == 5 && mode == "--unpack-one") {
    QCoreApplication app(argc, argv);
    return unpackOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
  }
  if (argc == 5 && mode == "--download-one") {
    QCoreApplication app(argc, argv);
    return downloadOne(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                       QString::fromLocal8Bit(argv[4]));
  }
  QCoreApplication app(argc, argv);
  const int downloadMb = argc > 1 ? std::atoi(argv[1]) : 100;
  const int unpackMb = argc > 2 ? std::atoi(argv[2]) : 50;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  QTemporaryDir work;
  if (unpackMb > 0) benchUnpack(unpackMb, rounds, QCoreApplication::applicationFilePath(), work.path());
  if (downloadMb > 0) benchDownload(downloadMb, rounds, QCoreApplication::applicationFilePath(), work.path());
  return 0;
}
