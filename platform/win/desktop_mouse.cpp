// GIO and Xlib come first: Qt's keyword macros and Xlib's short macros (Bool, None, Status) must not
// meet each other's headers.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "platform/win/desktop_mouse.h"

#include <QByteArray>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStyleHints>
#include <cstring>
#include <mutex>

#include <X11/Xlib.h>

namespace desktop_mouse {
namespace {

constexpr const char* kMouseSchema = "org.gnome.desktop.peripherals.mouse";

std::mutex& xLock() {
  static std::mutex m;
  return m;
}

// The X server of an X11 session, or none.
Display* openSessionDisplay() {
  if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
  return XOpenDisplay(nullptr);
}

// Settings written to dconf reach its service over the session bus; without one they would be lost.
bool sessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"));
}

GSettings* mouseSettings() { return gnomeMouseAvailable() ? g_settings_new(kMouseSchema) : nullptr; }

template <typename Set>
bool writeGnome(Set set) {
  GSettings* settings = mouseSettings();
  if (!settings) return false;
  const bool ok = set(settings);
  g_settings_sync();
  g_object_unref(settings);
  return ok;
}

}  // namespace

bool readPointerControl(PointerControl* out) {
  std::lock_guard<std::mutex> lock(xLock());
  Display* display = openSessionDisplay();
  if (!display) return false;
  int numerator = 0, denominator = 0, threshold = 0;
  XGetPointerControl(display, &numerator, &denominator, &threshold);
  XCloseDisplay(display);
  if (numerator <= 0 || denominator <= 0) return false;
  *out = PointerControl{numerator, denominator, threshold};
  return true;
}

bool writePointerControl(const PointerControl& values) {
  // The server refuses a zero ratio or a negative threshold with an error that would end the client.
  if (values.numerator <= 0 || values.denominator <= 0 || values.threshold < 0 || values.numerator > 32767 ||
      values.denominator > 32767 || values.threshold > 32767)
    return false;
  std::lock_guard<std::mutex> lock(xLock());
  Display* display = openSessionDisplay();
  if (!display) return false;
  XChangePointerControl(display, True, True, values.numerator, values.denominator, values.threshold);
  int numerator = 0, denominator = 0, threshold = 0;
  XGetPointerControl(display, &numerator, &denominator, &threshold);  // a round trip: the change is done
  XCloseDisplay(display);
  return numerator == values.numerator && denominator == values.denominator && threshold == values.threshold;
}

bool gnomeMouseAvailable() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kMouseSchema, TRUE);
  if (!schema) return false;
  const bool keys = g_settings_schema_has_key(schema, "speed") && g_settings_schema_has_key(schema, "accel-profile") &&
                    g_settings_schema_has_key(schema, "double-click");
  g_settings_schema_unref(schema);
  if (!keys) return false;
  GSettingsBackend* backend = g_settings_backend_get_default();
  const char* kind = G_OBJECT_TYPE_NAME(backend);
  bool stores = std::strcmp(kind, "GMemorySettingsBackend") != 0 && std::strcmp(kind, "GNullSettingsBackend") != 0;
  if (stores && std::strstr(kind, "DConf")) stores = sessionBusKnown();
  g_object_unref(backend);
  return stores;
}

bool readGnomeMouse(GnomeMouse* out) {
  GSettings* settings = mouseSettings();
  if (!settings) return false;
  out->speed = g_settings_get_double(settings, "speed");
  gchar* profile = g_settings_get_string(settings, "accel-profile");
  out->accelProfile = QString::fromUtf8(profile);
  g_free(profile);
  out->doubleClick = g_settings_get_int(settings, "double-click");
  g_object_unref(settings);
  return true;
}

bool writeGnomeSpeed(double speed) {
  return writeGnome([&](GSettings* s) { return g_settings_set_double(s, "speed", qBound(-1.0, speed, 1.0)) != FALSE; });
}

bool writeGnomeAccelProfile(const QString& profile) {
  const QByteArray text = profile.toUtf8();
  return writeGnome([&](GSettings* s) { return g_settings_set_string(s, "accel-profile", text.constData()) != FALSE; });
}

bool writeGnomeDoubleClick(int ms) {
  return writeGnome([&](GSettings* s) { return g_settings_set_int(s, "double-click", ms) != FALSE; });
}

bool programAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

int programDoubleClick() { return programAvailable() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 0; }

int programWheelLines() { return programAvailable() ? QGuiApplication::styleHints()->wheelScrollLines() : 0; }

bool setProgramDoubleClick(int ms) {
  if (!programAvailable()) return false;
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(ms);
  return QGuiApplication::styleHints()->mouseDoubleClickInterval() == ms;
}

bool setProgramWheelLines(int lines) {
  if (!programAvailable()) return false;
  QGuiApplication::styleHints()->setWheelScrollLines(lines);
  return QGuiApplication::styleHints()->wheelScrollLines() == lines;
}

}  // namespace desktop_mouse
