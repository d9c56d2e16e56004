// Any text as a macro script or setting task: the parser, the builders and the encoders keep within
// their records, and a macro they cannot store is refused (no device library: every store fails).

#include "device/device_data_handler.h"
#include "resources/resources_init.h"

#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

namespace {

// The application, resources and handler are made on the first call only and kept for the whole
// run, so every input reuses one handler with its definitions already loaded; the handler is never
// deleted.
device_data_handler& handler() {
  static int argc = 1;
  static char name[] = "fuzz_macro_script";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static device_data_handler* h = [] {
    initResources();
    auto* made = new device_data_handler(nullptr);
    // These versions must match kVersions below, since each run looks its definition up in
    // driverXmlMap by a kVersions entry.
    for (const char* v : {"K1.0", "K2.0", "M1.0", "M2.0", "M4.0", "W1.0"}) made->loadDriverXml(QString(":/drive/") + v);
    return made;
  }();
  return *h;
}

const char* const kVersions[] = {"K1.0", "K2.0", "M1.0", "M2.0", "M4.0", "W1.0"};
// Indexed by data[1] modulo the array's size, so every entry, the last included, can be chosen.
const char* const kTypes[] = {"Macro", "HotKey", "Keyboard", "Keyborad", "GKey", "MultiMedia", "DPI",
                              "DPIRGB", "LightRGB", "LightMode", "pLights", "SwitchProfile", "MouseFunction", "x"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first two bytes pick the version and the type; with fewer there is nothing to run.
  if (size < 2) return 0;
  device_data_handler& h = handler();
  // data[0] % 6 picks among the six versions; for example 0x87 is 135, and 135 % 6 = 3 gives
  // "M2.0". The top bit of data[0] also sets propertySlotFamily below.
  const QString version = kVersions[data[0] % 6];
  const QString type = kTypes[data[1] % (sizeof kTypes / sizeof kTypes[0])];
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), int(size - 2));
  // The handler outlives each input, so the document, version, slot family, refusal flag and
  // device id are reset here; without this, one input's state would steer the next.
  h.driverDoc.parse(h.driverXmlMap.value(version));
  setCurrentDriverVersion(version);
  h.propertySlotFamily = data[0] & 0x80;
  h.buildRefused = false;
  h.currentDeviceId = QStringLiteral("25A7FA60");

  // The top bit of data[1] is passed to the parser as its second argument, so it does double duty
  // with the type choice.
  h.macroContext = 1;
  const auto steps = h.parseMacroScript(text, data[1] & 0x80);
  (void)h.encodeMacro(steps, text.left(8));
  (void)h.encodeAddressMacro(h.currentDeviceId, QStringLiteral("31f"), steps, QString());
  (void)h.buildTaskPayload(type, text, text.left(4));
  (void)h.buildTaskPayloadK4(type, text, text.left(4));
  (void)h.buildTaskPayloadAddr(h.currentDeviceId, text.left(3), type, text, text.left(4));
  // Zero-initialized so the encoder starts from a blank record on every run.
  device_data_handler::ShortcutRecord record{};
  (void)device_data_handler::encodeShortcutRecord(text, data[1] % 4, &record);
  (void)device_data_handler::encodeDpiEntry(text.left(2), text.mid(2, 6), text.mid(8, 6), text.mid(14, 6));
  (void)device_data_handler::packetChecksum(text);
  (void)h.writeKeyRgb(h.currentDeviceId, version, text.split(QLatin1Char(',')));
  return 0;
}
