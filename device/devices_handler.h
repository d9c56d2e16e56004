#pragma once
// The program's one front end to the USB interface library: every instance loads the library (and
// its companion) from the application folder, resolves the entry points by name and wraps each in an
// operation that turns a missing library or entry point into a failure result instead of a call.
// It also carries the Windows mouse settings and the input device inventory.

#include "device/device_entry.h"
#include "device/device_list_entry.h"
#include "device/usb_interface.h"

#include <QLibrary>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>

struct SP_DEVICE_INTERFACE_DATA;

class devices_handler : public QObject {
  Q_OBJECT

 public:
  using DataBlock = std::array<quint8, usb::kDataBlockSize>;

  explicit devices_handler(QObject* parent = nullptr);
  ~devices_handler() override;

  // Where the libraries are loaded from: the executable's folder unless a test set another one
  // (empty restores the default). Takes effect for handlers made afterwards.
  static void setLibraryFolder(const QString& folder);
  static QString libraryFolder();
  // The file name this platform gives a library the program names in its Windows form
  // ("UsbInterface.dll" -> "libUsbInterface.so").
  static QString platformLibraryName(const QString& windowsName);

  bool libraryLoaded() const { return usbLibrary_.isLoaded(); }
  // The loaded device library is the device simulator (it carries the simulator's test hooks), so
  // the devices it lists are not hardware.
  bool simulated() const { return simulated_; }

  void setDeviceKeys(const QStringList& keys);
  QStringList deviceKeys() const { return deviceKeys_; }

  // Library wrappers. Lengths outside 0..2048 never reach the library: reads give an all-zero
  // block, writes false.
  DataBlock readProperty(const QString& path, int property, int length);
  bool writeProperty(const QString& path, const DataBlock& block, int property, int length);
  DataBlock readAddress(const QString& path, quint32 address, int length);
  bool writeAddress(const QString& path, const DataBlock& block, quint32 address, int length);
  bool w1WriteAddress(const QString& path, const DataBlock& block, quint32 address, int length, int command);
  bool reset(const QString& path, int mode, int argument);
  DeviceList getDevices();
  bool bootLoaderExists(const QString& path);
  void enterBootLoader(const QString& path);
  bool eraseRom(const QString& path);
  int writeRom(const QString& path, const DataBlock& block, int length, int offset);
  int checkRom(const QString& path, quint32 length, quint32 checkValue);
  void finishUpdateRom(const QString& path);

  // Windows mouse settings: the page's number is a step index (acceleration 0-3, speed 0-11,
  // double-click 0-11) or the value itself (wheel lines, 65535 = one screen; wheel characters).
  bool setMouseAcceleration(int index);
  bool setMouseSpeed(int index);
  bool setWheelScrollLines(int lines);
  bool setWheelScrollChars(int chars);
  bool setDoubleClickTime(int index);
  // Read-back as the page's numbers: acceleration row 0-9, wheel characters, speed / 2, double-click
  // step 0-9 (or the time in ms), wheel lines.
  static int mouseAccelerationRow();
  static quint32 wheelScrollChars();
  static int mouseSpeedHalf();
  static int doubleClickStep();
  static quint32 wheelScrollLines();

  // Input device inventory: the keyboards and mice the system knows (one entry per device, interface
  // 0 only), independent of the USB interface library, and their device keys in the same order.
  QPair<QList<DeviceEntry>, QStringList> listInputDevices();
  // The path of the present USB device interface of a device key ("258A0013"), or an empty text.
  QString findDevicePath(const QString& key);
  // The path of one enumerated device interface of a device information set, or an empty text.
  QString OpenDeviceInterface(void* deviceInfoSet, SP_DEVICE_INTERFACE_DATA* interfaceData);

 protected:
  // Library-side entry points without a wrapper of their own; null when missing.
  usb::DcNotifyRGBDeviceFn dcNotifyRGBDevice_ = nullptr;
  usb::DeviceDataFn DeviceData_ = nullptr;

  static const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

 private:
  void resolveEntryPoints();

  // In the library's member order.
  usb::UnusedEntryFn Open_vidpid_ = nullptr;
  usb::UnusedEntryFn ColseHandler_ = nullptr;
  usb::WriteRomFn WriteRom_ = nullptr;
  usb::UnusedEntryFn dcUpdateVersion_ = nullptr;
  usb::DirDllEntryFn DirDllEntry_ = nullptr;
  usb::DeviceExistFn DeviceExist_ = nullptr;
  usb::DcDevicesFn dcDevices_ = nullptr;
  usb::ResetFn Reset_ = nullptr;
  usb::UnusedEntryFn Notify_ = nullptr;
  usb::DcReadAddressFn dcReadAddress_ = nullptr;
  usb::DcWriteAddressFn dcWriteAddress_ = nullptr;
  usb::DcW1WriteAddressFn dcW1WriteAddress_ = nullptr;
  usb::UnusedEntryFn dcW1WriteHotKey_ = nullptr;
  usb::DcReadPropertyFn dcReadProperty_ = nullptr;
  usb::DcWritePropertyFn dcWriteProperty_ = nullptr;
  usb::BootLoaderFn BootLoader_ = nullptr;
  usb::FinishUpdateRomFn FinishUpdateRom_ = nullptr;
  usb::CheckRomFn CheckRom_ = nullptr;
  usb::EraseRomFn EraseRom_ = nullptr;

  QStringList deviceKeys_;
  QLibrary usbLibrary_;
  bool simulated_ = false;
  QLibrary dirLibrary_;
};
