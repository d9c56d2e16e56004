#include "app/window.h"
#include "app/app_trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QResizeEvent>
#include <QTimer>

#include "app/application.h"
#include "app/device_watcher.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "input/pvhid_client.h"
#include "platform/cef/cef_logging.h"
#include "platform/win/window.h"

namespace {

// Work of the window timer runs on every 502nd tick of 20 ms.
constexpr int kTimerTicksPerRun = 501;
constexpr int kMouseFamilyMask = 0x25A7FA00;

bool isMouseFamily(const QString& key) {
  bool ok = false;
  const uint value = key.toUInt(&ok, 16);
  return ok && (value & 0xFFFFFF00u) == uint(kMouseFamilyMask);
}

}  // namespace

Window::Window(QWidget* parent) : PsMainWindow(parent) {
  if (objectName().isEmpty()) setObjectName("MainWindow");

  const EditionConfig config = Application::app() ? Application::app()->editionConfig() : appEditionConfig();
  const QStringList size = config.value("ClientSize").split(",");
  const int width = size.value(0).toInt();
  const int height = size.value(1).toInt();
  setWindowTitle(config.value("Name"));
  if (config.contains("ClientSize")) setMaximumSize(width, height);

  initDeviceSide();
  setWindowOpacity(1.0);
  GetDeviceList();
  setMouseTracking(true);

  const QString loadPath = config.value("LoadPath");
  if (clientHandler) {
    clientHandler->SetPageKey(loadPath);
    clientHandler->SetHomeUrl(loadPath.toStdString());
  }

  mainView = new QCefWebView(this, false);
  mainView->resize(width, height);
  mainView->load(QUrl(loadPath));

  setWindowIcon(QIcon(":/image/"));
  setMinimumSize(width, height);

  const QString templatePath = config.value("Debug") == "true"
                                   ? QCoreApplication::applicationDirPath() + "/template"
                                   : QDir::toNativeSeparators(QDir::tempPath()) + "/template";
  if (Application::app())
    Application::app()->setTemplatePath(templatePath);
  else
    setAppTemplatePath(templatePath);

  connect(mainView, &QCefWebView::jsMessage, this, &Window::onJsMessage);
  connectVHid();
  startTimer(20, Qt::CoarseTimer);

  ShellHooks& hooks = shellHooks();
  hooks.deviceMap = [this] { return deviceMap; };
  hooks.writeModifiedFiles = [this] { writeModifiedFiles(); };
}

Window::~Window() {
  ShellHooks& hooks = shellHooks();
  hooks.deviceMap = nullptr;
  hooks.writeModifiedFiles = nullptr;
  stopFirmwareUpdate();
  {
    QMutexLocker lock(&playerMutex);
    if (commandThread) {
      commandThread->quit();
      commandThread = nullptr;
    }
    if (filterThread) {
      filterThread->quit();
      filterThread = nullptr;
    }
  }
  delete mainView;
  mainView = nullptr;
  disconnectVHid();
  pendingWriteCallbacks.clear();
  storedCallback = nullptr;
}

bool Window::initDeviceSide() {
  const QString tempFolder = QDir::toNativeSeparators(QDir::tempPath());
  if (QDir(tempFolder).exists() && Application::app()) Application::app()->unpackDataFile("skn.dat", tempFolder);

  deviceThread = new QThread();
  deviceDataHandler = new device_data_handler(deviceThread);
  return true;
}

void Window::GetDeviceList() {
  if (deviceDataHandler) deviceMap = deviceDataHandler->deviceFunctions()->buildDeviceMap();
}

bool Window::GetVirtualDeviceStatus() { return virtualDeviceConnected; }

void Window::connectVHid() {
  QMutexLocker lock(&playerMutex);
  if (vhidClient) return;
  vhidClient = vmclient_create();
  virtualDeviceConnected = vmclient_connect(vhidClient) != 0;
}

void Window::disconnectVHid() {
  QMutexLocker lock(&playerMutex);
  if (!vhidClient) return;
  if (virtualDeviceConnected) vmclient_disconnect(vhidClient);
  vmclient_destroy(vhidClient);
  vhidClient = nullptr;
}

// The command player and the mouse-button filter land with macro playback; until then no remapped
// button reaches the window.
void Window::runCommandTask(const CommandTask&, bool) {}
void Window::stopCommandOutput() {}
void Window::startDeviceFilter() {}

void Window::onTaskFinished(pvhid_client*) {
  QMutexLocker lock(&playerMutex);
  const unsigned char noKeys[6] = {0, 0, 0, 0, 0, 0};
  if (vhidClient) vmclient_send_keyboard(vhidClient, 0, noKeys);
  LOG(INFO) << "onTaskFinished reset all key===========================";
}

