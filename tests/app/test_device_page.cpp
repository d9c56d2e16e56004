// The devices through the real program and its pages: the device simulator as the device library,
// page functions sent from the page, device input pushed into the simulator.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_display.h"

#include <X11/Xlib.h>

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kDevicePage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/devices.html");

QByteArray device(const char* name, const char* model, const char* pid, const char* serial, const QStringList& collections,
                  const QJsonObject& properties = {}) {
  QJsonArray cols;
  for (const QString& c : collections) cols.append(c);
  return QJsonDocument(QJsonObject{{"name", name}, {"modelId", model}, {"version", "11"}, {"serial", serial},
                                   {"mask", "03"}, {"vendorId", "258a"}, {"productId", pid}, {"interface", 1},
                                   {"collections", cols}, {"properties", properties}})
      .toJson(QJsonDocument::Compact);
}

// Keyboards, mouse-family devices with collections 05 and 07, an excluded model id, a path without a
// collection and two records with one key.
QByteArray scenario() {
  const QList<QByteArray> list = {
      device("Keyboard", "258A1001", "1001", "K1", {"05"}),
      // Report rate 1, DPI slot 1 (property 51) at 1600 x 1600.
      device("Mouse", "25A7FA60", "2060", "M1", {"05", "07"},
             {{"40", "01"}, {"48", "01"}, {"51", "0020002000000000"}}),
      device("Excluded", "258A0013", "0013", "X1", {"01"}),
      device("NoCollection", "258A2002", "2002", "C1", {""}),
      device("TwinA", "258A3003", "3003", "A", {"01"}),
      device("TwinB", "258A3003", "3003", "B", {"01"}),
  };
  QByteArray out = "{\"devices\":[";
  for (int i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
  return out + "]}";
}

class DevicePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_device_page");
  }
  void TearDown() override {
    stopProgram(process.get());
    if (xClient) XCloseDisplay(xClient);
  }
  void start(const QStringList& env) {
    process = runner.start({}, env);
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
    ASSERT_TRUE(devtools->evaluate(page, pageQueryHelper()).toBool());
  }
  void startWithSimulator(const QStringList& env = {}) {
    ASSERT_TRUE(writeFile(file("devices.json"), scenario()));
    start(QStringList{"QS_USBSIM_DEVICES=" + file("devices.json"), "QS_USBSIM_STATE=" + file("state.json"),
                      "QS_USBSIM_INPUT=" + file("input.fifo")} +
          env);
  }
  // A display of the test's own, so the pointer settings the program changes touch no other test's
  // server; the test stays its client, as a desktop's programs do, so the server keeps its values
  // between two runs of the program.
  QStringList ownDisplay() {
    xDisplay = std::make_unique<XDisplay>(false);
    if (!xDisplay->ok()) return {};
    xClient = XOpenDisplay(xDisplay->name().toLocal8Bit().constData());
    return {"DISPLAY=" + xDisplay->name()};
  }
  // The X server's pointer control as any client reads it: "numerator/denominator threshold".
  std::string pointerControl() {
    if (!xClient) return "no display";
    int num = 0, den = 0, threshold = 0;
    XGetPointerControl(xClient, &num, &den, &threshold);
    return std::to_string(num) + "/" + std::to_string(den) + " " + std::to_string(threshold);
  }
  // GNOME's mouse setting as the gsettings tool reads it from the program's keyfile.
  std::string gsettings(const char* key) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GSETTINGS_BACKEND", "keyfile");
    env.insert("XDG_CONFIG_HOME", runner.workDir() + "/home/.config");
    p.setProcessEnvironment(env);
    p.start("gsettings", {"get", "org.gnome.desktop.peripherals.mouse", key});
    if (!p.waitForFinished(60000)) return "no answer";
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toStdString();
  }
  QJsonObject query(const QJsonObject& request, int waitMs = 3000) {
    const QString text = QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
    return devtools->evaluate(page, QString("window.__query(%1, %2)").arg(text).arg(waitMs), waitMs + 5000).toObject();
  }
  QString file(const QString& name) const { return runner.workDir() + "/" + name; }
  bool until(const QString& expression, int waitMs = 60000) { return pageUntil(*devtools, page, expression, waitMs); }
  QJsonValue js(const QString& expression) { return devtools->evaluate(page, expression); }
  // Follows the start page's link to the devices page, once its list is shown.
  void openDevicesPage(int expectedDevices) {
    // Clicked after this evaluation has answered: a navigation started inside it can take its answer.
    ASSERT_TRUE(js("setTimeout(() => document.getElementById('devices-link').click(), 0), true").toBool());
    page = devtools->waitForPage(kDevicePage, 10000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(until(QString("document.querySelectorAll('#device-list li').length === %1").arg(expectedDevices)))
        << js("document.getElementById('device-list').innerText").toString().toStdString();
    ASSERT_TRUE(js(pageQueryHelper()).toBool());
  }
  QJsonObject simState() const {
    QFile f(file("state.json"));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object().value("devices").toObject();
  }

  ProgramRunner runner;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
  std::unique_ptr<XDisplay> xDisplay;
  Display* xClient = nullptr;
};

