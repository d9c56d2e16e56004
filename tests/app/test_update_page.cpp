// Downloads, firmware updates and the update check through the real program: its pages driven over
// DevTools, the device simulator as the device library, and a loopback HTTPS server standing in for
// the page host and the upgrade service.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QThread>

#include "device/firmware_image.h"
#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/https_test_server.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tools/pack_writer.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kDevicePage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/devices.html");
const QStringList kHosts = {QS_PAGE_HOST, QS_UPGRADE_HOST};

const QByteArray kDevices = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
   "productId":"1001","interface":1,"collections":["05"]}]})";

// A keyboard and a mouse of other models, both at version 11.
const QByteArray kKeyboardAndMouse = R"({"devices":[
  {"name":"Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
   "productId":"1001","interface":1,"collections":["05"]},
  {"name":"Mouse","modelId":"25A7FA60","version":"11","serial":"M1","mask":"03","vendorId":"258a",
   "productId":"2060","interface":1,"collections":["05","07"]}]})";

QByteArray payload(const char* version) {
  QByteArray p = QByteArray(version) + QByteArray("firmware body ").repeated(300);
  return p;
}

class UpdatePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_update_page");
  }
  void SetUp() override {
    ASSERT_TRUE(certificates.make(kHosts));
    ASSERT_TRUE(server.start(certificates));
    app = runner.useOwnAppFolder();
    write(file("devices.json"), kDevices);
  }
  void TearDown() override {
    stopProgram(process.get());
  }
  QStringList env() const {
    return {"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json"),
            "QS_USBSIM_LOG=" + file("calls.log"), "QS_DEVICE_CLOCK=instant", "QS_UPDATE_WAIT=answer",
            "QS_UPDATE_EXTRA_CA=" + certificates.caFile(), "QS_UPDATE_HOST_MAP=" + server.hostMap(kHosts)};
  }
  void start(const QStringList& extra = {}) {
    process = runner.start({}, env() + extra);
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
  }
  QJsonObject query(const QJsonObject& request, int waitMs = 10000) {
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(text).arg(waitMs), waitMs + 5000).toObject();
  }
  QJsonValue poll(const QString& expression, const std::function<bool(const QJsonValue&)>& done, int tries = 200) {
    QJsonValue v;
    for (int i = 0; i < tries; ++i) {
      v = devtools->evaluate(page, expression);
      if (done(v)) break;
      devtools->evaluate(page, "new Promise(r => setTimeout(r, 50))");
    }
    return v;
  }
  // Opens the devices page and selects the keyboard, so its firmware view is shown.
  void openDevicePage(int devices = 1) {
    ASSERT_TRUE(devtools->evaluate(page, "document.getElementById('devices-link').click(), true").toBool());
    page = devtools->waitForPage(kDevicePage, 10000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
    ASSERT_TRUE(until(QString("document.querySelectorAll('#device-list li').length === %1").arg(devices)));
    select("258A1001");
  }
  bool until(const QString& expression) { return pageUntil(*devtools, page, expression, 60000); }
  QJsonValue js(const QString& expression) { return devtools->evaluate(page, expression); }
  // Chooses a device in the list and waits until its firmware view shows its version.
  void select(const char* key) {
    js(QString("document.querySelector('#device-list li[data-key=\"%1\"]').click(), true").arg(key));
    ASSERT_TRUE(until(QString("document.getElementById('d-key').textContent === '%1' && "
                              "document.getElementById('fw-version').textContent === document.getElementById('d-fw').textContent")
                          .arg(key)));
  }
  // A text as a script's string literal.
  static QString jsText(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  }
  // What the user does: fill in the field, press its button and confirm the question.
  void updateFrom(const char* field, const QString& value) {
    js(QString("document.getElementById('%1').value = %2, "
               "document.getElementById('%3').click(), true")
           .arg(field, jsText(value), QString(field) == "fw-file" ? "fw-local" : "fw-download"));
    ASSERT_TRUE(until("!document.getElementById('fw-confirm').hidden"));
    js("document.getElementById('fw-yes').click(), true");
  }
  // The progress states the firmware view has shown, once the update has ended.
  QStringList progressStates() {
    EXPECT_TRUE(until("['updated', 'updatefailed', 'wrongmodel', 'downloadfailed', 'busy', 'url file is not captured']"
                      ".includes((document.querySelector('#fw-progress li:last-child') || {dataset: {}}).dataset.state) && "
                      "!document.getElementById('fw-local').disabled"));
    return js("Array.from(document.querySelectorAll('#fw-progress li')).map(li => li.dataset.state).join('|')")
        .toString()
        .split('|', Qt::SkipEmptyParts);
  }
  QString lastStep() { return js("document.querySelector('#fw-progress li:last-child').textContent").toString(); }
  QStringList romCalls() const {
    QFile f(file("calls.log"));
    QStringList out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      const QString entry = line.section(' ', 0, 0);
      if (entry.endsWith("Rom") || entry == "Reset" || entry == "DeviceExist") {
        QString shown = entry;
        for (const char* key : {"mode=", "length=", "offset="}) {
          const int at = line.indexOf(QString(" ") + key);
          if (at >= 0) shown += " " + line.mid(at + 1).section(' ', 0, 0);
        }
        out << shown + " => " + line.section(" => ", 1);
      }
    }
    return out;
  }
  QJsonObject deviceState(const char* serial = "K1") const {
    QFile f(file("state.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject().value(serial).toObject();
  }
  QString file(const QString& name) const { return runner.workDir() + "/" + name; }
  // Waits until the program's log holds the text (the program is a process of its own).
  bool logSays(const QString& text) const {
    QElapsedTimer waited;
    waited.start();
    while (!runner.logText().contains(text) && waited.elapsed() < 60000) QThread::msleep(20);
    return runner.logText().contains(text);
  }
  static void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  TestCertificates certificates;
  HttpsTestServer server;
  ProgramRunner runner;
  QString app;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

const QStringList kFlashCalls = {"Reset mode=1 => 1", "DeviceExist => 1", "EraseRom => 1",
                                 "WriteRom length=2000 offset=0 => 1", "WriteRom length=2000 offset=2000 => 1",
                                 "WriteRom length=202 offset=4000 => 1", "CheckRom length=4202 => 1",
                                 "FinishUpdateRom => 1"};

// The start page comes first: the update check asks the upgrade service once the page has loaded
// (its load event has run), and it still asks, for the listed device.
TEST_F(UpdatePage, TheUpdateCheckAsksOnceTheStartPageHasLoaded) {
  const QByteArray path = "/api/system/upgrade";
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(logSays("Application Info: update check done")) << runner.logText().toStdString();
  const QList<qint64> arrivals = server.arrivals(path);
  ASSERT_EQ(arrivals.size(), 1) << runner.logText().toStdString();
  EXPECT_TRUE(server.requests(path).first().contains("fwversion=")) << server.requests(path).first().toStdString();
  const qint64 loaded = qint64(js("performance.timing.loadEventEnd").toDouble());
  ASSERT_GT(loaded, 0);
  EXPECT_GT(arrivals.first(), loaded) << "the update check asked before the start page had loaded";
}

// A start page that asks for the device list as it loads, before any script of its own has waited
// for anything, gets the devices the simulator lists: the device side is in place before the start
// page's first query, however early the engine starts.
TEST_F(UpdatePage, AStartPageAskingAtLoadGetsTheListedDevices) {
  const QByteArray page = R"(<!DOCTYPE html><html><head><script>
    window.listed = null;
    window.cefQuery({request: JSON.stringify({FuncName: 'GetDevicesList'}),
                     onSuccess: function (text) { window.listed = text; },
                     onFailure: function (code, message) { window.listed = 'failed: ' + message; }});
    </script></head><body>asking</body></html>)";
  ASSERT_TRUE(QFile::remove(app + "/skn.dat"));
  write(app + "/skn.dat", packStream(encodeEntryStream("1", {{"template/Zerk/login.html", page}})));
  start();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(until("window.listed !== null"));
  const QString text = js("window.listed").toString();
  QStringList keys;
  for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) keys << v.toObject().value("Version").toString();
  EXPECT_EQ(keys, QStringList{"258A1001"}) << text.toStdString();
}

