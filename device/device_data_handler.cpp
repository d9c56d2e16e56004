#include "device/device_data_handler.h"

#include <QThread>

namespace {
// Every lighting block starts with this header.
constexpr quint8 kRgbHeader[] = {0x05, 0x02, 0xBB, 0xAA, 0x07, 0x00, 0xF8, 0x01};
}  // namespace

device_data_handler::device_data_handler(QThread* thread)
    : QObject(nullptr), firmwareImage(kFirmwareImageSize, '\0') {
  if (thread) {
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
  }
  rgbBlock.fill(0);
  std::copy(std::begin(kRgbHeader), std::end(kRgbHeader), rgbBlock.begin());
}

device_data_handler::~device_data_handler() = default;

bool device_data_handler::writeDevice(QString, QString, QString, QString, QString, QString, QString, QString) {
  return false;
}

void device_data_handler::slot_writeDevice(QString Version, QString DriveVersion, QString Index, QString Task,
                                           QString TaskType, QString PlayCount, QString PlayDelay,
                                           QString PlayManner) {
  emit SigcallbackReasult(
      writeDevice(Version, DriveVersion, Index, Task, TaskType, PlayCount, PlayDelay, PlayManner));
}
