#include "update/file_downloader.h"

#include "common/app_globals.h"
#include "common/program_files.h"
#include "update/inside_folder.h"
#include "platform/cef/cef_logging.h"
#include "update/https_get.h"
#include "update/net_policy.h"
#include "update/packed_data_file.h"
#include "update/tls_thread_state.h"
#include "update/unpack_staging.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

// ---- commonFileDownloader ----

bool commonFileDownloader::contentRangeStart(const QByteArray& header, qint64* start) {
  static const QRegularExpression pattern(QStringLiteral("^bytes (\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)$"));
  const auto m = pattern.match(QString::fromLatin1(header.trimmed()));
  if (!m.hasMatch()) return false;
  const qint64 first = m.captured(1).toLongLong();
  const qint64 last = m.captured(2).toLongLong();
  if (last < first) return false;
  if (m.captured(3) != QLatin1String("*") && m.captured(3).toLongLong() <= last) return false;
  *start = first;
  return true;
}

QString commonFileDownloader::fileNameFromUrl(const QString& url) {
  static const QRegularExpression pattern(QStringLiteral("/([^/\\?]+)(\\?|$)"));
  const QRegularExpressionMatch m = pattern.match(url);
  if (!m.hasMatch()) return QString();
  const QString name = m.captured(1);
  return plainName(name) ? name : QString();
}

bool commonFileDownloader::plainName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 255) return false;
  for (QChar c : name) {
    if (c == '\\' || c == ':' || c == '/' || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  }
  return true;
}

bool commonFileDownloader::relativeFolderOk(const QString& folder) {
  if (folder.isEmpty()) return true;
  if (!folder.endsWith('/') || folder.startsWith('/')) return false;
  const QStringList parts = folder.left(folder.size() - 1).split('/');
  for (const QString& part : parts)
    if (!plainName(part)) return false;
  return true;
}

commonFileDownloader::commonFileDownloader(QThread* thread, const QString& url, const QString& folder, QObject* parent)
    : commonFileDownloader(thread, url, folder, QString(), parent) {}

commonFileDownloader::commonFileDownloader(QThread* thread, const QString& url, const QString& folder,
                                           const QString& keepName, QObject* parent)
    : QObject(parent), url(url), folder(folder), keepName_(keepName) {
  prepareFile();
  if (thread) {
    moveToThread(thread);
    connect(thread, &QThread::started, this, &commonFileDownloader::start);
  }
}

commonFileDownloader::~commonFileDownloader() = default;

namespace {

qint64 downloadCeiling = packed_layout::kMaxFileSize;
std::atomic<int> stallLimitMs{commonFileDownloader::kStallTimeoutMs};
std::atomic<int> wholeLimitMs{commonFileDownloader::kWholeTimeoutMs};

// Opens the partial file for writing without following a link: whatever stands at its name, only a
// plain file of our own is ever written.
int openPart(const QString& path, int flags) {
  return ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Opens the partial file for appending only when it is a plain file with no other name: one that
// gained a second name since it was chosen (a hard link elsewhere) is never written through. A fresh
// download replaces it with a file of its own; a resumed one cannot, and gets -1.
int openOwnPart(const QString& path, bool fresh) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = openPart(path, O_WRONLY | O_APPEND | O_CREAT | (attempt > 0 ? O_EXCL : 0));
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) return fd;
    ::close(fd);
    if (!fresh || attempt > 0) return -1;
    ::unlink(QFile::encodeName(path).constData());
  }
  return -1;
}

}  // namespace

qint64 commonFileDownloader::maxDownloadBytes() { return downloadCeiling; }

void commonFileDownloader::setMaxDownloadBytes(qint64 bytes) { downloadCeiling = bytes; }

int commonFileDownloader::stallTimeoutMs() { return stallLimitMs; }

void commonFileDownloader::setStallTimeoutMs(int ms) { stallLimitMs = ms; }

int commonFileDownloader::wholeTimeoutMs() { return wholeLimitMs; }

void commonFileDownloader::setWholeTimeoutMs(int ms) { wholeLimitMs = ms; }

