// The main window's side of downloads, firmware updates and package unpacking: the page functions
// "UpdateFirmware", "ExecuteUpdate--", "DownloadFile" and "UnPackFile".

#include "app/window.h"

#include "browser/client_handler.h"
#include "common/app_globals.h"
#include "platform/cef/cef_logging.h"
#include "update/file_downloader.h"
#include "update/packed_data_file.h"
#include "update/tls_thread_state.h"
#include "update/unpack_staging.h"
#include "update/update_firmware.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

void sendFirmwareState(const QString& text) {
  if (clientHandler) clientHandler->SendUpdateFirmware(text);
}

// The canonical path of a page-given file that lies inside the data folder; empty otherwise.
QString fileInsideDataFolder(const QString& pagePath) {
  const QString root = QFileInfo(dataDirPath()).canonicalFilePath();
  if (root.isEmpty() || pagePath.isEmpty()) return QString();
  QString path = pagePath;
  path.replace('\\', '/');
  if (QDir::isRelativePath(path)) path = dataDirPath() + path;
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty() || !canonical.startsWith(root + '/') || !QFileInfo(canonical).isFile()) return QString();
  return canonical;
}

}  // namespace

void Window::removeDirectory(const QString& path) {
  // Only folders below the data folder are ever removed.
  const QString root = QFileInfo(dataDirPath()).canonicalFilePath();
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + '/')) return;
  QDir(canonical).removeRecursively();
}

bool Window::abandonUnpack() {
  removeDirectory(dataDirPath() + QStringLiteral("tupdates"));
  return false;
}

bool Window::unPackFile(const QString& filePath, const QString& unPath) {
  // The set must lie inside the data folder, and so must the folder it is unpacked into.
  const QString set = fileInsideDataFolder(filePath);
  QString folder = unPath;
  folder.replace('\\', '/');
  while (folder.endsWith('/')) folder.chop(1);
  QStringList parts;
  if (set.isEmpty() || (!folder.isEmpty() && !PackedDataFile::splitEntryName(folder, &parts))) {
    LOG(INFO) << "Update Error: refused unpack of " << filePath << " into " << unPath;
    return abandonUnpack();
  }
  // Staged like downloads: entries never replace the program's own files or leave the data folder,
  // and a damaged set is left where it is.
  if (!unpackRequestStaged(set, parts.join('/'), dataDirPath())) return abandonUnpack();
  return true;
}

void Window::pageUnPackFile(const QVariantMap& args, const QueryCallback& callback) {
  const QString file = args.value("FileName").toString();
  const QString folder = args.value("UnPath").toString();
  // A large set takes a while: sets are unpacked one after another on a thread of their own, and the
  // page gets its answer when its set is done while the window goes on serving.
  if (!unpackThread) {
    unpackThread = new QThread;
    releaseTlsStateWhenFinished(unpackThread);
    unpackWorker = new QObject;
    unpackWorker->moveToThread(unpackThread);
    unpackThread->start();
  }
  const int id = ++lastUnpack;
  unpackCallbacks.insert(id, callback);
  QMetaObject::invokeMethod(unpackWorker, [this, id, file, folder] {
    const bool ok = unPackFile(file, folder);
    // The window waits for this thread before it goes, so it is there to take the answer.
    QMetaObject::invokeMethod(this, [this, id, ok] {
      const QueryCallback callback = unpackCallbacks.take(id);
      if (ok)
        jsCallbackSuccess(callback, QStringLiteral("success!"));
      else
        jsCallbackFailure(callback, 0, QStringLiteral("failed!"));
    }, Qt::QueuedConnection);
  }, Qt::QueuedConnection);
}

void Window::stopUnpacking() {
  if (!unpackThread) return;
  // The set in hand is finished (a half-moved set is worse); the ones still queued are dropped.
  unpackThread->quit();
  unpackThread->wait();
  delete unpackWorker;
  unpackWorker = nullptr;
  delete unpackThread;
  unpackThread = nullptr;
  unpackCallbacks.clear();
}

