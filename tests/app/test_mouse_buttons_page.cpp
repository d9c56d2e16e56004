// The mouse buttons through the real program: a side button bound in the settings page, then a stroke
// of that button fed to the filter's script plays the macro to the virtual HID device; an unbound
// button passes on unchanged. And the page's keyboard capture: keys sent with XTest reach the page
// with their scan codes, and another window once the capture ends.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include "driver/vhid_descriptor.h"
#include "qs_build_config.h"
#include "tests/hid/fake_sysfs.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_display.h"

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kSettingPage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/Zerk-730RGB/setting.html?key=25A7FA60");

class MouseButtonsPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_mouse_buttons_page");
  }
  virtual bool withVirtualDevice() const { return true; }
  // Scripted mice stand in for the event nodes and uinput; without them the fake /dev has neither.
  virtual bool withScriptedMice() const { return true; }
  // The key map a user saved in an earlier run, if any.
  virtual QByteArray savedKeyMap() const { return {}; }
  // Set up before the program starts; extra environment entries for it.
  virtual void prepare() {}
  virtual QStringList moreEnv() const { return {}; }
  void SetUp() override {
    // The virtual HID device, as the HID layer finds it.
    if (withVirtualDevice())
      sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C,
                     std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize), 2);
    script = runner.workDir() + "/mice";
    ASSERT_EQ(::mkfifo(script.toLocal8Bit().constData(), 0600), 0);
    app = runner.workDir() + "/app";
    ASSERT_TRUE(makeApplicationFolder(app));
    if (!savedKeyMap().isEmpty()) {
      QFile saved(app + "/mousebuttons.xml");
      ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
      saved.write(savedKeyMap());
    }
    const QByteArray runtime = qgetenv("QS_RUNTIME_DIR");
    qputenv("QS_RUNTIME_DIR", app.toLocal8Bit());
    // A display of its own: the capture test grabs the keyboard and sends keys there.
    display = std::make_unique<XDisplay>(false);
    ASSERT_TRUE(display->ok());
    prepare();
    process = runner.start({}, QStringList{"DISPLAY=" + display->name(), "QS_SYSFS_ROOT=" + QString::fromStdString(sys.sys()),
                                           "QS_DEV_ROOT=" + QString::fromStdString(sys.dev()),
                                           withScriptedMice() ? "QS_INTERCEPTION_SCRIPT=" + script : QString("QS_NO_SCRIPT=1")} +
                                   moreEnv());
    qputenv("QS_RUNTIME_DIR", runtime);
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  }
  void TearDown() override {
    stopProgram(process.get());
    process.reset();
    display.reset();
  }

  QJsonValue js(const QString& expression) { return devtools->evaluate(page, expression, 10000); }
  bool until(const QString& condition, int tries = 2400) { return pageUntilTries(*devtools, page, condition, tries); }
  void strokes(const char* lines) {
    QFile fifo(script);
    ASSERT_TRUE(fifo.open(QIODevice::WriteOnly));
    fifo.write(lines);
  }
  // Keyboard reports written to the virtual device, as "modifiers key".
  QStringList keyboardReports() {
    const QByteArray data = QByteArray::fromStdString(
        std::string(reinterpret_cast<const char*>(sys.readDevNode("hidraw2").data()), sys.readDevNode("hidraw2").size()));
    QStringList out;
    for (int at = 0; at + 65 <= data.size(); at += 65)
      if (data[at + 1] == 9)
        out << QString("%1 %2").arg(uint8_t(data[at + 3]), 2, 16, QChar('0')).arg(uint8_t(data[at + 5]), 2, 16, QChar('0'));
    return out;
  }

  FakeSysfs sys;
  std::unique_ptr<XDisplay> display;
  ProgramRunner runner;
  QString app;
  QString script;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

