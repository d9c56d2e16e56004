#pragma once
// The object through which the program writes settings to a device and flashes its firmware. It
// owns the DeviceFunctions that perform every device access and lives on a thread of its creator's;
// the main window sends it every device write through its queued slot, so device input and output
// never run on the window's thread.
//
// One write at a time: the definition in use (`driverDoc`), the profile, the flags and
// `currentDeviceId` belong to the write in progress, so the handler's operations run on its thread
// only (or, for a handler nobody moved, on the one thread that uses it). A write queued for its device
// encodes at once when its turn comes; the device's pauses between its writes then run on timers.

#include "device/device_functions.h"
#include "device/protocol_definition.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>
#include <memory>

class QThread;
namespace pugi {
class xml_document;
}

// The protocol version of the last profile write (shared by all handlers; written by profile writes,
// which run on the main handler's thread only).
QString currentDriverVersion();
void setCurrentDriverVersion(const QString& version);

class device_data_handler : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFirmwareImageSize = usb::kRomImageSize;
  static constexpr int kMacroEntries = 200;      // one macro slot
  static constexpr int kMouseMacroPitch = 0x180;  // bytes between mouse-family macro addresses
  static constexpr int kShortcutRecordSize = 20;

  using MacroStep = QPair<QString, QString>;  // (step type, value)
  using ShortcutRecord = std::array<quint8, kShortcutRecordSize>;

  // Moves itself to `thread` and starts it; the thread stays the creator's.
  explicit device_data_handler(QThread* thread);
  ~device_data_handler() override;

  DeviceFunctions* deviceFunctions() { return &deviceFunctions_; }

  // The keep-alive command to each mouse-family device, one after another on the handler's thread
  // (callable from any thread). A device's pause runs on a timer, so the thread serves the other
  // devices' writes meanwhile.
  void pollMouseDevices(const QStringList& keys);
  // Runs `work` on the handler's thread once the device's earlier work is done (callable from any
  // thread): each device has its own queue, and its pauses run on timers, so one device's pauses hold
  // no other device's writes. `done` gets the result on the handler's thread once the device has
  // received the last write of it (DeviceFunctions::runForDevice).
  void writeToDevice(const QString& key, std::function<bool(device_data_handler*)> work,
                     std::function<void(bool)> done);

  // --- protocol definitions and lookups (on `driverDoc`) ---
  void loadDriverXml(const QString& path);
  // Makes the definition of `version` (from driverXmlMap) the one in use; false when there is none or
  // it does not parse. A text is parsed once and kept for later writes while the text stays the same.
  bool useDefinition(const QString& version);
  QString driverKeyLength(const QString& key) const { return driverDoc.keyLength(key); }
  QStringList driverKeyAddrLength(const QString& index) const { return driverDoc.keyAddrLength(index); }
  QString driverTaskAddr(const QString& task) const { return driverDoc.taskAddr(task); }
  QString driverTaskCode(const QString& task) const {
    return driverDoc.taskCode(task, macroContext != 0 || singleKeyHotKey != 0);
  }

  // --- encoders ---
  static QStringList numberToBytes(qint64 n);
  static QStringList padBytes(QStringList list, int count);
  static quint8 packetChecksum(const QString& text);
  static QString encodeDpiEntry(const QString& mode, const QString& x, const QString& y, const QString& colour);
  static QString encodeRepeatKey(const QString& code, const QString& count, const QString& delay);
  static QString encodeHotKey(const QString& codes);
  // The slot reference of a stored macro; empty when there are no events, or when the macro was
  // refused (then `buildRefused` is set).
  QString encodeMacro(const QVector<MacroStep>& steps, const QString& playCount);
  // Slot number as decimal text, or a null text when no slot took the payload.
  QString storeMacroInAddressSlot(const QString& payload);
  // Writes the macro at the address; false (nothing written) when it is longer than the slot.
  bool encodeAddressMacro(const QString& deviceId, const QString& address, const QVector<MacroStep>& steps,
                          const QString& playCount);

  // --- shortcut records, chunked writes, property macro slots ---
  // False when the keys do not fit the record (more than 3 keys in modes 0/1, 6 entries in mode 2).
  static bool encodeShortcutRecord(const QString& keys, int mode, ShortcutRecord* record);
  bool writeShortcutRecord(const QString& deviceId, const QString& address, const QString& keys, int mode);
  bool writeAddressChunks(const QString& deviceId, const QString& address, const QString& list);
  QString storeMacroInPropertySlot(const QString& payload);

  // --- task builders ---
  QVector<MacroStep> parseMacroScript(const QString& script, bool withMoves);
  QString buildTaskPayload(const QString& TaskType, const QString& Task, const QString& PlayCount);
  QString buildTaskPayloadK4(const QString& TaskType, const QString& Task, const QString& PlayCount);
  QString buildTaskPayloadAddr(const QString& deviceId, const QString& Index, const QString& TaskType,
                               const QString& Task, const QString& PlayCount);

  // --- the profile writer ---
  bool writeDevice(QString Version, QString DriveVersion, QString Index, QString Task, QString TaskType,
                   QString PlayCount, QString PlayDelay, QString PlayManner);
  QString findProfileByDeviceId(const QString& deviceId);
  bool writeProfileK3(const QString& deviceId, const QString& Index, const QString& Task, const QString& TaskType,
                      const QString& PlayCount);

  // --- per-key lighting ---
  static const QStringList& keyMatrixNames();
  bool writeKeyRgb(const QString& deviceId, const QString& version, const QStringList& list);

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
  // Set by an encoder or builder that refused its input or failed to store it: the write in
  // progress then writes nothing more and reports failure.
  bool buildRefused = false;
  QString firmwareDeviceId;
  QString currentDeviceId;
  ProtocolDefinition driverDoc;

 signals:
  void SigcallbackReasult(bool ok);

 public slots:
  // writeDevice queued for its device; SigcallbackReasult once that device has it (writes to different
  // devices may finish in another order than they came).
  void slot_writeDevice(QString Version, QString DriveVersion, QString Index, QString Task, QString TaskType,
                        QString PlayCount, QString PlayDelay, QString PlayManner);

 private:
  enum class Family { Generic, K4, Address };
  QString buildPayload(Family family, const QString& deviceId, const QString& Index, const QString& TaskType,
                       const QString& Task, const QString& PlayCount);
  QString hotKeyPayload(Family family, const QString& deviceId, const QString& Index, const QString& TaskType,
                        const QString& Task);
  bool writeK2Walk(const QString& Version, const QString& Index, const QString& Task);
  bool writeK4(const QString& Version, const QString& Index, const QString& Task, const QString& TaskType,
               const QString& PlayCount, const QString& PlayDelay, const QString& PlayManner);
  bool writeMouseFamily(const QString& Version, const QString& Index, const QString& Task, const QString& TaskType,
                        const QString& PlayCount);
  bool writeDefault(const QString& Version, const QString& DriveVersion, const QString& Index, const QString& Task,
                    const QString& TaskType, const QString& PlayCount, const QString& PlayDelay,
                    const QString& PlayManner);
  bool writeLightKey(const QString& Version, const QString& Index, const QString& Task, const QString& name,
                     const QString& length);
  void pollNextDevice(QStringList keys);

  struct ParsedDefinition {
    QString text;
    ProtocolDefinition definition;
  };
  QMap<QString, ParsedDefinition> parsedDefinitions_;

  std::unique_ptr<pugi::xml_document> profileDoc;
  bool profileParsed = false;
  DeviceFunctions deviceFunctions_;
  quint64 firmwareLength_ = 0;
  quint32 firmwareCheckValue_ = 0;
};
