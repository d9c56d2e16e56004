// The page function dispatcher: the table of functions the pages may call, compared in a fixed order.

#include <QJsonArray>
#include <QJsonDocument>

#include "app/application.h"
#include "app/window.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/devices_handler.h"

namespace {

using Handler = void (*)(Window&, const QVariantMap&, const QueryCallback&);

QString arg(const QVariantMap& args, const char* key) { return args.value(key).toString(); }

constexpr uint kMouseFamily = 0x25A7FA00u;

DeviceFunctions* deviceFunctions(Window& w) {
  return w.deviceDataHandler ? w.deviceDataHandler->deviceFunctions() : nullptr;
}

void getDevicesList(Window& w, const QVariantMap&, const QueryCallback& cb) {
  w.GetDeviceList();
  DeviceFunctions* functions = deviceFunctions(w);
  if (functions) functions->startDeviceReading();
  QJsonArray list;
  for (const QJsonObject& info : w.deviceMap) list.append(info);
  if (list.isEmpty()) return;
  w.jsCallbackSuccess(cb, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

void restDevice(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  DeviceFunctions* functions = deviceFunctions(w);
  const QString key = arg(args, "Version");
  bool ok = false;
  const uint value = key.toUInt(&ok, 16);
  bool done = false;
  if (functions) {
    if (((ok ? value : 0u) & 0xFFFFFF00u) == kMouseFamily)
      done = functions->writeCommand(key, "0", "0", "1", 9);
    else
      done = functions->resetDevice(key);
  }
  if (done)
    w.jsCallbackSuccess(cb, "RestDevice success");
  else
    w.jsCallbackFailure(cb, 0, "RestDevice failed");
}

void readDevicesDpiVal(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  DeviceFunctions* functions = deviceFunctions(w);
  const QString text = functions ? functions->readDpiValue(arg(args, "Version"), arg(args, "DpiIndex")) : QString();
  w.jsCallbackSuccess(cb, text);
}

void getWindowsMouseConfig(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  DeviceFunctions* functions = deviceFunctions(w);
  w.jsCallbackSuccess(cb, functions ? functions->getMouseConfig(arg(args, "Version")) : QString());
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
  const bool done = handler && (handler->*Setter)(args.value("Num").toInt());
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

struct PageFunction {
  const char* name;
  Handler handler;  // null: the function lands with its own part of the program; no answer until then
};

// In the order of comparison.
const PageFunction kPageFunctions[] = {
    {"GetLocalConf", nullptr},
    {"TrayFun", nullptr},
    {"ShowMsgBox", nullptr},
    {"GetVirtualDevice", nullptr},
    {"UpdateFirmware", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageUpdateFirmware(a, cb); }},
    {"ExecuteUpdate--", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageExecuteUpdate(a, cb); }},
    {"WriteRGBDevice", nullptr},
    {"LoginMain", nullptr},
    {"ReadConf", nullptr},
    {"WriteConf", nullptr},
    {"OpenEXE", nullptr},
    {"GetDevicesList", getDevicesList},
    {"RestDevice", restDevice},
    {"ReadDevicesDpiVal", readDevicesDpiVal},
    {"WriteDevice", nullptr},
    {"loadurl", nullptr},
    {"ReadFileToStr", nullptr},
    {"ModifyFileFromStr", nullptr},
    {"mouseTracks", nullptr},
    {"goback", nullptr},
    {"goforward", nullptr},
    {"savexml", nullptr},
    {"modifyMouseAcce", modifyMouseAcce},
    {"ModifyWindowAcceleratedSpeed", modifyWindowAcceleratedSpeed},
    {"modifyMouseAccel", nullptr},
    {"ModifyMouseScrollLines", modifyMouseScrollLines},
    {"modifyMouseScrollLinesX", modifyMouseScrollLinesX},
    {"modifyMouseDoubleClick", modifyMouseDoubleClick},
    {"GetWindowsMouseConfig", getWindowsMouseConfig},
    {"GetWindowsKeyboreadConfig", getWindowsKeyboreadConfig},
    {"CloseX", closeX},
    {"CloseApp", closeApp},
    {"saveFileDialog", nullptr},
    {"OpenFileDialog", nullptr},
    {"OpenUrl", nullptr},
    {"DownloadFile", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageDownloadFile(a, cb); }},
    {"OpenView", nullptr},
    {"CloseView", nullptr},
    {"SendMsgToMainBrowser", nullptr},
    {"openFileDialogEx", nullptr},
    {"SetIME", nullptr},
    {"SaveCommand", nullptr},
    {"LoadCommand", nullptr},
    {"GetDefaultLanguage", nullptr},
    {"OnlineMusic", nullptr},
    {"AlertMusic", nullptr},
    {"MediaPlay", nullptr},
    {"RGBMusicPlay", nullptr},
    {"MediaStop", nullptr},
    {"RefreshVirtualDrive", nullptr},
    {"UnPackFile", [](Window& w, const QVariantMap& a, const QueryCallback& cb) { w.pageUnPackFile(a, cb); }},
};
static_assert(sizeof(kPageFunctions) / sizeof(kPageFunctions[0]) == 51, "the pages call 51 functions");

}  // namespace

void Window::dofunc(QString funcname, QVariantMap args, QueryCallback callbackPtr) {
  for (const PageFunction& function : kPageFunctions) {
    if (funcname != QLatin1String(function.name)) continue;
    if (function.handler) function.handler(*this, args, callbackPtr);
    return;
  }
}