void Window::pageDownloadFile(const QVariantMap& args, const QueryCallback& callback) {
  if (!args.contains("downloadUrl") || !args.contains("relativePath")) return;
  const QString url = args.value("downloadUrl").toString();
  const QString relativePath = args.value("relativePath").toString();
  const QString name = commonFileDownloader::fileNameFromUrl(url);
  if (name.isEmpty()) {
    jsCallbackFailure(callback, 0, QStringLiteral("url file is not captured"));
    return;
  }
  if (!commonFileDownloader::relativeFolderOk(relativePath)) {
    LOG(INFO) << "Update Error: refused download folder " << relativePath;
    jsCallbackFailure(callback, 0, QStringLiteral("downloadFaild"));
    return;
  }
  const QString folder = dataDirPath() + relativePath;
  if (QFile::exists(folder + name)) {
    jsCallbackSuccess(callback, folder + name);
    return;
  }
  auto* download = new wrapFileDownload(this);
  downloads.append(download);
  QPointer<Window> self(this);
  download->setCallback([self, callback](bool ok, const QString& text) {
    if (!self) return;
    if (ok)
      self->jsCallbackSuccess(callback, text);
    else
      self->jsCallbackFailure(callback, 0, text);
  });
  download->startFileDownload(url, relativePath);
}

void Window::pageUpdateFirmware(const QVariantMap& args, const QueryCallback& callback) {
  if (!args.contains("downloadUrl")) return;
  const QString url = args.value("downloadUrl").toString();
  firmwareFilePath = dataDirPath() + QStringLiteral("update.bin");
  const QString name = commonFileDownloader::fileNameFromUrl(url);
  if (name.isEmpty()) {
    jsCallbackFailure(callback, 0, QStringLiteral("url file is not captured"));
    sendFirmwareState(QStringLiteral("url file is not captured"));
    return;
  }
  if (QFile::exists(dataDirPath() + name)) {
    sendFirmwareState(QStringLiteral("dirStr + fileName"));
    jsCallbackSuccess(callback, dataDirPath() + name);
    return;
  }
  auto* download = new wrapFileDownload(this);
  downloads.append(download);
  // The query is answered here; the download only reports its end through signal_downBinFinish.
  download->setCallback([](bool, const QString&) {});
  connect(download, &wrapFileDownload::signal_downBinFinish, this, &Window::slot_downBinFinish);
  download->startBinDownload(url);
  storeCallback(callback);
  jsCallbackSuccess(callback, QStringLiteral("start download"));
  sendFirmwareState(QStringLiteral("downLoading"));
}

void Window::slot_downBinFinish() {
  sendFirmwareState(QStringLiteral("updating"));
  startFirmwareUpdate(firmwareFilePath);
}

void Window::pageExecuteUpdate(const QVariantMap& args, const QueryCallback&) {
  sendFirmwareState(QStringLiteral("StartUpdate"));
  const QString path = fileInsideDataFolder(args.value("FilePath").toString());
  if (path.isEmpty()) {
    LOG(INFO) << "Update Error: firmware image outside the data folder or missing: "
              << args.value("FilePath").toString();
    sendFirmwareState(QStringLiteral("updatefailed"));
    return;
  }
  startFirmwareUpdate(path);
}

void Window::startFirmwareUpdate(const QString& imagePath) {
  // One device, one boot loader: a second update while one runs would fight over it.
  if (!CupdateFirmware::tryBegin()) {
    LOG(INFO) << "Update Error: a firmware update is running already";
    sendFirmwareState(QStringLiteral("updatefailed"));
    return;
  }
  firmwareThread = new QThread;
  new CupdateFirmware(firmwareThread, imagePath, sendFirmwareState);
  firmwareThread->start(QThread::InheritPriority);
}

void Window::stopFirmwareUpdate() {
  if (!firmwareThread) return;
  // A flash under way is let finish: a device left half-written in its boot loader is worse.
  firmwareThread->wait();
}
