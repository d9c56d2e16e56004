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

#include "common/shared_library.h"
#include "platform/cef/cef_logging.h"

namespace desktop_mouse {
namespace {

// The schema id is used twice: to check the schema is installed before any GSettings object is
// made, and then to create one.
constexpr const char* kMouseSchema = "org.gnome.desktop.peripherals.mouse";

// Loaded on first use: the start page does not need it, and every library linked is mapped before main.
struct Gio {
  // Each pointer is declared with the exact type of the GIO function, so calls are checked against
  // the header's prototypes even though the library is resolved at run time.
  decltype(&g_settings_new) settingsNew = nullptr;
  decltype(&g_settings_sync) settingsSync = nullptr;
  decltype(&g_object_unref) objectUnref = nullptr;
  decltype(&g_type_name) typeName = nullptr;
  decltype(&g_settings_schema_source_get_default) schemaSourceGetDefault = nullptr;
  decltype(&g_settings_schema_source_lookup) schemaSourceLookup = nullptr;
  decltype(&g_settings_schema_has_key) schemaHasKey = nullptr;
  decltype(&g_settings_schema_unref) schemaUnref = nullptr;
  decltype(&g_settings_backend_get_default) backendGetDefault = nullptr;
  decltype(&g_settings_get_double) getDouble = nullptr;
  decltype(&g_settings_get_string) getString = nullptr;
  decltype(&g_settings_get_int) getInt = nullptr;
  decltype(&g_settings_set_double) setDouble = nullptr;
  decltype(&g_settings_set_string) setString = nullptr;
  decltype(&g_settings_set_int) setInt = nullptr;
  // This is true only when every resolve above succeeded.
  bool loaded = false;
};

// Null when the library or one of its functions is missing: GNOME's mouse settings are then unavailable.
const Gio* gio() {
  // A function-local static is initialised once, and thread-safely, so a failed load is not
  // retried on later calls.
  static const Gio loaded = [] {
    Gio g;
    // The library stays loaded: its types live for the whole process once registered.
    static SharedLibrary library("libgio-2.0.so.0");
    // The && chain stops at the first missing symbol, leaving the remaining pointers null; loaded
    // stays false, and gio() then hides the whole struct.
    g.loaded = library.resolve("g_settings_new", g.settingsNew) && library.resolve("g_settings_sync", g.settingsSync) &&
               library.resolve("g_object_unref", g.objectUnref) && library.resolve("g_type_name", g.typeName) &&
               library.resolve("g_settings_schema_source_get_default", g.schemaSourceGetDefault) &&
               library.resolve("g_settings_schema_source_lookup", g.schemaSourceLookup) &&
               library.resolve("g_settings_schema_has_key", g.schemaHasKey) &&
               library.resolve("g_settings_schema_unref", g.schemaUnref) &&
               library.resolve("g_settings_backend_get_default", g.backendGetDefault) &&
               library.resolve("g_settings_get_double", g.getDouble) && library.resolve("g_settings_get_string", g.getString) &&
               library.resolve("g_settings_get_int", g.getInt) && library.resolve("g_settings_set_double", g.setDouble) &&
               library.resolve("g_settings_set_string", g.setString) && library.resolve("g_settings_set_int", g.setInt);
    if (!g.loaded) LOG(INFO) << "Application Error: GNOME's mouse settings are unavailable: " << library.error();
    return g;
  }();
  // Callers test this one pointer instead of each function.
  return loaded.loaded ? &loaded : nullptr;
}

// A single mutex serialises all X display use in this file, so a read and a write never run at the
// same time.
std::mutex& xLock() {
  static std::mutex m;
  return m;
}

// The X server of an X11 session, or none.
Display* openSessionDisplay() {
  // XOpenDisplay(nullptr) takes the server from DISPLAY and may still return null when that server
  // cannot be reached.
  if (qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
  return XOpenDisplay(nullptr);
}

// Settings written to dconf reach its service over the session bus; without one they would be lost.
bool sessionBusKnown() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  // For example, XDG_RUNTIME_DIR=/run/user/1000 is accepted only if /run/user/1000/bus exists.
  return !runtime.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(runtime) + QStringLiteral("/bus"));
}

// Only once available, and so with GIO loaded: a missing schema would end the process.
GSettings* mouseSettings() { return gnomeMouseAvailable() ? gio()->settingsNew(kMouseSchema) : nullptr; }

template <typename Set>
bool writeGnome(Set set) {
  // Each write opens its own settings object and releases it after syncing, so no GSettings object
  // is held between calls.
  GSettings* settings = mouseSettings();
  if (!settings) return false;
  const bool ok = set(*gio(), settings);
  // settingsSync flushes writes the backend may still be holding, so the value is stored before
  // the object is released. It runs even when the setter reported failure.
  gio()->settingsSync();
  gio()->objectUnref(settings);
  return ok;
}

}  // namespace

