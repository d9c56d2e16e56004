#pragma once
// One simulated device: its identity, numbered properties, memory, the W1 command journal, the
// boot loader and the ROM it is flashed with. No transport here: the library's entry points and the
// tests drive the same object.

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <map>

namespace usbsim {

struct DeviceIdentity {
  QString name;
  QString modelId;
  QString version;
  QString serial;
  QString mask;
  uint32_t vendorId = 0;
  uint32_t productId = 0;
  int interfaceNumber = -1;  // -1: the path has no "&mi_" part
  // One listed record per collection; an empty text gives a path without "&col".
  QStringList collections;
  // Where the device's properties and memory are kept in the state file.
  QString stateKey;
};

struct CommandRecord {
  uint32_t address = 0;
  uint32_t command = 0;
  QByteArray data;
};

class SimDevice {
 public:
  static constexpr int kMaxJournal = 200;
  static constexpr uint32_t kCommandMemoryWrite = 7;
  static constexpr uint32_t kCommandReset = 9;
  static constexpr uint32_t kCommandPoll = 4;
  static constexpr uint32_t kResetModeBootLoader = 1;
  static constexpr uint32_t kResetModeRestart = 2;

  explicit SimDevice(DeviceIdentity identity);

  const DeviceIdentity& identity() const { return identity_; }

  // Reads copy what is stored into the first `length` bytes of `out`; bytes never written stay as
  // the caller left them. Lengths outside 0..2048 are refused.
  bool readProperty(uint32_t property, uint8_t* out, int length) const;
  bool writeProperty(uint32_t property, const uint8_t* data, int length);
  bool readMemory(int64_t address, uint8_t* out, int length) const;
  bool writeMemory(int64_t address, const uint8_t* data, int length);
  // Command 7 writes memory, 9 restarts the device, 4 is the periodic poll; all are journalled.
  bool w1Write(int64_t address, const uint8_t* data, int length, uint32_t command);
  // The per-key lighting block the device received last.
  bool setLighting(const uint8_t* block, int length);
  QByteArray lighting() const { return lighting_; }
  // Mode 2 restarts the device back in its factory state, mode 1 switches it to its boot loader.
  bool reset(uint32_t mode, uint32_t argument);
  // What the device holds now is what a reset brings it back to (its properties and memory as the
  // devices file gives them).
  void keepAsFactoryState();

  bool inBootLoader() const { return bootLoader_; }
  bool eraseRom();
  bool writeRom(const uint8_t* data, int length, int offset);
  bool checkRom(uint32_t length, uint32_t checkValue);
  void finishUpdateRom();
  // The check value a device expects for an image: the 32-bit sum of its payload bytes.
  static uint32_t romCheckValue(const uint8_t* data, size_t length);

  QByteArray property(uint32_t number) const { return properties_.value(int(number & 0xFF)); }
  const QVector<CommandRecord>& journal() const { return journal_; }
  int restarts() const { return restarts_; }
  int polls() const { return polls_; }
  int firmwareUpdates() const { return firmwareUpdates_; }
  QByteArray rom() const { return rom_; }

  // What the state file keeps of the device, and starting from it.
  QJsonObject stateJson() const;
  void loadState(const QJsonObject& state);
  // Initial values from the devices file: {"40": "0a", ...} and {"0x10": "0102", ...}.
  void setInitialProperties(const QJsonObject& properties);
  void setInitialMemory(const QJsonObject& memory);

 private:
  static bool lengthOk(int length);
  static bool rangeOk(int64_t address, int length);

  DeviceIdentity identity_;
  QMap<int, QByteArray> properties_;
  std::map<uint32_t, uint8_t> memory_;

  // A mouse of the 25A7FAxx family keeps its DPI stages in memory and answers the DPI properties from
  // there, as its firmware does; called after every memory write.
  void followDpiMemory(int64_t address, int length);
  uint8_t memoryByte(uint32_t address) const;
  // A reset forgets every setting: keys, DPI and lighting are as they left the factory.
  void restoreFactoryState();
  QMap<int, QByteArray> factoryProperties_;
  std::map<uint32_t, uint8_t> factoryMemory_;
  QVector<CommandRecord> journal_;
  int restarts_ = 0;
  int polls_ = 0;
  bool bootLoader_ = false;
  bool romErased_ = false;
  bool romChecked_ = false;
  QByteArray rom_;
  int firmwareUpdates_ = 0;
  QByteArray lighting_;
  uint32_t lastRomLength_ = 0;
  uint32_t lastRomCheck_ = 0;
};

// Hex text of bytes ("0a0b") and back; whitespace, "," and "0x" between bytes are allowed on input.
QString toHex(const QByteArray& bytes);
bool fromHex(const QString& text, QByteArray* out);
// A 32-bit address in hexadecimal, with or without "0x".
bool parseAddress(const QString& text, uint32_t* out);

}  // namespace usbsim
