// The page's "ReadFileToStr" queries as the window evaluates them: in a query worker process (XmlQuery,
// beside the program), against the anchor beside it, the evaluation in
// the program's own process on a thread made for each read, as the window did it before. The reads
// are those of a settings page over a profile of a 104-key keyboard: its whole "/Configuration" and one
// key. Figures: the latency of one read after the other (p50, p99), the time until a burst of reads
// sent at once is all answered, and the first read of a new worker (its start included).
// Run: build/bench-bin/bench_page_query [rounds]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/page_query_readers.h"
#include "common/page_query_worker.h"
#include "common/page_xml.h"
#include "tests/support/process_tree.h"

namespace {

using Answer = PageQueryReaders::Answer;

// The anchor: the window's reads before, one thread per read, answered on the window's thread.
class InProcessReads : public QObject {
 public:
  void select(const QString& text, const QString& xpath, Answer answer) {
    auto result = std::make_shared<std::pair<bool, QString>>();
    QThread* thread = QThread::create([result, text, xpath] {
      pugi::xml_document doc;
      std::string nodes;
      result->first = page_xml::load(doc, text) && page_xml::selectNodes(doc, xpath, nullptr, &nodes);
      if (result->first) result->second = QString::fromUtf8(nodes.data(), int(nodes.size()));
    });
    connect(thread, &QThread::finished, this, [thread, result, answer] {
      thread->deleteLater();
      answer(result->first, result->second);
    });
    thread->start();
  }
};

QString profile() {
  QString keys;
  for (int i = 0; i < 104; ++i)
    keys += QString("<Key Name=\"K%1\" Index=\"%2\"><Task Name=\"Key\" Value=\"%1\" Type=\"1\"/></Key>").arg(i).arg(i + 4);
  QString colors;
  for (int i = 0; i < 104; ++i) colors += QString("<Key Name=\"K%1\" Color=\"FF%2\"/>").arg(i).arg(i, 4, 16, QLatin1Char('0'));
  return "<?xml version=\"1.0\"?><Configuration><Conf><Key Index=\"2\" Value=\"258A1001\"/></Conf><Mode>" + keys +
         "</Mode><KeyColors>" + colors + "</KeyColors><Macros/></Configuration>";
}

void waitFor(const std::function<bool()>& done) {
  QTimer tick;
  tick.start(1);
  QEventLoop loop;
  while (!done()) loop.processEvents(QEventLoop::WaitForMoreEvents);
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

struct Side {
  const char* name;
  std::function<void(const QString&, const QString&, Answer)> select;
};

void measure(const Side& side, const QString& text, const QString& xpath, int rounds, int burst) {
  std::vector<double> one;
  for (int i = 0; i < rounds; ++i) {
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    side.select(text, xpath, [&](bool ok, const QString&) { done = ok; });
    waitFor([&] { return done; });
    one.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  int answered = 0;
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < burst; ++i) side.select(text, xpath, [&](bool, const QString&) { ++answered; });
  waitFor([&] { return answered == burst; });
  std::printf("  %-10s one read p50 %7.3f ms  p99 %7.3f ms   %d at once %8.1f ms\n", side.name, quantile(one, 0.5),
              quantile(one, 0.99), burst, double(clock.nsecsElapsed()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(10, atoi(argv[1])) : 400;
  const QString bin = QFileInfo(QCoreApplication::applicationDirPath() + "/../bin").absoluteFilePath();
  const QString program = bin + "/XmlQuery";
  const QStringList arguments;
  const QString text = profile();
  std::printf("profile %d bytes, %d rounds; load %s", int(text.toUtf8().size()), rounds, qPrintable(loadAverage()));

  // A new worker's start, as the first read of a window or the first after a worker was ended: the
  // small worker, and the program itself where the small one is missing.
  const struct {
    const char* name;
    QString program;
    QStringList arguments;
  } workers[] = {{"XmlQuery", program, arguments},
                 {"the program", bin + "/QuarvelSkytrel", {QString::fromLatin1(page_query::kWorkerArgument)}}};
  for (const auto& worker : workers) {
    std::vector<double> starts;
    for (int i = 0; i < 20; ++i) {
      PageQueryReaders readers(worker.program, worker.arguments, 2, 30000);
      bool done = false;
      QElapsedTimer clock;
      clock.start();
      readers.select(&readers, text, "/Configuration/Conf/Key", [&](bool ok, const QString&) { done = ok; });
      waitFor([&] { return done; });
      starts.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("first read of a new worker (%s): p50 %.1f ms, max %.1f ms\n", worker.name, quantile(starts, 0.5),
                quantile(starts, 1.0));
  }

  PageQueryReaders readers(program, arguments, 2, 30000);
  InProcessReads inProcess;
  const Side sides[] = {
      {"worker", [&](const QString& t, const QString& x, Answer a) { readers.select(&readers, t, x, std::move(a)); }},
      {"in-process", [&](const QString& t, const QString& x, Answer a) { inProcess.select(t, x, std::move(a)); }},
  };
  for (const char* xpath : {"/Configuration", "/Configuration/Mode/Key[@Name='K40']"}) {
    std::printf("%s\n", xpath);
    // In turns, the anchor last and then first again, so neither side always runs on a warmer machine.
    for (int turn = 0; turn < 2; ++turn)
      for (int s = 0; s < 2; ++s) measure(sides[turn == 0 ? s : 1 - s], text, xpath, rounds, 200);
  }
  return 0;
}