bool readPointerControl(PointerControl* out) {
  std::lock_guard<std::mutex> lock(xLock());
  Display* display = openSessionDisplay();
  if (!display) return false;
  // The values are zeroed first, so a reply that leaves them unset fails the check below.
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
  // The two True arguments make the server take both the acceleration ratio and the threshold.
  XChangePointerControl(display, True, True, values.numerator, values.denominator, values.threshold);
  int numerator = 0, denominator = 0, threshold = 0;
  XGetPointerControl(display, &numerator, &denominator, &threshold);  // a round trip: the change is done
  XCloseDisplay(display);
  // The write counts as taken only when all three values read back equal what was sent.
  return numerator == values.numerator && denominator == values.denominator && threshold == values.threshold;
}

bool gnomeMouseAvailable() {
  const Gio* g = gio();
  if (!g) return false;
  // This returns null when no schemas are installed at all.
  GSettingsSchemaSource* source = g->schemaSourceGetDefault();
  if (!source) return false;
  // TRUE makes the lookup also search the parent sources of the default one.
  GSettingsSchema* schema = g->schemaSourceLookup(source, kMouseSchema, TRUE);
  if (!schema) return false;
  // All three keys that the read and write functions use must exist, or none of them are offered.
  const bool keys = g->schemaHasKey(schema, "speed") && g->schemaHasKey(schema, "accel-profile") &&
                    g->schemaHasKey(schema, "double-click");
  g->schemaUnref(schema);
  if (!keys) return false;
  GSettingsBackend* backend = g->backendGetDefault();
  const char* kind = g->typeName(G_OBJECT_TYPE(backend));
  // The memory and null backends keep nothing past the process, so settings held in them are
  // treated as unavailable.
  bool stores = std::strcmp(kind, "GMemorySettingsBackend") != 0 && std::strcmp(kind, "GNullSettingsBackend") != 0;
  // Any backend whose type name contains "DConf" also needs a reachable session bus.
  if (stores && std::strstr(kind, "DConf")) stores = sessionBusKnown();
  g->objectUnref(backend);
  return stores;
}

bool readGnomeMouse(GnomeMouse* out) {
  GSettings* settings = mouseSettings();
  if (!settings) return false;
  const Gio& g = *gio();
  // The values are read as stored, with no range check; only writeGnomeSpeed clamps.
  out->speed = g.getDouble(settings, "speed");
  gchar* profile = g.getString(settings, "accel-profile");
  out->accelProfile = QString::fromUtf8(profile);
  // The string returned by GIO belongs to the caller and is freed once it has been copied into the
  // QString.
  g_free(profile);
  out->doubleClick = g.getInt(settings, "double-click");
  g.objectUnref(settings);
  return true;
}

bool writeGnomeSpeed(double speed) {
  // The speed is clamped to the schema's range: 1.7 is written as 1.0, and -3 as -1.0.
  return writeGnome(
      [&](const Gio& g, GSettings* s) { return g.setDouble(s, "speed", qBound(-1.0, speed, 1.0)) != FALSE; });
}

bool writeGnomeAccelProfile(const QString& profile) {
  // text outlives the lambda call, so constData() stays valid while GIO copies it.
  const QByteArray text = profile.toUtf8();
  return writeGnome(
      [&](const Gio& g, GSettings* s) { return g.setString(s, "accel-profile", text.constData()) != FALSE; });
}

bool writeGnomeDoubleClick(int ms) {
  return writeGnome([&](const Gio& g, GSettings* s) { return g.setInt(s, "double-click", ms) != FALSE; });
}

// qobject_cast returns null both when there is no application object and when it is only a
// QCoreApplication without a GUI.
bool programAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

int programDoubleClick() { return programAvailable() ? QGuiApplication::styleHints()->mouseDoubleClickInterval() : 0; }

int programWheelLines() { return programAvailable() ? QGuiApplication::styleHints()->wheelScrollLines() : 0; }

bool setProgramDoubleClick(int ms) {
  if (!programAvailable()) return false;
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(ms);
  // The setter returns nothing, so the value is read back to report whether Qt took it.
  return QGuiApplication::styleHints()->mouseDoubleClickInterval() == ms;
}

bool setProgramWheelLines(int lines) {
  if (!programAvailable()) return false;
  QGuiApplication::styleHints()->setWheelScrollLines(lines);
  return QGuiApplication::styleHints()->wheelScrollLines() == lines;
}

}  // namespace desktop_mouse