TEST_F(MouseButtonsPage, BoundSideButtonPlaysItsKeysAndOthersPassOn) {
  ASSERT_TRUE(js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage))).toBool());
  page = devtools->waitForPage(kSettingPage, 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("document.body.classList.contains('ready') && !document.getElementById('tab-mousebuttons').hidden"));
  ASSERT_TRUE(until("document.querySelectorAll('#mb-list li').length === 4"));

  // Back: Ctrl + C, once, pressed into the same key field as the device's own buttons take.
  ASSERT_TRUE(js(R"((() => {
    document.getElementById('tab-mousebuttons').click();
    document.querySelector('#mb-list li[data-code="64"]').click();
    document.querySelector('input[name="mb-action"][value="key"]').click();
    const field = document.getElementById('mb-hotkey');
    field.focus();
    for (const [type, code] of [['keydown', 'ControlLeft'], ['keydown', 'KeyC'], ['keyup', 'KeyC'], ['keyup', 'ControlLeft']])
      field.dispatchEvent(new KeyboardEvent(type, {code, bubbles: true, cancelable: true}));
    document.getElementById('mb-save').click();
    return field.value === 'Ctrl + C' && field.classList.contains('hotkey-field'); })())")
                  .toBool());
  ASSERT_TRUE(until("document.getElementById('status').textContent.startsWith('Mouse buttons saved.')"))
      << js("document.getElementById('status').textContent").toString().toStdString();
  EXPECT_EQ(js("document.querySelector('#mb-list li[data-code=\"64\"] small').textContent").toString(), "Keys Ctrl + C");
  EXPECT_TRUE(js("document.getElementById('mb-access').hidden").toBool());  // nothing is missing
  EXPECT_TRUE(readFile(app + "/mousebuttons.xml").contains("type=\"Keyboard\""));

  // Back pressed and released: swallowed, and Ctrl+C typed through the virtual keyboard. The middle
  // button is not bound: it comes out of the pass-through clone unchanged.
  strokes("button 11 64\nbutton 11 128\nbutton 11 16\nbutton 11 32\n");
  QStringList reports;
  for (int i = 0; i < 200 && reports.size() < 3; ++i) {
    js("new Promise(r => setTimeout(r, 25))");
    reports = keyboardReports();
  }
  ASSERT_GE(reports.size(), 3);
  EXPECT_EQ(reports.mid(0, 3), (QStringList{"01 06", "01 00", "00 00"}));

  QByteArray passed;
  for (int i = 0; i < 200 && passed.count('\n') < 4; ++i) {
    js("new Promise(r => setTimeout(r, 25))");
    passed = readFile(script + ".out");
  }
  EXPECT_EQ(passed, QByteArray("11 1 274 1\n11 0 0 0\n11 1 274 0\n11 0 0 0\n"));

  // Opened again, the page shows what was saved.
  // The old document is marked: it shows the same and must not answer for the new one.
  ASSERT_TRUE(js("window.__old = true, location.reload(), true").toBool());
  ASSERT_TRUE(until("!window.__old && document.querySelectorAll('#mb-list li').length === 4 && "
                    "document.querySelector('#mb-list li[data-code=\"64\"] small').textContent === 'Keys Ctrl + C'"));
}

