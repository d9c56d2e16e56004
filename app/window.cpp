#include "app/window.h"
#include "common/app_trace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QJsonDocument>
#include <QMediaPlayer>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include "app/application.h"
#include "app/audio_data.h"
#include "app/page_request.h"
#include "app/window_placement.h"
#include "app/device_watcher.h"
#include "browser/client_handler.h"
#include "browser/qcef_web_view.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "input/pvhid_client.h"
#include "platform/cef/cef_logging.h"
#include "platform/win/key_capture.h"
#include "platform/win/window.h"
#include "update/tls_thread_state.h"

namespace {

// The mouse-family keep-alive runs every 502 x 20 ms; one timer at that interval, so the idle program
// is not woken 50 times a second for it.
constexpr int kKeepAliveIntervalMs = 502 * 20;
constexpr int kMouseFamilyMask = 0x25A7FA00;
// The largest size a window had before the page maximised it.
constexpr char kSizeLimitBeforeMaximise[] = "qs_sizeLimitBeforeMaximise";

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

  startPageSetUnpack();
  // The view asks for the start page first: the engine's drawing path is probed meanwhile. The page's
  // queries come once the event loop runs, after the device side below is in place.
  const QString loadPath = config.value("LoadPath");
  mainPageKey = loadPath;
  if (clientHandler) {
    clientHandler->SetPageKey(loadPath);
    clientHandler->SetHomeUrl(loadPath.toStdString());
  }

  mainView = new QCefWebView(this, false);
  mainView->resize(width, height);
  mainView->load(QUrl(loadPath));

  initDeviceSide();
  setWindowOpacity(1.0);
  GetDeviceList();
  setMouseTracking(true);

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
  mainView->setServedAtOnce(&Window::servedAtOnce);
  connectVHid();
  audioData = new AudioData();
  connect(audioData, &AudioData::ended, this, &Window::closeMusicView);
  keepAliveTimer = startTimer(kKeepAliveIntervalMs, Qt::CoarseTimer);

  ShellHooks& hooks = shellHooks();
  hooks.deviceMap = [this] { return deviceMapSnapshot(); };
  hooks.writeModifiedFiles = [this] { writeModifiedFiles(); };
  hooks.fileTextMap = [this] { return fileTextMap(); };
  hooks.queryCancelled = [this](const void* channel) { dropReadsOf(channel); };
}

Window::~Window() {
  if (placementTimer && placementTimer->isActive()) keepPlacement();
  // The device thread reads the window (device map, page files) during its work: it ends first.
  stopDeviceSide();
  ShellHooks& hooks = shellHooks();
  hooks.deviceMap = nullptr;
  hooks.writeModifiedFiles = nullptr;
  hooks.fileTextMap = nullptr;
  hooks.queryCancelled = nullptr;
  endKeyboardCapture();
  stopInputThreads();
  // Deleted here, not later: the players' threads are stopped and joined before the program ends.
  delete audioData;
  audioData = nullptr;
  delete mediaPlayer;
  mediaPlayer = nullptr;
  stopFirmwareUpdate();
  stopUnpacking();
  endPageSetUnpack();
  stopReading();
  delete mainView;
  mainView = nullptr;
  disconnectVHid();
  pendingWriteCallbacks.clear();
  storedCallback = nullptr;
}

void Window::startPageSetUnpack() {
  const QString tempFolder = QDir::toNativeSeparators(QDir::tempPath());
  Application* app = Application::app();
  if (!QDir(tempFolder).exists() || !app) return;
  // The engine starts meanwhile; the first page file waits for the set (appTemplatePath).
  setPageSetUnpacking(true);
  pageSetThread = QThread::create([app, tempFolder] {
    app->unpackDataFile("skn.dat", tempFolder);
    setPageSetUnpacking(false);
  });
  releaseTlsStateWhenFinished(pageSetThread);
  pageSetThread->start();
}

