#pragma once
// The object through which the program writes settings to a device and flashes its firmware. It
// owns the DeviceFunctions that perform every device access and lives on a thread of its creator's.
// The protocol definitions, encoders, profile writer and firmware flashing add their operations to
// this class; the members below are the state they share.

#include "device/device_functions.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

class QThread;

class device_data_handler : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirmwareImageSize = usb::kRomImageSize;

  // Moves itself to `thread` and starts it; the thread stays the creator's (never stopped here).
  explicit device_data_handler(QThread* thread);
  ~device_data_handler() override;

  DeviceFunctions* deviceFunctions() { return &deviceFunctions_; }

  // The profile writer. Until the protocol definitions are in place no setting can be encoded, so
  // every write reports failure.
  bool writeDevice(QString Version, QString DriveVersion, QString Index, QString Task, QString TaskType,
                   QString PlayCount, QString PlayDelay, QString PlayManner);

  // Firmware flashing of the device the image names: true when the device accepted the image. A
  // valid image file is deleted once read; a refused one is kept and no device is touched.
  bool updateFirmware(const QString& imagePath);
  bool loadFirmwareImage(const QString& imagePath);
  void writeFirmwareBlocks(const QString& devicePath);

  // Protocol version -> the whole definition text.
  QMap<QString, QString> driverXmlMap;
  // Per-key lighting block, with its fixed header.
  DeviceFunctions::LightingBlock rgbBlock{};
  QMap<QString, int> rgbKeyPositions;
  QStringList rgbLastKeys;
  QStringList rgbCurrentKeys;
  // The loaded firmware image, zero-filled to its full size.
  QByteArray firmwareImage;
  int macroContext = 0;
  int singleKeyHotKey = 0;
  bool propertySlotFamily = false;
  QString firmwareDeviceId;
  QString currentDeviceId;

 signals:
  void SigcallbackReasult(bool ok);

 public slots:
  void slot_writeDevice(QString Version, QString DriveVersion, QString Index, QString Task, QString TaskType,
                        QString PlayCount, QString PlayDelay, QString PlayManner);

 private:
  DeviceFunctions deviceFunctions_;
  quint64 firmwareLength_ = 0;
  quint32 firmwareCheckValue_ = 0;
};
