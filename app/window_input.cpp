// The window's side of macro playback: the command player and the mouse-button filter with their
// threads, and the page functions of the key map and the keyboard capture.

#include "app/window_input.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/page_request.h"
#include "app/application.h"
#include "browser/client_handler.h"
#include "input/command_exec.h"
#include "input/device_filter.h"
#include "input/keyboard_hook.h"
#include "input/pvhid_client.h"
#include "platform/cef/cef_logging.h"
#include "platform/interception/interception_access.h"

void Window::runCommandTask(const CommandTask& task, bool release) {
  QMutexLocker lock(&playerMutex);
  if (commandThread) {
    commandPlayer->setTask(task.commands, &vhidClient, task.playType, task.playCount, task.playDelay,
                           task.playAuxiliary, release);
    return;
  }
  commandThread = new QThread();
  commandPlayer = new commandExec(commandThread, task.commands, &vhidClient, task.playType, task.playCount,
                                  task.playDelay, task.playAuxiliary, release);
  connect(commandPlayer, &commandExec::taskFinished, this, &Window::onTaskFinished, Qt::QueuedConnection);
  commandThread->start(QThread::InheritPriority);
}

void Window::stopCommandOutput() {
  QMutexLocker lock(&playerMutex);
  if (commandThread) commandPlayer->stopOutput();
}

void Window::startDeviceFilter() {
  stopInputThreads();
  QMutexLocker lock(&playerMutex);
  filterThread = new QThread();
  DEVICE_FILTER::Target target{[this](const CommandTask& task, bool release) { runCommandTask(task, release); },
                               [this] { stopCommandOutput(); }, nullptr};
  deviceFilter = new DEVICE_FILTER(filterThread, target, [](const QString& name) {
    return Application::app() ? Application::app()->getHidCode(name) : QString();
  });
  filterThread->start(QThread::InheritPriority);
}

// The filter goes first, so it starts no task while the player is ended; both threads are joined
// before their objects are deleted.
void Window::stopInputThreads() {
  QThread* filterThreadToEnd;
  DEVICE_FILTER* filterToEnd;
  {
    QMutexLocker lock(&playerMutex);
    filterThreadToEnd = filterThread;
    filterToEnd = deviceFilter;
    filterThread = nullptr;
    deviceFilter = nullptr;
  }
  if (filterToEnd) filterToEnd->stop();
  if (filterThreadToEnd) {
    filterThreadToEnd->quit();
    filterThreadToEnd->wait();
  }
  delete filterToEnd;
  delete filterThreadToEnd;

  QThread* playerThreadToEnd;
  commandExec* playerToEnd;
  {
    QMutexLocker lock(&playerMutex);
    playerThreadToEnd = commandThread;
    playerToEnd = commandPlayer;
    commandThread = nullptr;
    commandPlayer = nullptr;
  }
  if (playerToEnd) playerToEnd->quit();
  if (playerThreadToEnd) {
    playerThreadToEnd->quit();
    playerThreadToEnd->wait();
  }
  delete playerToEnd;
  delete playerThreadToEnd;
}

bool Window::loadMouseKeyMap(const QString& text) {
  QMutexLocker lock(&playerMutex);
  return deviceFilter && deviceFilter->loadKeyMap(text);
}

// The player lets go of every key and button it held at the end of each run and when it quits, on its
// own thread. The window writes nothing here: a write waits for the device, which must never hold up
// the window, nor the filter that needs the player's lock for the next button.
void Window::onTaskFinished(pvhid_client*) { LOG(INFO) << "onTaskFinished reset all key==========================="; }

namespace {

// What the mouse buttons lack on this computer, in the log's words; empty when nothing.
QStringList missingForMouseButtons(bool virtualDevice, const qs_interception::Access& access) {
  using qs_interception::Access;
  QStringList missing;
  if (!virtualDevice) missing << "no virtual device (qvtouch is not running)";
  if (access.uinput == Access::Uinput::Missing)
    missing << QString::fromStdString("no " + access.uinputPath + " (the uinput module is not loaded)");
  else if (access.uinput == Access::Uinput::Denied)
    missing << QString::fromStdString("no access to " + access.uinputPath);
  if (access.mice == Access::Mice::Denied)
    missing << QString::fromStdString("no access to the mice (" + access.inputDir + ")");
  else if (access.mice == Access::Mice::None)
    missing << QString::fromStdString("no input devices in " + access.inputDir);
  return missing;
}

}  // namespace

void Window::logMouseButtonAccess() {
  const QStringList missing = missingForMouseButtons(virtualDeviceConnected, qs_interception::probeAccess());
  if (missing.isEmpty()) return;
  LOG(INFO) << "Application Error: the mouse buttons cannot play their tasks: " << missing.join("; ").toStdString()
            << " (see \"Mouse buttons and permissions\" in the README)";
}

namespace {

QString arg(const QVariantMap& args, const char* key) { return page_request::text(args, key); }

HWND mainBrowserWindow() {
  CefRefPtr<CefBrowser> browser = clientHandler ? clientHandler->CurrentBrowser() : nullptr;
  return browser ? browser->GetHost()->GetWindowHandle() : nullptr;
}

bool installCapture() {
  setKeyboardHookTarget(mainBrowserWindow);
  return installKeyboardHook();
}

}  // namespace

void pageGetVirtualDevice(Window& w, const QVariantMap&, const QueryCallback& cb) {
  QFile file(QStringLiteral(":/drive/Virtual"));
  QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  const int zero = data.indexOf('\0');
  if (zero >= 0) data.truncate(zero);
  w.jsCallbackSuccess(cb, QString::fromUtf8(data));
}

// What the mouse buttons need and lack, for the page to say before anything is saved:
// {"virtualDevice": bool, "uinput": "ok"|"missing"|"denied", "mice": "ok"|"denied"|"none", "path": uinput path}.
void pageGetMouseButtonAccess(Window& w, const QVariantMap&, const QueryCallback& cb) {
  using qs_interception::Access;
  const Access access = qs_interception::probeAccess();
  const char* uinput = access.uinput == Access::Uinput::Missing  ? "missing"
                       : access.uinput == Access::Uinput::Denied ? "denied"
                                                                 : "ok";
  const char* mice = access.mice == Access::Mice::Denied ? "denied" : access.mice == Access::Mice::None ? "none" : "ok";
  const QJsonObject answer{{"virtualDevice", w.GetVirtualDeviceStatus()},
                           {"uinput", uinput},
                           {"mice", mice},
                           {"path", QString::fromStdString(access.uinputPath)}};
  w.jsCallbackSuccess(cb, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

void pageRefreshVirtualDrive(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  const QString map = arg(args, "VirtualStr");
  if (map.isEmpty()) return;
  if (w.loadMouseKeyMap(map))
    w.jsCallbackSuccess(cb, "RefreshVirtualDrive success!");
  else
    w.jsCallbackFailure(cb, 0, "RefreshVirtualDrive failed!");
}

void pageMouseTracks(Window& w, const QVariantMap& args, const QueryCallback& cb) {
  if (!args.contains("status")) return;
  const QString status = arg(args, "status");
  if (status == QStringLiteral("开始")) {
    if (installCapture())
      w.jsCallbackSuccess(cb, "mouseTracks success");
    else
      w.jsCallbackFailure(cb, 0, "mouseTracks failed");
  } else if (status == QStringLiteral("停止")) {
    w.jsCallbackSuccess(cb, removeKeyboardHook());
  }
}

void pageModifyMouseAccel(Window&, const QVariantMap&, const QueryCallback&) { installCapture(); }
