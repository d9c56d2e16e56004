#include "app/window_files.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QUrl>
#include <string>

#include "app/page_request.h"
#include "app/command_file.h"
#include "app/page_dialogs.h"
#include "app/page_paths.h"
#include "app/ui_language.h"
#include "browser/client_handler.h"
#include "common/app_globals.h"
#include "common/app_trace.h"
#include "common/page_query_readers.h"
#include "common/page_query_worker.h"
#include "common/page_xml.h"
#include "common/program_files.h"
#include "common/regular_file.h"

namespace {

QString arg(const QVariantMap& args, const char* key) { return page_request::text(args, key); }

QString confIniPath() { return page_files::applicationFolder() + "/conf.ini"; }

// Where a missing Documents folder is handed to Qt's file dialog, it opens the home folder with
// "Documents" typed in as the file name: the home folder is the start then.
QString documentsFolder() {
  const QString documents = QDir::homePath() + "/Documents";
  return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// A dialog's title in the pages' language.
QString caption(const char* english, const char* chinese) {
  return pageLanguageCode(confIniPath()) == QLatin1String("zh") ? QString::fromUtf8(chinese)
                                                                : QString::fromUtf8(english);
}

// The pages' XML files keep CR LF line ends, as text files written on the original platform do.
QByteArray withCrLf(const QString& text) {
  QByteArray bytes = text.toUtf8();
  bytes.replace("\n", "\r\n");
  return bytes;
}

// Replaces the file only once the whole text is on disk, so a failed write loses nothing.
bool writeTextFile(const QString& path, const QString& text) {
  const QByteArray bytes = withCrLf(text);
  if (isProgramFile(path) || isProgramImage(bytes)) return false;
  QSaveFile file(path);
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

const char kReadFailed[] = "queryProfile load xml file failed!";
// Reads at work at once: a costly query holds one reader, the others go on.
constexpr int kMaxReaders = 2;
// Far beyond any query of a real page (those take milliseconds): one still running then is taken to
// run on for good, and holds a core meanwhile.
constexpr int kQueryTimeLimitMs = 30000;

// QS_QUERY_TIME_LIMIT_MS shortens the bound (for tests); it never lengthens it.
int queryTimeLimitMs() {
  bool ok = false;
  const int ms = qEnvironmentVariableIntValue("QS_QUERY_TIME_LIMIT_MS", &ok);
  return ok && ms > 0 ? qMin(ms, kQueryTimeLimitMs) : kQueryTimeLimitMs;
}

// A page file's cache key: the cleaned path inside the application folder, or a null text.
QString pageFileKey(const QString& filePath) {
  const QString folder = page_files::applicationFolder();
  const QString key = resolveInsideFolder(folder, filePath);
  if (key.isNull() || key == QDir::cleanPath(folder)) return QString();
  return key;
}

}  // namespace

// The page file cache of the window.

void Window::readFileCached(const QString& key) {
  {
    QMutexLocker lock(&pageFileLock);
    if (pageFileMap.contains(key)) return;
  }
  // Only a page file the pages can use is kept: one larger than a page document may be is refused by
  // its size before anything is read, and one that is no XML document is not held either.
  // A file of the folder is read only when it is a regular one; the built-in edition table as it is.
  QFile file;
  bool opened = false;
  if (key.startsWith(QLatin1String(":/"))) {
    file.setFileName(key);
    opened = file.open(QIODevice::ReadOnly | QIODevice::Text);
  } else {
    opened = openRegularFile(file, key, QIODevice::Text);
  }
  if (!opened || file.size() > page_xml::kMaxBytes) return;
  const QByteArray bytes = file.read(page_xml::kMaxBytes + 1);
  if (bytes.size() > page_xml::kMaxBytes) return;
  const QString text = QString::fromUtf8(bytes);
  pugi::xml_document doc;
  if (!page_xml::load(doc, text)) return;
  QMutexLocker lock(&pageFileLock);
  if (!pageFileMap.contains(key)) pageFileMap.insert(key, text);
}

QString Window::cachedFileText(const QString& key) {
  QMutexLocker lock(&pageFileLock);
  return pageFileMap.value(key);
}

void Window::storeModifiedFile(const QString& key, const QString& text) {
  QMutexLocker lock(&pageFileLock);
  pageFileMap.insert(key, text);
  if (!modifiedFileList.contains(key)) modifiedFileList.append(key);
}

QMap<QString, QString> Window::fileTextMap() {
  QMutexLocker lock(&pageFileLock);
  return pageFileMap;
}

Window::WriteBack Window::saveModifiedFiles() {
  QMutexLocker lock(&pageFileLock);
  if (pageFileMap.isEmpty()) {
    modifiedFileList.clear();
    return WriteBack::CacheEmpty;
  }
  // A file that cannot be written stays modified for the next write-back; the others are written.
  QStringList failed;
  for (const QString& key : modifiedFileList) {
    if (!writeTextFile(key, pageFileMap.value(key))) {
      qWarning() << "page file not written:" << key;
      failed.append(key);
    }
  }
  modifiedFileList = failed;
  return failed.isEmpty() ? WriteBack::AllWritten : WriteBack::SomeFailed;
}

void Window::writeModifiedFiles() { saveModifiedFiles(); }

void Window::selectInPageFile(const QueryCallback& callback, const QString& text, const QString& xpath) {
  if (!pageReads) {
    // The small worker beside the program starts in milliseconds; without it the program itself serves
    // (as it runs now, even once an update replaced its file), at the cost of a slower start.
    const QString worker = QCoreApplication::applicationDirPath() + "/XmlQuery";
    if (QFileInfo(worker).isExecutable())
      pageReads = new PageQueryReaders(worker, {}, kMaxReaders, queryTimeLimitMs(), this);
    else
      pageReads = new PageQueryReaders(QStringLiteral("/proc/self/exe"), {QString::fromLatin1(page_query::kWorkerArgument)},
                                       kMaxReaders, queryTimeLimitMs(), this);
  }
  pageReads->select(callback.get(), text, xpath, [this, callback](bool ok, const QString& nodes) {
    if (ok)
      jsCallbackSuccess(callback, nodes);
    else
      jsCallbackFailure(callback, 0, kReadFailed);
  });
}

void Window::dropReadsOf(const void* channel) {
  if (pageReads) pageReads->drop(channel);
}

void Window::stopReading() {
  // Every worker ends with the window, whatever its query is doing.
  if (pageReads) pageReads->stop();
}

void Window::loadLocalPage(const QString& url) {
  const int end = url.indexOf(QRegularExpression("[?#]"));
  const QString path = resolveInsideFolder(page_files::applicationFolder(), end < 0 ? url : url.left(end));
  if (path.isNull()) return;
  const QString relative = path.mid(page_files::applicationFolder().size() + 1);
  const QString page = ClientHandler::AppFolderPageUrl(relative, end < 0 ? QString() : url.mid(end));
  if (!clientHandler) return;
  CefRefPtr<CefBrowser> browser = clientHandler->CurrentBrowser();
  if (browser) browser->GetMainFrame()->LoadURL(CefString(page.toStdU16String()));
}

namespace page_files {

QString applicationFolder() {
  QString folder = appDirPath();
  if (folder.isEmpty() && QCoreApplication::instance()) folder = QCoreApplication::applicationDirPath();
  while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
  return folder;
}

void getLocalConf(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  QFile file(":/drive/" + arg(args, "Name"));
  file.open(QIODevice::ReadOnly);
  QByteArray bytes = file.readAll();
  const int zero = bytes.indexOf('\0');
  if (zero >= 0) bytes.truncate(zero);
  w.jsCallbackSuccess(cb, QString::fromUtf8(bytes));
}

void readConf(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString name = arg(args, "KeyName");
  QString value;
  if (!name.isEmpty()) {
    QSettings settings(confIniPath(), QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup("info");
    value = settings.value(name).toString();
  }
  if (value.isEmpty())
    w.jsCallbackFailure(cb, 0, "File Or KeyName does not exist");
  else
    w.jsCallbackSuccess(cb, value);
}

void writeConf(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString name = arg(args, "KeyName");
  const QString data = arg(args, "WriteData");
  bool written = false;
  if (!name.isEmpty() && !isProgramFile(confIniPath())) {
    {
      QSettings settings(confIniPath(), QSettings::IniFormat);
      settings.setIniCodec("UTF-8");
      settings.beginGroup("info");
      settings.setValue(name, data);
      settings.endGroup();
      settings.sync();
      written = settings.status() == QSettings::NoError;
    }
    // Read back from the file itself: the value counts only once it is on disk.
    if (written) {
      QSettings settings(confIniPath(), QSettings::IniFormat);
      settings.setIniCodec("UTF-8");
      written = settings.status() == QSettings::NoError && settings.value("info/" + name).toString() == data &&
                QFileInfo(confIniPath()).isFile();
    }
  }
  // The pages switch by themselves; the tray menu is the program's.
  if (written && name == QLatin1String("Language")) w.followLanguage();
  if (written)
    w.jsCallbackSuccess(cb, "Write Success");
  else
    w.jsCallbackFailure(cb, 0, "Write Faile");
}

void openExe(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString path = resolveInsideFolder(applicationFolder(), arg(args, "EXEPath"));
  if (path.isNull()) {
    w.jsCallbackFailure(cb, 0, "OpenEXE Faile");
    return;
  }
  // Started directly with an argument list; its output goes nowhere, so nothing piles up here.
  auto* process = new QProcess();
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  process->start(path, {path}, QIODevice::ReadWrite);
  if (!process->waitForStarted(5000)) {
    const bool notFound = process->error() == QProcess::FailedToStart;
    process->kill();
    process->waitForFinished(1000);
    delete process;
    w.jsCallbackFailure(cb, 0, notFound ? "OpenEXE Faile,File not find" : "OpenEXE Faile");
    return;
  }
  // The program outlives the request; its process object goes when it ends.
  QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), process,
                   &QObject::deleteLater);
  w.jsCallbackSuccess(cb, "OpenEXE success,Exe Runing");
}

void loadUrl(Window& w, const QVariantMap& args, const QueryCallback&) {
  if (!args.contains("url")) return;
  w.loadLocalPage(arg(args, "url"));
}

void readFileToStr(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  if (!args.contains("FilePath")) return;
  const QString filePath = arg(args, "FilePath");
  const QString key = filePath.contains("conf.xml") ? QStringLiteral(":/file/confxml") : pageFileKey(filePath);
  if (key.isNull()) {
    w.jsCallbackFailure(cb, 0, kReadFailed);
    return;
  }
  w.readFileCached(key);
  w.selectInPageFile(cb, w.cachedFileText(key), arg(args, "Xpath"));
}

void modifyFileFromStr(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString key = pageFileKey(arg(args, "FilePath"));
  pugi::xml_document doc;
  std::string saved;
  // A path outside the folder, one of the program's own files, or a text that is no XML document (or
  // too deep or too large to keep) changes nothing.
  if (key.isNull() || isProgramFile(key) || !page_xml::load(doc, arg(args, "ContentStr")) ||
      !page_xml::printDocument(doc, &saved)) {
    w.jsCallbackFailure(cb, 0, "ModifyFileFromStr failed");
    return;
  }
  const QString text = QString::fromUtf8(saved.data(), int(saved.size()));
  saved = std::string();
  // A new file must be made now: one that cannot be (its folder is missing) is never reported written.
  if (!QFileInfo::exists(key) && !writeTextFile(key, text)) {
    w.jsCallbackFailure(cb, 0, "ModifyFileFromStr failed");
    return;
  }
  w.storeModifiedFile(key, text);
  w.jsCallbackSuccess(cb, "ModifyFileFromStr success");
  w.writeModifiedFiles();
}

void saveXml(Window& w, const QVariantMap&, const QueryCallback& cb) {
  if (w.saveModifiedFiles() == Window::WriteBack::AllWritten) w.jsCallbackSuccess(cb, "save xml success");
}

void saveFileDialog(Window& w, const QVariantMap&, const QueryCallback& cb) {
  const QString path = page_dialogs::getSaveFileName(&w, caption("Save as", "保存为"), documentsFolder(), "pfd文件(*.pfd)");
  if (path.isEmpty())
    w.jsCallbackFailure(cb, 0, "doesn't select file");
  else
    w.jsCallbackSuccess(cb, path);
}

void openFileDialog(Window& w, const QVariantMap&, const QueryCallback& cb) {
  // Images come in batches from one folder: the dialog opens again where the last file was chosen in
  // this run, while that folder is there.
  static QString lastFolder;
  const QString start = !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir() ? lastFolder : documentsFolder();
  const QString path = page_dialogs::getOpenFileName(&w, caption("Open", "打开"), start, "*");
  if (path.isEmpty()) {
    w.jsCallbackFailure(cb, 0, "doesn't select file");
    return;
  }
  if (QFileInfo(path).isAbsolute()) lastFolder = QFileInfo(path).absolutePath();
  w.jsCallbackSuccess(cb, path);
}

void openUrl(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  if (!args.contains("url")) return;
  const QUrl url(arg(args, "url"), QUrl::TolerantMode);
  // The rule of a window a page opens: a web address, on the user's input, a few a minute.
  if (!clientHandler || !clientHandler->OpenInDesktopBrowser(url, ClientHandler::Asked::ByPageFunction)) {
    w.jsCallbackFailure(cb, 0, "open failed");
    return;
  }
  w.jsCallbackSuccess(cb, "open successed");
}

void openFileDialogEx(Window& w, const QVariantMap&, const QueryCallback& cb) {
  const QString path = page_dialogs::getOpenFileName(&w, caption("Open", "打开"), QString(), QString());
  if (!path.isEmpty()) w.jsCallbackSuccess(cb, path);
}

void saveCommand(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  if (!args.contains("CommandString")) return;
  const QString path = page_dialogs::getSaveFileName(&w, caption("Save", "保存"), documentsFolder(), "pfd(*.pfd)");
  if (path.isEmpty()) return;
  QFile file(path);
  const QByteArray bytes = encodeCommandFile(arg(args, "CommandString"));
  // The user may pick any file in the dialog, but never one the program runs or loads.
  bool saved = !isProgramFile(path) && !isProgramImage(bytes) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
  file.close();
  saved = saved && file.error() == QFileDevice::NoError;
  if (saved)
    w.jsCallbackSuccess(cb, "SaveCommand Success!");
  else
    w.jsCallbackFailure(cb, 0, "SaveCommand is failed!");
}

void loadCommand(Window& w, const QVariantMap&, const QueryCallback& cb) {
  const QString path = page_dialogs::getOpenFileName(&w, caption("Open", "打开"), documentsFolder(), "pfd(*.pfd)");
  if (path.isEmpty()) return;
  QFile file(path);
  QByteArray bytes;
  // Never more than the largest command file is read, whatever the file claims or holds.
  if (file.open(QIODevice::ReadOnly)) bytes = file.read(kCommandFileMaxSize + 1);
  QString text;
  if (bytes.size() > kCommandFileMaxSize || !decodeCommandFile(bytes, &text)) {
    w.jsCallbackFailure(cb, 0, "LoadCommand file failed!");
    return;
  }
  qCDebug(appTrace) << text;
  w.jsCallbackSuccess(cb, text);
}

}  // namespace page_files
