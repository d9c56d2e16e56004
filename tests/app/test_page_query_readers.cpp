// The pages' XPath reads in worker processes: answers as the query in the program's own process gave
// them, and a query that runs on (one that allocates nothing cannot be stopped from inside) ends with
// its worker when its page goes, when it passes its time, and when the readers stop.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <unistd.h>

#include "common/page_query_readers.h"
#include "common/page_xml.h"
#include "tests/support/process_tree.h"

namespace {

QCoreApplication* app() {
  static int argc = 1;
  static char name[] = "test_page_query_readers";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return instance;
}

QString worker() { return QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR")) + "/XmlQuery"; }

// Serves the event loop until done holds or boundMs pass; whether done held.
bool runUntil(const std::function<bool()>& done, int boundMs) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.start(20);
  QEventLoop loop;
  while (!done()) {
    if (clock.elapsed() > boundMs) return false;
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// CPU ticks of this process's children (the workers) over an interval, the event loop served meanwhile.
long long childTicksOver(int ms) {
  const qint64 self = ::getpid();
  const long long before = treeTicks(self) - treeTicks(self, false);
  runUntil([] { return false; }, ms);
  return treeTicks(self) - treeTicks(self, false) - before;
}

// Children of this process that still exist other than as a zombie.
int liveChildren() {
  int live = 0;
  for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
    QFile stat("/proc/" + entry + "/stat");
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (f.size() > 1 && f[1].toLongLong() == ::getpid() && f[0] != "Z") ++live;
  }
  return live;
}

struct Result {
  bool answered = false;
  bool ok = false;
  QString text;
};

PageQueryReaders::Answer into(Result* result) {
  return [result](bool ok, const QString& text) {
    result->answered = true;
    result->ok = ok;
    result->text = text;
  };
}

const QString kSixteen = "<r>" + QString("<a/>").repeated(16) + "</r>";
// Sixteen to the tenth steps, none of which allocates: hours.
const QString kEndless = "/r/a[../a[../a[../a[../a[../a[../a[../a[../a[../a[0]]]]]]]]]]";
const QString kThree = "<t><b/><c/></t>";

TEST(PageQueryReaders, AnswerEveryQueryAsTheProgramsOwnEvaluationDoes) {
  app();
  const QString small = "<r><a n=\"1\"/><b><a n=\"2\">x</a></b><c/></r>";
  const QString many = "<r>" + QString("<a/>").repeated(8000) + "</r>";
  const struct {
    QString text;
    QString xpath;
  } cases[] = {
      {small, "//a"},
      {small, "/r/b"},
      {small, "//a | /r/c"},
      {small, "//a/@n"},  // an attribute prints nothing
      {small, "/none"},
      {small, "count(//a)"},
      {small, "//a["},
      {small, ""},
      {QString::fromUtf8("<m k=\"宏\">宏一</m>"), QString::fromUtf8("/m[@k='宏']")},
      {QString::fromUtf8("<?xml version=\"1.0\" encoding=\"GBK\"?><m>宏一</m>"), "/m"},
      {"no document", "/a"},
      {"", "/a"},
      {QString("<a>").repeated(129) + QString("</a>").repeated(129), "//a"},
      {many, "/r/a[8000]"},
      {many, "//a/following::a"},  // past the memory bound
      {small, QString(100000, 'x')},
  };
  PageQueryReaders readers(worker(), {}, 2, 600000);
  std::vector<Result> results(sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < results.size(); ++i) readers.select(&results, cases[i].text, cases[i].xpath, into(&results[i]));
  ASSERT_TRUE(runUntil([&] { return std::all_of(results.begin(), results.end(), [](const Result& r) { return r.answered; }); },
                       120000));
  for (size_t i = 0; i < results.size(); ++i) {
    pugi::xml_document doc;
    std::string expected;
    const bool ok = page_xml::load(doc, cases[i].text) && page_xml::selectNodes(doc, cases[i].xpath, nullptr, &expected);
    EXPECT_EQ(results[i].ok, ok) << cases[i].xpath.left(80).toStdString();
    EXPECT_EQ(results[i].text.toStdString(), ok ? expected : std::string()) << cases[i].xpath.left(80).toStdString();
  }
  EXPECT_TRUE(results[0].ok);
  EXPECT_EQ(results[0].text, "<a n=\"1\" />\n<a n=\"2\">x</a>\n");
}

// Two endless queries hold both readers: a read after them is answered once they pass their time.
// A dropped read and the readers' stop end their workers: no answer, and their CPU comes back.
TEST(PageQueryReaders, AnEndlessQueryEndsWithItsTimeItsPageOrTheReaders) {
  app();
  {
    PageQueryReaders readers(worker(), {}, 2, 1500);
    Result endless[2], three;
    int owner = 0;
    readers.select(&owner, kSixteen, kEndless, into(&endless[0]));
    readers.select(&owner, kSixteen, kEndless, into(&endless[1]));
    readers.select(&owner, kThree, "/t/c", into(&three));
    // Each endless read's time counts from its worker being ready, so on a loaded machine the read
    // after them may come back before the second one has passed its time.
    ASSERT_TRUE(runUntil([&] { return three.answered && endless[0].answered && endless[1].answered; }, 60000));
    for (const Result& r : endless) {
      EXPECT_TRUE(r.answered);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.text, QString());
    }
    EXPECT_TRUE(three.ok);
    EXPECT_EQ(three.text, "<c />\n");
    EXPECT_LT(childTicksOver(1000), 30);
  }
  EXPECT_EQ(liveChildren(), 0);

  PageQueryReaders readers(worker(), {}, 2, 600000);
  int gone = 0, staying = 0;
  Result dropped, first, second, stopped;
  readers.select(&gone, kSixteen, kEndless, into(&dropped));
  readers.select(&staying, kThree, "/t/c", into(&first));
  ASSERT_TRUE(runUntil([&] { return first.answered; }, 60000));
  readers.drop(&gone);
  EXPECT_LT(childTicksOver(1000), 30);
  readers.select(&staying, kThree, "/t/b", into(&second));
  ASSERT_TRUE(runUntil([&] { return second.answered; }, 60000));
  EXPECT_EQ(second.text, "<b />\n");
  EXPECT_FALSE(dropped.answered);

  readers.select(&gone, kSixteen, kEndless, into(&stopped));
  readers.stop();
  EXPECT_EQ(liveChildren(), 0);
  EXPECT_LT(childTicksOver(1000), 30);
  EXPECT_FALSE(stopped.answered);
  EXPECT_FALSE(dropped.answered);
}

}  // namespace
