/*
 * Runs XPath reads in a pool of worker processes, at most maxReaders_ at once, while the other
 * reads queue in waiting_. select and drop call startNext, which hands each waiting read to an
 * idle reader or starts a new one. give writes the request and arms the timer, and receive takes
 * the ready byte and then one answer. fail and end remove a reader whose worker timed out, exited,
 * failed to start or sent bad bytes. Handlers capture a reader's id, not its pointer, so a signal
 * for an erased reader finds nothing.
 */
#include "common/page_query_readers.h"

#include <QProcess>
#include <QTimer>
#include <cstring>

#include "common/page_query_worker.h"
#include "common/page_xml.h"

PageQueryReaders::PageQueryReaders(const QString& program, const QStringList& arguments, int readers,
                                   int timeLimitMs, QObject* parent)
    : QObject(parent), program_(program), arguments_(arguments), maxReaders_(readers), timeLimitMs_(timeLimitMs) {}

PageQueryReaders::~PageQueryReaders() { stop(); }

void PageQueryReaders::select(const void* owner, const QString& text, const QString& xpath, Answer answer) {
  waiting_.append({owner, text, xpath, std::move(answer)});
  startNext();
}

void PageQueryReaders::drop(const void* owner) {
  for (int i = 0; i < waiting_.size(); ++i)
    if (waiting_[i].owner == owner) waiting_.removeAt(i--);
  // Ids are collected first because end erases from readers_, which would break a loop over it.
  std::vector<quint64> running;
  for (const auto& reader : readers_)
    if (reader->busy && reader->owner == owner) running.push_back(reader->id);
  for (quint64 id : running)
    if (Reader* reader = find(id)) end(reader, false);
  startNext();
}

void PageQueryReaders::stop() {
  waiting_.clear();
  // This frees the Reader records. Their processes are children of this object and are killed
  // below, including those end left to deleteLater.
  readers_.clear();
  // Every worker, also those ended before and not yet gone: none outlives the readers.
  for (QProcess* process : findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly)) {
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
      process->kill();
      process->waitForFinished(1000);
    }
    delete process;
  }
}

void PageQueryReaders::startNext() {
  while (!waiting_.isEmpty()) {
    Reader* idle = nullptr;
    for (const auto& reader : readers_)
      if (!reader->busy) {
        idle = reader.get();
        break;
      }
    // A new reader gets its read at once, before it is ready; its bound starts now and starts
    // again when kReady arrives.
    if (!idle && int(readers_.size()) < maxReaders_) idle = startReader();
    if (!idle) return;
    give(idle, waiting_.takeFirst());
  }
}

PageQueryReaders::Reader* PageQueryReaders::startReader() {
  auto reader = std::make_unique<Reader>();
  // The id comes from a counter that only grows, so an id is never reused and a stale signal
  // cannot reach a later reader.
  const quint64 id = reader->id = ++lastId_;
  QProcess* process = reader->process = new QProcess(this);
  // Whatever a worker has to say goes where the program's own messages go.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The timer is a child of the process, so it is deleted with it.
  reader->bound = new QTimer(process);
  reader->bound->setSingleShot(true);
  connect(reader->bound, &QTimer::timeout, this, [this, id] { fail(id); });
  connect(process, &QProcess::readyReadStandardOutput, this, [this, id] { receive(id); });
  // Any exit of the worker, busy or idle, ends the reader; a busy one answers its read with a
  // failure.
  connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this, [this, id] { fail(id); });
  // Queued: a start that fails at once must not end the reader before it has its read.
  connect(
      process, &QProcess::errorOccurred, this,
      [this, id](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) fail(id);
      },
      Qt::QueuedConnection);
  // The reader is pushed before start so that find(id) works for any signal start emits.
  readers_.push_back(std::move(reader));
  process->start(program_, arguments_);
  return readers_.back().get();
}