// The page hands the key map over as text: its Chinese macro words play whatever encoding the XML
// declaration names.
TEST_F(MouseButtonsPage, KeyMapsDeclaringAnyEncodingPlayTheirChineseMacros) {
  ASSERT_TRUE(js(pageQueryHelper()).toBool());
  struct Row {
    const char* encoding;
    const char* key;
    const char* report;
  } rows[] = {{"UTF-8", "A", "00 04"}, {"GBK", "B", "00 05"}, {"ISO-8859-1", "C", "00 06"}, {"latin1", "D", "00 07"}};
  for (const Row& r : rows) {
    const QString map = QString::fromUtf8("<?xml version=\"1.0\" encoding=\"%1\"?><map><key scancode=\"64\" flag=\"10\" "
                                          "type=\"Macro\" playtype=\"1\" playcount=\"1\" playdelay=\"0\">"
                                          "<value value=\"按下(%2)弹起(%2)\"/></key></map>")
                            .arg(r.encoding, r.key);
    const QJsonObject answer =
        js(QString("window.__query({FuncName: 'RefreshVirtualDrive', VirtualStr: %1}, 30000)").arg(jsQuoted(map))).toObject();
    ASSERT_EQ(answer.value("text").toString(), "RefreshVirtualDrive success!") << r.encoding;
    const int before = keyboardReports().size();
    strokes("button 11 64\nbutton 11 128\n");
    QStringList reports = keyboardReports();
    // Bounded for a loaded machine; ends as soon as the macro's two reports are there.
    for (int i = 0; i < 2400 && reports.size() < before + 2; ++i) {
      js("new Promise(r => setTimeout(r, 25))");
      reports = keyboardReports();
    }
    EXPECT_EQ(reports.mid(before, 2), (QStringList{r.report, "00 00"})) << r.encoding;
  }
  // A map nested 200,000 levels deep gets the failure answer, and the program goes on answering.
  const QJsonObject deep =
      js("window.__query({FuncName: 'RefreshVirtualDrive', VirtualStr: '<map><key scancode=\"64\" flag=\"10\" "
         "type=\"text\"><value value=\"x\"/>' + '<a>'.repeat(200000) + '</a>'.repeat(200000) + '</key></map>'}, 30000)")
          .toObject();
  EXPECT_EQ(deep.value("text").toString(), "RefreshVirtualDrive failed!");
  EXPECT_EQ(js("window.__query({FuncName: 'GetVirtualDevice'}, 30000)").toObject().value("answer").toString(), "success");
}

// Buttons saved in an earlier run work from the start, before their page is opened again.
class WithSavedButtons : public MouseButtonsPage {
  QByteArray savedKeyMap() const override {
    return "<map><key name=\"back\" scancode=\"64\" flag=\"10\" type=\"Keyboard\" command=\"combo\" "
           "playtype=\"1\" playcount=\"1\" playdelay=\"0\"><value value=\"Ctrl+C\"/></key></map>";
  }
};

TEST_F(WithSavedButtons, PlayFromTheStart) {
  QStringList reports;
  // The start page hands the saved map over as it loads; strokes before that pass on unchanged.
  for (int i = 0; i < 200 && reports.isEmpty(); ++i) {
    strokes("button 11 64\nbutton 11 128\n");
    js("new Promise(r => setTimeout(r, 50))");
    reports = keyboardReports();
  }
  ASSERT_GE(reports.size(), 1);
  EXPECT_EQ(reports.first(), "01 06");
}

// A button saved by an earlier page as "on one click, off with the next" (play type 4), which is no
// play type of the program: its strokes are swallowed and play nothing, and the page says so until the
// user chooses how it plays.
class WithAnOnAndOffButton : public MouseButtonsPage {
  QByteArray savedKeyMap() const override {
    return "<map><key name=\"back\" scancode=\"64\" flag=\"10\" type=\"Keyboard\" command=\"combo\" "
           "playtype=\"4\" playcount=\"1\" playdelay=\"0\"><value value=\"Ctrl+C\"/></key>"
           "<key name=\"forward\" scancode=\"256\" flag=\"10\" type=\"Keyboard\" command=\"combo\" "
           "playtype=\"1\" playcount=\"1\" playdelay=\"0\"><value value=\"Ctrl+V\"/></key></map>";
  }
};

