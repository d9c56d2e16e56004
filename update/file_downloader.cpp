#include "update/file_downloader.h"

#include "common/app_globals.h"
#include "common/program_files.h"
#include "platform/cef/cef_logging.h"
#include "update/net_policy.h"
#include "update/packed_data_file.h"
#include "update/unpack_staging.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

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
    : QObject(parent), url(url), folder(folder) {
  prepareFile();
  if (thread) {
    moveToThread(thread);
    connect(thread, &QThread::started, this, &commonFileDownloader::start);
  }
}

commonFileDownloader::~commonFileDownloader() {
  if (reply) {
    reply->disconnect(this);
    reply->abort();
    delete reply.data();
  }
}

void commonFileDownloader::prepareFile() {
  QString name = fileNameFromUrl(url);
  if (!relativeFolderOk(folder) || (name.isEmpty() && QRegularExpression("/([^/\\?]+)(\\?|$)").match(url).hasMatch())) {
    // A name or folder that could lead out of the data folder is never used.
    badSetup_ = true;
    return;
  }
  if (name.isEmpty()) name = QStringLiteral("file-%1").arg(QRandomGenerator::global()->bounded(1 << 30));
  const QString dir = dataDirPath() + folder;
  if (isProgramFile(dir + name)) {
    // The finished file would take the place of one of the program's own.
    badSetup_ = true;
    return;
  }
  QDir().mkpath(dir);
  finalPath_ = dir + name;

  QFile part(partPath());
  const qint64 size = part.exists() ? part.size() : 0;
  resumeFrom_ = size - size % kResumeBlock;
  if (resumeFrom_ > 0 && size != resumeFrom_ && !part.resize(resumeFrom_)) resumeFrom_ = 0;
  if (resumeFrom_ == 0) QFile::remove(partPath());
  received = resumeFrom_;
}

void commonFileDownloader::start() { sendRequest(); }

void commonFileDownloader::sendRequest() {
  if (badSetup_) {
    LOG(INFO) << "Update Error: refused download name or folder for " << url;
    failDownload(false);
    return;
  }
  QNetworkRequest request;
  QString why;
  if (!update_net::secureRequest(url, &request, &why)) {
    LOG(INFO) << "Update Error: refused download " << url << ": " << why;
    failDownload(false);
    return;
  }
  if (!manager) manager = new QNetworkAccessManager(this);
  request.setRawHeader("Range", "bytes=" + QByteArray::number(received) + "-");
  // The bytes on disk must be the package's own bytes, so resuming by offset stays correct.
  request.setRawHeader("Accept-Encoding", "identity");
  request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
  // A server that stops sending ends the download instead of holding it forever.
  request.setTransferTimeout(kStallTimeoutMs);
  if (reply) reply->deleteLater();
  reply = manager->get(request);
  connect(reply, &QNetworkReply::readyRead, this, &commonFileDownloader::onReadyRead);
  connect(reply, &QNetworkReply::finished, this, &commonFileDownloader::onReplyFinished);
}

// The status is taken once, from the first bytes or the end of the reply. False ends the download.
bool commonFileDownloader::takeStatus() {
  if (statusTaken_) return true;
  const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!code.isValid()) return true;  // no header yet
  statusTaken_ = true;
  status_ = code.toInt();
  if (status_ == 206) {
    // The range must start where the file on disk ends.
    qint64 start = -1;
    if (!contentRangeStart(reply->rawHeader("Content-Range"), &start) || start != received) {
      LOG(INFO) << "Update Error: range answer does not start at " << received;
      failDownload(true);
      return false;
    }
  } else if (status_ == 200) {
    // The whole file again: what was on disk is replaced.
    QMutexLocker guard(&counterLock);
    outputFile.close();
    QFile::remove(partPath());
    received = 0;
  } else if (status_ != 416) {
    LOG(INFO) << "Update Error:Bad HTTP status received in partFinished():" << status_;
    failDownload(true);
    return false;
  }
  return true;
}

