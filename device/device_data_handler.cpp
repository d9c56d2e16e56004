#include "device/device_data_handler.h"

#include <pugixml.hpp>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

namespace {
// Every lighting block starts with this header.
constexpr quint8 kRgbHeader[] = {0x05, 0x02, 0xBB, 0xAA, 0x07, 0x00, 0xF8, 0x01};

QMutex& versionLock() {
  static QMutex m;
  return m;
}
QString& versionText() {
  static QString v;
  return v;
}
}  // namespace

QString currentDriverVersion() {
  QMutexLocker lock(&versionLock());
  return versionText();
}

void setCurrentDriverVersion(const QString& version) {
  QMutexLocker lock(&versionLock());
  versionText() = version;
}

device_data_handler::device_data_handler(QThread* thread)
    : QObject(nullptr), firmwareImage(kFirmwareImageSize, '\0'), profileDoc(std::make_unique<pugi::xml_document>()) {
  if (thread) {
    moveToThread(thread);
    thread->start(QThread::InheritPriority);
  }
  rgbBlock.fill(0);
  std::copy(std::begin(kRgbHeader), std::end(kRgbHeader), rgbBlock.begin());
}

device_data_handler::~device_data_handler() = default;

void device_data_handler::pollMouseDevices(const QStringList& keys) {
  QMetaObject::invokeMethod(this, [this, keys] { pollNextDevice(keys); }, Qt::QueuedConnection);
}

// One device at a time, the next after the one before has been sent, as a whole round on the thread
// would; only the pauses leave the thread free.
void device_data_handler::pollNextDevice(QStringList keys) {
  if (keys.isEmpty()) return;
  const QString key = keys.takeFirst();
  deviceFunctions_.writeCommandAfterPause(key, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), 4, this,
                                          [this, keys](bool) { pollNextDevice(keys); });
}

void device_data_handler::writeToDevice(const QString& key, std::function<bool(device_data_handler*)> work,
                                        std::function<void(bool)> done) {
  QMetaObject::invokeMethod(this, [this, key, work, done] {
    deviceFunctions_.runForDevice(key, this, [this, work] { return work(this); }, done);
  }, Qt::QueuedConnection);
}

void device_data_handler::loadDriverXml(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  // A definition that does not parse, or names no version, would be found under no protocol.
  const QString version = ProtocolDefinition::versionOf(bytes);
  if (version.isEmpty()) return;
  driverXmlMap.insert(version, QString::fromUtf8(bytes));
}

bool device_data_handler::useDefinition(const QString& version) {
  const QString text = driverXmlMap.value(version);
  auto it = parsedDefinitions_.find(version);
  // The text is compared, not only the version: whoever fills the map may replace a definition.
  if (it == parsedDefinitions_.end() || it->text != text) {
    ParsedDefinition parsed{text, ProtocolDefinition()};
    parsed.definition.parse(text);
    it = parsedDefinitions_.insert(version, parsed);
  }
  driverDoc = it->definition;
  return !driverDoc.isEmpty();
}

void device_data_handler::slot_writeDevice(QString Version, QString DriveVersion, QString Index, QString Task,
                                           QString TaskType, QString PlayCount, QString PlayDelay,
                                           QString PlayManner) {
  deviceFunctions_.runForDevice(
      Version, this,
      [=] { return writeDevice(Version, DriveVersion, Index, Task, TaskType, PlayCount, PlayDelay, PlayManner); },
      [this](bool ok) { emit SigcallbackReasult(ok); });
}
