#pragma once
// One firmware update: a device data handler of its own flashes the image on the update's thread and
// the outcome goes to the page as "updated" or "updatefailed". Only one update runs in the process at
// a time; when it has reported, its thread ends and the thread, handler and this object are freed.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QThread;
class device_data_handler;

class CupdateFirmware : public QObject {
  Q_OBJECT
 public:
  using StatusSender = std::function<void(const QString&)>;

  // Claims the one firmware update slot of the process; false while another update runs.
  static bool tryBegin();
  static bool running();

  // Moves itself and its handler to `thread` (started by the handler) and queues the flashing there.
  // The caller must hold the slot from tryBegin; it is given back when the update has reported.
  CupdateFirmware(QThread* thread, const QString& imagePath, StatusSender send);
  ~CupdateFirmware() override;

 signals:
  void finished(bool ok);

 public slots:
  void UpdateFirmware();

 private:
  device_data_handler* handler = nullptr;
  QString firmwarePath;
  StatusSender send;
  static std::atomic<bool> busy;
};
