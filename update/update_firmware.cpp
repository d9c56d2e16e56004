#include "update/update_firmware.h"

#include "device/device_data_handler.h"

#include <QMetaObject>
#include <QThread>

std::atomic<bool> CupdateFirmware::busy{false};

bool CupdateFirmware::tryBegin() {
  bool expected = false;
  return busy.compare_exchange_strong(expected, true);
}

bool CupdateFirmware::running() { return busy.load(); }

CupdateFirmware::CupdateFirmware(QThread* thread, const QString& imagePath, StatusSender sender)
    : QObject(nullptr), firmwarePath(imagePath), send(std::move(sender)) {
  moveToThread(thread);
  handler = new device_data_handler(thread);
  // Freed on the update's thread as it ends; the thread itself afterwards on its owner's.
  connect(thread, &QThread::finished, handler, &QObject::deleteLater);
  connect(thread, &QThread::finished, this, &QObject::deleteLater);
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  // The thread runs already: the call is queued here rather than tied to started().
  QMetaObject::invokeMethod(this, &CupdateFirmware::UpdateFirmware, Qt::QueuedConnection);
}

CupdateFirmware::~CupdateFirmware() = default;

void CupdateFirmware::UpdateFirmware() {
  const bool ok = handler->updateFirmware(firmwarePath);
  if (send) send(ok ? QStringLiteral("updated") : QStringLiteral("updatefailed"));
  busy.store(false);
  emit finished(ok);
  thread()->quit();
}