TEST_F(DevicePage, ListsTheDevicesAndDeliversTheirInputToThePage) {
  startWithSimulator();
  const QJsonObject listed = query({{"FuncName", "GetDevicesList"}});
  ASSERT_EQ(listed.value("answer").toString(), "success");
  const QJsonArray list = QJsonDocument::fromJson(listed.value("text").toString().toUtf8()).array();
  QStringList keys;
  for (const QJsonValue& v : list) keys << v.toObject().value("Version").toString();
  // The excluded model and the path without a collection are not listed; one entry per key, in key order.
  EXPECT_EQ(keys, (QStringList{"258A1001", "258A3003", "25A7FA60"}));
  const QStringList infoKeys{"DeviceId", "DevicePath", "LastVersionNum", "Mask", "ReadDevice", "Sn", "Version"};
  // Only the model with two devices connected says how many.
  for (const QJsonValue& v : list)
    EXPECT_EQ(v.toObject().keys(), v.toObject().value("Version") == "258A3003" ? QStringList{"Connected"} + infoKeys : infoKeys);
  EXPECT_EQ(list[1].toObject().value("Connected").toInt(), 2);
  EXPECT_EQ(list[1].toObject().value("Sn").toString(), "B");
  EXPECT_TRUE(list[2].toObject().value("DevicePath").toString().contains("&col07#"));
  EXPECT_EQ(list[2].toObject().value("ReadDevice").toString(), "DisableRead");

  // The devices page, reached from the start page, lists them by name and kind, each with the way to
  // its settings, and keeps the Windows-style device id in the Details fold.
  openDevicesPage(3);
  const QJsonArray shown = js(R"(Array.from(document.querySelectorAll('#device-list li')).map(li =>
      [li.querySelector('.device-name').textContent, li.querySelector('.device-key').textContent, li.className,
       li.querySelector('.settings-link').getAttribute('href')].join('|')))")
                               .toArray();
  EXPECT_EQ(shown, (QJsonArray{"QS Gaming Keyboard|258A1001|keyboard selected|Zerk-730RGB/setting.html?key=258A1001",
                               "Keyboard|258A3003|keyboard|Zerk-730RGB/setting.html?key=258A3003",
                               "QS Gaming Mouse|25A7FA60|mouse|Zerk-730RGB/setting.html?key=25A7FA60"}));
  const QString mainView = js("document.body.innerText").toString();
  EXPECT_FALSE(mainView.contains("VID_")) << mainView.toStdString();
  EXPECT_FALSE(mainView.contains("DisableRead")) << mainView.toStdString();
  js("document.getElementById('device-details').open = true");
  EXPECT_TRUE(js("document.getElementById('d-id').innerText").toString().startsWith("HID\\VID_258A&PID_1001"));
  // A keyboard has no DPI and no pointer settings; the mouse shows its eight DPI stages, labelled.
  EXPECT_TRUE(js("document.getElementById('device-dpi').hidden && document.getElementById('desktop-mouse').hidden").toBool());
  js("document.querySelector('#device-list li[data-key=\"25A7FA60\"]').click()");
  ASSERT_TRUE(until("document.querySelectorAll('#dpi-slots li').length === 8"));
  EXPECT_EQ(js("Array.from(document.querySelectorAll('#dpi-slots li')).map(li => li.innerText.replace(/\\s+/g, ' '))")
                .toArray(),
            (QJsonArray{"Stage 1 not set", "Stage 2 1600 DPI in use", "Stage 3 not set", "Stage 4 not set", "Stage 5 not set",
                        "Stage 6 not set", "Stage 7 not set", "Stage 8 not set"}));
  // It says as many stages as it shows, in the word of the settings page.
  EXPECT_EQ(js("document.querySelector('#device-dpi .hint').textContent").toString().toStdString(),
            "How far the pointer moves for an inch of mouse movement. The mouse keeps eight stages; the one marked is in use.");

  // The input view says what it is for, and shows each report as it arrives, newest first.
  EXPECT_FALSE(js("document.getElementById('input-hint').innerText").toString().isEmpty());
  const int fd = ::open(file("input.fifo").toUtf8().constData(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const char lines[] = "05 00 ff 10\n01 02\n";
  ASSERT_EQ(::write(fd, lines, sizeof lines - 1), ssize_t(sizeof lines - 1));
  ::close(fd);
  ASSERT_TRUE(until("document.querySelectorAll('#input-log li').length === 2"));
  EXPECT_EQ(js("Array.from(document.querySelectorAll('#input-log .bytes')).map(e => e.textContent)").toArray(),
            (QJsonArray{"01 02", "05 00 FF 10"}));
}

// "Reset device" asks first; the answer is said in plain words next to the button.
TEST_F(DevicePage, ResetAsksFirstAndAnswersInPlainWords) {
  startWithSimulator();
  openDevicesPage(3);
  js("document.getElementById('reset').click()");
  EXPECT_FALSE(js("document.getElementById('reset-confirm').hidden").toBool());
  EXPECT_TRUE(js("document.getElementById('reset-question').textContent").toString().startsWith("Reset QS Gaming Keyboard?"));
  js("document.getElementById('reset-no').click()");
  EXPECT_TRUE(js("document.getElementById('reset-confirm').hidden").toBool());
  EXPECT_EQ(js("document.getElementById('reset-result').textContent").toString(), "");

  js("document.getElementById('reset').click(); document.getElementById('reset-yes').click()");
  ASSERT_TRUE(until("document.getElementById('reset-result').classList.contains('ok')"));
  EXPECT_EQ(js("document.getElementById('reset-result').textContent").toString(),
            "Done: the device is back to its factory settings.");
  // Only the confirmed reset reached the keyboard.
  EXPECT_EQ(simState().value("K1").toObject().value("restarts").toInt(), 1);
}

// The result of "Reset device" shows where the user looks, also in the edition's window of 500 x 400:
// the user scrolls down to the question, confirms, and sees the result without scrolling back.
TEST_F(DevicePage, TheResetResultIsInViewInTheSmallWindow) {
  startWithSimulator();
  openDevicesPage(3);
  ASSERT_EQ(js("[window.innerWidth, window.innerHeight].join(' x ')").toString(), "500 x 400");
  const QString inView = R"((() => {
      const r = document.getElementById('reset-result').getBoundingClientRect();
      const pane = document.getElementById('device-detail').getBoundingClientRect();
      const bar = document.getElementById('titlebar').getBoundingClientRect();
      return r.height > 0 && r.top >= Math.max(pane.top, bar.bottom) && r.bottom <= pane.bottom; })())";
  const struct {
    const char* key;
    const char* serial;
  } devices[] = {{"258A1001", "K1"}, {"25A7FA60", "M1"}};
  for (const auto& d : devices) {
    SCOPED_TRACE(d.key);
    js(QString(R"(document.querySelector('#device-list li[data-key="%1"]').click())").arg(d.key));
    ASSERT_TRUE(until(QString("document.getElementById('d-key').textContent === '%1'").arg(d.key)));
    if (QString(d.key).startsWith("25A7")) ASSERT_TRUE(until("document.querySelectorAll('#dpi-slots li').length === 8"));
    // As the user does: the button brought into sight, the question answered where it shows.
    js("document.getElementById('reset').scrollIntoView({block: 'nearest'}); document.getElementById('reset').click()");
    js("document.getElementById('reset-yes').scrollIntoView({block: 'nearest'}); document.getElementById('reset-yes').click()");
    ASSERT_TRUE(until("document.getElementById('reset-result').classList.contains('ok')"));
    if (QString(d.key).startsWith("25A7")) ASSERT_TRUE(until("document.querySelectorAll('#dpi-slots li').length === 8"));
    EXPECT_EQ(js("document.getElementById('reset-result').textContent").toString(),
              "Done: the device is back to its factory settings.");
    EXPECT_TRUE(until(inView, 10000)) << js("JSON.stringify([document.getElementById('reset-result').getBoundingClientRect(), "
                                            "document.getElementById('device-detail').getBoundingClientRect(), "
                                            "document.getElementById('device-detail').scrollTop])").toString().toStdString();
    EXPECT_EQ(simState().value(d.serial).toObject().value("restarts").toInt(), 1);
  }
}

