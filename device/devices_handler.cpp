/*
 * Loads the USB interface library and its companion when a handler is built, from libraryFolder(),
 * and resolves each entry point by name into a function pointer member. Each wrapper checks its
 * pointer, and where it takes a length checks that too, so a missing library, a missing entry
 * point or a length outside 0 to kDataBlockSize gives a zero block, false or 0 without a call. The
 * folder override is process-wide, guarded by a mutex, and read only when a handler is
 * constructed. Paths reach the library as UTF-16 pointers through wide().
 */
#include "device/devices_handler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Function-local statics are built on first use, so the lock and the override exist before any
// handler reads them.
QMutex& folderLock() {
  static QMutex m;
  return m;
}
QString& folderOverride() {
  static QString folder;
  return folder;
}

// Both ends are inclusive, so a length equal to the block size passes and a negative one does not.
bool lengthFits(int length) { return length >= 0 && length <= usb::kDataBlockSize; }

template <typename Fn>
void resolve(QLibrary& library, const char* name, Fn& slot) {
  // A name the library does not export resolves to null, which every wrapper checks before
  // calling.
  slot = reinterpret_cast<Fn>(library.resolve(name));
}

}  // namespace

void devices_handler::setLibraryFolder(const QString& folder) {
  QMutexLocker lock(&folderLock());
  folderOverride() = folder;
}

QString devices_handler::libraryFolder() {
  {
    QMutexLocker lock(&folderLock());
    // The lock is released before the application path is asked for; an empty override means the
    // default.
    if (!folderOverride().isEmpty()) return folderOverride();
  }
  // Without an application object the folder comes from /proc/self/exe with its last path part cut
  // off.
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // No application object (tools, tests): the executable's own folder.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString devices_handler::platformLibraryName(const QString& windowsName) {
  QString base = windowsName;
  // The suffix is matched without regard to case: "3168DirDll.dll" gives "lib3168DirDll.so", and a
  // name without ".dll" keeps its whole base.
  if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)) base.chop(4);
  return QStringLiteral("lib") + base + QStringLiteral(".so");
}

devices_handler::devices_handler(QObject* parent) : QObject(parent) {
  const QDir folder(libraryFolder());
  usbLibrary_.setFileName(folder.filePath(platformLibraryName(QStringLiteral("UsbInterface.dll"))));
  // A library that cannot be loaded leaves every entry point null; nothing is reported.
  if (usbLibrary_.load()) {
    resolveEntryPoints();
    // The simulator is recognised only by its extra export; the device entry points are resolved
    // the same way either way.
    simulated_ = usbLibrary_.resolve("usbsim_reload") != nullptr;
  }

  dirLibrary_.setFileName(folder.filePath(platformLibraryName(QStringLiteral("3168DirDll.dll"))));
  // The companion library gives one entry point, left null when it does not load.
  if (dirLibrary_.load()) resolve(dirLibrary_, "DirDllEntry", DirDllEntry_);
}

// The libraries stay loaded: QLibrary does not unload on destruction, and other handlers share them.
devices_handler::~devices_handler() = default;

void devices_handler::resolveEntryPoints() {
  resolve(usbLibrary_, "DeviceExist", DeviceExist_);
  resolve(usbLibrary_, "dcDevices", dcDevices_);
  resolve(usbLibrary_, "DeviceData", DeviceData_);
  resolve(usbLibrary_, "Reset", Reset_);
  resolve(usbLibrary_, "Notify", Notify_);
  resolve(usbLibrary_, "dcReadAddress", dcReadAddress_);
  resolve(usbLibrary_, "dcWriteAddress", dcWriteAddress_);
  resolve(usbLibrary_, "dcW1WriteAddress", dcW1WriteAddress_);
  resolve(usbLibrary_, "dcW1WriteHotKey", dcW1WriteHotKey_);
  resolve(usbLibrary_, "dcReadProperty", dcReadProperty_);
  resolve(usbLibrary_, "dcWriteProperty", dcWriteProperty_);
  resolve(usbLibrary_, "FinishUpdateRom", FinishUpdateRom_);
  resolve(usbLibrary_, "BootLoader", BootLoader_);
  resolve(usbLibrary_, "dcUpdateVersion", dcUpdateVersion_);
  resolve(usbLibrary_, "CheckRom", CheckRom_);
  resolve(usbLibrary_, "EraseRom", EraseRom_);
  resolve(usbLibrary_, "dcNotifyRGBDevice", dcNotifyRGBDevice_);
  resolve(usbLibrary_, "WriteRom", WriteRom_);
  resolve(usbLibrary_, "Open_vidpid", Open_vidpid_);
  resolve(usbLibrary_, "ColseHandler", ColseHandler_);
}