TEST_F(WithAnOnAndOffButton, PlaysNothingAndThePageSaysSo) {
  // Forward plays Ctrl+V once the start page has handed the saved map over.
  QStringList reports;
  for (int i = 0; i < 1200 && !reports.contains("01 19"); ++i) {
    strokes("button 11 256\nbutton 11 512\n");
    js("new Promise(r => setTimeout(r, 50))");
    reports = keyboardReports();
  }
  ASSERT_TRUE(reports.contains("01 19"));
  // Back pressed and released, then the unbound middle button: once the middle button has come out
  // of the clone, Back's strokes were handled; up to Forward's next Ctrl+V no Ctrl+C was typed.
  const int before = keyboardReports().size();
  const QByteArray passedBefore = readFile(script + ".out");
  strokes("button 11 64\nbutton 11 128\nbutton 11 16\nbutton 11 32\n");
  QByteArray passed;
  for (int i = 0; i < 2400 && passed.count('\n') < 4; ++i) {
    js("new Promise(r => setTimeout(r, 25))");
    passed = readFile(script + ".out").mid(passedBefore.size());
  }
  EXPECT_EQ(passed, QByteArray("11 1 274 1\n11 0 0 0\n11 1 274 0\n11 0 0 0\n"));
  strokes("button 11 256\nbutton 11 512\n");
  for (int i = 0; i < 2400 && !reports.mid(before).contains("01 19"); ++i) {
    js("new Promise(r => setTimeout(r, 25))");
    reports = keyboardReports();
  }
  ASSERT_TRUE(reports.mid(before).contains("01 19"));
  EXPECT_FALSE(reports.mid(before).contains("01 06")) << reports.mid(before).join(' ').toStdString();

  // The page offers the program's two ways to play, and says Back plays nothing until it is saved again.
  ASSERT_TRUE(js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage))).toBool());
  page = devtools->waitForPage(kSettingPage, 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("document.body.classList.contains('ready') && "
                    "document.querySelector('#mb-list li[data-code=\"64\"] small').textContent === 'Keys Ctrl + C'"));
  ASSERT_TRUE(js("document.getElementById('tab-mousebuttons').click(), "
                 "document.querySelector('#mb-list li[data-code=\"64\"]').click(), true").toBool());
  EXPECT_EQ(js("[...document.querySelectorAll('#mb-play option')].map(o => o.textContent).join('|')").toString(),
            "once per click|again and again while held");
  EXPECT_EQ(js("document.getElementById('mb-play').value").toString(), "1");
  EXPECT_FALSE(js("document.getElementById('mb-play-gone').hidden").toBool());
  EXPECT_EQ(js("document.getElementById('mb-play-gone').textContent").toString(),
            "This button was set to start with one click and stop with the next, which the program does not play: "
            "it does nothing until you choose how it plays and save.");
  // Forward never had it.
  ASSERT_TRUE(js("document.querySelector('#mb-list li[data-code=\"256\"]').click(), true").toBool());
  EXPECT_TRUE(js("document.getElementById('mb-play-gone').hidden").toBool());

  // Saved as the page shows it: Back plays once per click, and the notice is gone.
  ASSERT_TRUE(js("document.querySelector('#mb-list li[data-code=\"64\"]').click(), "
                 "document.getElementById('mb-save').click(), true").toBool());
  ASSERT_TRUE(until("document.getElementById('status').textContent.startsWith('Mouse buttons saved.')"));
  EXPECT_TRUE(js("document.getElementById('mb-play-gone').hidden").toBool());
  const QByteArray saved = readFile(app + "/mousebuttons.xml");
  EXPECT_FALSE(saved.contains("playtype=\"4\"")) << saved.toStdString();
  const int back = saved.indexOf("scancode=\"64\"");
  ASSERT_GE(back, 0) << saved.toStdString();
  EXPECT_EQ(saved.mid(back, saved.indexOf("/key>", back) - back).count("playtype=\"1\""), 1) << saved.toStdString();
}

// Without the virtual device the filter does not run: the page keeps the buttons but says they cannot
// take effect, and the program answers the key map with its failure.
class WithoutVirtualDevice : public MouseButtonsPage {
  bool withVirtualDevice() const override { return false; }
};