// A device has one name on the devices page and on its settings page, Windows-style ids stay in the
// Details fold, the simulator's devices are marked as simulated on both pages, and the settings page's
// back arrow leads to the devices page with that device chosen.
TEST_F(DevicePage, EachDeviceHasOneNameOnItsPagesAndIsMarkedSimulated) {
  startWithSimulator();
  openDevicesPage(3);
  const QString shown = "(e => !!e && e.getClientRects().length > 0)";
  const struct {
    const char* key;
    const char* name;
  } devices[] = {{"258A1001", "QS Gaming Keyboard"}, {"25A7FA60", "QS Gaming Mouse"}, {"258A3003", "Keyboard"}};
  for (const auto& d : devices) {
    const QString item = QString(R"(document.querySelector('#device-list li[data-key="%1"]'))").arg(d.key);
    js(item + ".click()");
    ASSERT_TRUE(until(QString("document.getElementById('d-key').textContent === '%1'").arg(d.key)));
    EXPECT_EQ(js(item + ".querySelector('.device-name').textContent").toString(), d.name);
    EXPECT_EQ(js("document.getElementById('d-name').textContent").toString(), d.name);
    EXPECT_EQ(js(shown + "(" + item + ".querySelector('.badge.simulated'))").toBool(), true) << d.key;
    EXPECT_EQ(js(shown + "(document.getElementById('d-simulated'))").toBool(), true) << d.key;
    EXPECT_EQ(js("document.getElementById('d-simulated').textContent").toString(), "Simulated");
    const QString devicesText = js("document.body.innerText").toString();
    for (const char* id : {"VID_", "vid_", "HID\\", "&col"}) EXPECT_FALSE(devicesText.contains(id)) << d.key << " " << id;

    // Its settings page, reached from its own link.
    const QString settings = QString("http://" QS_PAGE_HOST "/local/device/Zerk-730RGB/setting.html?key=%1").arg(d.key);
    js("setTimeout(() => document.getElementById('d-settings').click(), 0), true");
    page = devtools->waitForPage(settings, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << d.key;
    ASSERT_TRUE(until("document.body.classList.contains('ready') && "
                      "!document.getElementById('device-simulated').hidden"))
        << d.key;
    EXPECT_EQ(js("document.querySelector('#device-title .device-kind').textContent").toString(), d.name);
    EXPECT_EQ(js(shown + "(document.getElementById('device-simulated'))").toBool(), true) << d.key;
    const QString settingsText = js("document.body.innerText").toString();
    for (const char* id : {"VID_", "vid_", "HID\\", "&col"}) EXPECT_FALSE(settingsText.contains(id)) << d.key << " " << id;

    // Back on the devices page, the device it came from is the one chosen.
    js("setTimeout(() => document.getElementById('back').click(), 0), true");
    page = devtools->waitForPage(kDevicePage + "?key=" + d.key, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << d.key;
    ASSERT_TRUE(until("document.querySelectorAll('#device-list li').length === 3"));
    ASSERT_TRUE(until("!!document.querySelector('#device-list li.selected')"));
    EXPECT_EQ(js("document.querySelector('#device-list li.selected').dataset.key + ' ' +"
                 " document.getElementById('d-key').textContent").toString().toStdString(),
              std::string(d.key) + " " + d.key);
  }
}

// This computer's mouse settings, set through the page's controls, read back into the same controls:
// after choosing the mouse again, and after the program was restarted. The program runs on a GNOME
// desktop on X11 of its own (a private X server, GNOME's settings in a keyfile): speed and acceleration
// go to the X server and to GNOME, the double-click time to GNOME and the program, the wheel lines to
// the program alone; the controls nothing holds are off.
TEST_F(DevicePage, MouseSettingsReadBackAsTheUserSetThem) {
  const QStringList desktop = ownDisplay() + QStringList{"GSETTINGS_BACKEND=keyfile"};
  ASSERT_EQ(desktop.size(), 2);
  ASSERT_EQ(pointerControl(), "2/1 4") << "a new server's pointer";
  startWithSimulator(desktop);
  openDevicesPage(3);
  const QString mouse = R"(document.querySelector('#device-list li[data-key="25A7FA60"]'))";
  // Chooses the mouse and waits until its settings were read (the DPI slots come after them).
  auto chooseMouse = [&] {
    js("document.getElementById('dpi-slots').textContent = ''");
    js(mouse + ".click()");
    return until("document.querySelectorAll('#dpi-slots li').length === 8");
  };
  auto controls = [&] {
    return js(R"(['s-speed', 's-accel', 's-dbl', 's-lines', 's-chars'].map(id => document.getElementById(id).value)
        .concat([String(document.getElementById('s-page').checked)]).join(' '))")
        .toString()
        .toStdString();
  };
  ASSERT_TRUE(chooseMouse());
  // What the desktop had: the server's acceleration at GNOME's usual speed, GNOME's 400 ms, the
  // program's 3 lines; nothing for the sideways wheel.
  EXPECT_EQ(controls(), "6 1 8 3  false");
  EXPECT_TRUE(js("document.getElementById('s-chars').disabled && document.getElementById('s-page').disabled").toBool());
  EXPECT_EQ(js("['speed', 'accel', 'dbl', 'lines', 'chars'].map(k => document.getElementById('where-' + k).textContent)")
                .toArray(),
            (QJsonArray{"Every mouse, on X11 desktops and on GNOME.", "Every mouse, on X11 desktops and on GNOME.",
                        "The whole desktop on GNOME; elsewhere this program only.",
                        "Applies to this program only. A whole screen per notch is not available on Linux.",
                        "Not available on Linux."}));

  struct Step {
    const char* control;
    const char* value;
    const char* shown;   // speed accel double-click lines chars whole-screen
    const char* server;  // the X server's pointer control
  };
  const Step steps[] = {
      {"s-speed", "8", "8 1 8 3  false", "28/10 4"},  {"s-speed", "5", "5 1 8 3  false", "16/10 4"},
      {"s-speed", "1", "1 1 8 3  false", "2/10 4"},   {"s-speed", "11", "11 1 8 3  false", "40/10 4"},
      {"s-accel", "2", "11 2 8 3  false", "40/5 4"},  {"s-accel", "3", "11 3 8 3  false", "40/10 4"},
      {"s-accel", "1", "11 1 8 3  false", "40/10 7"}, {"s-accel", "0", "11 0 8 3  false", "20/10 1"},
      {"s-dbl", "0", "11 0 0 3  false", "20/10 1"},   {"s-dbl", "1", "11 0 1 3  false", "20/10 1"},
      {"s-dbl", "6", "11 0 6 3  false", "20/10 1"},   {"s-dbl", "11", "11 0 11 3  false", "20/10 1"},
      {"s-lines", "7", "11 0 11 7  false", "20/10 1"}, {"s-speed", "6", "6 0 11 7  false", "10/10 1"},
      {"s-accel", "3", "6 3 11 7  false", "20/10 4"}, {"s-dbl", "4", "6 3 4 7  false", "20/10 4"},
      {"s-lines", "9", "6 3 4 9  false", "20/10 4"},
  };
  for (const Step& step : steps) {
    const std::string name = std::string(step.control) + "=" + step.value;
    js(QString(R"((() => {
        const status = document.getElementById('settings-result');
        status.textContent = ''; status.className = 'status';
        const control = document.getElementById('%1');
        if (control.type === 'checkbox') control.checked = %2 === 'true'; else control.value = %2;
        control.dispatchEvent(new Event('change'));
      })())")
           .arg(step.control, QString("'%1'").arg(step.value)));
    ASSERT_TRUE(until("document.getElementById('settings-result').classList.contains('ok')")) << name;
    EXPECT_TRUE(js("document.getElementById('settings-result').textContent").toString().endsWith(" saved.")) << name;
    EXPECT_EQ(pointerControl(), step.server) << name;
    ASSERT_TRUE(chooseMouse()) << name;
    EXPECT_EQ(controls(), step.shown) << name;
  }
  EXPECT_EQ(gsettings("speed"), "0.0");
  EXPECT_EQ(gsettings("accel-profile"), "'adaptive'");
  EXPECT_EQ(gsettings("double-click"), "690");

  // A restart of the program: the controls show what the desktop holds; the wheel lines, which only
  // the program held, are the program's usual 3 again.
  // Ended the way the user ends it, so what the page stored is kept.
  js(R"(window.cefQuery({request: '{"FuncName":"CloseApp"}'}), true)");
  ASSERT_TRUE(ProgramRunner::waitExit(*process, 60000));
  EXPECT_EQ(process->exitCode(), 0);
  startWithSimulator(desktop);
  openDevicesPage(3);
  ASSERT_TRUE(chooseMouse());
  EXPECT_EQ(controls(), "6 3 4 3  false");
}

