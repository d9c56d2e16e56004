#pragma once
// The pages' XPath reads, each evaluated by a query worker process (page_query_worker.h), a few at
// once, the rest waiting their turn. A read whose page goes, one that passes its bound of time, and
// every read when the readers stop end their worker's process: its CPU comes back at once, whatever
// the query was doing. Idle workers stay for the next reads. Used on one thread, with its event loop.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QProcess;
class QTimer;

class PageQueryReaders : public QObject {
  Q_OBJECT
 public:
  // ok false: the query failed (no document, no node set, past a bound); text is then empty.
  using Answer = std::function<void(bool ok, const QString& text)>;

  // program and arguments start one worker; at most `readers` run at once; a read running longer than
  // timeLimitMs (counted from when its worker is ready) fails.
  PageQueryReaders(const QString& program, const QStringList& arguments, int readers, int timeLimitMs,
                   QObject* parent = nullptr);
  ~PageQueryReaders() override;

  // The nodes xpath selects in the document text, printed; answer is called later on this thread,
  // unless the read is dropped first.
  void select(const void* owner, const QString& text, const QString& xpath, Answer answer);
  // Every read of owner, waiting or running, goes without an answer.
  void drop(const void* owner);
  // Every read goes without an answer and every worker ends; reads selected later start new ones.
  void stop();

 private:
  // A waiting read keeps the page's text as it is (shared with the file cache), not a copy.
  struct Read {
    const void* owner = nullptr;
    QString text;
    QString xpath;
    Answer answer;
  };
  struct Reader {
    quint64 id = 0;
    QProcess* process = nullptr;
    QTimer* bound = nullptr;
    bool ready = false;
    bool busy = false;
    const void* owner = nullptr;
    Answer answer;
    QByteArray received;
  };

  void startNext();
  Reader* startReader();
  Reader* find(quint64 id) const;
  void give(Reader* reader, Read read);
  void receive(quint64 id);
  // The reader's worker ends; a read at work fails (answered) or just goes (not answered).
  void end(Reader* reader, bool answerFailure);
  // The worker failed (its time passed, it ended, it never started, it said what it should not): its
  // read fails, and the reads waiting go on in other workers.
  void fail(quint64 id);

  QString program_;
  QStringList arguments_;
  int maxReaders_;
  int timeLimitMs_;
  quint64 lastId_ = 0;
  QList<Read> waiting_;
  std::vector<std::unique_ptr<Reader>> readers_;
};