PageQueryReaders::Reader* PageQueryReaders::find(quint64 id) const {
  for (const auto& reader : readers_)
    if (reader->id == id) return reader.get();
  return nullptr;
}

void PageQueryReaders::give(Reader* reader, Read read) {
  reader->busy = true;
  reader->owner = read.owner;
  reader->answer = std::move(read.answer);
  const QByteArray request = page_query::encodeRequest(read.text, read.xpath);
  // A bound refusal is answered on a zero timer, so the answer never runs inside select. find(id)
  // skips it if drop or stop removed the reader first. The worker stays up for the next read.
  if (request.isEmpty()) {
    // Past what a worker takes: it fails as a document past its bound does, without a worker's time.
    QTimer::singleShot(0, this, [this, id = reader->id] {
      if (Reader* r = find(id)) {
        Answer answer = std::move(r->answer);
        r->busy = false;
        r->owner = nullptr;
        if (answer) answer(false, QString());
        startNext();
      }
    });
    return;
  }
  reader->process->write(request);
  // Counted from the start here too, so a worker that never comes up fails its read as well.
  reader->bound->start(timeLimitMs_);
}

void PageQueryReaders::receive(quint64 id) {
  Reader* reader = find(id);
  if (!reader) return;
  reader->received += reader->process->readAllStandardOutput();
  if (!reader->ready) {
    if (reader->received.isEmpty()) return;
    // A first byte other than kReady means the worker speaks something else, so the reader is
    // dropped.
    if (reader->received.at(0) != page_query::kReady) return fail(id);
    reader->ready = true;
    reader->received.remove(0, 1);
    if (reader->busy) reader->bound->start(timeLimitMs_);
  }
  page_query::AnswerHead head{};
  // Bytes that come while idle stay buffered. An answer needs its full 8-byte head.
  if (!reader->busy || reader->received.size() < int(sizeof head)) return;
  std::memcpy(&head, reader->received.constData(), sizeof head);
  // The size is checked before waiting for the body, so a bogus size fails at once instead of
  // buffering.
  if (head.bytes > uint32_t(page_xml::kMaxBytes)) return fail(id);
  // For example, head.bytes 100 needs 108 bytes buffered.
  if (reader->received.size() < int(sizeof head + head.bytes)) return;
  const bool ok = head.ok != 0;
  const QString text = ok ? QString::fromUtf8(reader->received.constData() + sizeof head, int(head.bytes)) : QString();
  // The worker answers one request at a time, so nothing follows this answer.
  reader->received.clear();
  reader->bound->stop();
  reader->busy = false;
  reader->owner = nullptr;
  // All state is reset before the answer runs, so the answer can call select or drop again.
  Answer answer = std::move(reader->answer);
  if (answer) answer(ok, text);
  startNext();
}

void PageQueryReaders::fail(quint64 id) {
  if (Reader* reader = find(id)) {
    end(reader, true);
    startNext();
  }
}

void PageQueryReaders::end(Reader* reader, bool answerFailure) {
  // A read is failed only when answerFailure is true; drop passes false, so the read goes
  // silently.
  Answer answer = reader->busy && answerFailure ? std::move(reader->answer) : Answer();
  QProcess* process = reader->process;
  reader->bound->stop();
  disconnect(reader->bound, nullptr, this, nullptr);
  // Disconnecting first keeps the finished signal from kill from calling fail for this reader
  // again.
  disconnect(process, nullptr, this, nullptr);
  // Killed, not asked: a query that allocates nothing never looks at its input again.
  if (process->state() == QProcess::NotRunning) {
    process->deleteLater();
  } else {
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process, &QObject::deleteLater);
    process->kill();
  }
  for (auto it = readers_.begin(); it != readers_.end(); ++it)
    if (it->get() == reader) {
      // reader points to freed memory after this; it is not used again.
      readers_.erase(it);
      break;
    }
  if (answer) answer(false, QString());
}