TEST_F(DevicePage, DeviceFunctionsReachTheLibraryAndTheMouseSettings) {
  const QStringList display = ownDisplay();
  ASSERT_FALSE(display.isEmpty());
  startWithSimulator(display);
  ASSERT_EQ(query({{"FuncName", "GetDevicesList"}}).value("answer").toString(), "success");

  struct Case {
    QJsonObject request;
    const char* answer;
    const char* text;
  };
  const Case cases[] = {
      {{{"FuncName", "RestDevice"}, {"Version", "258A1001"}}, "success", "RestDevice success"},
      {{{"FuncName", "RestDevice"}, {"Version", "25A7FA60"}}, "success", "RestDevice success"},
      {{{"FuncName", "RestDevice"}, {"Version", "12345678"}}, "failure", "RestDevice failed"},
      {{{"FuncName", "RestDevice"}}, "failure", "RestDevice failed"},
      {{{"FuncName", "ReadDevicesDpiVal"}, {"Version", "25A7FA60"}, {"DpiIndex", "1"}}, "success",
       R"({"DpiXVal":"1600","DpiYVal":"1600"})"},
      {{{"FuncName", "ReadDevicesDpiVal"}, {"Version", "99999999"}, {"DpiIndex", "0"}}, "success",
       R"({"DpiXVal":"0","DpiYVal":"0"})"},
      {{{"FuncName", "modifyMouseAcce"}, {"Num", 2}}, "success", "modifyMouseAccel success"},
      {{{"FuncName", "ModifyWindowAcceleratedSpeed"}, {"Num", "3"}}, "success", "ModifyWindowAcceleratedSpeed success"},
      {{{"FuncName", "ModifyMouseScrollLines"}, {"Num", 7}}, "success", "ModifyMouseScrollLines success"},
      {{{"FuncName", "modifyMouseScrollLinesX"}, {"Num", 4}}, "failure", "modifyMouseScrollLinesX failed"},
      {{{"FuncName", "ModifyMouseScrollLines"}, {"Num", 65535}}, "failure", "ModifyMouseScrollLines failed"},
      {{{"FuncName", "modifyMouseDoubleClick"}, {"Num", 5}}, "success", "modifyMouseDoubleClick success"},
      {{{"FuncName", "modifyMouseAcce"}, {"Num", 9}}, "failure", "modifyMouseAccel failed"},
      {{{"FuncName", "modifyMouseAcce"}}, "none", nullptr},
      {{{"FuncName", "GetWindowsKeyboreadConfig"}}, "success", ""},
  };
  for (const Case& c : cases) {
    const QJsonObject r = query(c.request);
    const std::string name = QJsonDocument(c.request).toJson(QJsonDocument::Compact).toStdString();
    EXPECT_EQ(r.value("answer").toString(), c.answer) << name;
    if (c.text) {
      EXPECT_EQ(r.value("text").toString(), c.text) << name;
    }
  }

  // The keyboard was reset and the mouse got its reset command; the state file says so.
  const QJsonObject state = simState();
  int restarts = 0;
  bool commandNine = false;
  for (const QJsonValue& d : state) {
    restarts += d.toObject().value("restarts").toInt();
    for (const QJsonValue& c : d.toObject().value("commands").toArray())
      commandNine = commandNine || c.toObject().value("command").toInt() == 9;
  }
  EXPECT_EQ(restarts, 2);
  EXPECT_TRUE(commandNine);

  // The settings are the user's, read back in the page's steps.
  const QString config = query({{"FuncName", "GetWindowsMouseConfig"}, {"Version", "25A7FA60"}}).value("text").toString();
  EXPECT_TRUE(config.startsWith("reporVal:1,curDpi:1,DpiXVal:1600,DpiYVal:1600,")) << config.toStdString();
  EXPECT_TRUE(config.endsWith(",defaultMouseAccel:8,defaultScrollLinesX:0,defaultMouseSpeed:2,"
                              "defaultMouseDoubleClick:620,defaultScrollLinesY:7"))
      << config.toStdString();
  EXPECT_EQ(pointerControl(), "8/5 4") << "acceleration 2 at speed 4 on the X server";
}

