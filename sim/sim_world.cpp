/*
 * Builds the set of simulated devices and presents them the way the library expects to enumerate
 * them. Devices are loaded from a devices file, or the built-in keyboard and mouse are used. Each
 * device's persistent state is merged in from the state file and saved back to it. Every device
 * gets a Windows-style HID path and device id, one per collection, made from its vendor and
 * product ids, its interface number and its index in the list. A device in its boot loader shows
 * one record under the boot loader ids instead. The records are rebuilt on every query, so path
 * lookup, the device list and presence checks always follow each device's current mode.
 */
#include "sim/sim_world.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QRegularExpression>
#include <QSet>
#include <cstring>

namespace usbsim {

namespace {

// The HID device interface class as it ends every HID device path.
const char kHidInterfaceClass[] = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

QString instanceText(int deviceIndex) {
  // A stable, per-device instance part like the ones Windows makes ("7&2a1b3c4d&0&0000").
  const uint32_t hash = 0x2a1b3c4du ^ (uint32_t(deviceIndex) * 0x9e3779b1u);
  return QStringLiteral("7&%1&0&%2").arg(hash, 8, 16, QLatin1Char('0')).arg(deviceIndex, 4, 16, QLatin1Char('0'));
}

bool readId(const QJsonValue& v, uint32_t* out) {
  // A JSON number must lie in 0..4294967295 and is truncated to an integer. A string is
  // hexadecimal, with or without "0x".
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d < 0 || d > 4294967295.0) return false;
    *out = uint32_t(d);
    return true;
  }
  if (v.isString()) {
    QString t = v.toString().trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) t = t.mid(2);
    bool ok = false;
    const qulonglong n = t.toULongLong(&ok, 16);
    if (!ok || n > 0xFFFFFFFFull) return false;
    *out = uint32_t(n);
    return true;
  }
  return false;
}

// Whole bytes of hexadecimal text: one run of digit pairs, or bytes between separators.
bool wholeHexBytes(const QJsonValue& v) {
  if (!v.isString()) return false;
  const QString text = v.toString();
  QByteArray bytes;
  if (!fromHex(text, &bytes)) return false;
  static const QRegularExpression separator(QStringLiteral("[\\s,]"));
  // Text with separators is accepted whenever fromHex takes it. A single run must have an even
  // length, so "0a0" is refused here.
  return text.contains(separator) || text.size() % 2 == 0;
}

// What is wrong with one device of a devices file, naming the device and the field; empty when fine.
QString deviceError(const QJsonObject& o, int index) {
  const QString name = o.value(QStringLiteral("name")).toString();
  const QString device = name.isEmpty() ? QStringLiteral("#%1").arg(index + 1) : name;
  auto fail = [&](const QString& what) { return QStringLiteral("devices file: device %1: %2").arg(device, what); };

  const QJsonValue interface = o.value(QStringLiteral("interface"));
  if (!interface.isUndefined() &&
      (!interface.isDouble() || interface.toDouble() != double(interface.toInt()) || interface.toInt() < 0 ||
       interface.toInt() > 255))
    return fail(QStringLiteral("interface must be a number 0-255"));
  const QJsonValue collections = o.value(QStringLiteral("collections"));
  if (!collections.isUndefined()) {
    if (!collections.isArray()) return fail(QStringLiteral("collections must be a list of texts such as \"05\""));
    for (const QJsonValue& c : collections.toArray())
      if (!c.isString()) return fail(QStringLiteral("collections must be a list of texts such as \"05\""));
  }
  const QJsonValue properties = o.value(QStringLiteral("properties"));
  if (!properties.isUndefined() && !properties.isObject()) return fail(QStringLiteral("properties must be an object"));
  const QJsonObject props = properties.toObject();
  for (auto it = props.constBegin(); it != props.constEnd(); ++it) {
    bool ok = false;
    const int number = it.key().toInt(&ok, 10);
    // Comparing the key with its canonical form rejects "040", "+40" and " 40". Only plain decimal
    // numbers are accepted.
    if (!ok || number < 0 || number > 255 || it.key() != QString::number(number))
      return fail(QStringLiteral("property key \"%1\" is not a decimal number 0-255").arg(it.key()));
    if (!wholeHexBytes(it.value()))
      return fail(QStringLiteral("property %1 is not whole bytes of hexadecimal text").arg(it.key()));
    QByteArray bytes;
    fromHex(it.value().toString(), &bytes);
    if (bytes.size() > usb::kDataBlockSize)
      return fail(QStringLiteral("property %1 is longer than %2 bytes").arg(it.key()).arg(usb::kDataBlockSize));
  }
  const QJsonValue memory = o.value(QStringLiteral("memory"));
  if (!memory.isUndefined() && !memory.isObject()) return fail(QStringLiteral("memory must be an object"));
  const QJsonObject mem = memory.toObject();
  for (auto it = mem.constBegin(); it != mem.constEnd(); ++it) {
    uint32_t address = 0;
    if (!parseAddress(it.key(), &address))
      return fail(QStringLiteral("memory address \"%1\" is not a hexadecimal address").arg(it.key()));
    if (!wholeHexBytes(it.value()))
      return fail(QStringLiteral("memory at %1 is not whole bytes of hexadecimal text").arg(it.key()));
  }
  return QString();
}