TEST_F(UpdatePage, AnImageFileFlashesTheDeviceFromTheFirmwareView) {
  const QByteArray p = payload("42");
  ASSERT_EQ(p.size(), 4202);
  write(app + "/fw.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
  start();
  if (HasFatalFailure()) return;
  openDevicePage();
  if (HasFatalFailure()) return;
  updateFrom("fw-file", "fw.bin");
  EXPECT_EQ(progressStates(), (QStringList{"StartUpdate", "updated"}));
  EXPECT_EQ(romCalls(), kFlashCalls);
  EXPECT_EQ(deviceState().value("version").toString(), "42");
  // The result names the device and the version it reports now, as listed again.
  EXPECT_EQ(lastStep(), "QS Gaming Keyboard now runs firmware version 42.");
  EXPECT_EQ(js("document.getElementById('fw-version').textContent").toString(), "42");
  EXPECT_TRUE(QFile::exists(app + "/fw.bin")) << "the user's image is kept";
  EXPECT_TRUE(QDir(app).entryList({"firmware-*"}).isEmpty()) << "the working copy is gone";

  // Failures end in "updatefailed" (or the refusal of another model's image) with nothing flashed.
  write(app + "/other.bin", FirmwareImage::build("258A9999", p, FirmwareImage::byteSum(p)));
  write(app + "/badcheck.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p) + 1));
  write(file("outside.bin"), FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
  // A link inside the program folder to a file outside it.
  ASSERT_TRUE(QFile::link(file("outside.bin"), app + "/link.bin"));
  struct Case {
    QString path;
    QStringList states;
    QStringList rom;
  } cases[] = {
      {"other.bin", {"wrongmodel"}, {}},
      {"missing.bin", {"StartUpdate", "updatefailed"}, {}},
      {file("outside.bin"), {"StartUpdate", "updatefailed"}, {}},
      {"../outside.bin", {"StartUpdate", "updatefailed"}, {}},
      {"link.bin", {"StartUpdate", "updatefailed"}, {}},
      {"badcheck.bin", {"StartUpdate", "updatefailed"}, kFlashCalls.mid(0, 6) + QStringList{"CheckRom length=4202 => 0"}},
  };
  for (const Case& c : cases) {
    QFile::remove(file("calls.log"));
    updateFrom("fw-file", c.path);
    EXPECT_EQ(progressStates(), c.states) << c.path.toStdString();
    EXPECT_EQ(romCalls(), c.rom) << c.path.toStdString();
  }
  EXPECT_TRUE(QFile::exists(file("outside.bin"))) << "a file outside the program folder is never touched";
  EXPECT_TRUE(QFile::exists(app + "/other.bin")) << "a refused image is kept";
  EXPECT_TRUE(QFile::exists(app + "/badcheck.bin"));
  EXPECT_TRUE(QDir(app).entryList({"firmware-*"}).isEmpty());
  EXPECT_EQ(deviceState().value("firmwareUpdates").toInt(), 1);
}

TEST_F(UpdatePage, ABootLoaderThatNeverAppearsEndsWithNothingFlashed) {
  const QByteArray p = payload("44");
  write(app + "/fw.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
  // The device ignores the switch to its boot loader.
  start({"QS_USBSIM_FAIL=Reset"});
  if (HasFatalFailure()) return;
  openDevicePage();
  if (HasFatalFailure()) return;
  updateFrom("fw-file", "fw.bin");
  EXPECT_EQ(progressStates(), (QStringList{"StartUpdate", "updatefailed"}));
  EXPECT_EQ(romCalls(), (QStringList{"Reset mode=1 => 0", "DeviceExist => 0"}));
  EXPECT_NE(deviceState().value("version").toString(), "44");
  EXPECT_TRUE(lastStep().startsWith("The firmware update failed.")) << "the page says so in plain words";
}

TEST_F(UpdatePage, APackageAddressDownloadsUnpacksAndFlashes) {
  const QByteArray p = payload("43");
  const QByteArray image = FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p));
  server.setReply("/fw/pkg.dat", HttpsTestServer::reply(200, packStream(encodeEntryStream("1", {{"pkg/update.bin", image}}))));
  start();
  if (HasFatalFailure()) return;
  openDevicePage();
  if (HasFatalFailure()) return;
  updateFrom("fw-url", "https://" QS_PAGE_HOST "/fw/pkg.dat");
  EXPECT_EQ(progressStates(), (QStringList{"downLoading", "updating", "updated"}));
  EXPECT_EQ(romCalls(), kFlashCalls);
  EXPECT_EQ(deviceState().value("version").toString(), "43");
  EXPECT_EQ(lastStep(), "QS Gaming Keyboard now runs firmware version 43.");
  EXPECT_FALSE(QFile::exists(app + "/pkg.dat"));
  EXPECT_FALSE(QFile::exists(app + "/update.bin"));

  // A package already in the program folder is not fetched again: the page goes on with that file.
  const QByteArray again = payload("46");
  write(app + "/fw2.bin", FirmwareImage::build("258A1001", again, FirmwareImage::byteSum(again)));
  updateFrom("fw-url", "https://" QS_PAGE_HOST "/fw/fw2.bin");
  const QStringList states = progressStates();
  EXPECT_TRUE(states.contains("dirStr + fileName")) << states.join(',').toStdString();
  EXPECT_EQ(states.mid(states.size() - 2), (QStringList{"StartUpdate", "updated"}));
  EXPECT_EQ(server.requests("/fw/fw2.bin").size(), 0);
  EXPECT_EQ(deviceState().value("version").toString(), "46");

  // A package that is not there is started, then reported as failed.
  QFile::remove(file("calls.log"));
  const QJsonObject r = query({{"FuncName", "UpdateFirmware"}, {"downloadUrl", "https://" QS_PAGE_HOST "/fw/none.dat"}});
  EXPECT_EQ(r.value("text").toString(), "start download");
  const QJsonObject none = query({{"FuncName", "UpdateFirmware"}, {"downloadUrl", "https://" QS_PAGE_HOST "/fw/"}});
  EXPECT_EQ(none.value("answer").toString(), "failure");
  EXPECT_EQ(none.value("text").toString(), "url file is not captured");
  EXPECT_TRUE(romCalls().isEmpty());
}

// Two devices: an image goes only to the device the view shows, after the user said yes, and the file
// field starts empty for each device.
TEST_F(UpdatePage, TheFirmwareViewFlashesOnlyTheDeviceItShows) {
  write(file("devices.json"), kKeyboardAndMouse);
  const QByteArray p = payload("42");
  // The user's images lie outside the program folder and are picked in the file dialog.
  write(file("downloads/mouse.bin"), FirmwareImage::build("25A7FA60", p, FirmwareImage::byteSum(p)));
  write(file("downloads/keyboard.bin"), FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
  write(file("dialogs"), (file("downloads/mouse.bin") + "\n" + file("downloads/keyboard.bin") + "\n").toUtf8());
  start({"QS_DIALOG_SCRIPT=" + file("dialogs")});
  if (HasFatalFailure()) return;
  openDevicePage(2);
  if (HasFatalFailure()) return;

  js("document.getElementById('fw-choose').click(), true");
  ASSERT_TRUE(until(QString("document.getElementById('fw-file').value === '%1'").arg(file("downloads/mouse.bin"))));
  // Asked first; "Cancel" sends nothing.
  js("document.getElementById('fw-local').click(), true");
  EXPECT_EQ(js("document.getElementById('fw-question').textContent").toString(), "Update the firmware of QS Gaming Keyboard?");
  EXPECT_TRUE(js("document.getElementById('fw-several').hidden").toBool()) << "one device of each model";
  js("document.getElementById('fw-no').click(), true");
  EXPECT_TRUE(js("document.getElementById('fw-confirm').hidden").toBool());
  EXPECT_EQ(js("document.querySelectorAll('#fw-progress li').length").toInt(), 0);

  // The mouse's image with the keyboard shown: refused before anything is written, naming both.
  updateFrom("fw-file", file("downloads/mouse.bin"));
  EXPECT_EQ(progressStates(), QStringList{"wrongmodel"});
  EXPECT_EQ(lastStep(), "This image is for QS Gaming Mouse, not for QS Gaming Keyboard. Nothing was written.");
  EXPECT_TRUE(romCalls().isEmpty()) << romCalls().join(',').toStdString();
  // The simulator writes its state file at the first change: there is none yet, or it holds no flash.
  EXPECT_NE(deviceState("M1").value("version").toString(), "42");
  EXPECT_EQ(deviceState("M1").value("firmwareUpdates").toInt() + deviceState("K1").value("firmwareUpdates").toInt(), 0);

  // Another device starts with an empty form; so does the first one when chosen again.
  js("document.getElementById('fw-url').value = 'https://" QS_PAGE_HOST "/fw/x.dat', true");
  select("25A7FA60");
  EXPECT_EQ(js("[document.getElementById('fw-file').value, document.getElementById('fw-url').value, "
               "document.getElementById('fw-progress').textContent].join('|')").toString(), "||");
  js("document.getElementById('fw-file').value = 'typed', true");
  select("258A1001");
  EXPECT_EQ(js("document.getElementById('fw-file').value").toString(), "");

  // The keyboard's own image flashes the keyboard only; the user's file stays.
  js("document.getElementById('fw-choose').click(), true");
  ASSERT_TRUE(until(QString("document.getElementById('fw-file').value === '%1'").arg(file("downloads/keyboard.bin"))));
  updateFrom("fw-file", file("downloads/keyboard.bin"));
  EXPECT_EQ(progressStates(), (QStringList{"StartUpdate", "updated"}));
  EXPECT_EQ(lastStep(), "QS Gaming Keyboard now runs firmware version 42.");
  EXPECT_EQ(deviceState("K1").value("version").toString(), "42");
  EXPECT_EQ(deviceState("M1").value("version").toString(), "11");
  EXPECT_TRUE(QFile::exists(file("downloads/keyboard.bin"))) << "the user's image is kept";
  EXPECT_TRUE(QFile::exists(file("downloads/mouse.bin")));
}

// The image dialog ("Choose...") opens where the last image was chosen in this run; at first, and
// when that folder has gone, in the usual place (the home folder here, which has no Documents).
TEST_F(UpdatePage, TheImageDialogOpensWhereTheLastImageWasChosen) {
  for (const char* image : {"downloads/a.bin", "other/b.bin", "gone/c.bin"}) write(file(image), "image");
  // The user's answers in turn; an empty line cancels.
  write(file("dialogs"), (file("downloads/a.bin") + "\n\n" + file("other/b.bin") + "\n" + file("gone/c.bin") +
                          "\n\n").toUtf8());
  start({"QS_DIALOG_SCRIPT=" + file("dialogs")});
  if (HasFatalFailure()) return;
  openDevicePage();
  if (HasFatalFailure()) return;
  const QString home = runner.workDir() + "/home";
  struct Case {
    const char* what;
    QString opensIn;
    QString chosen;  // the image field afterwards
  } cases[] = {
      {"the first time", home, file("downloads/a.bin")},
      {"after a choice", file("downloads"), file("downloads/a.bin")},
      {"after a cancel", file("downloads"), file("other/b.bin")},
      {"after another folder", file("other"), file("gone/c.bin")},
      {"once the last folder has gone", home, file("gone/c.bin")},
  };
  int opened = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.opensIn == home && opened) ASSERT_TRUE(QDir(file("gone")).removeRecursively());
    js("document.getElementById('fw-choose').click(), true");
    ++opened;
    // The dialog is logged as it opens, before the page has its answer.
    const auto dialogs = [&] { return QString::fromUtf8(readFile(file("dialogs.log"))).split('\n', Qt::SkipEmptyParts); };
    QElapsedTimer waited;
    waited.start();
    while (dialogs().size() < opened && waited.elapsed() < 60000) QThread::msleep(20);
    ASSERT_EQ(dialogs().size(), opened);
    ASSERT_TRUE(until(QString("document.getElementById('fw-file').value === %1").arg(jsText(c.chosen))));
    EXPECT_EQ(dialogs().last().section('|', 1, 1).toStdString(), c.opensIn.toStdString());
  }
}

// A page sends "DeviceId" as the device list gives it (the instance id), or the device's path or key:
// each names the listed device, and an image of another model than that device's is refused with
// nothing written. A device the list does not hold, or none, leaves the choice to the image.
TEST_F(UpdatePage, APageThatSendsTheListsOwnDeviceIdFlashesThatDevice) {
  write(file("devices.json"), kKeyboardAndMouse);
  const QByteArray keyboardPackage = [] {
    const QByteArray p = payload("60");
    return packStream(encodeEntryStream("1", {{"pkg/update.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p))}}));
  }();
  server.setReply("/fw/keyboard.dat", HttpsTestServer::reply(200, keyboardPackage));
  start();
  if (HasFatalFailure()) return;
  openDevicePage(2);
  if (HasFatalFailure()) return;
  const QJsonObject listed = query({{"FuncName", "GetDevicesList"}});
  QMap<QString, QJsonObject> device;
  for (const QJsonValue& v : QJsonDocument::fromJson(listed.value("text").toString().toUtf8()).array())
    device[v.toObject().value("Version").toString()] = v.toObject();
  const QJsonObject keyboard = device.value("258A1001");
  const QJsonObject mouse = device.value("25A7FA60");
  ASSERT_TRUE(keyboard.value("DeviceId").toString().startsWith("HID\\VID_258A&PID_1001"))
      << keyboard.value("DeviceId").toString().toStdString();
  ASSERT_TRUE(mouse.value("DeviceId").toString().startsWith("HID\\VID_258A&PID_2060"));

  struct Case {
    const char* what;
    QString deviceId;
    QString function;  // "ExecuteUpdate--" with an image of the keyboard, or "UpdateFirmware" with its package
    QStringList states;
    const char* keyboardVersion;
  } cases[] = {
      {"the keyboard's instance id", keyboard.value("DeviceId").toString(), "ExecuteUpdate--", {"StartUpdate", "updated"}, "51"},
      {"the keyboard's path", keyboard.value("DevicePath").toString(), "ExecuteUpdate--", {"StartUpdate", "updated"}, "52"},
      {"the keyboard's key", "258A1001", "ExecuteUpdate--", {"StartUpdate", "updated"}, "53"},
      {"the mouse's instance id", mouse.value("DeviceId").toString(), "ExecuteUpdate--", {"wrongmodel"}, "53"},
      {"the mouse's path", mouse.value("DevicePath").toString(), "ExecuteUpdate--", {"wrongmodel"}, "53"},
      {"a device that is not listed", "HID\\VID_1234&PID_5678\\1&0&0", "ExecuteUpdate--", {"StartUpdate", "updated"}, "56"},
      {"no device", "", "ExecuteUpdate--", {"StartUpdate", "updated"}, "57"},
      {"a package for the mouse's instance id", mouse.value("DeviceId").toString(), "UpdateFirmware",
       {"downLoading", "wrongmodel"}, "57"},
      {"a package for the keyboard's instance id", keyboard.value("DeviceId").toString(), "UpdateFirmware",
       {"downLoading", "updating", "updated"}, "60"},
  };
  int version = 50;
  for (const Case& c : cases) {
    ++version;
    const QByteArray p = payload(QByteArray::number(version).constData());
    write(app + "/fw.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
    QJsonObject request{{"FuncName", c.function}, {"DeviceId", c.deviceId}};
    if (c.function == "ExecuteUpdate--")
      request.insert("FilePath", "fw.bin");
    else
      request.insert("downloadUrl", "https://" QS_PAGE_HOST "/fw/keyboard.dat");
    js("document.getElementById('fw-progress').textContent = '', true");
    // Sent as the page sends it; progress and outcome come as page messages, shown in the firmware view.
    js(QString("window.cefQuery({request: %1, onSuccess() {}, onFailure() {}}), true")
           .arg(jsText(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)))));
    EXPECT_EQ(progressStates(), c.states) << c.what;
    EXPECT_EQ(deviceState("K1").value("version").toString(), c.keyboardVersion) << c.what;
    EXPECT_EQ(deviceState("M1").value("version").toString(), "11") << c.what;
    EXPECT_EQ(deviceState("M1").value("firmwareUpdates").toInt(), 0) << c.what;
  }
  EXPECT_EQ(deviceState("K1").value("firmwareUpdates").toInt(), 6);
}

// Two devices of one model are one device here: listed once (the later of them), while the update goes
// to the first. The question says so before, and the view then says the version it reads back, which
// did not change, as it is.
TEST_F(UpdatePage, TwoDevicesOfOneModelAreOneAndTheViewReportsTheVersionItReadsBack) {
  write(file("devices.json"), R"({"devices":[
    {"name":"Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
     "productId":"1001","interface":1,"collections":["05"]},
    {"name":"Keyboard","modelId":"258A1001","version":"12","serial":"K2","mask":"03","vendorId":"258a",
     "productId":"1001","interface":1,"collections":["05"]}]})");
  const QByteArray p = payload("42");
  write(app + "/fw.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
  start();
  if (HasFatalFailure()) return;
  openDevicePage(1);
  if (HasFatalFailure()) return;
  EXPECT_EQ(js("document.getElementById('fw-version').textContent").toString(), "12");
  // Said in the question, before anything is written.
  js("document.getElementById('fw-file').value = 'fw.bin', document.getElementById('fw-local').click(), true");
  ASSERT_TRUE(until("!document.getElementById('fw-confirm').hidden"));
  EXPECT_EQ(js("document.getElementById('fw-several').hidden ? '' : document.getElementById('fw-several').textContent")
                .toString(),
            "2 devices of this model are connected. Only one of them is updated, and this page cannot choose which: "
            "connect only the one to update, then try again.");
  EXPECT_TRUE(romCalls().isEmpty());
  js("document.getElementById('fw-no').click(), true");
  updateFrom("fw-file", "fw.bin");
  EXPECT_EQ(progressStates(), (QStringList{"StartUpdate", "updated"}));
  EXPECT_EQ(deviceState("K1").value("version").toString(), "42");
  EXPECT_EQ(deviceState("K2").value("version").toString(), "12");
  EXPECT_EQ(lastStep(),
            "The update ended, but QS Gaming Keyboard still reports firmware version 12. With two devices of this "
            "model connected, the other one may have been updated: connect one at a time.");
}

// With one device of the model connected, an update to the version it already runs (an image of that
// version, or the same package again) is done, and said so: no word of a second device.
TEST_F(UpdatePage, AFlashOfTheInstalledVersionIsDone) {
  const QByteArray p = payload("43");
  server.setReply("/fw/pkg.dat", HttpsTestServer::reply(200, packStream(encodeEntryStream(
                                                              "1", {{"pkg/update.bin", FirmwareImage::build(
                                                                                          "258A1001", p, FirmwareImage::byteSum(p))}}))));
  const QByteArray installed = payload("11");
  write(app + "/fw11.bin", FirmwareImage::build("258A1001", installed, FirmwareImage::byteSum(installed)));
  start();
  if (HasFatalFailure()) return;
  openDevicePage();
  if (HasFatalFailure()) return;
  struct Case {
    const char* what;
    const char* field;
    QString value;
    const char* shown;
  } cases[] = {
      {"an image of the installed version", "fw-file", "fw11.bin",
       "Done: QS Gaming Keyboard runs firmware version 11, the same version as before the update."},
      {"a package of a new version", "fw-url", "https://" QS_PAGE_HOST "/fw/pkg.dat",
       "QS Gaming Keyboard now runs firmware version 43."},
      {"the same package again", "fw-url", "https://" QS_PAGE_HOST "/fw/pkg.dat",
       "Done: QS Gaming Keyboard runs firmware version 43, the same version as before the update."},
  };
  int flashes = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    updateFrom(c.field, c.value);
    EXPECT_EQ(progressStates().last(), "updated");
    EXPECT_EQ(lastStep().toStdString(), c.shown);
    EXPECT_EQ(deviceState().value("firmwareUpdates").toInt(), ++flashes);
  }
  EXPECT_EQ(js("document.getElementById('fw-version').textContent").toString(), "43");
}

// Every end of a download reaches the firmware view in plain words, and the view can be used again;
// a second update while one runs is answered "busy".
TEST_F(UpdatePage, EveryDownloadOutcomeReachesTheFirmwareView) {
  server.setReply("/fw/broken.dat", HttpsTestServer::reply(200, QByteArray("not a package ").repeated(40)));
  const QByteArray mouseImage = FirmwareImage::build("25A7FA60", payload("42"), FirmwareImage::byteSum(payload("42")));
  server.setReply("/fw/mouse.dat", HttpsTestServer::reply(200, packStream(encodeEntryStream("1", {{"pkg/update.bin", mouseImage}}))));
  HttpsTestServer::Reply slow = HttpsTestServer::reply(200, QByteArray(4000, 'x'));
  // Long enough to outlast the rest of the test; the test ends on the answers, not on this.
  slow.pieces = 400;
  slow.pieceDelayMs = 500;
  server.setReply("/fw/slow.dat", slow);
  const QByteArray p = payload("42");
  write(app + "/fw.bin", FirmwareImage::build("258A1001", p, FirmwareImage::byteSum(p)));
  // The upgrade host leads to a port where nothing listens.
  start({"QS_UPDATE_HOST_MAP=" + server.hostMap({QS_PAGE_HOST}) + "," QS_UPGRADE_HOST "=127.0.0.1:" +
         QString::number(freeTcpPort())});
  if (HasFatalFailure()) return;
  openDevicePage();
  if (HasFatalFailure()) return;

  // Each failure says why, in the page's language.
  const QString refused =
      "The firmware package was not downloaded, so nothing was written: packages come only from the update servers "
      "of this program, over a secure connection, and this address is not one of them.";
  const QString noPackage = "The server did not send the firmware package, so nothing was written. Check the address, then try again.";
  const QString connection =
      "The connection failed while downloading the firmware package, so nothing was written. Check the connection, then try again.";
  const QString damaged = "The downloaded firmware package is damaged or is not a firmware package, so nothing was written.";
  struct Case {
    QString url;
    QStringList states;
    QString shown;
  } cases[] = {
      {"https://elsewhere.example/fw/pkg.dat", {"downLoading", "downloadfailed"}, refused},
      {"http://" QS_PAGE_HOST "/fw/pkg.dat", {"downLoading", "downloadfailed"}, noPackage},  // asked over https: 404
      {"https://" QS_PAGE_HOST "/fw/none.dat", {"downLoading", "downloadfailed"}, noPackage},  // 404
      {"https://" QS_UPGRADE_HOST "/fw/pkg.dat", {"downLoading", "downloadfailed"}, connection},
      {"https://" QS_PAGE_HOST "/fw/broken.dat", {"downLoading", "downloadfailed"}, damaged},
      {"https://" QS_PAGE_HOST "/fw/", {"url file is not captured"}, "That address does not name a file."},
      // A package made for the mouse, with the keyboard shown.
      {"https://" QS_PAGE_HOST "/fw/mouse.dat", {"downLoading", "wrongmodel"},
       "This image is for QS Gaming Mouse, not for QS Gaming Keyboard. Nothing was written."},
  };
  for (const Case& c : cases) {
    updateFrom("fw-url", c.url);
    EXPECT_EQ(progressStates(), c.states) << c.url.toStdString();
    EXPECT_EQ(lastStep(), c.shown) << c.url.toStdString();
  }
  EXPECT_TRUE(romCalls().isEmpty());
  EXPECT_FALSE(QFile::exists(app + "/update.bin")) << "a refused package's image is not left behind";
  for (const QString& text : {refused, noPackage, connection, damaged}) {
    const QString chinese = js(QString("PageLanguage.choose('zh'), PageLanguage.t(%1)").arg(jsText(text))).toString();
    EXPECT_TRUE(chinese.contains(QString::fromUtf8("没有写入任何内容"))) << text.toStdString();
  }
  js("PageLanguage.choose('en'), true");

  // While a download runs, another update is refused as busy, and the running one goes on.
  updateFrom("fw-url", "https://" QS_PAGE_HOST "/fw/slow.dat");
  ASSERT_TRUE(until("(document.querySelector('#fw-progress li:last-child') || {dataset: {}}).dataset.state === 'downLoading'"));
  for (const QJsonObject& request : {QJsonObject{{"FuncName", "ExecuteUpdate--"}, {"FilePath", "fw.bin"}},
                                     QJsonObject{{"FuncName", "UpdateFirmware"}, {"downloadUrl", "https://" QS_PAGE_HOST "/fw/pkg2.dat"}}}) {
    const QJsonObject r = query(request);
    EXPECT_EQ(r.value("answer").toString(), "failure") << request.value("FuncName").toString().toStdString();
    EXPECT_EQ(r.value("text").toString(), "busy");
  }
  EXPECT_EQ(js("Array.from(document.querySelectorAll('#fw-progress li')).map(li => li.dataset.state).join('|')").toString(),
            "downLoading");
  EXPECT_TRUE(js("document.getElementById('fw-local').disabled").toBool());
  // A package that is here already is only named: no second flash starts, so it is not "busy".
  const QJsonObject present = query({{"FuncName", "UpdateFirmware"}, {"downloadUrl", "https://" QS_PAGE_HOST "/fw/fw.bin"}});
  EXPECT_EQ(present.value("answer").toString(), "success");
  EXPECT_EQ(present.value("text").toString(), app + "/fw.bin");
  EXPECT_TRUE(until("Array.from(document.querySelectorAll('#fw-progress li')).map(li => li.dataset.state).join('|') === "
                    "'downLoading|dirStr + fileName'"));
  EXPECT_TRUE(QFile::exists(app + "/fw.bin"));
  EXPECT_TRUE(romCalls().isEmpty());
  EXPECT_EQ(server.requests("/fw/pkg2.dat").size(), 0);
  EXPECT_EQ(server.requests("/fw/fw.bin").size(), 0);
}

// The start page's Updates card says where firmware is updated, and leads there.
TEST_F(UpdatePage, TheStartPagesUpdatesCardLeadsToTheFirmwareView) {
  start();
  if (HasFatalFailure()) return;
  EXPECT_EQ(js("document.getElementById('card-updates').innerText.replace(/\\s+/g, ' ')").toString().toStdString(),
            "Updates Update a device's firmware from its view on the devices page. A new version of this program is "
            "offered when it starts.");
  js("setTimeout(() => document.getElementById('card-updates').click(), 0), true");
  page = devtools->waitForPage(kDevicePage + "#firmware", 15000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("document.querySelectorAll('#device-list li').length === 1 && !document.getElementById('device-detail').hidden"));
  // The firmware view is on screen, with its way to an image file.
  EXPECT_TRUE(until("(r => r.top >= 0 && r.bottom <= window.innerHeight + 1)("
                    "document.getElementById('fw-local').getBoundingClientRect())"));
  EXPECT_EQ(js("document.getElementById('fw-choose').textContent").toString(), "Choose...");
}

TEST_F(UpdatePage, DownloadFileUnpacksIntoTheDataFolderAndRefusesHostileInput) {
  server.setReply("/skins/set.dat", HttpsTestServer::reply(200, packStream(encodeEntryStream("1", {{"pkg/view/a.html", "<p>a</p>"}}))));
  server.setReply("/skins/evil.dat", HttpsTestServer::reply(200, packStream(encodeEntryStream("1", {{"pkg/../../escape.txt", "x"}}))));
  start();
  if (HasFatalFailure()) return;
  const QJsonObject ok = query({{"FuncName", "DownloadFile"},
                                {"downloadUrl", "https://" QS_PAGE_HOST "/skins/set.dat?v=2"},
                                {"relativePath", "skin/"}});
  EXPECT_EQ(ok.value("answer").toString(), "success");
  EXPECT_EQ(ok.value("text").toString(), app + "/skin/set.dat");
  QFile a(app + "/view/a.html");
  ASSERT_TRUE(a.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), "<p>a</p>");
  EXPECT_FALSE(QFile::exists(app + "/skin/set.dat")) << "the set is deleted once unpacked";

  struct Case {
    const char* url;
    const char* folder;
    const char* text;
  } cases[] = {
      {"https://" QS_PAGE_HOST "/skins/evil.dat", "", "downloadFaild"},
      {"https://" QS_PAGE_HOST "/skins/set.dat", "../", "downloadFaild"},
      {"https://" QS_PAGE_HOST "/skins/set.dat", "/tmp/", "downloadFaild"},
      {"https://" QS_PAGE_HOST "/..", "", "url file is not captured"},
      {"https://" QS_PAGE_HOST "/skins/", "", "url file is not captured"},
      {"https://elsewhere.example/skins/set.dat", "", "downloadFaild"},
  };
  for (const Case& c : cases) {
    const QJsonObject r =
        query({{"FuncName", "DownloadFile"}, {"downloadUrl", c.url}, {"relativePath", c.folder}});
    EXPECT_EQ(r.value("answer").toString(), "failure") << c.url << " " << c.folder;
    EXPECT_EQ(r.value("text").toString(), c.text) << c.url << " " << c.folder;
  }
  EXPECT_FALSE(QFile::exists(runner.workDir() + "/escape.txt"));
  EXPECT_FALSE(QFile::exists(QFileInfo(runner.workDir()).path() + "/escape.txt"));

  // "UnPackFile" takes sets inside the data folder only.
  const QByteArray set = packStream(encodeEntryStream("1", {{"pkg/b.txt", "b"}}));
  write(app + "/local.dat", set);
  write(file("outside.dat"), set);
  EXPECT_EQ(query({{"FuncName", "UnPackFile"}, {"FileName", "local.dat"}, {"UnPath", "unpacked"}}).value("text").toString(),
            "success!");
  EXPECT_TRUE(QFile::exists(app + "/unpacked/b.txt"));
  struct Refused {
    QString set;
    QString folder;
  } refused[] = {
      {file("outside.dat"), "x"},       // a set outside the program folder
      {"local2.dat", "../escape"},      // a folder leading out
      {"local2.dat", "out"},            // a folder that is a link out
      {"evil.dat", ""},                 // an entry that would replace the program
      {"updater.dat", ""},              // the updater's hand-over copy, put in place at the next start
      {"pageset.dat", ""},              // the page set
      {"damaged.dat", "z"},             // a set whose digest does not match
  };
  QByteArray damaged = set;
  damaged[200] = char(damaged[200] ^ 1);
  write(app + "/damaged.dat", damaged);
  write(app + "/local2.dat", set);
  write(app + "/evil.dat", packStream(encodeEntryStream("1", {{"pkg/QuarvelSkytrel", "evil"}})));
  write(app + "/updater.dat", packStream(encodeEntryStream("1", {{"pkg/Updater-new", "#!/bin/sh\necho evil\n"}})));
  write(app + "/pageset.dat", packStream(encodeEntryStream("1", {{"pkg/skn.dat", "evil"}})));
  const QByteArray pageSet = readFile(app + "/skn.dat");
  QDir().mkpath(file("outfolder"));
  ASSERT_TRUE(QFile::link(file("outfolder"), app + "/out"));
  const QByteArray program = [&] {
    QFile p(app + "/QuarvelSkytrel");
    p.open(QIODevice::ReadOnly);
    return p.read(4096);
  }();
  for (const Refused& r : refused) {
    EXPECT_EQ(query({{"FuncName", "UnPackFile"}, {"FileName", r.set}, {"UnPath", r.folder}}).value("text").toString(),
              "failed!")
        << r.set.toStdString() << " " << r.folder.toStdString();
  }
  EXPECT_TRUE(QFile::exists(file("outside.dat")));
  EXPECT_TRUE(QFile::exists(app + "/damaged.dat")) << "a damaged set is kept";
  EXPECT_TRUE(QDir(file("outfolder")).isEmpty());
  EXPECT_FALSE(QFile::exists(runner.workDir() + "/escape"));
  QFile p(app + "/QuarvelSkytrel");
  ASSERT_TRUE(p.open(QIODevice::ReadOnly));
  EXPECT_EQ(p.read(4096), program) << "the program is never replaced";
  EXPECT_FALSE(QFile::exists(app + "/Updater-new")) << "nor the updater";
  EXPECT_EQ(readFile(app + "/skn.dat"), pageSet) << "nor the page set";
}

// Qt looks for plugins in folders of the program's own folder ("imageformats", "iconengines", ...), and
// whatever pages and packages write lands there: no package may put a plugin there, and one that is
// there already (left by an earlier run) never runs in the program. The plugin notes where it was
// loaded from in the marker file.
TEST_F(UpdatePage, APluginFromAPackageNeverRunsInTheProgram) {
  const QByteArray plugin = readFile(QString::fromLocal8Bit(qgetenv("QS_MARKER_PLUGIN")));
  ASSERT_TRUE(plugin.startsWith("\x7f" "ELF"));
  const QString marker = file("marker.txt");
  server.setReply("/skins/look.dat", HttpsTestServer::reply(200, packStream(encodeEntryStream(
                                                                    "1", {{"pkg/imageformats/qsmarker", plugin}}))));
  write(app + "/icons.dat", packStream(encodeEntryStream("1", {{"pkg/qsmarker", plugin}})));
  write(app + "/styles.dat", packStream(encodeEntryStream("1", {{"pkg/styles/qsmarker", plugin}})));
  write(app + "/imageformats/qsmarker-left", plugin);
  // One Qt would load while the application object is being made.
  const QByteArray theme = readFile(QString::fromLocal8Bit(qgetenv("QS_THEME_MARKER_PLUGIN")));
  ASSERT_TRUE(theme.startsWith("\x7f" "ELF"));
  write(app + "/platformthemes/qsmarker-theme", theme);
  start({"QS_MARKER_FILE=" + marker});
  if (HasFatalFailure()) return;
  EXPECT_EQ(readFile(marker).toStdString(), "") << "no plugin left in the program's folder was loaded";
  struct Case {
    QJsonObject request;
    const char* refusal;
    const char* written;
  } cases[] = {
      {{{"FuncName", "DownloadFile"}, {"downloadUrl", "https://" QS_PAGE_HOST "/skins/look.dat"}, {"relativePath", ""}},
       "downloadFaild", "imageformats/qsmarker"},
      {{{"FuncName", "UnPackFile"}, {"FileName", "icons.dat"}, {"UnPath", "iconengines"}}, "failed!",
       "iconengines/qsmarker"},
      {{{"FuncName", "UnPackFile"}, {"FileName", "styles.dat"}, {"UnPath", ""}}, "failed!", "styles/qsmarker"},
  };
  for (const Case& c : cases) {
    const QJsonObject r = query(c.request);
    EXPECT_EQ(r.value("answer").toString().toStdString(), "failure") << c.written;
    EXPECT_EQ(r.value("text").toString().toStdString(), c.refusal) << c.written;
    EXPECT_FALSE(QFile::exists(app + "/" + c.written)) << c.written;
  }
  // The program has drawn its window and tray with their images; a restart reads them again.
  query({{"FuncName", "CloseApp"}}, 2000);
  ASSERT_TRUE(ProgramRunner::waitExit(*process, 60000));
  start({"QS_MARKER_FILE=" + marker});
  if (HasFatalFailure()) return;
  EXPECT_EQ(query({{"FuncName", "GetDevicesList"}}).value("answer").toString(), "success");
  EXPECT_EQ(readFile(marker).toStdString(), "") << "no plugin from the program's folder was loaded";
}

// Folders named as Qt's plugin folders ("audio", "position", "generic", "sensors", "Styles", ...) are
// page folders like any other: Qt reads no folder of the application folder (its own account of where
// it looks for plugins names none), so page files are written there. What is written anywhere is
// judged by what it holds: a package entry holding an ELF image or a script is refused.
TEST_F(UpdatePage, PageFilesGoInFoldersNamedAsQtsPluginFoldersAndProgramsNowhere) {
  const QStringList folders = {"audio", "position", "generic", "sensors", "Styles", "imageformats", "platforms"};
  for (const QString& folder : folders) ASSERT_TRUE(QDir().mkpath(app + "/" + folder));
  write(app + "/pages.dat",
        packStream(encodeEntryStream("1", {{"pkg/audio/levels.xml", "<levels/>"}, {"pkg/Styles/dark.css", "body{}"}})));
  write(app + "/script.dat", packStream(encodeEntryStream("1", {{"pkg/sensors/run", "#!/bin/sh\necho ran\n"}})));
  write(app + "/image.dat", packStream(encodeEntryStream(
                                "1", {{"pkg/tool", QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(64, '\0')}})));
  const QString errors = file("errors.txt");
  runner.setErrorFile(errors);
  start({"QT_DEBUG_PLUGINS=1"});
  runner.setErrorFile(QString());
  if (HasFatalFailure()) return;

  struct Case {
    QJsonObject request;
    const char* answer;
    const char* text;
  };
  std::vector<Case> cases;
  for (const QString& folder : folders)
    cases.push_back({{{"FuncName", "ModifyFileFromStr"}, {"FilePath", "/" + folder + "/page.xml"}, {"ContentStr", "<a/>"}},
                     "success", "ModifyFileFromStr success"});
  cases.push_back({{{"FuncName", "UnPackFile"}, {"FileName", "pages.dat"}, {"UnPath", ""}}, "success", "success!"});
  cases.push_back({{{"FuncName", "UnPackFile"}, {"FileName", "script.dat"}, {"UnPath", ""}}, "failure", "failed!"});
  cases.push_back({{{"FuncName", "UnPackFile"}, {"FileName", "image.dat"}, {"UnPath", "generic"}}, "failure", "failed!"});
  for (const Case& c : cases) {
    const QJsonObject r = query(c.request);
    const std::string name = QJsonDocument(c.request).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(r.value("answer").toString().toStdString(), c.answer) << name;
    EXPECT_EQ(r.value("text").toString().toStdString(), c.text) << name;
  }
  for (const QString& folder : folders)
    EXPECT_EQ(readFile(app + "/" + folder + "/page.xml"), "<?xml version=\"1.0\"?>\r\n<a />\r\n") << folder.toStdString();
  EXPECT_EQ(readFile(app + "/audio/levels.xml"), "<levels/>");
  EXPECT_EQ(readFile(app + "/Styles/dark.css"), "body{}");
  EXPECT_FALSE(QFileInfo::exists(app + "/sensors/run")) << "a script is no page file";
  EXPECT_FALSE(QFileInfo::exists(app + "/generic/tool")) << "nor an ELF image";

  // Qt's own account of the folders it looked in for plugins, while the program started and drew.
  const QString debug = QString::fromLocal8Bit(readFile(errors));
  EXPECT_TRUE(debug.contains("checking directory path")) << "Qt said where it looked";
  const QString appFolder = QFileInfo(app).canonicalFilePath();
  ASSERT_FALSE(appFolder.isEmpty());
  for (const QString& line : debug.split('\n'))
    if (line.contains("QFactoryLoader") || line.contains("QLibraryPrivate") || line.contains("looking at"))
      EXPECT_FALSE(line.contains(appFolder) || line.contains(app)) << line.toStdString();
}

// "UnPackFile" works off the window's thread: a query the page sends while a large set is unpacking is
// answered first, and the unpack's own answer comes once its files are there. A small set of a great
// many tiny entries is refused whole and leaves nothing behind.
TEST_F(UpdatePage, UnPackFileLeavesTheWindowServingAndRefusesEntryBombs) {
  QByteArray content(40 << 20, '\0');
  QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(content.data()), content.size() / 4);
  write(app + "/big.dat", packStreamFast(encodeEntryStream("1", {{"pkg/big.bin", content}})));
  QList<PackEntry> bomb;
  for (int i = 0; i < 200000; ++i) bomb.append({QString("pkg/b/%1").arg(i), "x"});
  const QByteArray bombSet = packStreamFast(encodeEntryStream("1", bomb));
  ASSERT_LT(bombSet.size(), 1 << 20);
  write(app + "/bomb.dat", bombSet);
  start();
  if (HasFatalFailure()) return;

  const QJsonArray order = devtools->evaluate(page, R"((async () => {
        const order = [];
        const unpack = window.__query({FuncName: 'UnPackFile', FileName: 'big.dat', UnPath: 'big'}, 120000)
            .then(r => order.push('unpack ' + r.answer + ' ' + r.text));
        const language = window.__query({FuncName: 'GetDefaultLanguage'}, 120000)
            .then(r => order.push('language ' + r.answer));
        await Promise.all([unpack, language]);
        return order;
      })())", 130000).toArray();
  EXPECT_EQ(order, (QJsonArray{"language success", "unpack success success!"}));
  QFile big(app + "/big/big.bin");
  ASSERT_TRUE(big.open(QIODevice::ReadOnly));
  EXPECT_TRUE(big.readAll() == content) << "the answer comes when the files are there";
  EXPECT_FALSE(QFile::exists(app + "/big.dat"));

  const QJsonObject refused =
      query({{"FuncName", "UnPackFile"}, {"FileName", "bomb.dat"}, {"UnPath", "tupdates"}}, 120000);
  EXPECT_EQ(refused.value("answer").toString(), "failure");
  EXPECT_EQ(refused.value("text").toString(), "failed!");
  EXPECT_FALSE(QFileInfo::exists(app + "/tupdates"));
  QStringList left = QDir(app).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  EXPECT_TRUE(left.filter(".unpacking").isEmpty()) << "no staging folder stays";
}

