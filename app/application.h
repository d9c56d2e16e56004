#pragma once
// The process's application object: paths and look, the single-instance channel, start-up of the main
// window and the device handler, and the registry through which every part reaches them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include "app/channel_log.h"
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include "common/app_globals.h"
#include "app/edition_config.h"
#include "app/ps_application.h"
#include "device/device_entry.h"

class Window;
class UpdateCheck;
class devices_handler;

class Application : public PsApplication {
  Q_OBJECT
 public:
  // The single-instance channel's name.
  static const char* const kServerName;

  Application(int& argc, char** argv);
  ~Application() override;

  void init();
  // Sets up the window and starts its view's navigation; the window shows once the navigation has
  // started (showMainWindow), the tray icon and the update check come once the start page has loaded
  // (finishStart).
  void start();

  static Application* app();
  static Window* mainWnd();

  EditionConfig editionConfig() const { return editionConfig_; }
  QString templatePath() const { return templatePath_; }
  void setTemplatePath(const QString& path);

  void loadEditionConfig();
  bool loadKeyTable();
  QString getHidCode(const QString& name) const;
  QString macAddress() const;
  QString ipAddress() const;

  // Unpacks a packed file set of the data folder into a folder (the application folder when empty).
  bool unpackDataFile(const QString& setName, const QString& targetFolder);

  void createDevicesHandler();
  void refreshDeviceList();
  void registerDeviceNotification();
  void checkUpdate();
  bool replaceUpdater();
  void endUpdateCheck();
  void execCommand(const QString& command);

  devices_handler* devicesHandler() const { return devicesHandler_; }
  const QStringList& deviceKeys() const { return deviceKeys_; }
  const QMap<QString, DeviceEntry>& libraryDeviceMap() const { return libraryDeviceMap_; }
  // Where the single-instance channel lives: a per-user folder, so other users can neither reach nor
  // squat the channel.
  static QString serverPath();

 public slots:
  void socketConnected();
  void socketDisconnected();
  void socketError(QLocalSocket::LocalSocketError error);
  void socketWritten(qint64 bytes);
  void socketReading();
  void newInstanceConnected();
  void readClients();
  void removeClients();

 private:
  struct Client {
    QLocalSocket* socket;
    QByteArray buffer;
    int logLines = 0;
    qint64 connected = 0;   // channel clock at the connection
    qint64 since = 0;       // channel clock at the connection or its last whole command
    bool instance = false;  // a second start of this program
  };
  // Ends the clients that sent no whole command within the time a program instance needs, and those
  // connected longer than any instance stays.
  void dropStaleClients();
  // The rest of the start, in the order the event loop reaches it.
  void showMainWindow();
  void finishStart();
  QElapsedTimer channelClock;
  QTimer staleClientTimer;
  bool refusalLogged = false;
  // Logs what a client sent that is no command, within the log budget.
  void logUnknownCommand(Client& client, const QString& text);
  ChannelLogBudget logBudget;

  QString serverName;
  QLocalSocket localSocket;
  QString replyBuffer;
  bool connectedToServer = false;
  // The running instance answered the show command.
  bool answered = false;
  QLocalServer localServer;
  QList<Client> clients;
  bool autostart = false;

  Window* mainWindow = nullptr;
  devices_handler* devicesHandler_ = nullptr;
  EditionConfig editionConfig_;
  HidCodeTable hidCodeTable;
  QString editionTableText;
  QMap<QString, DeviceEntry> libraryDeviceMap_;
  QStringList deviceKeys_;
  QPair<QList<DeviceEntry>, QStringList> inputDevices;
  QString templatePath_;
  bool started = false;
  bool finished = false;
  // The latest update check; it takes in its answer whenever that arrives.
  UpdateCheck* updateCheck = nullptr;
};

Application* appInstance();
Window* appMainWindow();
devices_handler* appDevicesHandler();
// Ends the program once: sets the quit flag and leaves the event loop.
void appQuit();
