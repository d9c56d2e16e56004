// The main device writer of the device data handler: one page request writes one setting of one
// device, by protocol version (K3.0, K2.0, K4.0), then by device family (the mouse family's memory
// writes, every other device's property writes). K2.0 and K3.0 settings come from the device's
// profile, a page file the main window caches.

#include "common/app_globals.h"
#include "device/device_data_handler.h"
#include "device/hex_list.h"

#include <pugixml.hpp>

namespace {

using hex_list::byteHex;
using hex_list::longDecimal;
using hex_list::numberHex;

// The K2.0 and K4.0 property records hold 15 entries.
constexpr int kK2RecordEntries = 15;
constexpr int kK3BlockSize = 45;
// A K3.0 block is 45 bytes, with the payload from byte 7, which leaves room for 38 payload
// entries.
constexpr int kK3PayloadStart = 7;
constexpr int kDefaultEntries = 8;

// For example, `zeros(3)` gives "0x00,0x00,0x00", and `zeros(0)` gives an empty string.
QString zeros(int count) {
  QStringList list;
  for (int i = 0; i < count; ++i) list << QStringLiteral("0x00");
  return list.join(QLatin1Char(','));
}

// Empty entries are not counted, so "1,,2," counts 2.
int nonEmptyEntries(const QString& list) { return list.split(QLatin1Char(','), Qt::SkipEmptyParts).size(); }

// A missing attribute reads as an empty string.
QString attr(const pugi::xml_node& node, const char* name) {
  return QString::fromUtf8(node.attribute(name).value());
}

bool parseXml(pugi::xml_document& doc, const QString& text) {
  // The document is reset first, so a refused or empty text leaves no earlier profile behind.
  doc.reset();
  if (text.isEmpty()) return false;
  const QByteArray utf8 = text.toUtf8();
  if (doc.load_buffer(utf8.constData(), size_t(utf8.size()))) return true;
  doc.reset();
  return false;
}

// The first Key of any Mode whose Index is exactly the request's.
pugi::xml_node profileKey(const pugi::xml_document& doc, const QString& index) {
  // Index attributes are compared byte for byte with no trimming, so "05" does not find a key
  // whose Index is "5".
  const QByteArray wanted = index.toUtf8();
  for (pugi::xml_node mode : doc.child("Configuration").children("Mode"))
    for (pugi::xml_node key : mode.children("Key"))
      if (wanted == key.attribute("Index").value()) return key;
  return pugi::xml_node();
}

// The device id is the Value of the Conf section's Key whose Index is "2".
QString profileDeviceId(const pugi::xml_document& doc) {
  for (pugi::xml_node key : doc.child("Configuration").child("Conf").children("Key"))
    if (QByteArray("2") == key.attribute("Index").value()) return attr(key, "Value");
  return QString();
}

QString orZero(const QString& text) { return text.isEmpty() ? QStringLiteral("0") : text; }

}  // namespace

// Scans the page files returned by the shell hook, in map order, and returns the text of the first
// file whose profile names `deviceId`. Without a hook, or without a match, the result is empty.
QString device_data_handler::findProfileByDeviceId(const QString& deviceId) {
  const auto& hook = shellHooks().fileTextMap;
  const QMap<QString, QString> files = hook ? hook() : QMap<QString, QString>();
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    pugi::xml_document doc;
    if (!parseXml(doc, it.value())) continue;
    if (profileDeviceId(doc) == deviceId) return it.value();
  }
  return QString();
}