void commonFileDownloader::prepareFile() {
  QString name = keepName_.isEmpty() ? fileNameFromUrl(url) : keepName_;
  if (!relativeFolderOk(folder) || (!keepName_.isEmpty() && !plainName(keepName_)) ||
      (name.isEmpty() && QRegularExpression("/([^/\\?]+)(\\?|$)").match(url).hasMatch())) {
    // A name or folder that could lead out of the data folder is never used.
    badSetup_ = true;
    return;
  }
  if (name.isEmpty()) name = QStringLiteral("file-%1").arg(QRandomGenerator::global()->bounded(1 << 30));
  // Each folder on the way is made or entered inside the data folder: one that is a link elsewhere is
  // refused, never followed.
  QString dir = dataDirPath();
  while (dir.size() > 1 && dir.endsWith('/')) dir.chop(1);
  const QString canonicalRoot = QFileInfo(dir).canonicalFilePath();
  if (canonicalRoot.isEmpty() || isProgramFile(dataDirPath() + folder + name)) {
    // No folder to put it in, or the finished file would take the place of one of the program's own.
    badSetup_ = true;
    return;
  }
  for (const QString& component : folder.split('/', Qt::SkipEmptyParts)) {
    if (!enterFolder(&dir, component, canonicalRoot, true)) {
      badSetup_ = true;
      return;
    }
  }
  finalPath_ = dir + '/' + name;

  // A partial file resumes from its last whole block; a link, a file with another name elsewhere
  // (a hard link) or anything but a plain file in its place is removed (the name itself), never
  // followed, cut or written.
  resumeFrom_ = 0;
  const int fd = openPart(partPath(), O_RDWR);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    const qint64 size = st.st_size;
    resumeFrom_ = size - size % kResumeBlock;
    if (resumeFrom_ > 0 && size != resumeFrom_ && ::ftruncate(fd, resumeFrom_) != 0) resumeFrom_ = 0;
  }
  if (fd >= 0) ::close(fd);
  if (resumeFrom_ == 0) QFile::remove(partPath());
  received = resumeFrom_;
}

void commonFileDownloader::start() { sendRequest(); }

void commonFileDownloader::setLocalSource(const QString& path) { localSource_ = path; }

void commonFileDownloader::sendRequest() {
  if (badSetup_) {
    LOG(INFO) << "Update Error: refused download name or folder for " << url;
    failDownload(false, Failure::Refused);
    return;
  }
  if (!localSource_.isEmpty()) {
    copyLocalSource();
    return;
  }
  update_net::Target target;
  QString why;
  if (!update_net::secureTarget(url, &target, &why)) {
    LOG(INFO) << "Update Error: refused download " << url << ": " << why;
    failDownload(false, Failure::Refused);
    return;
  }
  if (get_) {
    get_->abort();
    get_->deleteLater();
  }
  get_ = new HttpsGet(this);
  // A server that stops sending ends the download instead of holding it forever.
  get_->setStallTimeout(stallTimeoutMs());
  // Nor can one that sends a byte now and then, just inside the stall time.
  get_->setWholeTimeout(wholeTimeoutMs());
  // The network side holds at most this much that is not on disk yet, however fast the server sends.
  get_->setBufferBytes(kReadBufferBytes);
  connect(get_, &HttpsGet::headReceived, this, &commonFileDownloader::onHead);
  connect(get_, &HttpsGet::finished, this, &commonFileDownloader::onBodyEnded);
  connect(get_, &HttpsGet::failed, this, &commonFileDownloader::onGetFailed);
  const HttpsGet::Headers headers = {
      {"Range", "bytes=" + QByteArray::number(received) + "-"},
      // The bytes on disk must be the package's own bytes, so resuming by offset stays correct.
      {"Accept-Encoding", "identity"},
  };
  get_->start(target, headers, [this](const char* data, qint64 size) { return writeBody(data, size); });
}

// The status decides what becomes of the body and of the file on disk.
void commonFileDownloader::onHead() {
  if (decided_ || !get_) return;
  const HttpResponseReader& answer = get_->response();
  statusTaken_ = true;
  status_ = answer.status();
  if (status_ != 200 && status_ != 206 && status_ != 416) {
    LOG(INFO) << "Update Error:Bad HTTP status received in partFinished():" << status_;
    failDownload(true, Failure::Server);
    return;
  }
  if (status_ == 206) {
    // The range must start where the file on disk ends.
    qint64 start = -1;
    if (!contentRangeStart(answer.header("Content-Range"), &start) || start != received) {
      LOG(INFO) << "Update Error: range answer does not start at " << received;
      failDownload(true, Failure::Server);
      return;
    }
  }
  // A package larger than any set can be is not fetched at all.
  const qint64 length = std::max<qint64>(answer.contentLength(), 0);
  const qint64 whole = (status_ == 206 ? received : 0) + length;
  if (status_ != 416 && whole > maxDownloadBytes()) {
    LOG(INFO) << "Update Error: package of " << whole << " bytes is larger than " << maxDownloadBytes();
    failDownload(true, Failure::Damaged);
    return;
  }
  total_ = answer.contentLength() < 0 ? -1 : whole;
  if (status_ == 200) {
    // The whole file again: what was on disk is replaced.
    QMutexLocker guard(&counterLock);
    outputFile.close();
    QFile::remove(partPath());
    received = 0;
  }
}

