// The page function dispatcher: the table of functions the pages may call, compared in a fixed order.

#include <QJsonDocument>
#include <functional>
#include <memory>

#include "app/application.h"
#include "app/page_request.h"
#include "app/window.h"
#include "app/window_input.h"
#include "app/window_files.h"
#include "app/window_sound.h"
#include "app/window_views.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/devices_handler.h"

namespace {

using Handler = void (*)(Window&, const QVariantMap&, const QueryCallback&);

QString arg(const QVariantMap& args, const char* key) { return page_request::text(args, key); }

constexpr uint kMouseFamily = 0x25A7FA00u;

DeviceFunctions* deviceFunctions(Window& w) {
  return w.deviceDataHandler ? w.deviceDataHandler->deviceFunctions() : nullptr;
}

void getDevicesList(Window& w, const QVariantMap&, const QueryCallback& cb) {
  w.GetDeviceList();
  DeviceFunctions* functions = deviceFunctions(w);
  if (functions) functions->startDeviceReading();
  // The text of the map just built: made once per list the library gives.
  const QString list = DeviceFunctions::listedDeviceText();
  if (list.isEmpty()) return;
  w.jsCallbackSuccess(cb, list);
}

// Whether the devices come from the device simulator: the pages mark them, so nobody takes them for
// hardware.
void getDeviceLibrary(Window& w, const QVariantMap&, const QueryCallback& cb) {
  DeviceFunctions* functions = deviceFunctions(w);
  w.jsCallbackSuccess(cb, functions && functions->simulated() ? QStringLiteral("simulated") : QStringLiteral("device"));
}

// A reset is a device write (the mouse family's after its 25 ms pause): it runs on the device thread.
void restDevice(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString key = arg(args, "Version");
  bool ok = false;
  const uint value = key.toUInt(&ok, 16);
  const bool mouseFamily = ((ok ? value : 0u) & 0xFFFFFF00u) == kMouseFamily;
  w.onDeviceQueue(
      key, [key, mouseFamily](device_data_handler* handler) {
        DeviceFunctions* functions = handler->deviceFunctions();
        return mouseFamily ? functions->writeCommand(key, "0", "0", "1", 9) : functions->resetDevice(key);
      },
      [&w, cb](bool done) {
        if (done)
          w.jsCallbackSuccess(cb, "RestDevice success");
        else
          w.jsCallbackFailure(cb, 0, "RestDevice failed");
      });
}

// A read of a device waits in that device's queue behind the writes sent to it before, so a page may
// read back at once what it has just written; other devices' work goes on meanwhile. `answer` gets the
// text on the window's thread (empty without a device side).
void readFromDevice(Window& w, const QString& key, std::function<QString(DeviceFunctions*)> read,
                    std::function<void(const QString&)> answer) {
  if (!w.deviceDataHandler) {
    answer(QString());
    return;
  }
  auto text = std::make_shared<QString>();
  w.onDeviceQueue(
      key, [read, text](device_data_handler* handler) {
        *text = read(handler->deviceFunctions());
        return true;
      },
      [answer, text](bool) { answer(*text); });
}

void readDevicesDpiVal(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString key = arg(args, "Version"), slot = arg(args, "DpiIndex");
  readFromDevice(
      w, key, [key, slot](DeviceFunctions* functions) { return functions->readDpiValue(key, slot); },
      [&w, cb](const QString& text) { w.jsCallbackSuccess(cb, text); });
}

void getWindowsMouseConfig(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString key = arg(args, "Version");
  readFromDevice(
      w, key, [key](DeviceFunctions* functions) { return functions->readMouseDeviceConfig(key); },
      [&w, cb](const QString& device) {
        w.jsCallbackSuccess(cb, device.isNull() ? QString() : DeviceFunctions::withDesktopMouseConfig(device));
      });
}

void getWindowsKeyboreadConfig(Window& w, const QVariantMap&, const QueryCallback& cb) {
  DeviceFunctions* functions = deviceFunctions(w);
  w.jsCallbackSuccess(cb, functions ? functions->getKeyboardConfig() : QString());
}

// The five Windows mouse settings share one shape: "Num" is needed, the answer says which setting.
template <bool (devices_handler::*Setter)(int)>
void mouseSetting(Window& w, const QVariantMap& args, const QueryCallback& cb, const QString& name) {
  if (!args.contains("Num")) return;
  devices_handler* handler = appDevicesHandler();
  const bool done = handler && (handler->*Setter)(page_request::number(args, "Num"));
  if (done)
    w.jsCallbackSuccess(cb, name + " success");
  else
    w.jsCallbackFailure(cb, 0, name + " failed");
}

void modifyMouseAcce(Window& w, const QVariantMap& a, const QueryCallback& cb) {
  mouseSetting<&devices_handler::setMouseAcceleration>(w, a, cb, "modifyMouseAccel");
}
void modifyWindowAcceleratedSpeed(Window& w, const QVariantMap& a, const QueryCallback& cb) {
  mouseSetting<&devices_handler::setMouseSpeed>(w, a, cb, "ModifyWindowAcceleratedSpeed");
}
void modifyMouseScrollLines(Window& w, const QVariantMap& a, const QueryCallback& cb) {
  mouseSetting<&devices_handler::setWheelScrollLines>(w, a, cb, "ModifyMouseScrollLines");
}
void modifyMouseScrollLinesX(Window& w, const QVariantMap& a, const QueryCallback& cb) {
  mouseSetting<&devices_handler::setWheelScrollChars>(w, a, cb, "modifyMouseScrollLinesX");
}
void modifyMouseDoubleClick(Window& w, const QVariantMap& a, const QueryCallback& cb) {
  mouseSetting<&devices_handler::setDoubleClickTime>(w, a, cb, "modifyMouseDoubleClick");
}

void closeX(Window& w, const QVariantMap&, const QueryCallback& cb) {
  Application* app = Application::app();
  EditionConfig config;
  if (app) {
    app->loadEditionConfig();
    config = app->editionConfig();
  }
  if (config.contains("CloseFunc")) {
    if (config.value("CloseFunc") == "Closeapp")
      w.oncloseApp();
    else
      w.quitApp();
  }
  w.jsCallbackSuccess(cb, "modify conf sucess");
}

void closeApp(Window& w, const QVariantMap&, const QueryCallback& cb) {
  w.oncloseApp();
  w.jsCallbackSuccess(cb, "modify conf sucess");
}

void writeDevice(Window& w, const QVariantMap& args, const QueryCallback& cb) { w.writeDeviceForPage(args, cb); }

// "Data" is the JSON text of an array of "NAME#RRGGBB" texts; the answer is its inside, as cleaned.
void writeRGBDevice(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  QString data = arg(args, "Data");
  data.remove(0, 2);
  if (data.size() >= 2) data.chop(2);
  data.replace(QLatin1String("\\\\"), QLatin1String("\\"));
  const QStringList keys = data.split(QLatin1String("\",\""), Qt::KeepEmptyParts);
  const QString device = arg(args, "Version"), protocol = arg(args, "DriverVersion");
  w.onDeviceQueue(device, [device, protocol, keys](device_data_handler* handler) { return handler->writeKeyRgb(device, protocol, keys); },
                   [&w, cb, data](bool ok) {
                     if (ok)
                       w.jsCallbackSuccess(cb, data);
                     else
                       w.jsCallbackFailure(cb, 0, "WriteRGBDevice failed!");
                   });
}

struct PageFunction {
  const char* name;
  Handler handler;  // null: the function lands with its own part of the program; no answer until then
  // Only reads or writes files, settings and devices and answers, now or later from another thread:
  // opens no dialog or window, changes no view and waits in no event loop. Served at once.
  bool inPlace = false;
};
constexpr bool kInPlace = true;

// In the order of comparison.
const PageFunction kPageFunctions[] = {
    {"GetLocalConf", page_files::getLocalConf, kInPlace},
    {"TrayFun", window_views::trayFun},
    {"ShowMsgBox", window_views::showMsgBox},
    {"GetVirtualDevice", pageGetVirtualDevice, kInPlace},
    {"UpdateFirmware", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageUpdateFirmware(a, cb); }},
    {"ExecuteUpdate--", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageExecuteUpdate(a, cb); }},
    {"WriteRGBDevice", writeRGBDevice, kInPlace},
    {"LoginMain", window_views::loginMain},
    {"ReadConf", page_files::readConf, kInPlace},
    {"WriteConf", page_files::writeConf, kInPlace},
    {"OpenEXE", page_files::openExe},
    {"GetDevicesList", getDevicesList, kInPlace},
    {"RestDevice", restDevice, kInPlace},
    {"ReadDevicesDpiVal", readDevicesDpiVal, kInPlace},
    {"WriteDevice", writeDevice, kInPlace},
    {"loadurl", page_files::loadUrl},
    {"ReadFileToStr", page_files::readFileToStr, kInPlace},
    {"ModifyFileFromStr", page_files::modifyFileFromStr, kInPlace},
    {"mouseTracks", pageMouseTracks},
    {"goback", window_views::goBack},
    {"goforward", window_views::goForward},
    {"savexml", page_files::saveXml, kInPlace},
    {"modifyMouseAcce", modifyMouseAcce},
    {"ModifyWindowAcceleratedSpeed", modifyWindowAcceleratedSpeed},
    {"modifyMouseAccel", pageModifyMouseAccel},
    {"ModifyMouseScrollLines", modifyMouseScrollLines},
    {"modifyMouseScrollLinesX", modifyMouseScrollLinesX},
    {"modifyMouseDoubleClick", modifyMouseDoubleClick},
    {"GetWindowsMouseConfig", getWindowsMouseConfig, kInPlace},
    {"GetWindowsKeyboreadConfig", getWindowsKeyboreadConfig, kInPlace},
    {"CloseX", closeX},
    {"CloseApp", closeApp},
    {"saveFileDialog", page_files::saveFileDialog},
    {"OpenFileDialog", page_files::openFileDialog},
    {"OpenUrl", page_files::openUrl},
    {"DownloadFile", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageDownloadFile(a, cb); }},
    {"OpenView", window_views::openView},
    {"CloseView", window_views::closeView},
    {"SendMsgToMainBrowser", window_views::sendMsgToMainBrowser},
    {"openFileDialogEx", page_files::openFileDialogEx},
    {"SetIME", setIME},
    {"SaveCommand", page_files::saveCommand},
    {"LoadCommand", page_files::loadCommand},
    {"GetDefaultLanguage", getDefaultLanguage, kInPlace},
    {"OnlineMusic", onlineMusic},
    {"AlertMusic", alertMusic},
    {"MediaPlay", mediaPlay},
    {"RGBMusicPlay", rgbMusicPlay},
    {"MediaStop", mediaStop},
    {"RefreshVirtualDrive", pageRefreshVirtualDrive},
    {"GetMouseButtonAccess", pageGetMouseButtonAccess, kInPlace},
    {"UnPackFile", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageUnPackFile(a, cb); }},
    {"GetDeviceLibrary", getDeviceLibrary, kInPlace},
};
static_assert(sizeof(kPageFunctions) / sizeof(kPageFunctions[0]) == 53, "the pages call 53 functions");

}  // namespace

bool Window::servedAtOnce(const QString& request) {
  const QString name = page_request::plainFunctionName(request);
  if (name.isEmpty()) return false;
  for (const PageFunction& function : kPageFunctions)
    if (name == QLatin1String(function.name)) return function.inPlace;
  return false;
}

void Window::dofunc(QString funcname, QVariantMap args, QueryCallback callbackPtr) {
  for (const PageFunction& function : kPageFunctions) {
    if (funcname != QLatin1String(function.name)) continue;
    if (function.handler) function.handler(*this, args, callbackPtr);
    return;
  }
}
