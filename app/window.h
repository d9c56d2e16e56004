#pragma once
// The program's one main window: a frameless widget filled by the browser view that shows the
// edition's start page, and the owner of the program's working objects around it.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>

#include "app/page_answers.h"
#include "app/ps_main_window.h"
#include "platform/cef/cef_message_router.h"

class QCefWebView;
class QMediaPlayer;
class QTimer;
class device_data_handler;
class devices_handler;
class commandExec;
class DEVICE_FILTER;
class AudioData;
class SystemTray;
class PopWidget;
class PageQueryReaders;
class wrapFileDownload;
class DeviceWatcher;
struct pvhid_client;
struct CommandTask;

using QueryCallback = CefRefPtr<CefMessageRouterBrowserSide::Callback>;

class Window : public PsMainWindow {
  Q_OBJECT
 public:
  explicit Window(QWidget* parent = nullptr);
  ~Window() override;

  // Answers of the page functions (the reply channel's extra reference is given back here).
  void jsCallbackSuccess(QueryCallback callback, const QString& response);
  void jsCallbackFailure(QueryCallback callback, int errorCode, const QString& message);
  void storeCallback(QueryCallback callback);

  void initNativeWindow();
  void createTray();
  void showInitial();
  // Opens the window where the user left it last time (filling the screen if it did then), or in
  // the middle of the screen on a first start.
  void placeInitially();
  // Fills the work area of the primary screen, lifting the edition's size limit meanwhile; restore
  // gives the geometry from before back.
  void maximiseWindow(QWidget* target);
  void restoreWindow(QWidget* target);
  // Starts delivering USB device arrival and removal to nativeEvent.
  void watchDeviceInterfaces();

  void runCommandTask(const CommandTask& task, bool release);
  void stopCommandOutput();
  void startDeviceFilter();
  // The log says at start what the mouse buttons lack on this computer (virtual device, uinput, mice).
  void logMouseButtonAccess();
  // Replaces the mouse-button filter's key map; false when the filter does not run or the map is bad.
  bool loadMouseKeyMap(const QString& text);
  void showTrayMessage(const QString& text);
  // The user chose another language for the pages: the program's own texts that stay on screen follow.
  void followLanguage();
  void setCurrentPopup(PopWidget* popup) { currentPopup = popup; }
  // Pop-up views, the login page and history (window_views.cpp).
  void openView(const QString& url, const QSize& size);
  void closeView();
  // The music window, once its music has ended: it would stand over the main window and take its clicks.
  void closeMusicView();
  void loginMain(const QString& url, const QSize& size);
  void goBack();
  void goForward();
  void writeModifiedFiles();
  // Device writes for the page: run on the device handler's thread, answered when they are done.
  void writeDeviceForPage(const QVariantMap& args, QueryCallback callback);
  // Runs `work` on the device handler's thread once device `key`'s earlier work is done, then `done`
  // with its result on the window's thread once that device has received all of it.
  void onDeviceQueue(const QString& key, std::function<bool(device_data_handler*)> work,
                     std::function<void(bool)> done);
  // Sounds and the music spectrum feed (window_sound.cpp).
  QMediaPlayer* soundPlayer();
  QMediaPlayer* existingSoundPlayer() const { return mediaPlayer; }
  AudioData* musicFeed() const { return audioData; }

  // Downloads, firmware updates and package unpacking (window_update.cpp).
  bool unPackFile(const QString& filePath, const QString& unPath);
  bool abandonUnpack();
  void removeDirectory(const QString& path);
  void pageUpdateFirmware(const QVariantMap& args, const QueryCallback& callback);
  void pageExecuteUpdate(const QVariantMap& args, const QueryCallback& callback);
  void pageDownloadFile(const QVariantMap& args, const QueryCallback& callback);
  void pageUnPackFile(const QVariantMap& args, const QueryCallback& callback);

  // The page file cache (cache key: the file's cleaned path, or ":/file/confxml").
  enum class WriteBack { CacheEmpty, AllWritten, SomeFailed };
  void readFileCached(const QString& key);
  QString cachedFileText(const QString& key);
  void storeModifiedFile(const QString& key, const QString& text);
  QMap<QString, QString> fileTextMap();
  // Writes the modified page files; one that cannot be written stays modified for the next try.
  WriteBack saveModifiedFiles();
  void loadLocalPage(const QString& url);
  // Answers a page's XPath query over a page file's text in a worker process, so however long the
  // query takes the window goes on serving; a few reads run at once, the rest wait their turn.
  void selectInPageFile(const QueryCallback& callback, const QString& text, const QString& xpath);

  // Written on the main thread only; other threads read it through deviceMapSnapshot.
  QMap<QString, QJsonObject> deviceMap;
  QMap<QString, QJsonObject> deviceMapSnapshot() const;
  QThread* deviceThread = nullptr;
  device_data_handler* deviceDataHandler = nullptr;