// The window's timer sends command 4 to the mouse-family devices about every ten seconds.
TEST_F(DevicePage, MouseFamilyDevicesArePolledAboutEveryTenSeconds) {
  start({"QS_USBSIM_STATE=" + file("state.json")});  // the simulator's built-in keyboard and mouse
  QJsonObject state;
  for (int i = 0; i < 150 && !QFile::exists(file("state.json")); ++i)
    devtools->evaluate(page, "new Promise(r => setTimeout(r, 100))");
  for (int i = 0; i < 150; ++i) {
    devtools->evaluate(page, "new Promise(r => setTimeout(r, 100))");
    state = simState();
    int polls = 0;
    for (const QJsonValue& d : state) polls += d.toObject().value("polls").toInt();
    if (polls > 0) break;
  }
  int mousePolls = 0, otherPolls = 0;
  for (auto it = state.begin(); it != state.end(); ++it) {
    const int polls = it.value().toObject().value("polls").toInt();
    (it.key() == "M100000001" ? mousePolls : otherPolls) += polls;  // the built-in mouse, by serial
  }
  EXPECT_EQ(mousePolls, 1) << QJsonDocument(state).toJson().toStdString();
  EXPECT_EQ(otherPolls, 0);
}

// A kernel device event in the form the watcher reads from the kernel; sent to the test socket.
bool sendUevent(const QString& socketPath, const QByteArray& action, const QByteArray& devtype) {
  const QByteArray message = action + "@/devices/pci0000:00/usb1/1-1" + '\0' + "ACTION=" + action + '\0' +
                             "SUBSYSTEM=usb" + '\0' + "DEVTYPE=" + devtype + '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray path = socketPath.toLocal8Bit();
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const bool sent = ::sendto(fd, message.constData(), size_t(message.size()), 0, reinterpret_cast<sockaddr*>(&addr),
                             sizeof addr) == message.size();
  ::close(fd);
  return sent;
}