TEST_F(WithoutVirtualDevice, SavedButtonsCannotTakeEffect) {
  ASSERT_TRUE(js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage))).toBool());
  page = devtools->waitForPage(kSettingPage, 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("document.body.classList.contains('ready') && document.querySelectorAll('#mb-list li').length === 4"));
  // Opening the tab, before anything is saved, says what is missing and what to do; so does the log.
  ASSERT_TRUE(js("document.getElementById('tab-mousebuttons').click(), true").toBool());
  ASSERT_TRUE(until("!document.getElementById('mb-access').hidden"));
  EXPECT_EQ(js("document.getElementById('mb-access').textContent").toString(),
            "The buttons below cannot play their tasks on this computer yet. The virtual keyboard and mouse are not "
            "running: start qvtouch (see the read-me).");
  EXPECT_TRUE(runner.logText().contains("the mouse buttons cannot play their tasks: no virtual device (qvtouch is not running)"))
      << runner.logText().toStdString();
  ASSERT_TRUE(js(R"((() => {
    document.getElementById('tab-mousebuttons').click();
    document.querySelector('#mb-list li[data-code="256"]').click();
    document.querySelector('input[name="mb-action"][value="text"]').click();
    const text = document.getElementById('mb-text');
    text.value = 'hello';
    text.dispatchEvent(new Event('input', {bubbles: true}));
    document.getElementById('mb-save').click();
    return true; })())")
                  .toBool());
  ASSERT_TRUE(until("document.getElementById('status').textContent.includes('cannot take effect')"))
      << js("document.getElementById('status').textContent").toString().toStdString();
  EXPECT_TRUE(readFile(app + "/mousebuttons.xml").contains("value=\"hello\""));
  const QJsonObject answer =
      js("new Promise(r => window.cefQuery({request: JSON.stringify({FuncName: 'RefreshVirtualDrive', VirtualStr: '<map/>'}),"
         " onSuccess: t => r({ok: true, t}), onFailure: (c, t) => r({ok: false, t})}))")
          .toObject();
  EXPECT_FALSE(answer.value("ok").toBool());
  EXPECT_EQ(answer.value("t").toString(), "RefreshVirtualDrive failed!");
}

// Neither uinput nor any mouse: the tab says both, with what to do, as it opens.
class WithoutUinputOrMice : public MouseButtonsPage {
  bool withScriptedMice() const override { return false; }
};

TEST_F(WithoutUinputOrMice, TheTabSaysWhatIsMissing) {
  ASSERT_TRUE(js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage))).toBool());
  page = devtools->waitForPage(kSettingPage, 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("document.body.classList.contains('ready') && document.querySelectorAll('#mb-list li').length === 4"));
  ASSERT_TRUE(js("document.getElementById('tab-mousebuttons').click(), true").toBool());
  ASSERT_TRUE(until("!document.getElementById('mb-access').hidden"));
  EXPECT_EQ(js("document.getElementById('mb-access').textContent").toString(),
            QString("The buttons below cannot play their tasks on this computer yet. %1/uinput is missing: load the "
                    "uinput module (sudo modprobe uinput). No mouse was found.")
                .arg(QString::fromStdString(sys.dev())));
  EXPECT_TRUE(runner.logText().contains("/uinput (the uinput module is not loaded)")) << runner.logText().toStdString();
}

