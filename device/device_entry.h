#pragma once
// Six texts that describe one device in the application's own device records. Two fillings:
// - from the library's device list: name, serial, model id and version, device id, device path, mask;
// - from the input device inventory: interface path (or hardware id), upper-case hardware id,
//   product, vendor, an empty text, and the kind "mouse" or "keyboard".

#include <QString>
#include <array>

struct DeviceEntry {
  std::array<QString, 6> texts;

  DeviceEntry() = default;
  DeviceEntry(const QString& t0, const QString& t1, const QString& t2, const QString& t3, const QString& t4,
              const QString& t5)
      : texts{t0, t1, t2, t3, t4, t5} {}

  const QString& operator[](int i) const { return texts[size_t(i)]; }
  bool operator==(const DeviceEntry& other) const { return texts == other.texts; }
  bool operator!=(const DeviceEntry& other) const { return !(*this == other); }
};