TEST_F(DevicePage, UsbArrivalAndRemovalReachThePageAsDevicesChanged) {
  start({"QS_UEVENT_SOCKET=" + file("uevents")});
  ASSERT_TRUE(devtools->evaluate(page, R"(window.__changes = [];
      setMessageCallback('devicesChanged', args => { window.__changes.push(args.length); return true; }); true)")
                  .toBool());
  ASSERT_TRUE(sendUevent(file("uevents"), "add", "usb_device"));
  ASSERT_TRUE(sendUevent(file("uevents"), "add", "usb_interface"));  // not a device: nothing
  ASSERT_TRUE(sendUevent(file("uevents"), "remove", "usb_device"));
  QJsonArray changes;
  for (int i = 0; i < 60 && changes.size() < 2; ++i) {
    devtools->evaluate(page, "new Promise(r => setTimeout(r, 50))");
    changes = devtools->evaluate(page, "window.__changes").toArray();
  }
  devtools->evaluate(page, "new Promise(r => setTimeout(r, 700))");
  // Each change arrives as an empty list, once.
  EXPECT_EQ(devtools->evaluate(page, "window.__changes").toArray(), (QJsonArray{0, 0}));
}

TEST_F(DevicePage, WithoutTheDeviceLibraryNothingIsListedAndDeviceFunctionsFail) {
  // An application folder holding the program and its pages but no device library.
  const QString folder = runner.workDir() + "/nolib";
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  ASSERT_TRUE(QFile::copy(runtime + "/QuarvelSkytrel", folder + "/QuarvelSkytrel"));
  ASSERT_TRUE(QFile::copy(runtime + "/skn.dat", folder + "/skn.dat"));
  qputenv("QS_RUNTIME_DIR", folder.toLocal8Bit());
  const QStringList display = ownDisplay();
  ASSERT_FALSE(display.isEmpty());
  start(display);
  qputenv("QS_RUNTIME_DIR", runtime.toLocal8Bit());

  EXPECT_EQ(query({{"FuncName", "GetDevicesList"}}, 500).value("answer").toString(), "none");
  EXPECT_EQ(query({{"FuncName", "RestDevice"}, {"Version", "258A1001"}}).value("text").toString(), "RestDevice failed");
  EXPECT_EQ(query({{"FuncName", "ReadDevicesDpiVal"}, {"Version", "258A1001"}, {"DpiIndex", "1"}}).value("text").toString(),
            R"({"DpiXVal":"0","DpiYVal":"0"})");
  // The desktop's mouse settings do not need the device library: the X server's pointer changes.
  ASSERT_EQ(pointerControl(), "2/1 4");
  EXPECT_EQ(query({{"FuncName", "modifyMouseAcce"}, {"Num", 0}}).value("answer").toString(), "success");
  EXPECT_EQ(pointerControl(), "10/10 1");
  EXPECT_EQ(query({{"FuncName", "modifyMouseScrollLinesX"}, {"Num", 5}}).value("answer").toString(), "failure");
}

}  // namespace