// Copies UTF-8 into a fixed field: no terminator when the text fills it.
void putText(char* field, size_t size, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  // A shorter text relies on the field already being zero for its terminator, which is why
  // fillDeviceList expects a zeroed list.
  std::memcpy(field, utf8.constData(), qMin(size, size_t(utf8.size())));
}


}  // namespace

SimWorld::SimWorld() = default;

QString SimWorld::pathFor(const DeviceIdentity& id, int deviceIndex, const QString& collection) {
  QString path = QStringLiteral("\\\\?\\hid#vid_%1&pid_%2")
                     .arg(id.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(id.productId, 4, 16, QLatin1Char('0'));
  if (id.interfaceNumber >= 0) path += QStringLiteral("&mi_%1").arg(id.interfaceNumber, 2, 16, QLatin1Char('0'));
  if (!collection.isEmpty()) path += QStringLiteral("&col") + collection;
  path += QLatin1Char('#') + instanceText(deviceIndex) + QLatin1Char('#') + QLatin1String(kHidInterfaceClass);
  return path;
}

QString SimWorld::deviceIdFor(const DeviceIdentity& id, int deviceIndex, const QString& collection) {
  QString text = QStringLiteral("HID\\VID_%1&PID_%2")
                     .arg(id.vendorId, 4, 16, QLatin1Char('0'))
                     .arg(id.productId, 4, 16, QLatin1Char('0'));
  if (id.interfaceNumber >= 0) text += QStringLiteral("&MI_%1").arg(id.interfaceNumber, 2, 16, QLatin1Char('0'));
  if (!collection.isEmpty()) text += QStringLiteral("&COL") + collection;
  text += QLatin1Char('\\') + instanceText(deviceIndex);
  return text.toUpper();
}

QString SimWorld::bootLoaderPath(int deviceIndex) {
  return QStringLiteral("\\\\?\\hid#vid_%1&pid_%2#%3#%4")
      .arg(usb::kBootLoaderVendor, 4, 16, QLatin1Char('0'))
      .arg(usb::kBootLoaderProduct, 4, 16, QLatin1Char('0'))
      .arg(instanceText(deviceIndex).replace(0, 1, QLatin1Char('8')))
      .arg(QLatin1String(kHidInterfaceClass));
}

void SimWorld::addDevice(const DeviceIdentity& identity, const QJsonObject& properties, const QJsonObject& memory) {
  DeviceIdentity id = identity;
  QSet<QString> used;
  for (const auto& d : devices_) used.insert(d->identity().stateKey);
  // The default key is the serial, or "device<n>" without one. A key already used gets "#<n>"
  // appended, so two devices with serial "K1" are keyed "K1" and "K1#1".
  if (id.stateKey.isEmpty()) id.stateKey = id.serial.isEmpty() ? QStringLiteral("device%1").arg(devices_.size()) : id.serial;
  if (used.contains(id.stateKey)) id.stateKey += QStringLiteral("#%1").arg(devices_.size());
  auto device = std::make_shared<SimDevice>(id);
  device->setInitialProperties(properties);
  device->setInitialMemory(memory);
  // Captured before any state file is applied, so a reset returns to the devices-file values and
  // not to the resumed state.
  device->keepAsFactoryState();
  devices_.append(device);
}

bool SimWorld::loadDevicesFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    // Only the devices are cleared here. The reported count and the resume flag keep their earlier
    // values.
    devices_.clear();
    if (error) *error = QStringLiteral("cannot open devices file %1").arg(path);
    return false;
  }
  return loadDevicesJson(file.readAll(), error);
}