void Window::quitApp() {
  hide();
  writeModifiedFiles();
}

void Window::oncloseApp() {
  writeModifiedFiles();
  appQuit();
}

void Window::onshowWidget() { show(); }

void Window::LoginWindow() {
  show();
  if (loginTimer) loginTimer->disconnect();
}

// Shown on the tray icon, which lands with its own class.
void Window::showTrayMessage(const QString&) {}

void Window::initNativeWindow() {
  setupFrameless();
  applyMinimumSize();
}

// The tray icon lands with its own class; the window runs without one until then.
void Window::createTray() {}

void Window::showInitial() { PsMainWindow::showInitial(); }

void Window::watchDeviceInterfaces() {
  if (deviceWatcher) return;
  deviceWatcher = std::make_unique<DeviceWatcher>();
  connect(deviceWatcher.get(), &DeviceWatcher::deviceInterfaceChanged, this, [](DeviceWatcher::Change change) {
    qCDebug(appTrace) << (change == DeviceWatcher::Arrival ? "DBT_DEVICEARRIVAL case" : "DBT_DEVICEREMOVECOMPLETE case");
    if (clientHandler) clientHandler->SendDevicesChanged(change == DeviceWatcher::Arrival ? 2 : 1);
  });
  deviceWatcher->start();
}

void Window::writeModifiedFiles() {
  QMutexLocker lock(&pageFileLock);
  for (const QString& path : modifiedFileList) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) continue;
    file.write(pageFileMap.value(path).toUtf8());
  }
  modifiedFileList.clear();
}

void Window::timerEvent(QTimerEvent*) {
  if (timerTicks++ < kTimerTicksPerRun) return;
  timerTicks = 0;
  if (!deviceDataHandler) return;
  for (auto it = deviceMap.cbegin(); it != deviceMap.cend(); ++it) {
    const QString version = it.value().value("Version").toString();
    if (isMouseFamily(version)) deviceDataHandler->deviceFunctions()->writeCommand(version, "0", "0", "1", 4);
  }
}

bool Window::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && (windowState() & Qt::WindowMinimized)) showNormal();
  return PsMainWindow::event(e);
}

void Window::resizeEvent(QResizeEvent* e) {
  if (mainView) mainView->resize(e->size());
  PsMainWindow::resizeEvent(e);
}

void Window::closeEvent(QCloseEvent* e) {
  hide();
  e->ignore();
}

bool Window::nativeEvent(const QByteArray&, void*, long*) { return false; }

void Window::onJsMessage(const QString& name, const QueryCallback callbackPtr) {
  QWidget* target = nullptr;
  if (clientHandler) target = widgetFromHwnd(clientHandler->MainWindowHandle());
  if (name.contains("maxsizeWindow")) {
    if (target) {
      savedGeometry = target->geometry();
      target->setGeometry(QApplication::desktop()->availableGeometry(-1));
    }
    return;
  }
  if (name.contains("restoreWindow")) {
    if (target) target->setGeometry(savedGeometry);
    return;
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(name.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return;
  const QVariantMap args = doc.object().toVariantMap();
  if (!args.contains("FuncName")) return;
  const QString funcName = args.value("FuncName").toString();
  qCDebug(appTrace) << "funcname====" << funcName;
  dofunc(funcName, args, callbackPtr);
}

void Window::jsCallbackSuccess(QueryCallback callback, const QString& response) {
  if (!callback) return;
  callback->Success(CefString(response.toStdU16String()));
  callback->Release();
}

void Window::jsCallbackFailure(QueryCallback callback, int errorCode, const QString& message) {
  if (!callback) return;
  callback->Failure(errorCode, CefString(message.toStdU16String()));
  callback->Release();
}

void Window::storeCallback(QueryCallback callback) { storedCallback = callback; }

void Window::SlocallbackReasult(bool ok) {
  if (pendingWriteCallbacks.isEmpty()) return;
  const QueryCallback callback = pendingWriteCallbacks.takeFirst();
  if (ok)
    jsCallbackSuccess(callback, "writeDevices success!");
  else
    jsCallbackFailure(callback, 0, "writeDevices failed!");
}

// Slots that exist for their connections but have nothing to do in this program.
void Window::finishLoading(bool) {}
void Window::reload_currentPage() {}
void Window::onSystemtrayActive(QSystemTrayIcon::ActivationReason) {}
void Window::onCurrentPropChanged(int, int) {}
void Window::showMouseConf() {}
void Window::showDebug() {}
void Window::deviceHotKeyActive() {}
