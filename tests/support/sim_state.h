#pragma once
// Reading what the device simulator keeps of a device (its entry in the simulator's state file).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// `length` bytes of the device's memory from `address` as hex; never-written bytes read 00.
inline QString simulatorMemory(const QJsonObject& deviceState, uint address, int length) {
  QByteArray bytes(length, '\0');
  const QJsonObject runs = deviceState.value("memory").toObject();
  for (auto it = runs.begin(); it != runs.end(); ++it) {
    const uint start = it.key().toUInt(nullptr, 16);
    const QByteArray run = QByteArray::fromHex(it.value().toString().toLatin1());
    for (int i = 0; i < run.size(); ++i)
      if (start + uint(i) >= address && start + uint(i) < address + uint(length)) bytes[int(start + uint(i) - address)] = run[i];
  }
  return QString::fromLatin1(bytes.toHex());
}
