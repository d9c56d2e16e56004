#pragma once
// Process-wide values of the shell, and the few places where lower layers (device access, browser
// host, downloads) reach the shell. The shell fills them; the lower layers only read them, so they
// build and test without the main window.

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>

using EditionConfig = QMap<QString, QString>;

// The application folder and the data folder, both with a trailing "/".
QString appDirPath();
QString dataDirPath();
void setAppDirPath(const QString& path);
void setDataDirPath(const QString& path);

bool launchedByAutostart();
void setLaunchedByAutostart(bool on);

// "EnableTray" / "DisableTray", empty at start.
QString trayMode();
void setTrayMode(const QString& mode);

bool appQuitting();
void setAppQuitting(bool on);

// A copy of the selected edition's settings (empty until the edition is loaded).
EditionConfig appEditionConfig();
void setAppEditionConfig(const EditionConfig& config);

// The local page root, without a trailing "/". While the page set is being unpacked it is handed out
// once the set is in place.
QString appTemplatePath();
void setAppTemplatePath(const QString& path);
// Whether the page set is being unpacked (on a thread of its own during start-up).
void setPageSetUnpacking(bool unpacking);

// The folder into which the page set last failed to unpack (empty when it did not fail): its pages are
// not served, whatever an earlier run left there.
QString pageSetFailedFolder();
void setPageSetFailedFolder(const QString& folder);

// Hooks into the shell. Each is empty until the shell sets it; callers treat an empty hook as "no
// main window" (nothing happens, empty results).
struct ShellHooks {
  // A copy of the main window's device map (device key -> DeviceInfo).
  std::function<QMap<QString, QJsonObject>()> deviceMap;
  // A copy of the page file cache (file path -> text), taken under the page file lock.
  std::function<QMap<QString, QString>()> fileTextMap;
  // Write back the page files the page modified (takes the page file lock).
  std::function<void()> writeModifiedFiles;
  // Deliver device input data to the pages ("onDeviceData"); called on the device library's thread.
  std::function<void(const QString&)> sendDeviceData;
  // Hand a web address to the desktop's browser (the shell's opener, which tests can log).
  std::function<bool(const QUrl&)> openUrl;
  // The main browser's page finished loading, or failed to; on the engine's UI thread.
  std::function<void()> mainPageLoaded;
  // A page query ended without an answer (its page went, or the page cancelled it); the query's reply
  // channel names it. On the engine's UI thread.
  std::function<void(const void* channel)> queryCancelled;
};
ShellHooks& shellHooks();
