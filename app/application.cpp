#include "app/application.h"

#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/crash_hook.h"
#include "app/window.h"
#include "browser/client_handler.h"
#include "device/device_data_handler.h"
#include "device/device_functions.h"
#include "device/devices_handler.h"
#include "platform/cef/cef_app.h"
#include "platform/cef/cef_logging.h"
#include "platform/win/window.h"
#include "update/packed_data_file.h"
#include "update/update_check.h"

const char* const Application::kServerName = "Global\\{776E7BB3-A590-447E-8C5F-21E6F2319DD3}";

namespace {

Application* registeredApp = nullptr;

// A client that sends this much without ending a unit is not a program instance.
constexpr int kMaxClientBuffer = 4096;
// A program instance connects, sends one command and goes: the channel holds a few clients at once,
// each for a short while without a whole command, so other local processes cannot slow the window.
// Second starts of the program count apart from other clients.
constexpr int kMaxClients = 32;
constexpr int kClientTimeoutMs = 10000;
// However many commands it sends, a client holds its place no longer than this.
constexpr int kClientLifetimeMs = 30000;
// However long the start page takes, the tray icon and the update check come after this at the latest.
constexpr int kStartPageWaitMs = 10000;

// The executable a process runs; empty when it cannot be read. The kernel marks one replaced on disk
// since it started ("... (deleted)"): that mark is not part of the name.
QByteArray executableOf(const QByteArray& process) {
  char target[4096];
  const ssize_t size = ::readlink(("/proc/" + process + "/exe").constData(), target, sizeof target);
  if (size <= 0 || size_t(size) >= sizeof target) return QByteArray();
  QByteArray path(target, int(size));
  if (path.endsWith(" (deleted)")) path.chop(int(strlen(" (deleted)")));
  return path;
}

// Whether a channel client is this program started again by the same user. Other local processes of
// the user may fill the channel's places; a second start gets a place of its own, so its window
// always shows.
bool isProgramInstance(QLocalSocket* socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0 ||
      peer.uid != ::getuid())
    return false;
  static const QByteArray own = executableOf("self");
  return !own.isEmpty() && executableOf(QByteArray::number(peer.pid)) == own;
}

// A second start whose show command the running program did not answer: it says so where it was
// started from and ends with a failure, rather than ending as if the window had been shown.
void quitUnanswered() {
  if (appQuitting()) return;
  std::fprintf(stderr, "QuarvelSkytrel is already running but did not answer; its window could not be shown.\n");
  setAppQuitting(true);
  QCoreApplication::exit(1);
}

}  // namespace

Application::Application(int& argc, char** argv) : PsApplication(argc, argv), serverName(kServerName) {
  for (int i = 0; i < argc; ++i) {
    if (argv[i] && QByteArray(argv[i]) == "-autostart") {
      autostart = true;
      setLaunchedByAutostart(true);
    }
  }
}

Application::~Application() {
  shellHooks().mainPageLoaded = nullptr;
  localSocket.close();
  endUpdateCheck();
  delete mainWindow;
  mainWindow = nullptr;
  delete devicesHandler_;
  devicesHandler_ = nullptr;
  localServer.close();
}

Application* Application::app() { return registeredApp; }
Window* Application::mainWnd() { return registeredApp ? registeredApp->mainWindow : nullptr; }
Application* appInstance() { return registeredApp; }
Window* appMainWindow() { return Application::mainWnd(); }
devices_handler* appDevicesHandler() { return registeredApp ? registeredApp->devicesHandler() : nullptr; }

void appQuit() {
  if (appQuitting()) return;
  setAppQuitting(true);
  if (registeredApp) QCoreApplication::quit();
}

QString Application::serverPath() {
  QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QDir::tempPath();
  return dir + "/" + QString::fromLatin1(kServerName);
}

void Application::setTemplatePath(const QString& path) {
  templatePath_ = path;
  setAppTemplatePath(path);
}

