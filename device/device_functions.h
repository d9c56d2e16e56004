#pragma once
// The operations the rest of the program performs on one device, named by its device key: the
// device map and read channels, property and memory reads and writes from hexadecimal list texts,
// reset, DPI and mouse configuration reads, per-key lighting and the W1 command write.
//
// Device key: the record's model id, or else the vendor and product text of its path ("258A0013").
// Mouse family: keys 25A7FA00-25A7FAFF read as hexadecimal.

#include "device/devices_handler.h"

#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class DeviceFunctions : public devices_handler {
  Q_OBJECT

 public:
  using DeviceMap = QMap<QString, QJsonObject>;
  using LightingBlock = std::array<quint8, usb::kLightingBlockSize>;
  using devices_handler::writeProperty;

  explicit DeviceFunctions(QObject* parent = nullptr);
  ~DeviceFunctions() override;

  // --- device list and input ---

  // Rebuilds the process-wide maps from the library's list and returns the devices the page sees.
  // A list the same, byte for byte, as the last one keeps the maps built from it (`changed` false);
  // in a changed list only the records the last list did not hold are read (DeviceListMap).
  DeviceMap buildDeviceMap(bool* changed = nullptr);
  // The listed devices of the last buildDeviceMap as the page's JSON array text ("" when there are
  // none), made once per list.
  static QString listedDeviceText();
  // The same from a list already fetched: the listed devices, and the read channels in `readable`.
  static DeviceMap mapDeviceList(const DeviceList& list, DeviceMap* readable);
  // Registers up to ten read channels (ascending key order) with the library.
  void startDeviceReading();
  // Copies of the maps of the last buildDeviceMap.
  static DeviceMap listedDeviceMap();
  static DeviceMap readableDeviceMap();
  // Handed to the library: sends the bytes to the page as "5,0,ff,10" (on the library's thread).
  static void deviceReadCallback(const uint8_t* data, uint32_t length);
  static QString formatDeviceInput(const uint8_t* data, uint32_t length);

  // Vendor+product text (upper case) and collection from a device path; the last match counts.
  static void pathIdentity(const QString& devicePath, QString* vendorProduct, QString* collection);
  static bool isMouseFamily(const QString& key);

  // --- device operations ("dec"/"hex" arguments are decimal/hexadecimal texts) ---

  bool resetDevice(const QString& key);
  QString readPropertyHex(const QString& key, const QString& property, const QString& length);
  QString readDpiValue(const QString& key, const QString& slot);
  QString getMouseConfig(const QString& key);
  QString getKeyboardConfig();
  bool isPropertyEmpty(const QString& key, int property, int length);
  bool writePropertyList(const QString& key, int property, int count, const QString& list);
  bool clearProperty(const QString& key, int property, int length);
  bool writeProperty(const QString& key, const QString& property, const QString& list, const QString& count);
  bool writePropertyBytes(const QString& key, const QString& property, const quint8* bytes, int length);
  bool isAddressEmpty(const QString& key, const QString& address, const QString& length);
  bool writeAddressList(const QString& key, const QString& address, const QString& count, const QString& list);
  bool clearAddress(const QString& key, const QString& address, const QString& length);
  bool writeCommand(const QString& key, const QString& address, const QString& list, const QString& count,
                    int command);
  // writeCommand with the mouse family's pause waited out on a timer of `context`'s thread (call it
  // there), which serves other devices meanwhile; `done` gets the result on that thread. A device's
  // writes keep their order and their pauses: its waiting writes go one after another, and a
  // writeCommand to it sends them first.
  void writeCommandAfterPause(const QString& key, const QString& address, const QString& list, const QString& count,
                              int command, QObject* context, std::function<void(bool)> done);
  bool notifyRgb(const QString& key, const LightingBlock& block);

  // The property a DPI slot names: 0-4 select 50-54, any other number is the property itself.
  static int dpiProperty(const QString& slot);

 private:
  // "DevicePath" of the key in the main window's map; `found` tells whether the key is there.
  static QString devicePath(const QString& key, bool* found = nullptr);

  // A command write whose device pause is under way on a timer.
  struct WaitingWrite {
    quint64 id = 0;
    QString path;
    DataBlock block{};
    quint32 address = 0;
    int length = 0;
    int command = 0;
    QPointer<QObject> context;
    std::function<void(bool)> done;
  };
  // The device's path and the block of a command write; false when the key is not in the map or the
  // list does not have `count` (hexadecimal) entries.
  bool commandWrite(const QString& key, const QString& address, const QString& list, const QString& count,
                    int command, WaitingWrite* write);
  bool sendCommand(const WaitingWrite& write);
  // Starts the pause of the device's first waiting write.
  void startPause(const QString& key, const WaitingWrite& write);
  // The pause of waiting write `id` is over: send it, then start the device's next pause.
  void pauseEnded(const QString& key, quint64 id);
  // Sends the device's waiting writes now, each after its pause on the calling thread.
  void sendWaitingWrites(const QString& key);

  QMutex waitingLock_;
  QMap<QString, std::deque<WaitingWrite>> waitingWrites_;
  quint64 lastWaitingId_ = 0;

  std::vector<std::u16string> readPaths_;
  usb::DeviceReadSet readSet_{};
};