void Window::endPageSetUnpack() {
  if (!pageSetThread) return;
  pageSetThread->wait();
  delete pageSetThread;
  pageSetThread = nullptr;
}

bool Window::initDeviceSide() {
  deviceThread = new QThread();
  deviceDataHandler = new device_data_handler(deviceThread);
  // Loaded before any page request reaches the handler's thread; read-only afterwards.
  for (const char* path : {":/drive/M1.0", ":/drive/M2.0", ":/drive/M4.0", ":/drive/K1.0", ":/drive/K2.0",
                           ":/drive/W1.0", ":/drive/K4.0"})
    deviceDataHandler->loadDriverXml(QString::fromLatin1(path));
  // The handler's write signal pair stays connected for whoever uses it; the page's writes do not go
  // this way (writeDeviceForPage queues them per device and answers each itself).
  connect(this, &Window::SigWriteDevice, deviceDataHandler, &device_data_handler::slot_writeDevice,
          Qt::QueuedConnection);
  connect(deviceDataHandler, &device_data_handler::SigcallbackReasult, this, &Window::SlocallbackReasult,
          Qt::QueuedConnection);
  return true;
}

void Window::stopDeviceSide() {
  if (!deviceThread) return;
  deviceThread->quit();
  deviceThread->wait();
  delete deviceDataHandler;
  deviceDataHandler = nullptr;
  delete deviceThread;
  deviceThread = nullptr;
}

QMap<QString, QJsonObject> Window::deviceMapSnapshot() const {
  QMutexLocker lock(&deviceMapLock);
  return deviceMap;
}

void Window::writeDeviceForPage(const QVariantMap& args, QueryCallback callback) {
  if (!deviceDataHandler) return;
  const auto text = [&](const char* key) { return args.value(QLatin1String(key)).toString(); };
  const QString version = text("Version"), driver = text("DriverVersion"), index = text("Index"), task = text("Task"),
                type = text("TaskType"), count = text("TaskCount"), delay = text("TaskDelay"),
                manner = text("TaskManner");
  // Each write is answered with its own result: a device with no pauses ahead of it may finish first.
  onDeviceQueue(
      version,
      [=](device_data_handler* handler) {
        return handler->writeDevice(version, driver, index, task, type, count, delay, manner);
      },
      [this, callback](bool ok) {
        if (ok)
          jsCallbackSuccess(callback, "writeDevices success!");
        else
          jsCallbackFailure(callback, 0, "writeDevices failed!");
      });
}

void Window::onDeviceQueue(const QString& key, std::function<bool(device_data_handler*)> work,
                           std::function<void(bool)> done) {
  if (!deviceDataHandler) return;
  // The window outlives every task of the device thread (stopDeviceSide), so the result can come back.
  deviceDataHandler->writeToDevice(key, std::move(work), [this, done](bool ok) {
    QMetaObject::invokeMethod(this, [ok, done] { done(ok); }, Qt::QueuedConnection);
  });
}

void Window::GetDeviceList() {
  if (!deviceDataHandler) return;
  const QMap<QString, QJsonObject> listed = deviceDataHandler->deviceFunctions()->buildDeviceMap();
  QMutexLocker lock(&deviceMapLock);
  deviceMap = listed;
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

void Window::initNativeWindow() {
  setupFrameless();
  applyMinimumSize();
}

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

void Window::timerEvent(QTimerEvent* e) {
  if (e->timerId() != keepAliveTimer) return PsMainWindow::timerEvent(e);
  if (!deviceDataHandler) return;
  QStringList polled;
  for (auto it = deviceMap.cbegin(); it != deviceMap.cend(); ++it) {
    const QString version = it.value().value("Version").toString();
    if (isMouseFamily(version)) polled << version;
  }
  if (polled.isEmpty()) return;
  deviceDataHandler->pollMouseDevices(polled);
}

bool Window::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate && (windowState() & Qt::WindowMinimized)) showNormal();
  return PsMainWindow::event(e);
}