bool SimWorld::loadDevicesJson(const QByteArray& json, QString* error) {
  devices_.clear();
  reportedCount_ = -1;
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (doc.isNull()) {
    if (error) *error = QStringLiteral("devices file: %1").arg(parseError.errorString());
    return false;
  }
  QJsonArray list;
  // A bare array never resumes state and never overrides the count. "reportedCount" takes effect
  // only when it is a number.
  resumeState_ = false;
  if (doc.isArray()) {
    list = doc.array();
  } else {
    list = doc.object().value(QStringLiteral("devices")).toArray();
    const QJsonValue count = doc.object().value(QStringLiteral("reportedCount"));
    if (count.isDouble()) reportedCount_ = count.toInt();
    resumeState_ = doc.object().value(QStringLiteral("resumeState")).toBool();
  }
  for (int index = 0; index < list.size(); ++index) {
    const QJsonObject o = list.at(index).toObject();
    const QString problem = deviceError(o, index);
    if (!problem.isEmpty()) {
      // Validation is all or nothing: one bad device empties the whole world, even when devices
      // before it were fine.
      devices_.clear();
      if (error) *error = problem;
      return false;
    }
    DeviceIdentity id;
    id.name = o.value(QStringLiteral("name")).toString();
    id.modelId = o.value(QStringLiteral("modelId")).toString();
    id.version = o.value(QStringLiteral("version")).toString();
    id.serial = o.value(QStringLiteral("serial")).toString();
    id.mask = o.value(QStringLiteral("mask")).toString();
    id.stateKey = o.value(QStringLiteral("id")).toString();
    if (!readId(o.value(QStringLiteral("vendorId")), &id.vendorId) ||
        !readId(o.value(QStringLiteral("productId")), &id.productId)) {
      devices_.clear();
      if (error) *error = QStringLiteral("devices file: device %1 needs vendorId and productId").arg(id.name);
      return false;
    }
    // toInt(-1) keeps -1 for a non-integer value. deviceError has already refused those.
    id.interfaceNumber = o.contains(QStringLiteral("interface")) ? o.value(QStringLiteral("interface")).toInt(-1) : -1;
    for (const QJsonValue& c : o.value(QStringLiteral("collections")).toArray()) id.collections.append(c.toString());
    // A device with no "collections" key gets collection "01". An explicit empty list gives it no
    // listed records at all.
    if (!o.contains(QStringLiteral("collections"))) id.collections.append(QStringLiteral("01"));
    addDevice(id, o.value(QStringLiteral("properties")).toObject(), o.value(QStringLiteral("memory")).toObject());
  }
  // Applied only when a state path is already set. Calling setStatePath later applies it then.
  loadStateFile();
  return true;
}

void SimWorld::loadDefaultDevices() {
  devices_.clear();
  reportedCount_ = -1;
  resumeState_ = true;
  DeviceIdentity keyboard;
  keyboard.name = QStringLiteral("QS Gaming Keyboard");
  keyboard.modelId = QStringLiteral("258A1001");
  keyboard.version = QStringLiteral("12");
  keyboard.serial = QStringLiteral("K100000001");
  keyboard.mask = QStringLiteral("01");
  keyboard.vendorId = 0x258A;
  keyboard.productId = 0x1001;
  keyboard.interfaceNumber = 1;
  keyboard.collections = QStringList{QStringLiteral("05")};
  addDevice(keyboard, QJsonObject(), QJsonObject());

  DeviceIdentity mouse;
  mouse.name = QStringLiteral("QS Gaming Mouse");
  mouse.modelId = QStringLiteral("25A7FA60");
  mouse.version = QStringLiteral("10");
  mouse.serial = QStringLiteral("M100000001");
  mouse.mask = QStringLiteral("02");
  mouse.vendorId = 0x258A;
  mouse.productId = 0x2027;
  mouse.interfaceNumber = 1;
  mouse.collections = QStringList{QStringLiteral("05"), QStringLiteral("07")};
  // Report rate, light, jitters, sound. Its DPI lives in memory (the properties follow it): stage 2
  // in use, eight stages of 800 to 12000 DPI in steps of 50, each with its check byte.
  QJsonObject props{{QStringLiteral("40"), QStringLiteral("01")},
                    {QStringLiteral("42"), QStringLiteral("01020300ff000405")},
                    {QStringLiteral("43"), QStringLiteral("0102")},
                    {QStringLiteral("44"), QStringLiteral("0001")}};
  QByteArray stages;
  // Each stage is four bytes: the step count twice, a zero, then (0x55 - 2 × steps) & 0xFF. For 16
  // steps that is 10 10 00 35, and for 240 it is f0 f0 00 75. The eight stages take 32 bytes.
  for (int steps : {16, 32, 64, 96, 128, 160, 200, 240})
    stages.append(char(steps)).append(char(steps)).append('\0').append(char((0x55 - 2 * steps) & 0xFF));
  QJsonObject memory{{QStringLiteral("0x04"), QStringLiteral("0154")},
                     {QStringLiteral("0x0c"), QString::fromLatin1(stages.toHex())}};
  addDevice(mouse, props, memory);
  loadStateFile();
}

void SimWorld::setStatePath(const QString& path) {
  statePath_ = path;
  loadStateFile();
}

