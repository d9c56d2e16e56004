// The window's side of macro playback: the command player and the mouse-button filter with their
// threads, and the page functions of the key map and the keyboard capture.

#include "app/window_input.h"

#include <QFile>

#include "app/page_request.h"
#include "app/application.h"
#include "browser/client_handler.h"
#include "input/command_exec.h"
#include "input/device_filter.h"
#include "input/keyboard_hook.h"
#include "input/pvhid_client.h"
#include "platform/cef/cef_logging.h"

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

void Window::onTaskFinished(pvhid_client*) {
  QMutexLocker lock(&playerMutex);
  // The player lets go of what it held at the end of each run; this report only covers a player that
  // has gone, and never cuts into a task that is playing now.
  const unsigned char noKeys[6] = {0, 0, 0, 0, 0, 0};
  if (vhidClient && !(commandPlayer && commandPlayer->busy())) vmclient_send_keyboard(vhidClient, 0, noKeys);
  LOG(INFO) << "onTaskFinished reset all key===========================";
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
