#pragma once
// Arrival and removal of USB devices, from the kernel's device events (netlink uevents). Tests and
// machines without netlink access can name a datagram socket in QS_UEVENT_SOCKET to receive the same
// event texts from.

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <memory>

class DeviceWatcher : public QObject {
  Q_OBJECT
 public:
  enum Change { Removal = 1, Arrival = 2 };

  explicit DeviceWatcher(QObject* parent = nullptr);
  ~DeviceWatcher() override;

  bool start();
  // Parses one uevent message; true with the change when it reports a USB device coming or going.
  static bool parseEvent(const QByteArray& message, Change* change);

 signals:
  void deviceInterfaceChanged(DeviceWatcher::Change change);

 private:
  void readEvents();

  int fd = -1;
  std::unique_ptr<QSocketNotifier> notifier;
};