void SimWorld::loadStateFile() {
  // Nothing happens without a state path, with resuming off, or when the file cannot be opened.
  // Devices the file has no entry for keep their loaded values.
  if (statePath_.isEmpty() || !resumeState_) return;
  QFile file(statePath_);
  if (!file.open(QIODevice::ReadOnly)) return;
  // Unparsable JSON yields an empty object, so every device is left as loaded.
  const QJsonObject states = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("devices")).toObject();
  for (auto& d : devices_) {
    const QJsonValue s = states.value(d->identity().stateKey);
    if (s.isObject()) d->loadState(s.toObject());
  }
}

bool SimWorld::saveState() const {
  // Having no state path counts as success.
  if (statePath_.isEmpty()) return true;
  QJsonObject states;
  // Devices not simulated this run keep what the file held for them.
  QFile old(statePath_);
  if (old.open(QIODevice::ReadOnly))
    states = QJsonDocument::fromJson(old.readAll()).object().value(QStringLiteral("devices")).toObject();
  for (const auto& d : devices_) states.insert(d->identity().stateKey, d->stateJson());
  QSaveFile file(statePath_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("devices"), states}}).toJson(QJsonDocument::Indented));
  // The file is replaced only on commit, so a failed write leaves the previous state file as it
  // was.
  return file.commit();
}

QVector<ListedRecord> SimWorld::records() const {
  QVector<ListedRecord> out;
  for (int i = 0; i < devices_.size(); ++i) {
    const SimDevice& d = *devices_[i];
    // A device in its boot loader gives exactly one record with no collection, whatever
    // collections it normally has.
    if (d.inBootLoader()) {
      ListedRecord r;
      r.device = i;
      r.path = bootLoaderPath(i);
      r.deviceId = QStringLiteral("HID\\VID_258A&PID_FF12\\") + instanceText(i).toUpper();
      r.bootLoader = true;
      out.append(r);
      continue;
    }
    for (const QString& c : d.identity().collections) {
      ListedRecord r;
      r.device = i;
      r.collection = c;
      r.path = pathFor(d.identity(), i, c);
      r.deviceId = deviceIdFor(d.identity(), i, c);
      out.append(r);
    }
  }
  return out;
}

void SimWorld::fillDeviceList(usb::DeviceListRecord* list) const {
  const QVector<ListedRecord> all = records();
  // The entries are capped at the list capacity. Records beyond it are not listed.
  const int n = qMin(all.size(), usb::kDeviceListCapacity);
  for (int k = 0; k < n; ++k) {
    const ListedRecord& r = all[k];
    usb::DeviceListEntryRecord& e = list->entries[k];
    const DeviceIdentity& id = devices_[r.device]->identity();
    // For a boot loader entry, the model, version, serial and mask fields keep whatever the list
    // held, which is zeros for a zeroed list.
    if (r.bootLoader) {
      putText(e.name, sizeof e.name, QStringLiteral("Boot Loader"));
      e.vendorId = usb::kBootLoaderVendor;
      e.productId = usb::kBootLoaderProduct;
    } else {
      putText(e.name, sizeof e.name, id.name);
      putText(e.modelId, sizeof e.modelId, id.modelId);
      putText(e.versionNum, sizeof e.versionNum, id.version);
      putText(e.serial, sizeof e.serial, id.serial);
      putText(e.mask, sizeof e.mask, id.mask);
      e.vendorId = id.vendorId;
      e.productId = id.productId;
    }
    usb::setWideFieldText(e.devicePath, r.path.toStdU16String());
    usb::setWideFieldText(e.deviceId, r.deviceId.toStdU16String());
  }
  // An overridden count is clamped to 0xFFFF and may exceed the number of entries actually filled.
  list->count = uint16_t(reportedCount_ >= 0 ? qMin(reportedCount_, 0xFFFF) : n);
}

SimDevice* SimWorld::deviceForPath(const QString& path) {
  if (path.isEmpty()) return nullptr;
  // The records are rebuilt on every call. A boot loader path resolves to the same device as its
  // normal paths did.
  for (const ListedRecord& r : records())
    if (r.path.compare(path, Qt::CaseInsensitive) == 0) return devices_[r.device].get();
  return nullptr;
}

bool SimWorld::presents(uint32_t vendorId, uint32_t productId) const {
  for (const auto& d : devices_) {
    // A device in its boot loader presents only the boot loader ids, not its own vendor and
    // product.
    if (d->inBootLoader()) {
      if (vendorId == usb::kBootLoaderVendor && productId == usb::kBootLoaderProduct) return true;
    } else if (d->identity().vendorId == vendorId && d->identity().productId == productId) {
      return true;
    }
  }
  return false;
}

}  // namespace usbsim