 signals:
  void funstared();
  void StopVCMDOutput(bool stop);
  void SigWriteDevice(QString, QString, QString, QString, QString, QString, QString, QString);

 public slots:
  void dofunc(QString funcname, QVariantMap args, QueryCallback callbackPtr);
  // Whether the request calls a page function that only reads or writes data and answers (now, or
  // later from another thread): no dialog, window, view or event loop. Those may be served at once.
  static bool servedAtOnce(const QString& request);
  void LoginWindow();
  void quitApp();
  void finishLoading(bool ok);
  void reload_currentPage();
  void onJsMessage(const QString& name, const QueryCallback callbackPtr);
  void onSystemtrayActive(QSystemTrayIcon::ActivationReason reason);
  void onCurrentPropChanged(int, int);
  void onshowWidget();
  void oncloseApp();
  void showMouseConf();
  void showDebug();
  void onTaskFinished(pvhid_client* client);
  void deviceHotKeyActive();
  bool GetVirtualDeviceStatus();
  void connectVHid();
  void disconnectVHid();
  void slot_downBinFinish();
  // Answers the oldest of pendingWriteCallbacks; the page's writes are answered by their own queued
  // work instead, so nothing fills that list and this answers nothing.
  void SlocallbackReasult(bool ok);
  void GetDeviceList();

 protected:
  bool event(QEvent* e) override;
  void timerEvent(QTimerEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;
  void placeFirst() override;

 private:
  bool initDeviceSide();
  void startFirmwareUpdate(const QString& imagePath, bool removeAfter = false);
  bool firmwareBusy() const;
  // Answers "busy" when a firmware update runs or is being downloaded; true when it did.
  bool refuseSecondFirmwareUpdate(const QueryCallback& callback);
  QString firmwareTargetModel(const QString& deviceId) const;
  bool firmwareFitsDevice(const QString& imagePath, const QString& deviceModel);
  void stopFirmwareUpdate();
  void stopUnpacking();
  // The page query of channel ended without an answer: its reads, waiting or running, go with it.
  void dropReadsOf(const void* channel);
  void stopReading();
  void stopInputThreads();
  void stopDeviceSide();

  QPointer<QThread> firmwareThread;
  // The page's unpack requests run on this thread, one after another; their queries wait here.
  QThread* unpackThread = nullptr;
  // Unpacks the local page set during start-up.
  QThread* pageSetThread = nullptr;
  void startPageSetUnpack();
  void endPageSetUnpack();
  QObject* unpackWorker = nullptr;
  QMap<int, QueryCallback> unpackCallbacks;
  int lastUnpack = 0;
  // The pages' XPath reads: each runs in a worker process of its own, ended when its page goes.
  PageQueryReaders* pageReads = nullptr;
  // The package download of the firmware flow under way, and the model of the device it is meant for.
  QPointer<wrapFileDownload> firmwareDownload;
  QString firmwareDeviceModel;
  QMediaPlayer* mediaPlayer = nullptr;
  QueryCallback storedCallback;
  QList<QueryCallback> pendingWriteCallbacks;
  QString firmwareFilePath;
  SystemTray* trayIcon = nullptr;

  // Guards deviceMap against the device handler's thread, which reads it during writes.
  mutable QMutex deviceMapLock;
  QMap<QString, QString> pageFileMap;
  QStringList modifiedFileList;
  QMutex pageFileLock;

  QCefWebView* mainView = nullptr;
  QMap<QString, PopWidget*> popupViews;
  QList<wrapFileDownload*> downloads;
  QThread* commandThread = nullptr;
  commandExec* commandPlayer = nullptr;
  QThread* filterThread = nullptr;
  DEVICE_FILTER* deviceFilter = nullptr;
  AudioData* audioData = nullptr;
  QRect savedGeometry;
  // Keeps the placement once moves and resizes have settled.
  QTimer* placementTimer = nullptr;
  bool placed = false;
  void placeOnce();
  void keepPlacement();
  static bool isMaximisedByPage(const QWidget* target);
  PopWidget* currentPopup = nullptr;
  bool virtualDeviceConnected = false;
  pvhid_client* vhidClient = nullptr;
  QTimer* loginTimer = nullptr;
  // Guards commandThread, commandPlayer and vhidClient, which the mouse-button filter's thread reaches.
  QMutex playerMutex;
  std::unique_ptr<DeviceWatcher> deviceWatcher;
  PageAnswers answers;
  int keepAliveTimer = 0;
  // The page key of the main view's page, given back when a pop-up view closes.
  QString mainPageKey;

  void forgetPopup(PopWidget* popup);
};