bool device_data_handler::writeDevice(QString Version, QString DriveVersion, QString Index, QString Task,
                                      QString TaskType, QString PlayCount, QString PlayDelay, QString PlayManner) {
  // These per-request flags are reset before any check, so a refusal never leaves values from the
  // previous request in place.
  propertySlotFamily = false;
  buildRefused = false;
  currentDeviceId = Version;
  setCurrentDriverVersion(DriveVersion);
  // The index names a definition row and a property: nothing else may reach a lookup or a device.
  if (!ProtocolDefinition::isIndexText(Index)) return false;
  // The top 24 bits of the version must be 0x25A7FA. For example, "0x25A7FA12" matches, while a
  // version that is not hexadecimal reads as 0 and does not.
  const bool mouseFamily = (hex_list::hexadecimal(Version) & 0xFFFFFF00u) == 0x25A7FA00u;

  // K3.0 branches off before any profile is loaded, because `writeProfileK3` loads its own.
  if (DriveVersion == QLatin1String("K3.0")) return writeProfileK3(Version, Index, Task, TaskType, PlayCount);

  // The parsed profile stays in the shared `profileDoc` for `writeK2Walk` to read.
  profileParsed = parseXml(*profileDoc, findProfileByDeviceId(Version));
  // Only the mouse family may go on without a profile.
  if (!profileParsed && !mouseFamily) return false;
  if (!useDefinition(DriveVersion)) return false;

  if (DriveVersion == QLatin1String("K2.0")) {
    propertySlotFamily = true;
    // A K2.0 index 5 falls through with `propertySlotFamily` set, to either the mouse-family
    // writer or the default writer.
    if (Index != QLatin1String("5")) return writeK2Walk(Version, Index, Task);
  }
  if (DriveVersion == QLatin1String("K4.0")) {
    propertySlotFamily = true;
    // K4.0 reads nothing from the profile, but it still needs one unless the device is in the
    // mouse family.
    return writeK4(Version, Index, Task, TaskType, PlayCount, PlayDelay, PlayManner);
  }
  if (mouseFamily) return writeMouseFamily(Version, Index, Task, TaskType, PlayCount);
  return writeDefault(Version, DriveVersion, Index, Task, TaskType, PlayCount, PlayDelay, PlayManner);
}

bool device_data_handler::writeLightKey(const QString& Version, const QString& Index, const QString& Task,
                                        const QString& name, const QString& length) {
  // The key's name serves as the task type and `Task` as its value.
  const QString payload = buildTaskPayload(name, Task, QString());
  if (buildRefused) return false;
  const qint64 count = longDecimal(length);
  // The entry count comes from the profile's Length attribute, and anything outside 0 to
  // kDataBlockSize is refused. When the payload is empty, that many zero entries are sent. For
  // example, Length "12" gives 12 entries.
  if (count < 0 || count > usb::kDataBlockSize) return false;
  const QString list = payload.isEmpty() ? zeros(int(count)) : payload;
  // The stated length is the profile's count, whatever number of entries the payload actually has.
  return deviceFunctions_.writeProperty(Version, Index, list, QString::number(count));
}

bool device_data_handler::writeK2Walk(const QString& Version, const QString& Index, const QString& Task) {
  // Without a profile there is nothing to write: zeros would wipe the key.
  if (!profileParsed) return false;
  // If no key has this index, the node is null and every attribute read from it is empty.
  const pugi::xml_node key = profileKey(*profileDoc, Index);
  const QString name = attr(key, "Name");
  if (name.contains(QLatin1String("Light"))) return writeLightKey(Version, Index, Task, name, attr(key, "Length"));

  const pugi::xml_node child = key.first_child();
  const QString payload = buildTaskPayload(attr(child, "Type"), attr(child, "Value"), attr(key, "PlayCount"));
  if (buildRefused) return false;
  // An empty payload clears the key with 15 zero entries.
  if (payload.isEmpty())
    return deviceFunctions_.writeProperty(Version, Index, zeros(kK2RecordEntries), QString::number(kK2RecordEntries));

  QStringList record;
  // A payload starting "0x04" gets an 11-entry header. The play way and play type are joined into
  // one entry, and the delay is split into two bytes: 300 gives "2c" and "1". The light appears
  // whole and then as three two-character slices, so "ff8000" gives "ff", "80" and "00".
  if (payload.left(4) == QLatin1String("0x04")) {
    const QString light = orZero(attr(key, "PlayLight"));
    const qint64 delay = longDecimal(orZero(attr(key, "PlayDelay")));
    record << QStringLiteral("0x01") << orZero(attr(key, "PlayWay")) + attr(key, "PlayType")
           << numberHex(longDecimal(attr(key, "PlayCount"))) << numberHex(delay % 256) << numberHex(delay / 256) << light
           << orZero(light.mid(0, 2)) << orZero(light.mid(2, 2)) << orZero(light.mid(4, 2))
           << orZero(attr(key, "PlayVoices")) << orZero(attr(key, "PlayJitters"));
  } else {
    record << QStringLiteral("0x01");
    // Any other payload gets "0x01" followed by ten zeros, which is also 11 entries.
    for (int i = 0; i < 10; ++i) record << QStringLiteral("0");
  }
  const QString data = record.join(QLatin1Char(',')) + QLatin1Char(',') + payload;
  // The stated length counts the non-empty entries of the whole record plus payload.
  return deviceFunctions_.writeProperty(Version, Index, data, QString::number(nonEmptyEntries(data)));
}

