// The main window's side of downloads, firmware updates and package unpacking: the page functions
// "UpdateFirmware", "ExecuteUpdate--", "DownloadFile" and "UnPackFile".

#include "app/window.h"

#include "browser/client_handler.h"
#include "app/page_dialogs.h"
#include "common/app_globals.h"
#include "device/firmware_image.h"
#include "platform/cef/cef_logging.h"
#include "update/file_downloader.h"
#include "update/packed_data_file.h"
#include "update/tls_thread_state.h"
#include "update/unpack_staging.h"
#include "update/update_firmware.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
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
  // A package already here is only named to the page, which flashes it itself: nothing clashes yet.
  if (QFile::exists(dataDirPath() + name)) {
    sendFirmwareState(QStringLiteral("dirStr + fileName"));
    jsCallbackSuccess(callback, dataDirPath() + name);
    return;
  }
  if (refuseSecondFirmwareUpdate(callback)) return;
  firmwareDeviceModel = firmwareTargetModel(args.value("DeviceId").toString());
  auto* download = new wrapFileDownload(this);
  downloads.append(download);
  firmwareDownload = download;
  connect(download, &wrapFileDownload::ended, this, [this] { firmwareDownload = nullptr; });
  QPointer<Window> self(this);
  // The query was answered with "start download"; a later failure still reaches a page that kept it.
  download->setCallback([self, callback](bool ok, const QString& text) {
    if (self && !ok) self->jsCallbackFailure(callback, 0, text);
  });
  connect(download, &wrapFileDownload::signal_downBinFinish, this, &Window::slot_downBinFinish);
  // The firmware view hears of every end, and why a download failed: a failed or refused download ends
  // its flow too.
  connect(download, &wrapFileDownload::ended, this, [download](bool ok) {
    if (!ok)
      sendFirmwareState(QStringLiteral("downloadfailed:") + commonFileDownloader::failureName(download->failure()));
  });
  download->startBinDownload(url);
  storeCallback(callback);
  jsCallbackSuccess(callback, QStringLiteral("start download"));
  sendFirmwareState(QStringLiteral("downLoading"));
}

void Window::slot_downBinFinish() {
  if (!firmwareFitsDevice(firmwareFilePath, firmwareDeviceModel)) {
    QFile::remove(firmwareFilePath);
    return;
  }
  sendFirmwareState(QStringLiteral("updating"));
  startFirmwareUpdate(firmwareFilePath);
}

bool Window::firmwareBusy() const {
  return CupdateFirmware::running() || !firmwareDownload.isNull();
}

bool Window::refuseSecondFirmwareUpdate(const QueryCallback& callback) {
  if (!firmwareBusy()) return false;
  LOG(INFO) << "Update Error: a firmware update is running already";
  jsCallbackFailure(callback, 0, QStringLiteral("busy"));
  sendFirmwareState(QStringLiteral("busy"));
  return true;
}

// The model of the listed device a page means by "DeviceId". The device list gives a device's instance
// id, its path and its key, and pages send whichever they hold. Empty when the page names no device or
// one that is not listed: then nothing is compared.
QString Window::firmwareTargetModel(const QString& deviceId) const {
  if (deviceId.isEmpty()) return QString();
  for (auto it = deviceMap.cbegin(); it != deviceMap.cend(); ++it) {
    for (const QString& spelling : {it.key(), it.value().value(QStringLiteral("DeviceId")).toString(),
                                    it.value().value(QStringLiteral("DevicePath")).toString()}) {
      if (!spelling.isEmpty() && spelling.compare(deviceId, Qt::CaseInsensitive) == 0) return it.key();
    }
  }
  return QString();
}

// An image made for another model than the device the page chose is refused before anything is
// written, and the page is told the image's model. Without a chosen model nothing is compared.
bool Window::firmwareFitsDevice(const QString& imagePath, const QString& deviceModel) {
  if (deviceModel.isEmpty()) return true;
  QFile file(imagePath);
  if (!file.open(QIODevice::ReadOnly)) return true;
  FirmwareImage image;
  // An unreadable image fails in the flashing, which says so as every failed update does.
  if (FirmwareImage::parse(file.read(firmware_layout::kImageSize + 1), &image) != FirmwareImage::Check::Ok) return true;
  if (image.modelId.compare(deviceModel, Qt::CaseInsensitive) == 0) return true;
  LOG(INFO) << "Update Error: firmware image for model " << image.modelId << " refused for device " << deviceModel;
  sendFirmwareState(QStringLiteral("wrongmodel:") + image.modelId);
  return false;
}

void Window::pageExecuteUpdate(const QVariantMap& args, const QueryCallback& callback) {
  if (refuseSecondFirmwareUpdate(callback)) return;
  const QString given = args.value("FilePath").toString();
  QString path = fileInsideDataFolder(given);
  // A file the user picked in the program's own file dialog may lie anywhere.
  if (path.isEmpty() && page_dialogs::chosenByUser(given)) path = QFileInfo(given).canonicalFilePath();
  if (!path.isEmpty() && !firmwareFitsDevice(path, firmwareTargetModel(args.value("DeviceId").toString()))) return;
  sendFirmwareState(QStringLiteral("StartUpdate"));
  if (path.isEmpty()) {
    LOG(INFO) << "Update Error: firmware image outside the data folder or missing: " << given;
    sendFirmwareState(QStringLiteral("updatefailed"));
    return;
  }
  // The flashing removes the image it read: it gets a copy, and the user's file stays.
  QTemporaryFile copy(dataDirPath() + QStringLiteral("firmware-XXXXXX.tmp"));
  QFile source(path);
  const bool copied = copy.open() && source.open(QIODevice::ReadOnly) &&
                      copy.write(source.read(firmware_layout::kImageSize + 1)) >= 0 && copy.flush();
  if (!copied) {
    LOG(INFO) << "Update Error: could not copy the firmware image " << path;
    sendFirmwareState(QStringLiteral("updatefailed"));
    return;
  }
  copy.setAutoRemove(false);
  startFirmwareUpdate(copy.fileName(), true);
}

void Window::startFirmwareUpdate(const QString& imagePath, bool removeAfter) {
  // One device, one boot loader: a second update while one runs would fight over it.
  if (!CupdateFirmware::tryBegin()) {
    LOG(INFO) << "Update Error: a firmware update is running already";
    if (removeAfter) QFile::remove(imagePath);
    sendFirmwareState(QStringLiteral("busy"));
    return;
  }
  firmwareThread = new QThread;
  auto* flow = new CupdateFirmware(firmwareThread, imagePath, sendFirmwareState);
  // A copy that the flashing refused is not left behind in the program folder.
  if (removeAfter)
    connect(flow, &CupdateFirmware::finished, this, [imagePath] { QFile::remove(imagePath); });
  firmwareThread->start(QThread::InheritPriority);
}

void Window::stopFirmwareUpdate() {
  if (!firmwareThread) return;
  // A flash under way is let finish: a device left half-written in its boot loader is worse.
  firmwareThread->wait();
}
