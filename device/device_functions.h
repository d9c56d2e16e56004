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
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
  // getMouseConfig in its two halves: what the device holds, read from the device, and the text with
  // the desktop's mouse settings added, read on the thread that owns them (the window's).
  QString readMouseDeviceConfig(const QString& key);
  static QString withDesktopMouseConfig(const QString& deviceConfig);
  QString getKeyboardConfig();
  bool isPropertyEmpty(const QString& key, int property, int length);
  bool writePropertyList(const QString& key, int property, int count, const QString& list);
  bool clearProperty(const QString& key, int property, int length);
  bool writeProperty(const QString& key, const QString& property, const QString& list, const QString& count);
  bool writePropertyBytes(const QString& key, const QString& property, const quint8* bytes, int length);
  bool isAddressEmpty(const QString& key, const QString& address, const QString& length);
  bool writeAddressList(const QString& key, const QString& address, const QString& count, const QString& list);
  bool clearAddress(const QString& key, const QString& address, const QString& length);
  // Sends at once; to a mouse-family device after the device's queued work is done and then 25 ms on
  // the calling thread. In work run by runForDevice, queued after it instead.
  bool writeCommand(const QString& key, const QString& address, const QString& list, const QString& count,
                    int command);
  // writeCommand as a piece of the device's queued work (runForDevice); `done` gets the result.
  void writeCommandAfterPause(const QString& key, const QString& address, const QString& list, const QString& count,
                              int command, QObject* context, std::function<void(bool)> done);

  // --- each device its own queue of work ---

  // Runs `work` on the thread of `context` (call it there) once the work queued before it for device
  // `key` is done. The command writes that `work` makes to that device, and the pauses it asks for
  // through pause(), go out after it in the order made, each after its pause (a mouse-family command
  // write's own 25 ms included) on a timer of that thread, which serves the other devices meanwhile.
  // `done` gets the result on that thread once the last of them has been sent: false when `work`
  // failed or a write did not go through. Dropped when `context` goes first.
  void runForDevice(const QString& key, QObject* context, std::function<bool()> work,
                    std::function<void(bool)> done);
  // A pause between writes to the device: after the writes made so far, in work run by runForDevice;
  // elsewhere waited out on the calling thread.
  void pause(const QString& key, std::chrono::milliseconds duration);
  // In work run by runForDevice: the writes to the device made after this go out only when every one
  // made before it went through, else the work ends there as failed. Elsewhere nothing to do: each
  // write has gone out when its call returns.
  void checkSent(const QString& key);

  bool notifyRgb(const QString& key, const LightingBlock& block);

  // The property a DPI slot names: 0-4 select 50-54, any other number is the property itself.
  static int dpiProperty(const QString& slot);

 private:
  // "DevicePath" of the key in the main window's map; `found` tells whether the key is there.
  static QString devicePath(const QString& key, bool* found = nullptr);

  // A command write, checked and ready to send.
  struct CommandWrite {
    QString path;
    DataBlock block{};
    quint32 address = 0;
    int length = 0;
    int command = 0;
  };
  // The device's path and the block of a command write; false when the key is not in the map or the
  // list does not have `count` (hexadecimal) entries.
  bool commandWrite(const QString& key, const QString& address, const QString& list, const QString& count,
                    int command, CommandWrite* write);
  bool sendCommand(const CommandWrite& write);

  // What a piece of queued work does to its device once it has run, in order.
  struct Step {
    enum Kind { Pause, Send, Refused, Check } kind = Pause;
    std::chrono::milliseconds duration{0};
    CommandWrite write;
  };
  struct DeviceWork {
    quint64 id = 0;
    std::function<bool()> work;
    std::function<void(bool)> done;
    QPointer<QObject> context;
    bool started = false;
    std::vector<Step> steps;
    size_t next = 0;
    bool planned = false;  // what the work itself answered
    bool sent = true;      // every write so far went through
    bool timing = false;   // a pause under way on a timer
  };
  using WorkPointer = std::shared_ptr<DeviceWork>;
  // The work planning on this thread for `key`, if any.
  DeviceWork* planning(const QString& key) const;
  // Runs the work (its steps gathered meanwhile).
  void plan(const QString& key, DeviceWork* work);
  // Takes the device's queue forward until a pause is under way on a timer or the queue is empty.
  void drive(const QString& key);
  // The steps from the next on; a pause on a timer when `timed` (then false), else on this thread.
  bool advance(const QString& key, DeviceWork* work, bool timed);
  void pauseEnded(const QString& key, quint64 id);
  // Takes the work off the front of its queue and tells its result.
  void finish(const QString& key, const WorkPointer& work);
  WorkPointer front(const QString& key);
  // Does the device's queued work now, its pauses on the calling thread.
  void finishQueuedWork(const QString& key);

  QMutex queuesLock_;
  std::map<QString, std::deque<WorkPointer>> queues_;
  quint64 lastWorkId_ = 0;

  std::vector<std::u16string> readPaths_;
  usb::DeviceReadSet readSet_{};
};
