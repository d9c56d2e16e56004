#include "platform/win/system_parameters.h"

#include "platform/win/last_error.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QVariant>
#include <atomic>
#include <cstdint>

namespace {

// The values a fresh Windows user profile has.
constexpr int kDefaultThreshold1 = 6;
constexpr int kDefaultThreshold2 = 10;
constexpr int kDefaultAcceleration = 1;
constexpr int kDefaultSpeed = 10;
constexpr UINT kDefaultWheelLines = 3;
constexpr UINT kDefaultWheelChars = 3;
constexpr UINT kDefaultDoubleClick = 500;
constexpr UINT kMaxDoubleClick = 5000;

QMutex& settingsLock() {
  static QMutex m;
  return m;
}
// Values set without SPIF_UPDATEINIFILE: they hold for this process only.
QMap<QString, QVariant>& sessionValues() {
  static QMap<QString, QVariant> values;
  return values;
}
std::atomic<int> g_announcements{0};

QString settingsPath() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/QuarvelSkytrel/mouse.ini");
}

QVariant readValue(const QString& key, const QVariant& fallback) {
  QMutexLocker lock(&settingsLock());
  if (sessionValues().contains(key)) return sessionValues().value(key);
  QSettings settings(settingsPath(), QSettings::IniFormat);
  return settings.value(QStringLiteral("mouse/") + key, fallback);
}

BOOL writeValues(const QMap<QString, QVariant>& values, UINT fWinIni) {
  {
    QMutexLocker lock(&settingsLock());
    if (fWinIni & SPIF_UPDATEINIFILE) {
      const QString path = settingsPath();
      QDir().mkpath(QFileInfo(path).absolutePath());
      QSettings settings(path, QSettings::IniFormat);
      for (auto it = values.cbegin(); it != values.cend(); ++it) {
        settings.setValue(QStringLiteral("mouse/") + it.key(), it.value());
        sessionValues().remove(it.key());
      }
      settings.sync();
      if (settings.status() != QSettings::NoError) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
    } else {
      for (auto it = values.cbegin(); it != values.cend(); ++it) sessionValues().insert(it.key(), it.value());
    }
  }
  if (fWinIni & SPIF_SENDCHANGE) ++g_announcements;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL invalid() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

UINT readUInt(const char* key, UINT fallback) {
  bool ok = false;
  const qulonglong v = readValue(QLatin1String(key), fallback).toULongLong(&ok);
  return ok && v <= 0xFFFFFFFFull ? UINT(v) : fallback;
}

int readInt(const char* key, int fallback) {
  bool ok = false;
  const int v = readValue(QLatin1String(key), fallback).toInt(&ok);
  return ok ? v : fallback;
}

}  // namespace

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
  switch (uiAction) {
    case SPI_GETMOUSE: {
      if (!pvParam) return invalid();
      int* values = static_cast<int*>(pvParam);
      values[0] = readInt("threshold1", kDefaultThreshold1);
      values[1] = readInt("threshold2", kDefaultThreshold2);
      values[2] = readInt("acceleration", kDefaultAcceleration);
      return TRUE;
    }
    case SPI_SETMOUSE: {
      if (!pvParam) return invalid();
      const int* values = static_cast<const int*>(pvParam);
      if (values[0] < 0 || values[1] < 0 || values[2] < 0 || values[2] > 2) return invalid();
      return writeValues({{QStringLiteral("threshold1"), values[0]},
                          {QStringLiteral("threshold2"), values[1]},
                          {QStringLiteral("acceleration"), values[2]}},
                         fWinIni);
    }
    case SPI_GETMOUSESPEED:
      if (!pvParam) return invalid();
      *static_cast<int*>(pvParam) = readInt("speed", kDefaultSpeed);
      return TRUE;
    case SPI_SETMOUSESPEED: {
      const uintptr_t speed = reinterpret_cast<uintptr_t>(pvParam);
      if (speed < 1 || speed > 20) return invalid();
      return writeValues({{QStringLiteral("speed"), int(speed)}}, fWinIni);
    }
    case SPI_GETWHEELSCROLLLINES:
      if (!pvParam) return invalid();
      *static_cast<UINT*>(pvParam) = readUInt("wheelScrollLines", kDefaultWheelLines);
      return TRUE;
    case SPI_SETWHEELSCROLLLINES:
      return writeValues({{QStringLiteral("wheelScrollLines"), uiParam}}, fWinIni);
    case SPI_GETWHEELSCROLLCHARS:
      if (!pvParam) return invalid();
      *static_cast<UINT*>(pvParam) = readUInt("wheelScrollChars", kDefaultWheelChars);
      return TRUE;
    case SPI_SETWHEELSCROLLCHARS:
      return writeValues({{QStringLiteral("wheelScrollChars"), uiParam}}, fWinIni);
    case SPI_SETDOUBLECLICKTIME: {
      // As on Windows: 0 restores the default, longer times are capped.
      const UINT ms = uiParam == 0 ? kDefaultDoubleClick : qMin(uiParam, kMaxDoubleClick);
      return writeValues({{QStringLiteral("doubleClickTime"), ms}}, fWinIni);
    }
    default:
      return invalid();
  }
}

UINT GetDoubleClickTime() { return readUInt("doubleClickTime", kDefaultDoubleClick); }

namespace system_parameters_test {
QString settingsFilePath() { return settingsPath(); }
int changeAnnouncements() { return g_announcements; }
void forgetSessionValues() {
  QMutexLocker lock(&settingsLock());
  sessionValues().clear();
}
}  // namespace system_parameters_test