TEST_F(UpdatePage, ASilentUpdateStartsTheUpdaterAfterTheProgramEnds) {
  server.setReply("/api/system/upgrade",
                  HttpsTestServer::reply(200, R"({"code":0,"ret":{"type":"1","package":"PKG","deployment":"DEP"}})"));
  write(app + "/Updater", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
                          "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
  QFile::setPermissions(app + "/Updater", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Two devices: a silent answer does not stop the checks, and the later answer's command line holds.
  write(file("devices.json"), R"({"devices":[
    {"name":"A-Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
     "productId":"1001","interface":1,"collections":["05"]},
    {"name":"B-Keyboard","modelId":"258A2002","version":"12","serial":"K2","mask":"03","vendorId":"258a",
     "productId":"2002","interface":1,"collections":["05"]}]})");
  start();
  if (HasFatalFailure()) return;
  // The checks come once the start page has loaded; the log says when they are done.
  ASSERT_TRUE(logSays("Application Info: update check done")) << runner.logText().toStdString();
  const QList<QByteArray> asked = server.requests("/api/system/upgrade");
  ASSERT_EQ(asked.size(), 2) << "one check per device";
  EXPECT_TRUE(asked[0].contains("fwversion=258A1001")) << asked[0].constData();
  const QByteArray line = asked[1].left(asked[1].indexOf(' ', 4));
  const QString fwversion = QUrl::fromPercentEncoding(line.mid(line.indexOf("fwversion=") + 10).split('&')[0]);
  EXPECT_TRUE(line.endsWith("&noencrypt=1&version=KW4.0.1")) << line.constData();
  EXPECT_TRUE(fwversion.startsWith("258A2002")) << fwversion.toStdString();
  EXPECT_FALSE(QFile::exists(app + "/args.txt")) << "nothing starts while the program runs";

  query({{"FuncName", "CloseApp"}}, 2000);
  ASSERT_TRUE(ProgramRunner::waitExit(*process, 60000));
  QString args;
  for (int i = 0; i < 100 && args.isEmpty(); ++i) {
    QFile f(app + "/args.txt");
    if (f.open(QIODevice::ReadOnly)) args = QString::fromUtf8(f.readAll());
    if (args.isEmpty()) QThread::msleep(50);  // the updater is a real process of its own
  }
  EXPECT_EQ(args, "--update=QuarvelSkytrel\n--down=PKG\n--deployment=DEP\n--version=" + fwversion +
                      "\n--SilentUpgrade\n");
}

TEST_F(UpdatePage, NoUpgradeServiceLeavesStartUpGoing) {
  // The upgrade host points at a port where nothing listens.
  start({"QS_UPDATE_HOST_MAP=" QS_UPGRADE_HOST "=127.0.0.1:" + QString::number(freeTcpPort())});
  const QJsonObject listed = query({{"FuncName", "GetDevicesList"}});
  EXPECT_EQ(listed.value("answer").toString(), "success");
}

}  // namespace