// Each piece of the body goes straight to the partial file. False ends the download.
bool commonFileDownloader::writeBody(const char* data, qint64 size) {
  if (decided_) return false;
  if (status_ == 416) return true;  // nothing of a 416 answer is kept
  if (!outputFile.isOpen()) {
    const int fd = openOwnPart(partPath(), received == 0);
    if (fd < 0 || !outputFile.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                                   QFileDevice::AutoCloseHandle)) {
      if (fd >= 0) ::close(fd);
      LOG(INFO) << "Update Error: Could not open output file '" << partPath() << "' for appending";
      failDownload(true, Failure::NotSaved);
      return false;
    }
  }
  if (received + size > maxDownloadBytes()) {
    // Whatever the server claims, no more than a set can be ever reaches the disk.
    LOG(INFO) << "Update Error: package larger than " << maxDownloadBytes() << " bytes";
    failDownload(true, Failure::Damaged);
    return false;
  }
  if (outputFile.write(data, size) != size) {
    LOG(INFO) << "Update Error: Could not write output file '" << partPath() << "'";
    failDownload(false, Failure::NotSaved);
    return false;
  }
  qint64 now;
  {
    QMutexLocker guard(&counterLock);
    now = received += size;
  }
  emit progress(now, total_);
  return true;
}

void commonFileDownloader::onBodyEnded() {
  if (decided_) return;
  if (get_) get_->deleteLater();
  get_ = nullptr;
  outputFile.close();
  if (status_ == 416) {
    // The range starts at the end: the file on disk is whole already, if there is one.
    if (received > 0 && QFile::exists(partPath())) {
      unpackDownloaded();
    } else {
      failDownload(true, Failure::Server);
    }
    return;
  }
  if (!QFileInfo::exists(partPath())) {
    // An empty body still makes an (empty) file to verify.
    const int fd = openPart(partPath(), O_WRONLY | O_CREAT);
    if (fd >= 0) ::close(fd);
  }
  unpackDownloaded();
}

// The bytes come from a file the engine saved: written as a body that arrived whole, so they meet the
// same bound, the same partial file and the same checks before they take their name.
void commonFileDownloader::copyLocalSource() {
  QFile source(localSource_);
  if (!source.open(QIODevice::ReadOnly)) {
    LOG(INFO) << "Update Error: cannot read the saved file of " << url;
    failDownload(false, Failure::NotSaved);
    return;
  }
  status_ = 200;
  statusTaken_ = true;
  QFile::remove(partPath());
  received = 0;
  total_ = source.size();
  if (total_ > maxDownloadBytes()) {
    LOG(INFO) << "Update Error: file of " << total_ << " bytes is larger than " << maxDownloadBytes();
    failDownload(true, Failure::Damaged);
    return;
  }
  QByteArray chunk;
  for (;;) {
    chunk = source.read(kReadBufferBytes);
    if (chunk.isEmpty()) break;
    if (!writeBody(chunk.constData(), chunk.size())) return;
  }
  if (source.error() != QFileDevice::NoError) {
    LOG(INFO) << "Update Error: cannot read the saved file of " << url;
    failDownload(true, Failure::NotSaved);
    return;
  }
  onBodyEnded();
}

void commonFileDownloader::onGetFailed() {
  if (decided_ || !get_) return;
  if (statusTaken_ && status_ == 416) {
    // Nothing of that answer is kept anyway: the file on disk is judged as it is.
    onBodyEnded();
    return;
  }
  // Whatever arrived stays for the next attempt to resume.
  LOG(INFO) << "Update Error: failed to download part starting from " << received << ", error "
            << int(get_->error()) << " (" << get_->errorString() << ")";
  failDownload(false, Failure::Connection);
}

void commonFileDownloader::unpackDownloaded() {
  // A file kept as it came is never a program, whatever its name says (a package's entries are judged
  // one by one as they are unpacked).
  if (!keepName_.isEmpty() && holdsProgramImage(partPath())) {
    LOG(INFO) << "Update Error: refused download " << url << ": it holds a program";
    failDownload(true, Failure::Refused);
    return;
  }
  QFile::remove(finalPath_);
  if (!QFile::rename(partPath(), finalPath_)) {
    LOG(INFO) << "Update Error: cannot name the finished file " << finalPath_;
    failDownload(true, Failure::NotSaved);
    return;
  }
  LOG(INFO) << finalPath_;
  if (keepName_.isEmpty() && !unpackDownloadStaged(finalPath_, dataDirPath())) {
    QFile::remove(finalPath_);
    failDownload(true, Failure::Damaged);
    return;
  }
  decided_ = true;
  emit downLoadFinished();
}