void Application::init() {
  setAppDirPath(applicationDirPath() + "/");
  setQuitOnLastWindowClosed(false);
  setDataDirPath(applicationDirPath() + "/");

  QFile qss(":/qss/qssmain");
  QString styleSheet;
  if (qss.open(QIODevice::ReadOnly)) styleSheet = QString::fromUtf8(qss.readAll());
  setStyleSheet(styleSheet);

  installCrashHandler(applicationDirPath());

  if (registeredApp) {
    LOG(INFO) << "Application Error:another Application was creadted,terminating..";
    exit(0);
  }
  registeredApp = this;

  installNativeFilter();

  connect(&localSocket, &QLocalSocket::connected, this, &Application::socketConnected);
  connect(&localSocket, &QLocalSocket::disconnected, this, &Application::socketDisconnected);
  connect(&localSocket, &QLocalSocket::errorOccurred, this,
          &Application::socketError);
  connect(&localSocket, &QLocalSocket::bytesWritten, this, &Application::socketWritten);
  connect(&localSocket, &QLocalSocket::readyRead, this, &Application::socketReading);
  connect(&localServer, &QLocalServer::newConnection, this, &Application::newInstanceConnected);
  staleClientTimer.setInterval(1000);
  connect(&staleClientTimer, &QTimer::timeout, this, &Application::dropStaleClients);
  channelClock.start();

  LOG(INFO) << "Application Info: connecting local socket to " << serverName << "..";
  localSocket.connectToServer(serverPath(), QIODevice::ReadWrite);
}

void Application::start() {
  if (started) return;
  started = true;

  loadEditionConfig();

  // The window's view asks for the start page as it is made; the engine starts on that request once
  // the event loop runs, right after this. Only what the start page's queries need comes before it.
  mainWindow = new Window(nullptr);
  mainWindow->winId();

  createDevicesHandler();
  registerDeviceNotification();
  if (clientHandler) clientHandler->SetMainWindowHandle(hwndFromWidget(mainWindow));
  mainWindow->initNativeWindow();
  loadKeyTable();
  // The start page's load ends in the engine's UI thread; the rest of the start waits for it.
  shellHooks().mainPageLoaded = [this] {
    shellHooks().mainPageLoaded = nullptr;
    QMetaObject::invokeMethod(this, &Application::finishStart, Qt::QueuedConnection);
  };
  // Should the start page never finish (an engine that cannot start), the tray icon and the update
  // check still come.
  QTimer::singleShot(kStartPageWaitMs, this, &Application::finishStart);
  // The engine starts and asks for the start page now, not after what the event loop has queued.
  CefDoMessageLoopWork();
  // Shown and placed before the event loop runs, so the desktop has placed it before the page can
  // ask anything of it (a page that maximises at once keeps the place to restore to).
  showMainWindow();
}

void Application::showMainWindow() {
  if (appQuitting() || !mainWindow) return;
  mainWindow->showInitial();
  // The window's view has started the browser engine, which may install signal handlers of its own.
  if (retakeCrashHandler())
    LOG(INFO) << "Application Info: crash handler installed again after the browser engine started";

  mainWindow->placeInitially();
  if (mainWindow->GetVirtualDeviceStatus()) mainWindow->startDeviceFilter();
  mainWindow->logMouseButtonAccess();
  LOG(INFO) << "mainwindow show!";
}

void Application::finishStart() {
  if (finished || appQuitting() || !mainWindow) return;
  finished = true;
  shellHooks().mainPageLoaded = nullptr;
  mainWindow->createTray();
  checkUpdate();
  if (!appQuitting()) LOG(INFO) << "Application Info: update check done";
}

void Application::loadEditionConfig() {
  // The edition gives the tray its first mode; once there is one (the user's choice, sent by the page)
  // loading the edition again, as every close does, keeps it.
  const QString chosenTrayMode = trayMode();
  ::loadEditionConfig(&editionConfig_, QStringLiteral(":/file/confxml"), &editionTableText);
  if (!chosenTrayMode.isEmpty()) setTrayMode(chosenTrayMode);
  setAppEditionConfig(editionConfig_);
}

bool Application::loadKeyTable() { return hidCodeTable.load(); }

QString Application::getHidCode(const QString& name) const { return hidCodeTable.getHidCode(name); }

QString Application::macAddress() const { return ::macAddress(); }
QString Application::ipAddress() const { return ::ipAddress(); }

bool Application::unpackDataFile(const QString& setName, const QString& targetFolder) {
  const bool ok = PackedDataFile::unpackDataFile(setName, targetFolder);
  // Without a whole set the pages below the target are not the program's current ones.
  setPageSetFailedFolder(ok ? QString() : QDir::fromNativeSeparators(targetFolder));
  return ok;
}

void Application::createDevicesHandler() {
  devicesHandler_ = new devices_handler(nullptr);
  refreshDeviceList();
  inputDevices = devicesHandler_->listInputDevices();
}