void commonFileDownloader::onReadyRead() {
  if (decided_ || !reply) return;
  if (!takeStatus()) return;
  if (status_ == 416) {
    reply->readAll();
    return;
  }
  if (!outputFile.isOpen()) {
    outputFile.setFileName(partPath());
    if (!outputFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
      LOG(INFO) << "Update Error: Could not open output file '" << outputFile.fileName() << "' for appending";
      failDownload(true);
      return;
    }
  }
  const QByteArray bytes = reply->readAll();
  if (outputFile.write(bytes) != bytes.size()) {
    LOG(INFO) << "Update Error: Could not write output file '" << outputFile.fileName() << "'";
    failDownload(false);
    return;
  }
  QMutexLocker guard(&counterLock);
  received += bytes.size();
}

void commonFileDownloader::onReplyFinished() {
  if (decided_ || !reply) return;
  QNetworkReply* r = reply;
  if (!takeStatus()) return;
  if (r->bytesAvailable() > 0) onReadyRead();
  if (decided_) return;
  const QNetworkReply::NetworkError error = r->error();
  reply = nullptr;
  r->deleteLater();
  outputFile.close();

  if (!statusTaken_) {
    LOG(INFO) << "Update Error: failed to download part starting from " << received << ", error " << int(error);
    failDownload(false);
    return;
  }
  if (status_ == 416) {
    // The range starts at the end: the file on disk is whole already, if there is one.
    if (received > 0 && QFile::exists(partPath())) {
      unpackDownloaded();
    } else {
      failDownload(true);
    }
    return;
  }
  if (error != QNetworkReply::NoError) {
    // Whatever arrived stays for the next attempt to resume.
    LOG(INFO) << "Update Error: failed to download part starting from " << received << ", error " << int(error);
    failDownload(false);
    return;
  }
  if (!QFile::exists(partPath())) {
    // An empty body still makes an (empty) file to verify.
    QFile empty(partPath());
    empty.open(QIODevice::WriteOnly);
  }
  unpackDownloaded();
}

void commonFileDownloader::unpackDownloaded() {
  QFile::remove(finalPath_);
  if (!QFile::rename(partPath(), finalPath_)) {
    LOG(INFO) << "Update Error: cannot name the finished file " << finalPath_;
    failDownload(true);
    return;
  }
  LOG(INFO) << finalPath_;
  if (!unpackDownloadStaged(finalPath_, dataDirPath())) {
    QFile::remove(finalPath_);
    failDownload(true);
    return;
  }
  decided_ = true;
  emit downLoadFinished();
}

void commonFileDownloader::failDownload(bool removePart) {
  if (decided_) return;
  decided_ = true;
  if (reply) {
    QNetworkReply* r = reply;
    reply = nullptr;
    // Dropped, not aborted here: this may run inside the reply's own signal.
    r->disconnect(this);
    r->deleteLater();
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

QThread* wrapFileDownload::startThread(const QString& u, const QString& f, QPointer<commonFileDownloader>* downloader) {
  auto* thread = new QThread;
  auto* d = new commonFileDownloader(thread, u, f);
  *downloader = d;
  // The downloader goes with its thread's end; the thread after it.
  connect(thread, &QThread::finished, d, &QObject::deleteLater);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  return thread;
}

void wrapFileDownload::startFileDownload(const QString& u, const QString& f) {
  url = u;
  folder = f;
  fileThread = startThread(u, f, &fileDownloader);
  connect(fileDownloader, &commonFileDownloader::downLoadFinished, this, &wrapFileDownload::on_downloadfileFinished);
  connect(fileDownloader, &commonFileDownloader::downLoadFailed, this, &wrapFileDownload::on_downloadfileFaild);
  fileThread->start(QThread::InheritPriority);
}

void wrapFileDownload::startBinDownload(const QString& u) {
  url = u;
  binThread = startThread(u, QString(), &binDownloader);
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
  answer(false, QStringLiteral("downloadFaild"));
  auto* downloader = qobject_cast<commonFileDownloader*>(sender());
  endThread(downloader && downloader == binDownloader ? &binThread : &fileThread);
  emit ended(false);
}

void wrapFileDownload::on_downloadbinfileFinished() {
  if (callback) emit signal_downBinFinish();
  callback = nullptr;
  endThread(&binThread);
  emit ended(true);
}