bool device_data_handler::writeProfileK3(const QString& deviceId, const QString& Index, const QString& Task,
                                         const QString& TaskType, const QString&) {
  Q_UNUSED(TaskType);
  // The block starts all zero, so the bytes after the payload stay 0.
  quint8 block[kK3BlockSize] = {};
  propertySlotFamily = false;
  // The flags are reset here as well, so they hold on this path whoever calls it.
  buildRefused = false;
  if (!ProtocolDefinition::isIndexText(Index)) return false;
  profileParsed = parseXml(*profileDoc, findProfileByDeviceId(deviceId));
  if (!profileParsed) return false;
  // K3.0 keyboards are written through the K2.0 definition.
  if (!useDefinition(QStringLiteral("K2.0"))) return false;
  propertySlotFamily = true;
  // Index 5 holds no profile key of these keyboards: nothing is written, and the page is told so.
  if (Index == QLatin1String("5")) return false;

  const pugi::xml_node key = profileKey(*profileDoc, Index);
  const QString name = attr(key, "Name");
  if (name.contains(QLatin1String("Light"))) return writeLightKey(deviceId, Index, Task, name, attr(key, "Length"));

  const pugi::xml_node child = key.first_child();
  const QString playCount = attr(key, "PlayCount");
  const QString payload = buildTaskPayload(attr(child, "Type"), attr(child, "Value"), playCount);
  if (buildRefused) return false;
  const QString lod = attr(key, "Lod");
  if (payload.isEmpty() && lod.isEmpty())
    return deviceFunctions_.writeProperty(deviceId, Index, zeros(kK3BlockSize), QString::number(kK3BlockSize));

  const QStringList entries = payload.isEmpty() ? QStringList() : hex_list::entries(payload);
  // More than 38 payload entries cannot fit the block and are refused.
  if (entries.size() > kK3BlockSize - kK3PayloadStart) return false;
  const qint64 delay = longDecimal(attr(key, "PlayDelay"));
  block[0] = 1;
  block[1] = quint8(longDecimal(attr(key, "PlayWay")));
  // An empty play count means 1. Otherwise the low byte of its decimal value is used.
  block[2] = quint8(playCount.isEmpty() ? 1 : longDecimal(playCount));
  block[3] = quint8(delay % 256);
  block[4] = quint8(delay / 256);
  // A Lod of "0" gives 0 and any other value gives 1. Byte 6 is the Lod minus one, so an empty Lod
  // reads as 0 and stores 0xFF.
  block[5] = lod == QLatin1String("0") ? 0 : 1;
  block[6] = quint8(longDecimal(lod) - 1);
  // Each entry is read as a whole hexadecimal number and its low byte is stored. An entry that is
  // not a number stores 0.
  for (int i = 0; i < entries.size(); ++i) block[kK3PayloadStart + i] = quint8(hex_list::hexadecimal(entries[i]));
  return deviceFunctions_.writePropertyBytes(deviceId, Index, block, kK3BlockSize);
}

bool device_data_handler::writeK4(const QString& Version, const QString& Index, const QString& Task,
                                  const QString& TaskType, const QString& PlayCount, const QString& PlayDelay,
                                  const QString& PlayManner) {
  // A media key is one byte, the decimal task written in hex. For example, "205" gives "cd".
  if (TaskType == QLatin1String("MultiMedia"))
    return deviceFunctions_.writeProperty(Version, Index, byteHex(uint(longDecimal(Task))), QStringLiteral("1"));
  const QString payload = buildTaskPayloadK4(TaskType, Task, PlayCount);
  if (buildRefused) return false;
  QString record;
  // "Clearn" is the payload builder's sign to clear the key, which is written as 15 zero entries.
  if (payload == QLatin1String("Clearn")) {
    record = zeros(kK2RecordEntries);
  } else {
    const qint64 delay = longDecimal(PlayDelay);
    // The record is 0x01, the manner, the count byte, the delay's low and high bytes, six zero
    // entries, and then the payload. Whatever the actual entry count, the stated length is always
    // 15.
    record = QStringList{QStringLiteral("0x01"), PlayManner, byteHex(uint(longDecimal(PlayCount))), byteHex(uint(delay & 0xFF)),
                         byteHex(uint((delay >> 8) & 0xFF)), zeros(6), payload}
                 .join(QLatin1Char(','));
  }
  return deviceFunctions_.writeProperty(Version, Index, record, QString::number(kK2RecordEntries));
}