// A virtual device that takes reports and never passes them on: its node is a terminal whose far end
// the test holds, as the kernel holds the reports of a qvtouch that stands still. The program's standard
// output, line by line, holds the client's lines.
class SilentVirtualDevice : public MouseButtonsPage {
 protected:
  bool withVirtualDevice() const override { return false; }
  void prepare() override {
    far = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(far, 0);
    ASSERT_EQ(::grantpt(far), 0);
    ASSERT_EQ(::unlockpt(far), 0);
    const std::string node = ::ptsname(far);
    const int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(fd, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);
    ::close(fd);
    sys.addHidDevice(sys.uhidDir(), 0x06, 0x001F, 0xBA1C,
                     std::vector<uint8_t>(vhidReportDescriptor, vhidReportDescriptor + kVhidReportDescriptorSize), 2, false);
    ASSERT_EQ(::symlink(node.c_str(), (sys.dev() + "/hidraw2").c_str()), 0);
    output = runner.workDir() + "/stdout.txt";
    runner.setOutputFile(output);
  }
  QStringList moreEnv() const override {
    return {"LD_PRELOAD=/usr/libexec/coreutils/libstdbuf.so", "_STDBUF_O=L"};
  }
  void TearDown() override {
    MouseButtonsPage::TearDown();
    if (far >= 0) ::close(far);
  }
  // The reports the program wrote to the device so far, as "kb <modifiers> <key>" (the far end is read
  // until nothing more is there).
  QStringList reportsWritten() {
    for (;;) {
      pollfd p{far, POLLIN, 0};
      if (::poll(&p, 1, 0) != 1) break;
      char b[650];
      const ssize_t n = ::read(far, b, sizeof b);
      if (n <= 0) break;
      pending.append(b, int(n));
    }
    for (; pending.size() >= 65; pending.remove(0, 65)) {
      const auto* r = reinterpret_cast<const uint8_t*>(pending.constData());
      if (r[1] == 9)
        written << QString("kb %1 %2").arg(r[3], 2, 16, QChar('0')).arg(r[5], 2, 16, QChar('0'));
      else
        written << "ms";
    }
    return written;
  }
  int lines(const QString& text, const QString& of) { return text.count(of); }
  int timeOuts() { return lines(QString::fromUtf8(readFile(output)), "failed: the virtual device did not pass the report on\n"); }
  int logged(const QString& of) { return lines(runner.logText(), of); }
  // Waits, around the real program, until `done` holds; false after a minute.
  template <class F>
  bool waitFor(F done) {
    for (int i = 0; i < 1200; ++i) {
      if (done()) return true;
      QThread::msleep(50);
    }
    return done();
  }

  int far = -1;
  QString output;
  QByteArray pending;
  QStringList written;
};

TEST_F(SilentVirtualDevice, TheWindowAndTheFilterGoOnWhileTheDeviceDoesNotAnswer) {
  ASSERT_TRUE(js(pageQueryHelper()).toBool());
  const QString map = "<map><key scancode=\"64\" flag=\"10\" type=\"Keyboard\" playtype=\"3\" playcount=\"1\">"
                      "<v value=\"Ctrl+C\"/></key></map>";
  ASSERT_EQ(js(QString("window.__query({FuncName: 'RefreshVirtualDrive', VirtualStr: %1}, 30000)").arg(jsQuoted(map)))
                .toObject()
                .value("text")
                .toString(),
            "RefreshVirtualDrive success!");

  // The side button's release plays Ctrl+C: its first report reaches the device, which keeps silent;
  // the run ends once that report's wait is over.
  strokes("button 11 64\nbutton 11 128\n");
  ASSERT_TRUE(waitFor([&] { return !reportsWritten().isEmpty(); })) << runner.logText().toStdString();
  EXPECT_EQ(reportsWritten().first(), "kb 01 06");
  ASSERT_TRUE(waitFor([&] { return logged("WAIT PASS") >= 1; })) << runner.logText().toStdString();
  EXPECT_EQ(timeOuts(), 1) << readFile(output).toStdString();
  const int before = timeOuts();

  // Meanwhile the filter takes the side button again and passes movement and the middle button on,
  // and the page is answered, without another wait for the device.
  strokes("button 11 64\nbutton 11 128\nframe 11 2 0 9\nbutton 11 16\nbutton 11 32\n");
  QByteArray passed;
  EXPECT_TRUE(waitFor([&] { return (passed = readFile(script + ".out")).count('\n') >= 6; }));
  EXPECT_EQ(passed, QByteArray("11 2 0 9\n11 0 0 0\n11 1 274 1\n11 0 0 0\n11 1 274 0\n11 0 0 0\n"));
  EXPECT_EQ(timeOuts(), before) << "the filter waited for the device";
  const QJsonObject answer = devtools->evaluate(page, "window.__query({FuncName: 'GetVirtualDevice'}, 60000)", 90000).toObject();
  EXPECT_EQ(answer.value("answer").toString(), "success");
  EXPECT_EQ(timeOuts(), before) << "the window waited for the device";

  // The second run ends at its first report, with its one line; the device never had to answer.
  ASSERT_TRUE(waitFor([&] { return logged("WAIT PASS") >= 2; })) << runner.logText().toStdString();
  EXPECT_EQ(logged("the virtual device did not take a report, the run stops"), 2) << runner.logText().toStdString();
  EXPECT_EQ(timeOuts(), 1) << readFile(output).toStdString();
}