void commonFileDownloader::failDownload(bool removePart, Failure kind) {
  if (decided_) return;
  decided_ = true;
  failure_ = kind;
  if (get_) {
    // Dropped, not deleted here: this may run inside the request's own signal.
    get_->abort();
    get_->disconnect(this);
    get_->deleteLater();
    get_ = nullptr;
  }
  outputFile.close();
  if (removePart) QFile::remove(partPath());
  emit downLoadFailed();
}

// ---- wrapFileDownload ----

wrapFileDownload::wrapFileDownload(QObject* parent) : QObject(parent) {}

wrapFileDownload::~wrapFileDownload() {
  callback = nullptr;
  for (QPointer<QThread>* t : {&fileThread, &binThread}) {
    if (*t) {
      (*t)->quit();
      (*t)->wait();
      delete t->data();
    }
  }
}

void wrapFileDownload::setCallback(Answer a) { callback = std::move(a); }

QThread* wrapFileDownload::startThread(const QString& u, const QString& f, const QString& keepName,
                                       QPointer<commonFileDownloader>* downloader) {
  auto* thread = new QThread;
  releaseTlsStateWhenFinished(thread);
  auto* d = new commonFileDownloader(thread, u, f, keepName);
  *downloader = d;
  // The downloader goes with its thread's end; the thread after it.
  connect(thread, &QThread::finished, d, &QObject::deleteLater);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  return thread;
}

void wrapFileDownload::startFileDownload(const QString& u, const QString& f) { startKeptDownload(u, f, QString()); }

void wrapFileDownload::startKeptDownload(const QString& u, const QString& f, const QString& name) {
  url = u;
  folder = f;
  fileThread = startThread(u, f, name, &fileDownloader);
  connect(fileDownloader, &commonFileDownloader::progress, this, &wrapFileDownload::progress);
  connect(fileDownloader, &commonFileDownloader::downLoadFinished, this, &wrapFileDownload::on_downloadfileFinished);
  connect(fileDownloader, &commonFileDownloader::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
  fileThread->start(QThread::InheritPriority);
}

void wrapFileDownload::startKeptCopy(const QString& source, const QString& address, const QString& f,
                                     const QString& name) {
  url = address;
  folder = f;
  fileThread = startThread(address, f, name, &fileDownloader);
  fileDownloader->setLocalSource(source);
  connect(fileDownloader, &commonFileDownloader::progress, this, &wrapFileDownload::progress);
  connect(fileDownloader, &commonFileDownloader::downLoadFinished, this, &wrapFileDownload::on_downloadfileFinished);
  connect(fileDownloader, &commonFileDownloader::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
  fileThread->start(QThread::InheritPriority);
}

void wrapFileDownload::startBinDownload(const QString& u) {
  url = u;
  binThread = startThread(u, QString(), QString(), &binDownloader);
  connect(binDownloader, &commonFileDownloader::downLoadFinished, this, &wrapFileDownload::on_downloadbinfileFinished);
  connect(binDownloader, &commonFileDownloader::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
  binThread->start(QThread::InheritPriority);
}

void wrapFileDownload::answer(bool success, const QString& text) {
  Answer a = std::move(callback);
  callback = nullptr;
  if (a) a(success, text);
}

void wrapFileDownload::endThread(QPointer<QThread>* thread) {
  if (*thread) (*thread)->quit();
}

void wrapFileDownload::on_downloadfileFinished() {
  answer(true, dataDirPath() + folder + commonFileDownloader::fileNameFromUrl(url));
  endThread(&fileThread);
  emit ended(true);
}

void wrapFileDownload::on_downloadfileFaild() {
  auto* downloader = qobject_cast<commonFileDownloader*>(sender());
  // Set before the signal was sent, and never again.
  if (downloader) failure_ = downloader->failure();
  answer(false, QStringLiteral("downloadFaild"));
  endThread(downloader && downloader == binDownloader ? &binThread : &fileThread);
  emit ended(false);
}

void wrapFileDownload::on_downloadbinfileFinished() {
  if (callback) emit signal_downBinFinish();
  callback = nullptr;
  endThread(&binThread);
  emit ended(true);
}

QString commonFileDownloader::failureName(Failure kind) {
  switch (kind) {
    case Failure::Refused: return QStringLiteral("refused");
    case Failure::Server: return QStringLiteral("server");
    case Failure::Connection: return QStringLiteral("connection");
    case Failure::Damaged: return QStringLiteral("damaged");
    case Failure::NotSaved: return QStringLiteral("notsaved");
    case Failure::None: break;
  }
  return QString();
}
