// Firmware flashing: the image is checked, the device switched to its boot loader, erased, written in
// blocks and asked to check what it received. Every pause goes through the device clock.

#include "device/device_data_handler.h"
#include "device/device_clock.h"
#include "device/firmware_image.h"
#include "platform/cef/cef_logging.h"

#include <QFile>
#include <QRegularExpression>

using namespace firmware_layout;
using std::chrono::milliseconds;

namespace {

constexpr char kBootLoaderKey[] = "258AFF12";

// The vendor and product captures of the path's last "vid_…&pid_…", joined and upper-cased.
QString pathVendorProduct(const QString& path) {
  static const QRegularExpression pattern(QStringLiteral("vid_([^&#]*)&pid_([^&#]*)"));
  QString key;
  auto it = pattern.globalMatch(path);
  while (it.hasNext()) {
    const auto m = it.next();
    key = (m.captured(1) + m.captured(2)).toUpper();
  }
  return key;
}

}  // namespace

bool device_data_handler::loadFirmwareImage(const QString& path) {
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return false;
  // Reading one byte past the largest image is enough to refuse a larger file.
  const QByteArray bytes = file.read(kFirmwareImageSize + 1);
  file.close();
  FirmwareImage image;
  const FirmwareImage::Check check = FirmwareImage::parse(bytes, &image);
  if (check != FirmwareImage::Check::Ok) {
    // A refused file is kept, so the user can see what was wrong with it.
    LOG(INFO) << "Update Error: firmware image " << path << " refused: " << FirmwareImage::checkText(check);
    return false;
  }
  firmwareImage = image.bytes;
  firmwareDeviceId = image.modelId;
  firmwareLength_ = image.length;
  firmwareCheckValue_ = image.checkValue;
  // The image is in memory now; the file is only removed once it proved valid.
  QFile::remove(path);
  return true;
}

void device_data_handler::writeFirmwareBlocks(const QString& devicePath) {
  const quint64 length = firmwareLength_;
  const quint64 blocks = length / kBlockSize + 1;
  for (quint64 i = 0; i < blocks; ++i) {
    const quint64 offset = kBlockSize * i;
    const int blockLength = int(std::min<quint64>(kBlockSize, length - offset));
    devices_handler::DataBlock block{};
    std::copy_n(firmwareImage.constData() + kPayloadOffset + offset, blockLength, block.begin());
    deviceFunctions()->writeRom(devicePath, block, blockLength, int(offset));
    deviceClock().sleepFor(milliseconds(20));
  }
}

bool device_data_handler::updateFirmware(const QString& imagePath) {
  // The image is checked before the device library is touched at all.
  if (!loadFirmwareImage(imagePath)) return false;
  DeviceFunctions* functions = deviceFunctions();

  const DeviceList list = functions->getDevices();
  QString devicePath;
  for (int i = 0; i < list.count(); ++i) {
    const DeviceListEntry entry = list.entry(i);
    if (entry.modelId() == firmwareDeviceId) {
      devicePath = entry.devicePath();
      break;
    }
  }
  if (devicePath.isEmpty()) {
    LOG(INFO) << "Update Error: no device of model " << firmwareDeviceId;
    return false;
  }

  functions->enterBootLoader(devicePath);
  deviceClock().sleepFor(milliseconds(10000));
  if (!functions->bootLoaderExists(devicePath)) {
    LOG(INFO) << "Update Error: the boot loader did not appear";
    return false;
  }

  const DeviceList loaders = functions->getDevices();
  QString loaderPath;
  for (int i = 0; i < loaders.count(); ++i) {
    const DeviceListEntry entry = loaders.entry(i);
    if (pathVendorProduct(entry.devicePath()) == QLatin1String(kBootLoaderKey)) {
      loaderPath = entry.devicePath();
      break;
    }
  }
  if (loaderPath.isEmpty()) {
    LOG(INFO) << "Update Error: the boot loader is not listed";
    return false;
  }

  functions->eraseRom(loaderPath);
  deviceClock().sleepFor(milliseconds(1000));
  writeFirmwareBlocks(loaderPath);
  deviceClock().sleepFor(milliseconds(1000));
  if (functions->checkRom(loaderPath, quint32(firmwareLength_), firmwareCheckValue_) == 0) {
    LOG(INFO) << "Update Error: the device refused the firmware check";
    return false;
  }
  deviceClock().sleepFor(milliseconds(100));
  functions->finishUpdateRom(loaderPath);
  deviceClock().sleepFor(milliseconds(3000));
  return true;
}