bool device_data_handler::writeMouseFamily(const QString& Version, const QString& Index, const QString& Task,
                                           const QString& TaskType, const QString& PlayCount) {
  // Only a setting the definition places in memory is written, and it is checked before anything is.
  const QStringList addrLength = driverKeyAddrLength(Index);
  // The definition must give exactly an address and a length.
  if (addrLength.size() != 2) return false;
  QString payload = buildTaskPayloadAddr(Version, Index, TaskType, Task, PlayCount);
  if (buildRefused) return false;
  QString length = addrLength[1];
  if (payload == QLatin1String("HotKey")) {
    length = QStringLiteral("3");
    // A hot key is written as this fixed three-byte setting, not as its own payload.
    payload = QStringLiteral("0x05,0x00,0x00");
  } else if (payload == QLatin1String("Macro")) {
    length = QStringLiteral("3");
    // A play count below 1, or one that is not hexadecimal, is sent as 0x01.
    const QString count = hex_list::hexadecimal(PlayCount) < 1 ? QStringLiteral("0x01") : PlayCount;
    // The second byte is the index minus 61, so index 64 gives "03".
    payload = QStringLiteral("0x06,%1,%2").arg(byteHex(uint(longDecimal(Index) - 61)), count);
  }
  const QString& addr = addrLength[0];
  // If the setting is not written, the checksum write is skipped and the request fails.
  if (!deviceFunctions_.writeCommand(Version, addr, payload, length, 7)) return false;
  deviceFunctions_.checkSent(Version);
  // The checksum byte goes right behind the setting, and only once the setting is there.
  const quint32 checksumAddress = hex_list::hexadecimal(addr) + hex_list::hexadecimal(length);
  return deviceFunctions_.writeCommand(Version, numberHex(checksumAddress), byteHex(packetChecksum(payload)),
                                       QStringLiteral("1"), 7);
}

bool device_data_handler::writeDefault(const QString& Version, const QString& DriveVersion, const QString& Index,
                                       const QString& Task, const QString& TaskType, const QString& PlayCount,
                                       const QString& PlayDelay, const QString& PlayManner) {
  QString payload = buildTaskPayload(TaskType, Task, PlayCount);
  if (buildRefused) return false;
  // An empty payload clears the setting with 8 zero entries.
  if (payload.isEmpty())
    return deviceFunctions_.writeProperty(Version, Index, zeros(kDefaultEntries), QString::number(kDefaultEntries));
  // For these two mouse versions, macro, mouse-function, hot-key and keyboard tasks get four more
  // entries: the manner, the count, and the delay's low and high bytes.
  if ((DriveVersion == QLatin1String("M2.0") || DriveVersion == QLatin1String("M4.0")) &&
      (TaskType == QLatin1String("Macro") || TaskType == QLatin1String("MouseFunction") ||
       TaskType == QLatin1String("HotKey") || TaskType == QLatin1String("Keyboard"))) {
    const qint64 delay = longDecimal(PlayDelay);
    payload += QStringLiteral(",%1,%2,%3,%4")
                   .arg(PlayManner, numberHex(longDecimal(PlayCount)), numberHex(delay % 256), numberHex(delay / 256));
  }
  QString count;
  if (Index == QLatin1String("45")) {
    // Index 45 takes the payload as one decimal number. "12" becomes "c" followed by nine zero
    // entries, making 10 in all. A payload that is not decimal becomes "0".
    payload = numberHex(longDecimal(payload)) + QLatin1Char(',') + zeros(9);
    count = QStringLiteral("10");
  } else {
    // The stated length counts the payload's non-empty entries.
    count = QString::number(nonEmptyEntries(payload));
  }
  return deviceFunctions_.writeProperty(Version, Index, payload, count);
}