const QString kQueryHelper = pageQueryHelper(R"(
  window.__keys = [];
  document.addEventListener('keydown', e => __keys.push('down ' + e.keyCode), true);
  document.addEventListener('keyup', e => __keys.push('up ' + e.keyCode), true);
)");

// Another program's window on the same display, holding the keyboard focus.
class OtherWindow {
 public:
  explicit OtherWindow(const QString& display) {
    x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    window = xcb_generate_id(x);
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    xcb_map_window(x, window);
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  }
  ~OtherWindow() { xcb_disconnect(x); }
  void focus() {
    xcb_set_input_focus(x, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  }
  void tap(xcb_keycode_t key) {
    xcb_test_fake_input(x, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(x, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
  }
  // Key presses this window received so far.
  int keys() {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
      if ((e->response_type & 0x7F) == XCB_KEY_PRESS) ++pressed;
      free(e);
    }
    return pressed;
  }
  xcb_connection_t* x;
  xcb_window_t window;
  int pressed = 0;
};

TEST_F(MouseButtonsPage, KeyCaptureSendsScanCodesToThePageUntilStopped) {
  constexpr xcb_keycode_t kA = 38, kB = 56;  // scan codes 0x1E and 0x30
  ASSERT_TRUE(js(kQueryHelper).toBool());
  OtherWindow other(display->name());
  auto query = [&](const char* status) {
    return js(QString("window.__query({FuncName: 'mouseTracks', status: %1}, 2000)").arg(jsQuoted(QString::fromUtf8(status))))
        .toObject();
  };
  const QJsonObject started = query("开始");
  ASSERT_EQ(started.value("answer").toString(), "success");
  EXPECT_EQ(started.value("text").toString(), "mouseTracks success");
  other.focus();
  other.tap(kA);
  EXPECT_TRUE(until("__keys.length >= 2"));
  EXPECT_EQ(js("__keys.join(',')").toString(), "down 30,up 30");
  EXPECT_EQ(other.keys(), 0);

  // Stopped: the answer is the recorded text (empty), and keys go to the focused window again.
  const QJsonObject stopped = query("停止");
  EXPECT_EQ(stopped.value("answer").toString(), "success");
  EXPECT_EQ(stopped.value("text").toString(), "");
  other.focus();
  other.tap(kB);
  for (int i = 0; i < 200 && other.keys() < 1; ++i) js("new Promise(r => setTimeout(r, 25))");
  EXPECT_EQ(other.keys(), 1);
  EXPECT_EQ(js("__keys.join(',')").toString(), "down 30,up 30");

  // "start" in English gets no answer; a navigation ends a capture.
  EXPECT_EQ(js("window.__query({FuncName: 'mouseTracks', status: 'start'}, 300)").toObject().value("answer").toString(), "none");
  ASSERT_EQ(query("开始").value("answer").toString(), "success");
  ASSERT_TRUE(js("window.__reloaded = true; location.reload(), true").toBool());
  ASSERT_TRUE(until("!window.__reloaded && document.readyState === 'complete'"));
  ASSERT_TRUE(js(kQueryHelper).toBool());
  other.focus();
  other.tap(kB);
  for (int i = 0; i < 200 && other.keys() < 2; ++i) js("new Promise(r => setTimeout(r, 25))");
  EXPECT_EQ(other.keys(), 2);
  EXPECT_EQ(js("__keys.length").toInt(), 0);
}

}  // namespace