void devices_handler::setDeviceKeys(const QStringList& keys) { deviceKeys_ = keys; }

devices_handler::DataBlock devices_handler::readProperty(const QString& path, int property, int length) {
  DataBlock block{};
  // The block starts zeroed, so a skipped read returns all zeros; only the low byte of the
  // property is sent, so 0x150 goes out as 0x50.
  if (dcReadProperty_ && lengthFits(length)) dcReadProperty_(wide(path), block.data(), uint32_t(property & 0xFF), length);
  return block;
}

bool devices_handler::writeProperty(const QString& path, const DataBlock& block, int property, int length) {
  if (!dcWriteProperty_ || !lengthFits(length)) return false;
  // A nonzero library result counts as success.
  return dcWriteProperty_(wide(path), block.data(), uint32_t(property & 0xFF), length) != 0;
}

devices_handler::DataBlock devices_handler::readAddress(const QString& path, quint32 address, int length) {
  DataBlock block{};
  if (dcReadAddress_ && lengthFits(length)) dcReadAddress_(wide(path), block.data(), int32_t(address), length);
  return block;
}

bool devices_handler::writeAddress(const QString& path, const DataBlock& block, quint32 address, int length) {
  if (!dcWriteAddress_ || !lengthFits(length)) return false;
  return dcWriteAddress_(wide(path), block.data(), int32_t(address), length) != 0;
}

bool devices_handler::w1WriteAddress(const QString& path, const DataBlock& block, quint32 address, int length,
                                     int command) {
  if (!dcW1WriteAddress_ || !lengthFits(length)) return false;
  // The command is cut to its low byte before the call, like the property number.
  return dcW1WriteAddress_(wide(path), block.data(), int32_t(address), length, uint32_t(command & 0xFF)) != 0;
}

bool devices_handler::reset(const QString& path, int mode, int argument) {
  if (!Reset_) return false;
  return Reset_(wide(path), uint32_t(mode & 0xFF), uint32_t(argument & 0xFF)) != 0;
}

DeviceList devices_handler::getDevices() {
  DeviceList list;
  if (dcDevices_) {
    usb::DeviceUsageFilter filter{};
    // Only the first two filter entries are set; the rest stay zero from the value-initialised
    // filter. Without dcDevices_ the list stays all zero and reads as count 0.
    filter.entries[0] = {1, 0xFFA0};
    filter.entries[1] = {1, 0xFFAA};
    dcDevices_(list.data(), &filter);
  }
  return list;
}

bool devices_handler::bootLoaderExists(const QString& path) {
  if (!DeviceExist_) return false;
  return DeviceExist_(usb::kBootLoaderVidPid, wide(path)) != 0;
}

void devices_handler::enterBootLoader(const QString& path) {
  // Enters the boot loader through Reset_ with mode 1 and argument 0; BootLoader_ only has to be
  // resolved.
  if (BootLoader_ && Reset_) Reset_(wide(path), 1, 0);
}

bool devices_handler::eraseRom(const QString& path) { return EraseRom_ && EraseRom_(wide(path)) != 0; }

int devices_handler::writeRom(const QString& path, const DataBlock& block, int length, int offset) {
  // 0 stands for no call here, the same value the caller gets when nothing was written.
  if (!WriteRom_ || !lengthFits(length)) return 0;
  return WriteRom_(wide(path), block.data(), length, offset);
}

int devices_handler::checkRom(const QString& path, quint32 length, quint32 checkValue) {
  if (!CheckRom_) return 0;
  return CheckRom_(wide(path), length, checkValue);
}

void devices_handler::finishUpdateRom(const QString& path) {
  if (FinishUpdateRom_) FinishUpdateRom_(wide(path));
}
