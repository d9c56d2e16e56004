#pragma once
// Resumable package downloads. A commonFileDownloader lives on a thread of its own: it fetches its URL
// with one ranged GET into "<name>.part" below the data folder, resuming a partial file from its last
// whole 102,400-byte block, renames the file to its name once the reply has ended complete, then
// verifies and unpacks it as a packed file set (which deletes it). It ends with exactly one of
// downLoadFinished / downLoadFailed.
//
// A download kept under a name (the engine's downloads of the program's pages) goes the same way,
// under the same rules, and is renamed to that name in place of the unpacking; it is refused when it
// holds a program. So is a file the engine saved itself (a page's blob: or data: download), copied in
// from where it was saved.
//
// A wrapFileDownload on the Qt main thread owns a download's thread and answers the page once.

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class HttpsGet;
class QThread;

class commonFileDownloader : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kResumeBlock = 102400;
  static constexpr int kStallTimeoutMs = 60000;
  // A download that has not ended after this long fails, however steadily its server sends; what
  // arrived stays for the next attempt to resume. Two hours: a 100 MB package still finishes at
  // 14 KB/s (a 128 kbit/s line).
  static constexpr int kWholeTimeoutMs = 2 * 60 * 60 * 1000;
  // What the network side may hold for a download before it is written out. Small enough that the
  // bytes are still in the processor's cache when they are copied out and written: a larger buffer
  // made downloads slower.
  static constexpr qint64 kReadBufferBytes = 256 * 1024;

  // No download grows past this many bytes (by default the largest set file the unpacking takes).
  static qint64 maxDownloadBytes();
  static void setMaxDownloadBytes(qint64 bytes);
  // A download whose server sends nothing for this long fails (kStallTimeoutMs unless changed).
  static int stallTimeoutMs();
  static void setStallTimeoutMs(int ms);
  // A download that has not ended after this long fails (kWholeTimeoutMs unless changed).
  static int wholeTimeoutMs();
  static void setWholeTimeoutMs(int ms);

  // Prepares the local file at once (on the creating thread); the request starts with the thread.
  commonFileDownloader(QThread* thread, const QString& url, const QString& folder, QObject* parent = nullptr);
  // A download kept as it is under keepName (a plain file name) in folder, never unpacked.
  commonFileDownloader(QThread* thread, const QString& url, const QString& folder, const QString& keepName,
                       QObject* parent = nullptr);
  ~commonFileDownloader() override;

  // The file name a URL yields: the last path segment before a "?" or the end; empty when there is
  // none or when it is not a plain file name.
  static QString fileNameFromUrl(const QString& url);
  // A folder text relative to the data folder: empty, or plain components each ending in "/".
  static bool relativeFolderOk(const QString& folder);
  static bool plainName(const QString& name);
  // The first byte of a "Content-Range: bytes a-b/total" answer; false for anything malformed.
  static bool contentRangeStart(const QByteArray& header, qint64* start);

  // Why a download failed, as the pages tell the user: an address the program may not fetch from, a
  // server that did not send the package, a connection that failed, a package that is damaged (or too
  // large to be one), a file that could not be saved.
  enum class Failure { None, Refused, Server, Connection, Damaged, NotSaved };
  static QString failureName(Failure kind);
  Failure failure() const { return failure_; }

  // Takes the bytes from the file at path instead of the network (set before the thread starts).
  void setLocalSource(const QString& path);

  QString outputPath() const { return finalPath_; }
  QString partPath() const { return finalPath_ + QStringLiteral(".part"); }
  qint64 resumeFrom() const { return resumeFrom_; }

 signals:
  void downLoadFinished();
  void downLoadFailed();
  // Bytes of the file so far and its whole size (-1 when the server does not say), after each write.
  void progress(qint64 received, qint64 total);

 public slots:
  void start();
  void sendRequest();

 private:
  void onHead();
  bool writeBody(const char* data, qint64 size);
  void onBodyEnded();
  void onGetFailed();
  void copyLocalSource();
  void prepareFile();
  void failDownload(bool removePart, Failure kind);
  void unpackDownloaded();

  QString url;
  QString folder;
  QString keepName_;
  QString localSource_;
  QString finalPath_;
  qint64 total_ = -1;
  QPointer<HttpsGet> get_;
  qint64 received = 0;
  qint64 resumeFrom_ = 0;
  QFile outputFile;
  QMutex counterLock;
  bool badSetup_ = false;
  bool decided_ = false;
  bool statusTaken_ = false;
  int status_ = 0;
  Failure failure_ = Failure::None;
};

class wrapFileDownload : public QObject {
  Q_OBJECT
 public:
  // The page's answer: called once, on the Qt main thread.
  using Answer = std::function<void(bool success, const QString& text)>;

  explicit wrapFileDownload(QObject* parent = nullptr);
  ~wrapFileDownload() override;

  void setCallback(Answer answer);
  void startFileDownload(const QString& url, const QString& folder);
  void startBinDownload(const QString& url);
  // Why the download failed, once it has ended so.
  commonFileDownloader::Failure failure() const { return failure_; }
  // A file kept as it arrives under name in folder (an empty name: the package download above, named
  // by its URL and unpacked); progress() tells how far it has come.
  void startKeptDownload(const QString& url, const QString& folder, const QString& name);
  // The file at source (saved by the engine from address) kept under name in folder by the same rules.
  void startKeptCopy(const QString& source, const QString& address, const QString& folder, const QString& name);

 signals:
  void signal_downBinFinish();
  // Either download ended (after the answer); for owners that track their downloads.
  void ended(bool success);
  void progress(qint64 received, qint64 total);

 private slots:
  void on_downloadfileFinished();
  void on_downloadfileFaild();
  void on_downloadbinfileFinished();

 private:
  QThread* startThread(const QString& url, const QString& folder, const QString& keepName,
                       QPointer<commonFileDownloader>* downloader);
  void answer(bool success, const QString& text);
  void endThread(QPointer<QThread>* thread);

  QString url;
  QString folder;
  QPointer<QThread> fileThread;
  QPointer<commonFileDownloader> fileDownloader;
  QPointer<QThread> binThread;
  QPointer<commonFileDownloader> binDownloader;
  Answer callback;
  commonFileDownloader::Failure failure_ = commonFileDownloader::Failure::None;
};