void Window::resizeEvent(QResizeEvent* e) {
  if (mainView) mainView->resize(e->size());
  PsMainWindow::resizeEvent(e);
  if (placementTimer) placementTimer->start();
}

void Window::moveEvent(QMoveEvent* e) {
  PsMainWindow::moveEvent(e);
  if (placementTimer) placementTimer->start();
}

bool Window::isMaximisedByPage(const QWidget* target) {
  return target && target->property(kSizeLimitBeforeMaximise).isValid();
}

void Window::keepPlacement() {
  if (!isVisible()) return;
  const bool maximised = isMaximisedByPage(this);
  saveWindowPlacement({maximised ? savedGeometry : geometry(), maximised, true});
}

void Window::placeFirst() { placeInitially(); }

void Window::placeInitially() {
  if (!placed) placeOnce();
  if (!placementTimer) {
    placementTimer = new QTimer(this);
    placementTimer->setSingleShot(true);
    placementTimer->setInterval(500);
    connect(placementTimer, &QTimer::timeout, this, &Window::keepPlacement);
  }
}

// Before the window is first shown where it appears at all (a move after showing could cross a
// window manager still placing it), afterwards where it starts hidden.
void Window::placeOnce() {
  placed = true;
  QList<QRect> workAreas;
  for (QScreen* screen : QGuiApplication::screens()) workAreas << screen->availableGeometry();
  const WindowPlacement kept = loadWindowPlacement();
  const QRect normal =
      kept.valid ? placeOnScreens(QRect(kept.normal.topLeft(), kept.normal.size().boundedTo(maximumSize())), workAreas)
                 : QRect();
  if (normal.isValid()) {
    setGeometry(normal);
  } else {
    const QRect desktop = QGuiApplication::primaryScreen()->geometry();
    move((desktop.width() - width()) / 2, (desktop.height() - height()) / 2);
  }
  if (kept.valid && kept.maximised) maximiseWindow(this);
}

void Window::maximiseWindow(QWidget* target) {
  // Asked again while it fills the work area, the geometry to restore stays the one from before.
  if (isMaximisedByPage(target)) return;
  savedGeometry = target->geometry();
  // The edition's window size is also its largest: lifted while the window fills the work area.
  target->setProperty(kSizeLimitBeforeMaximise, target->maximumSize());
  target->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  target->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
}

void Window::restoreWindow(QWidget* target) {
  // Only a window the page maximised has a geometry to go back to.
  if (!isMaximisedByPage(target)) return;
  target->setGeometry(savedGeometry);
  target->setMaximumSize(target->property(kSizeLimitBeforeMaximise).toSize());
  target->setProperty(kSizeLimitBeforeMaximise, QVariant());
}

void Window::closeEvent(QCloseEvent* e) {
  hide();
  e->ignore();
}

bool Window::nativeEvent(const QByteArray&, void*, long*) { return false; }

void Window::onJsMessage(const QString& name, const QueryCallback callbackPtr) {
  QWidget* target = nullptr;
  if (clientHandler) target = widgetFromHwnd(clientHandler->MainWindowHandle());
  const PageRequest request = readPageRequest(name);
  if (request.kind == PageRequest::Kind::Maximise) {
    if (target) maximiseWindow(target);
    return;
  }
  if (request.kind == PageRequest::Kind::Restore) {
    if (target) restoreWindow(target);
    return;
  }
  if (request.kind != PageRequest::Kind::Function) return;
  const QString& funcName = request.funcName;
  qCDebug(appTrace) << "funcname====" << funcName;
  dofunc(funcName, request.args, callbackPtr);
}

void Window::jsCallbackSuccess(QueryCallback callback, const QString& response) {
  answers.success(callback, response);
}

void Window::jsCallbackFailure(QueryCallback callback, int errorCode, const QString& message) {
  answers.failure(callback, errorCode, message);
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
void Window::onCurrentPropChanged(int, int) {}
void Window::showMouseConf() {}
void Window::showDebug() {}
void Window::deviceHotKeyActive() {}