void Application::refreshDeviceList() {
  libraryDeviceMap_.clear();
  if (!mainWindow || !mainWindow->deviceDataHandler) return;
  const DeviceList list = mainWindow->deviceDataHandler->deviceFunctions()->getDevices();
  deviceKeys_.clear();
  const int count = list.count();
  for (int i = 0; i < count; ++i) {
    const DeviceListEntry entry = list.entry(i);
    const QString key = QString::number(entry.vendorId(), 16).toUpper().rightJustified(4, '0') +
                        QString::number(entry.productId(), 16).toUpper().rightJustified(4, '0');
    libraryDeviceMap_[entry.name()] = entry.toDeviceEntry();
    if (!deviceKeys_.contains(key)) deviceKeys_.append(key);
  }
  if (devicesHandler_) devicesHandler_->setDeviceKeys(deviceKeys_);
}

// USB arrival and removal reach the main window through its device watcher (Window::nativeEvent).
void Application::registerDeviceNotification() {
  if (mainWindow) mainWindow->watchDeviceInterfaces();
}

void Application::execCommand(const QString& command) {
  if (command != "show" || !mainWindow) return;
  if (mainWindow->isHidden()) {
    // A window that was minimised and then restored by the window manager still carries the
    // minimised mark with the windowing system, so mapping it again would bring it back minimised.
    // Passing through the minimised state and out clears that mark before the window is shown.
    const Qt::WindowStates shown = mainWindow->windowState() & ~Qt::WindowMinimized;
    mainWindow->setWindowState(Qt::WindowMinimized);
    mainWindow->setWindowState(shown);
  }
  mainWindow->setWindowState(mainWindow->windowState() & ~Qt::WindowMinimized);
  mainWindow->show();
  mainWindow->raise();
  mainWindow->activateWindow();
}

void Application::socketConnected() {
  LOG(INFO) << "Application Info: socket connected, this is not the first application instance, sending show command..";
  connectedToServer = true;
  const QString commands = "CMD:show;";
  LOG(INFO) << "Application Info: writing commands " << commands;
  localSocket.write(commands.toLocal8Bit());
}

void Application::socketWritten(qint64) {
  if (localSocket.state() == QLocalSocket::ConnectedState) {
    if (localSocket.bytesToWrite() == 0)
      LOG(INFO) << "Application Info: show command written, waiting response..";
  } else {
    LOG(INFO) << "Application Error: socket is not connected " << int(localSocket.state());
  }
}

void Application::socketReading() {
  if (localSocket.state() != QLocalSocket::ConnectedState) {
    LOG(INFO) << "Application Error: socket is not connected " << int(localSocket.state());
    return;
  }
  replyBuffer += QString::fromUtf8(localSocket.readAll());
  static const QRegularExpression answer("RES:(\\d+);");
  if (!answer.match(replyBuffer).hasMatch()) return;
  const quint64 pid = replyBuffer.mid(4, replyBuffer.size() - 5).toULongLong();
  // The running instance raises its own window on the show command; X11 offers no portable way to
  // activate another process's window, so the process id is only reported.
  LOG(INFO) << "Application Info: show command response received, pid = " << QString::number(pid)
            << ", activating and quiting..";
  // The channel closes as this process ends: that is no longer a failure.
  answered = true;
  appQuit();
}

void Application::socketDisconnected() {
  if (!connectedToServer || answered) return;
  LOG(INFO) << "Application Error: socket disconnected before command response received, quiting..";
  quitUnanswered();
}

void Application::socketError(QLocalSocket::LocalSocketError error) {
  // After the answer the channel's end is this process's own; a running instance that closes the
  // channel unanswered is said once, as a disconnection.
  if (connectedToServer && (answered || error == QLocalSocket::PeerClosedError)) return;
  if (connectedToServer) {
    LOG(INFO) << "Application Error: could not write show command, error " << int(error) << ", quiting..";
    quitUnanswered();
    return;
  }
  if (error == QLocalSocket::ServerNotFoundError)
    LOG(INFO) << "Application Info: this is the only instance of Pomeral, starting server and app..";
  else
    LOG(INFO) << "Application Info: socket connect error " << int(error) << ", starting server and app..";
  localSocket.close();

  // Only a refused connect or a missing file means nobody serves the channel: a socket file left by an
  // instance that died is stale. After a time-out or an access error an instance may still be running
  // there; its channel is kept, so listening fails and this process ends.
  // (Listening with access options renames a fresh socket over the name, so a kept file has to be
  // checked here rather than left to the listen.)
  const bool stale = error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError;
  if (stale) QLocalServer::removeServer(serverPath());
  localServer.setSocketOptions(QLocalServer::UserAccessOption);
  const bool taken = !stale && QFileInfo::exists(serverPath());
  if (!taken && localServer.listen(serverPath())) {
    start();
  } else {
    const int serverError = taken ? int(QAbstractSocket::AddressInUseError) : int(localServer.serverError());
    LOG(INFO) << "Application Error: failed to start listening to " << serverName << " server, error "
              << serverError;
    appQuit();
  }
}

void Application::newInstanceConnected() {
  LOG(INFO) << "Application Info: new local socket connected";
  while (QLocalSocket* socket = localServer.nextPendingConnection()) {
    const bool instance = isProgramInstance(socket);
    int held = 0;
    for (const Client& client : clients) held += client.instance == instance ? 1 : 0;
    if (held >= kMaxClients) {
      if (!refusalLogged) LOG(INFO) << "Application Error: too many local socket clients, new ones are refused";
      refusalLogged = true;
      socket->abort();
      socket->deleteLater();
      continue;
    }
    Client client{socket, QByteArray()};
    client.instance = instance;
    client.connected = client.since = channelClock.elapsed();
    clients.append(client);
    connect(socket, &QLocalSocket::readyRead, this, &Application::readClients);
    connect(socket, &QLocalSocket::disconnected, this, &Application::removeClients);
  }
  if (!clients.isEmpty() && !staleClientTimer.isActive()) staleClientTimer.start();
}

void Application::dropStaleClients() {
  const qint64 now = channelClock.elapsed();
  QList<QLocalSocket*> stale;
  for (const Client& client : clients)
    if (now - client.since > kClientTimeoutMs || now - client.connected > kClientLifetimeMs)
      stale.append(client.socket);
  if (!stale.isEmpty())
    LOG(INFO) << "Application Info: " << stale.size()
              << " local socket clients sent no command in time or stayed too long, dropped";
  // Dropped after the walk: aborting emits disconnected, which edits the client list.
  for (QLocalSocket* socket : stale) socket->abort();
  if (clients.isEmpty()) staleClientTimer.stop();
}

void Application::readClients() {
  QList<QLocalSocket*> flooding;
  for (Client& client : clients) {
    client.buffer += client.socket->readAll();
    if (client.buffer.isEmpty()) continue;
    int from = 0;
    int end = client.buffer.indexOf(';');
    while (end >= from) {
      const QString piece = QString::fromLocal8Bit(client.buffer.mid(from, end - from));
      if (piece.startsWith("CMD:")) {
        execCommand(piece.mid(4));
        client.socket->write(("RES:" + QString::number(applicationPid()) + ";").toUtf8());
        // Only a whole command keeps the client's place; an empty or unknown unit does not.
        client.since = channelClock.elapsed();
      } else {
        logUnknownCommand(client, piece);
      }
      from = end + 1;
      end = from < client.buffer.size() ? client.buffer.indexOf(';', from) : -1;
    }
    if (from > 0) client.buffer.remove(0, from);
    if (client.buffer.size() > kMaxClientBuffer) {
      logUnknownCommand(client, QString::fromLocal8Bit(client.buffer));
      client.buffer.clear();
      flooding.append(client.socket);
    }
  }
  // Dropped after the walk: aborting emits disconnected, which edits the client list.
  for (QLocalSocket* socket : flooding) socket->abort();
}

void Application::logUnknownCommand(Client& client, const QString& text) {
  const int before = client.logLines;
  if (logBudget.allow(&client.logLines)) {
    LOG(INFO) << "Application Error: unknown command " << channelLogText(text) << " passed in local socket";
    if (client.logLines == ChannelLogBudget::kPerClient)
      LOG(INFO) << "Application Error: further unknown commands of this client are not logged";
  } else if (before < ChannelLogBudget::kPerClient) {
    // The budget of all clients is spent: this client is not logged any more either.
    client.logLines = ChannelLogBudget::kPerClient;
    if (logBudget.firstRefusal())
      LOG(INFO) << "Application Error: unknown commands are coming too often; the next ones are not logged";
  }
}

void Application::removeClients() {
  LOG(INFO) << "Application Info: remove clients slot called, clients " << clients.size();
  for (int i = 0; i < clients.size();) {
    if (clients[i].socket->state() != QLocalSocket::ConnectedState) {
      LOG(INFO) << "Application Info: removing client";
      clients[i].socket->deleteLater();
      clients.removeAt(i);
      refusalLogged = false;
    } else {
      ++i;
    }
  }
}
