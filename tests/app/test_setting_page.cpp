// The device settings page, used as a user would: reached from the devices page, a hot key put on a
// key or button, a macro recorded and put on a key, keys coloured; checked in the profile file the
// page keeps and in what the device received.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <cstring>
#include <functional>
#include <pugixml.hpp>
#include <unistd.h>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"
#include "tests/support/sim_state.h"
#include "tests/support/x_windows.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

const QString kStartPage = QStringLiteral("http://" QS_PAGE_HOST "/local/Zerk/login.html");
const QString kDevicePage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/devices.html");
const QString kSettingPage = QStringLiteral("http://" QS_PAGE_HOST "/local/device/Zerk-730RGB/setting.html?key=");

QJsonObject device(const char* name, const char* model, const char* pid, const char* serial, const QJsonArray& cols) {
  return {{"name", name}, {"modelId", model}, {"version", "11"}, {"serial", serial}, {"mask", "03"},
          {"vendorId", "258a"}, {"productId", pid}, {"interface", 1}, {"collections", cols}};
}

class SettingPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_setting_page");
  }
  void SetUp() override {
    app = runner.workDir() + "/app";
    ASSERT_TRUE(makeApplicationFolder(app));
    const QJsonArray devices{device("Keyboard", "258A1001", "1001", "K1", {"05"}),
                             device("Mouse", "25A7FA60", "2060", "M1", {"05", "07"})};
    ASSERT_TRUE(writeFile(runner.workDir() + "/devices.json", QJsonDocument(QJsonObject{{"devices", devices}}).toJson()));
    startProgram();
  }
  // The program on the simulated devices that devices.json describes, showing its start page.
  void startProgram() {
    process = startFromFolder(runner, app, {"QS_USBSIM_DEVICES=" + runner.workDir() + "/devices.json",
                                            "QS_USBSIM_STATE=" + runner.workDir() + "/state.json",
                                            "QS_USBSIM_LOG=" + runner.workDir() + "/usbsim.log"});
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kStartPage, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  }
  void TearDown() override {
    stopProgram(process.get());
  }

  QJsonValue js(const QString& expression) { return devtools->evaluate(page, expression, 10000); }
  bool until(const QString& condition, int tries = 2400) { return pageUntilTries(*devtools, page, condition, tries); }
  void click(const QString& selector) {
    ASSERT_TRUE(js(QString("(() => { const e = document.querySelector(%1); if (!e) return false; e.click(); return true; })()")
                       .arg(jsQuoted(selector)))
                    .toBool())
        << selector.toStdString();
  }
  // Presses and releases keys (browser key codes) on the focused element, as the keyboard would.
  void type(const QString& selector, const QStringList& codes) {
    QString script = QString("(() => { const e = document.querySelector(%1); e.focus();").arg(jsQuoted(selector));
    for (const QString& c : codes)
      script += QString("e.dispatchEvent(new KeyboardEvent('keydown', {code: '%1', bubbles: true, cancelable: true}));").arg(c);
    for (int i = codes.size() - 1; i >= 0; --i)
      script += QString("e.dispatchEvent(new KeyboardEvent('keyup', {code: '%1', bubbles: true, cancelable: true}));").arg(codes[i]);
    ASSERT_TRUE(js(script + "return true; })()").toBool());
  }
  QString text(const QString& selector) {
    return js(QString("(document.querySelector(%1) || {}).textContent || ''").arg(jsQuoted(selector))).toString();
  }

  // The devices page, then the settings of the device with that key.
  void openSettings(const QString& key) {
    // Clicked after this evaluation has answered: a navigation started inside it can take its answer.
    ASSERT_TRUE(js("setTimeout(() => document.getElementById('devices-link').click(), 0), true").toBool());
    page = devtools->waitForPage(kDevicePage, 10000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(until(QString("!!document.querySelector('#device-list li[data-key=\"%1\"] .settings-link')").arg(key)));
    click(QString("#device-list li[data-key=\"%1\"] .settings-link").arg(key));
    page = devtools->waitForPage(kSettingPage + key, 10000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(until("document.body.classList.contains('ready')"));
  }

  // The profile file the page keeps, once it holds what the test waits for.
  pugi::xml_document profile(const QString& key, const char* xpath) {
    pugi::xml_document doc;
    const QString path = app + "/profile_" + key + ".xml";
    for (int i = 0; i < 200; ++i) {
      const QByteArray bytes = readFile(path);
      if (doc.load_buffer(bytes.constData(), size_t(bytes.size())) && doc.select_node(xpath)) break;
      js("new Promise(r => setTimeout(r, 25))");
    }
    return doc;
  }

  // The simulated device's state once check says it holds what the test waits for.
  QJsonObject deviceState(const QString& serial, const std::function<bool(const QJsonObject&)>& check) {
    QJsonObject state;
    for (int i = 0; i < 200; ++i) {
      state = QJsonDocument::fromJson(readFile(runner.workDir() + "/state.json")).object().value("devices").toObject()
                  .value(serial).toObject();
      if (check(state)) break;
      js("new Promise(r => setTimeout(r, 25))");
    }
    return state;
  }
  // Polled from the test: the engine slows the timers of a page out of sight.
  static bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && !bound.hasExpired(60000)) QThread::msleep(20);
    return done();
  }
  int pagesAt(const QString& url) {
    int n = 0;
    for (const DevToolsTarget& t : devtools->targets()) n += t.url == url;
    return n;
  }
  static QString property(const QJsonObject& state, int index) {
    return state.value("properties").toObject().value(QString::number(index)).toString().toLower();
  }

  // A new macro in the Macros tab, its steps put in by hand (a JavaScript list of [kind, value]), saved.
  void makeMacro(const QString& name, const QString& steps) {
    click("#tab-macros");
    click("#macro-new");
    ASSERT_TRUE(js(QString("(() => { document.getElementById('macro-name').value = %1;"
                           " for (const [kind, value] of %2) {"
                           "   document.getElementById('macro-step-kind').value = kind;"
                           "   document.getElementById('macro-step-value').value = value;"
                           "   document.getElementById('macro-step-add').click(); } return true; })()")
                       .arg(jsQuoted(name), steps))
                    .toBool());
    click("#macro-save");
    ASSERT_TRUE(until(QString("document.getElementById('status').textContent.startsWith(%1)")
                          .arg(jsQuoted("Macro “" + name + "” saved."))));
  }
  // The macro "Greet": press A, wait 50 ms, release A.
  void recordGreet() { makeMacro("Greet", "[['down', 'A'], ['delay', '50'], ['up', 'A']]"); }
  // The pause of the macro in the editor (Greet) changed in the Macros tab, and the macro saved.
  void pauseGreet(const char* ms) {
    click("#tab-macros");
    ASSERT_TRUE(js(QString("(() => { const ms = document.querySelector('#macro-steps li input.delay'); ms.value = '%1';"
                           " ms.dispatchEvent(new Event('change', {bubbles: true})); return true; })()").arg(ms)).toBool());
    click("#macro-save");
  }

  // The settings page of the device with that key, opened by its address, taken for the device kind of
  // that protocol (as the Device tab sets it) when it is not that kind already.
  void openAs(const QString& key, const QString& protocol) {
    js(QString("window.__leaving = true, location.href = %1, true").arg(jsQuoted(kSettingPage + key)));
    page = devtools->waitForPage(kSettingPage + key, 10000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(until("!window.__leaving && document.body.classList.contains('ready')"));
    if (js("document.body.dataset.protocol").toString() == protocol) return;
    click("#tab-device");
    ASSERT_TRUE(js(QString("window.__before = true; const t = document.getElementById('device-type'); t.value = '%1';"
                           " t.dispatchEvent(new Event('change')), true").arg(protocol)).toBool());
    ASSERT_TRUE(until("!window.__before && document.body.classList.contains('ready')"));
    ASSERT_EQ(js("document.body.dataset.protocol").toString(), protocol);
  }
  bool statusIs(const QString& expected) {
    return until(QString("document.getElementById('status').textContent === %1").arg(jsQuoted(expected)));
  }

  ProgramRunner runner;
  QString app;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
};

TEST_F(SettingPage, AKeyboardKeyGetsAHotKeyAndAMacroAndKeysGetColours) {
  openSettings("258A1001");
  EXPECT_EQ(text("#device-title"), "QS Gaming Keyboard 258A1001");
  EXPECT_EQ(js("[...document.querySelectorAll('#tabs .tab')].filter(t => !t.hidden).map(t => t.textContent).join('|')").toString(),
            "Buttons & keys|Macros|Lighting|Device");

  // A hot key on the key A.
  click("#assign-matrix .key[data-key=\"A\"]");
  EXPECT_EQ(text("#assign-target"), "Key A");
  click("input[name=assign-kind][value=key]");
  type("#assign-hotkey", {"ControlLeft", "KeyC"});
  EXPECT_EQ(js("document.getElementById('assign-hotkey').value").toString(), "Ctrl + C");
  click("#assign-apply");
  pugi::xml_document doc = profile("258A1001", "/Configuration/Mode/Key[@Name='A']/Task[@Type='HotKey']");
  EXPECT_STREQ(doc.select_node("/Configuration/Conf/Key[@Index=2]").node().attribute("Value").value(), "258A1001");
  const pugi::xml_node keyA = doc.select_node("/Configuration/Mode/Key[@Name='A']").node();
  EXPECT_STREQ(keyA.first_child().attribute("Value").value(), "Ctrl+C");
  EXPECT_STREQ(keyA.attribute("Index").value(), "44");  // the key's setting in the keyboard definitions
  // The keyboard got the key's record: the play fields, then the hot key Ctrl (bit 1) + C (06).
  QJsonObject state = deviceState("K1", [](const QJsonObject& s) { return !property(s, 44).isEmpty(); });
  EXPECT_EQ(property(state, 44), "010000000000000000000002010600");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Key A: saved to the device.'"));

  // A macro recorded from the keyboard, without its pauses, then put on the key B.
  click("#tab-macros");
  click("#macro-new");
  click("#macro-record-delays");
  click("#macro-record");
  type("body", {"ShiftLeft", "KeyA"});
  click("#macro-record");
  EXPECT_EQ(js("[...document.querySelectorAll('#macro-steps li .step')].map(s => s.textContent).join('|')").toString(),
            "Press Left Shift|Press A|Release A|Release Left Shift");
  // A pause put in by hand is held to what the device keeps, and taken out again.
  ASSERT_TRUE(js("document.getElementById('macro-step-kind').value = 'delay';"
                 "document.getElementById('macro-step-value').value = '70000', true").toBool());
  click("#macro-step-add");
  EXPECT_EQ(js("document.querySelector('#macro-steps li:last-child input.delay').value").toString(), "65535");
  click("#macro-steps li:last-child .remove");
  EXPECT_EQ(js("document.querySelectorAll('#macro-steps li').length").toInt(), 4);
  click("#macro-save");
  ASSERT_TRUE(until("document.getElementById('status').textContent.startsWith('Macro “Macro 1” saved')"));
  click("#tab-assign");
  click("#assign-matrix .key[data-key=\"B\"]");
  click("input[name=assign-kind][value=macro]");
  EXPECT_EQ(js("document.getElementById('assign-macro').value").toString(), "Macro 1");
  click("#assign-apply");
  doc = profile("258A1001", "/Configuration/Mode/Key[@Name='B']/Task[@Type='Macro']");
  EXPECT_STREQ(doc.select_node("/Configuration/Mode/Key[@Name='B']").node().attribute("Index").value(), "45");
  state = deviceState("K1", [](const QJsonObject& s) { return !property(s, 45).isEmpty(); });
  EXPECT_EQ(property(state, 45).mid(22, 2), "04") << property(state, 45).toStdString();  // a macro reference
  QString macro;
  for (const QJsonValue& v : state.value("properties").toObject())
    if (v.toString().toLower().startsWith("84e100")) macro = v.toString().toLower();
  // Shift down, A down, A up, Shift up, played once.
  EXPECT_TRUE(macro.startsWith("84e10084040004040004e100070100")) << macro.toStdString();
  EXPECT_STREQ(doc.select_node("/Configuration/Mode/Key[@Name='B']/Task").node().attribute("Value").value(),
               "按下(Left Shift)按下(A)弹起(A)弹起(Left Shift)");

  // Esc and F1 red.
  click("#tab-lighting");
  click("#light-matrix .key[data-key=\"ESC\"]");
  ASSERT_TRUE(js("document.querySelector('#light-matrix .key[data-key=\"F1\"]').dispatchEvent("
                 "new MouseEvent('click', {ctrlKey: true, bubbles: true})), true")
                  .toBool());
  ASSERT_TRUE(js("document.getElementById('key-colour').value = '#ff0000', true").toBool());
  click("#key-apply");
  doc = profile("258A1001", "/Configuration/KeyColors/Key[@Name='F1']");
  EXPECT_STREQ(doc.select_node("/Configuration/KeyColors/Key[@Name='ESC']").node().attribute("Color").value(), "FF0000");
  EXPECT_STREQ(doc.select_node("/Configuration/KeyColors/Key[@Name='F1']").node().attribute("Color").value(), "FF0000");
  // Esc is the matrix's first key, F1 its third.
  state = deviceState("K1", [](const QJsonObject& s) { return s.value("lighting").toString().size() > 40; });
  EXPECT_EQ(state.value("lighting").toString().toLower().left(34), "0502bbaa0700f801ff0000000000ff0000");
  EXPECT_EQ(js("document.querySelector('#light-matrix .key[data-key=\"ESC\"]').style.backgroundColor").toString(),
            "rgb(255, 0, 0)");

  // A steady red effect at full brightness and middle speed: the keyboard's lighting setting.
  click("#light-apply");
  state = deviceState("K1", [](const QJsonObject& s) { return !property(s, 21).isEmpty(); });
  EXPECT_EQ(property(state, 21), "010204ff000000000000");

  // Opened again, the page shows what was saved.
  js("window.__before = true; location.reload(), true");
  ASSERT_TRUE(until("!window.__before && document.body.classList.contains('ready')"));
  EXPECT_TRUE(js("document.querySelector('#assign-matrix .key[data-key=\"A\"]').classList.contains('assigned')").toBool());
  click("#assign-matrix .key[data-key=\"A\"]");
  EXPECT_EQ(text("#assign-current"), "Keys Ctrl + C");
  click("#assign-matrix .key[data-key=\"B\"]");
  EXPECT_EQ(text("#assign-current"), "Macro “Macro 1”");
}

TEST_F(SettingPage, AMouseButtonGetsAHotKey) {
  openSettings("25A7FA60");
  EXPECT_EQ(text("#device-title"), "QS Gaming Mouse 25A7FA60");
  EXPECT_EQ(js("document.querySelectorAll('#button-list li').length").toInt(), 8);
  click("#button-list li[data-index=\"66\"]");
  EXPECT_EQ(text("#assign-target"), "Button 6");
  click("input[name=assign-kind][value=key]");
  type("#assign-hotkey", {"ControlLeft", "ShiftLeft", "KeyS"});
  click("#assign-apply");
  click("#tab-dpi");
  click("#tab-assign");
  const pugi::xml_document doc = profile("25A7FA60", "/Configuration/Mode/Key[@Index='66']/Task");
  EXPECT_STREQ(doc.select_node("/Configuration/Mode/Key[@Index='66']/Task").node().attribute("Value").value(),
               "Ctrl+Shift+S");
  // The shortcut record in the button's shortcut space, then the button set to play it, with its check byte.
  const QJsonObject state = deviceState("M1", [](const QJsonObject& s) {
    for (const QJsonValue& c : s.value("commands").toArray())
      if (c.toObject().value("address").toString() == "0x0000008b") return true;
    return false;
  });
  QStringList writes;
  for (const QJsonValue& c : state.value("commands").toArray()) {
    const QJsonObject o = c.toObject();
    if (o.value("command").toInt() == 7) writes << o.value("address").toString() + ":" + o.value("data").toString().toLower();
  }
  ASSERT_GE(writes.size(), 3) << writes.join(' ').toStdString();
  EXPECT_TRUE(writes[0].startsWith("0x00000240:")) << writes.join(' ').toStdString();
  EXPECT_EQ(writes.mid(writes.size() - 2), (QStringList{"0x00000088:050000", "0x0000008b:50"}));
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Button 6: saved to the device.'"));

  // Its default back: the profile forgets the hot key, the button steps through the DPI stages again.
  click("#assign-default");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Button 6: saved to the device.' && "
                    "document.getElementById('assign-current').textContent === 'Default (Next DPI stage)'"));
  QStringList restored;
  for (const QJsonValue& c : deviceState("M1", [](const QJsonObject&) { return true; }).value("commands").toArray()) {
    const QJsonObject o = c.toObject();
    restored << o.value("address").toString() + ":" + o.value("data").toString().toLower();
  }
  EXPECT_EQ(restored.mid(restored.size() - 2), (QStringList{"0x00000088:020100", "0x0000008b:52"}));
  EXPECT_EQ(QString::fromUtf8(readFile(app + "/profile_25A7FA60.xml")).indexOf("Index=\"66\""), -1);

  // The third DPI stage at 1700: 34 steps of 50 across and up-down, then its check byte.
  click("#tab-dpi");
  ASSERT_TRUE(js("document.querySelector('#dpi-stages tr[data-stage=\"2\"] .dpi-x').value = '1710', true").toBool());
  click("#dpi-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'DPI stages saved to the device, rounded to the "
                    "steps this mouse holds (stage: typed \u2192 saved): 3: 1710 \u2192 1700.'"))
      << text("#status").toStdString();
  QStringList dpiWrites;
  for (const QJsonValue& c : deviceState("M1", [](const QJsonObject&) { return true; }).value("commands").toArray()) {
    const QJsonObject o = c.toObject();
    dpiWrites << o.value("address").toString() + ":" + o.value("data").toString().toLower();
  }
  EXPECT_TRUE(dpiWrites.contains("0x00000014:222200")) << dpiWrites.join(' ').toStdString();
  EXPECT_TRUE(dpiWrites.contains("0x00000017:11")) << dpiWrites.join(' ').toStdString();
  EXPECT_EQ(js("document.querySelector('#dpi-stages tr[data-stage=\"2\"] .dpi-x').value").toString(), "1700");

  // The same effect on the mouse: each part with its check byte, then the check byte of the whole.
  click("#tab-lighting");
  click("#light-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Lighting: saved to the device.'"));
  QStringList lightWrites;
  for (const QJsonValue& c : deviceState("M1", [](const QJsonObject&) { return true; }).value("commands").toArray()) {
    const QJsonObject o = c.toObject();
    lightWrites << o.value("address").toString() + ":" + o.value("data").toString().toLower();
  }
  EXPECT_EQ(lightWrites.mid(lightWrites.size() - 2), (QStringList{"0x00000054:0102044eff5600550055", "0x0000005e:01"}));
}

// Both DPI views show what the mouse holds in its memory: the settings page's stages and stage in use,
// the devices page's stages; after every write and after the program was started again.
TEST_F(SettingPage, BothDpiViewsShowWhatTheMouseHolds) {
  // A mouse that keeps its state between runs, with stages of 500 to 4000 DPI and the third in use:
  // in its memory, each stage x, y, range flag and check byte.
  QByteArray stages;
  for (int steps = 10; steps <= 80; steps += 10)
    stages.append(char(steps)).append(char(steps)).append('\0').append(char((0x55 - 2 * steps) & 0xFF));
  QJsonObject mouse = device("Mouse", "25A7FA60", "2060", "M1", {"05", "07"});
  mouse.insert("memory", QJsonObject{{"0x04", "0253"}, {"0x0c", QString::fromLatin1(stages.toHex())}});
  stopProgram(process.get());
  QFile::remove(runner.workDir() + "/state.json");
  ASSERT_TRUE(writeFile(runner.workDir() + "/devices.json",
                        QJsonDocument(QJsonObject{{"resumeState", true}, {"devices", QJsonArray{mouse}}}).toJson()));
  startProgram();

  const QString settingsView = R"([...document.querySelectorAll('#dpi-stages .dpi-x')].map(e => e.value).join(' ')
      + ' | Stage ' + (+document.getElementById('dpi-active').value + 1))";
  const QString slotsView = R"([...document.querySelectorAll('#dpi-slots li')].map(li => li.innerText.replace(/\s+/g, ' '))
      .join(', '))";
  // The devices page: the mouse chosen, its stages once all eight came.
  // The devices page may be the one shown already: its old document is marked, so the waits below
  // see the new one and not the old one still showing while the new one loads.
  auto devicesView = [&]() -> std::string {
    js(QString("window.__leaving = true, location.href = %1, true").arg(jsQuoted(kDevicePage)));
    page = devtools->waitForPage(kDevicePage, 10000);
    if (page.id.isEmpty() ||
        !until("!window.__leaving && !!document.querySelector('#device-list li[data-key=\"25A7FA60\"]')"))
      return "no devices page";
    js("document.querySelector('#device-list li[data-key=\"25A7FA60\"]').click()");
    if (!until("document.querySelectorAll('#dpi-slots li').length === 8"))
      return "slots: " + js(slotsView).toString().toStdString();
    return js(slotsView).toString().toStdString();
  };
  // The mouse's settings page, opened from the devices page, once its DPI view shows what is expected
  // (the mouse is read after the page is ready) or the wait ended.
  auto settings = [&](const std::string& expected) -> std::string {
    js(QString("window.__leaving = true, location.href = %1, true").arg(jsQuoted(kDevicePage)));
    page = devtools->waitForPage(kDevicePage, 10000);
    const QString link = "#device-list li[data-key=\"25A7FA60\"] .settings-link";
    if (page.id.isEmpty() || !until(QString("!window.__leaving && !!document.querySelector(%1)").arg(jsQuoted(link))))
      return "no devices page";
    click(link);
    page = devtools->waitForPage(kSettingPage + "25A7FA60", 10000);
    if (page.id.isEmpty() || !until("document.body.classList.contains('ready')")) return "no settings page";
    click("#tab-dpi");
    until(QString("(%1) === %2").arg(settingsView, jsQuoted(QString::fromStdString(expected))));
    return js(settingsView).toString().toStdString();
  };
  // The memory bytes at an address, from the runs the simulator keeps in its state file.
  auto memory = [&](uint32_t address, int length) {
    const QJsonObject runs = deviceState("M1", [](const QJsonObject&) { return true; }).value("memory").toObject();
    for (auto it = runs.constBegin(); it != runs.constEnd(); ++it) {
      const uint32_t start = it.key().toUInt(nullptr, 16);
      const QByteArray bytes = QByteArray::fromHex(it.value().toString().toLatin1());
      if (address >= start && address + uint32_t(length) <= start + uint32_t(bytes.size()))
        return QString::fromLatin1(bytes.mid(int(address - start), length).toHex());
    }
    return QString("nothing");
  };

  const std::string before = "500 1000 1500 2000 2500 3000 3500 4000 | Stage 3";
  EXPECT_EQ(settings(before), before);
  EXPECT_EQ(devicesView(), "Stage 1 500 DPI, Stage 2 1000 DPI, Stage 3 1500 DPI in use, Stage 4 2000 DPI, Stage 5 2500 DPI, "
                           "Stage 6 3000 DPI, Stage 7 3500 DPI, Stage 8 4000 DPI");

  // Each row: a stage set on the settings page and put in use, the bytes the mouse then holds at that
  // stage and at the stage in use, and what both views show.
  const struct {
    int stage;
    const char* dpi;
    const char* stageBytes;
    const char* inUseBytes;
    const char* settingsShown;
    const char* devicesShown;
  } writes[] = {
      {2, "1200", "181800", "01", "500 1200 1500 2000 2500 3000 3500 4000 | Stage 2",
       "Stage 1 500 DPI, Stage 2 1200 DPI in use, Stage 3 1500 DPI, Stage 4 2000 DPI, Stage 5 2500 DPI, "
       "Stage 6 3000 DPI, Stage 7 3500 DPI, Stage 8 4000 DPI"},
      {7, "6000", "787800", "06", "500 1200 1500 2000 2500 3000 6000 4000 | Stage 7",
       "Stage 1 500 DPI, Stage 2 1200 DPI, Stage 3 1500 DPI, Stage 4 2000 DPI, Stage 5 2500 DPI, "
       "Stage 6 3000 DPI, Stage 7 6000 DPI in use, Stage 8 4000 DPI"},
  };
  std::string shown = before;
  for (const auto& w : writes) {
    SCOPED_TRACE(w.dpi);
    ASSERT_EQ(settings(shown), shown);
    ASSERT_TRUE(js(QString("document.querySelector('#dpi-stages tr[data-stage=\"%1\"] .dpi-x').value = '%2', "
                           "document.getElementById('dpi-active').value = '%1', true")
                       .arg(w.stage - 1)
                       .arg(w.dpi))
                    .toBool());
    click("#dpi-apply");
    ASSERT_TRUE(until("document.getElementById('status').textContent === 'DPI stages saved to the device.'"));
    EXPECT_EQ(js(settingsView).toString().toStdString(), w.settingsShown);
    EXPECT_EQ(memory(0x0C + 4 * uint32_t(w.stage - 1), 3), w.stageBytes);
    EXPECT_EQ(memory(0x04, 1), w.inUseBytes);
    EXPECT_EQ(devicesView(), w.devicesShown);
    shown = w.settingsShown;
  }

  // Started again, the mouse still holds the last write and both views say so.
  stopProgram(process.get());
  startProgram();
  EXPECT_EQ(devicesView(), writes[1].devicesShown);
  EXPECT_EQ(settings(writes[1].settingsShown), writes[1].settingsShown);
}

// Each mouse is offered only the DPI its stage bytes hold, by its model; a value beyond that is refused
// with a message, and neither the profile nor the mouse gets anything.
TEST_F(SettingPage, DpiStagesOfferWhatEachMouseHolds) {
  // Three mice that keep a byte of steps of 50 per stage: as it is, halved above 7200, halved always
  // and again above 11900. Each starts with stages of 10 to 80 steps in its memory.
  QByteArray stages;
  for (int steps = 10; steps <= 80; steps += 10)
    stages.append(char(steps)).append(char(steps)).append('\0').append(char((0x55 - 2 * steps) & 0xFF));
  QJsonArray mice;
  for (const auto& m : {std::make_pair("25A7FA60", "M1"), std::make_pair("25A7FA91", "M2"), std::make_pair("25A7FA93", "M3")}) {
    QJsonObject mouse = device("Mouse", m.first, "2060", m.second, {"05", "07"});
    mouse.insert("memory", QJsonObject{{"0x0c", QString::fromLatin1(stages.toHex())}});
    mice.append(mouse);
  }
  stopProgram(process.get());
  QFile::remove(runner.workDir() + "/state.json");
  ASSERT_TRUE(writeFile(runner.workDir() + "/devices.json", QJsonDocument(QJsonObject{{"devices", mice}}).toJson()));
  startProgram();

  const struct {
    const char* key;
    const char* serial;
    const char* firstStage;  // what the first stage shows once the mouse was read
    const char* range;
    const char* max;
    QStringList refused;
    const char* refusedText;
    const char* most;
    const char* mostBytes;  // the third stage in the mouse's memory: x, y, halving flag
    const char* twoRefused;  // stages 2 and 4 at 99999 and 1
    const char* rounded;     // what 1025 is saved as
  } rows[] = {
      {"25A7FA60", "M1", "500", "Each stage is one sensitivity, from 50 to 12750 DPI in steps of 50.", "12750",
       {"13000", "99999", "40"}, "Stage 3: this mouse holds 50 to 12750 DPI, not %1. Nothing was saved or sent.",
       "12750", "ffff00", "Stages 2, 4: this mouse holds 50 to 12750 DPI, not 99999, 1. Nothing was saved or sent.",
       "1050"},
      {"25A7FA91", "M2", "500",
       "Each stage is one sensitivity, from 50 to 12700 DPI: in steps of 50 up to 7200, then of 100.", "12700",
       {"13000", "12750"}, "Stage 3: this mouse holds 50 to 12700 DPI, not %1. Nothing was saved or sent.", "12700",
       "7f7f01", "Stages 2, 4: this mouse holds 50 to 12700 DPI, not 99999, 1. Nothing was saved or sent.", "1050"},
      {"25A7FA93", "M3", "1000",
       "Each stage is one sensitivity, from 100 to 12600 DPI: in steps of 100 up to 11900, then of 200.", "12600",
       {"13000", "50"}, "Stage 3: this mouse holds 100 to 12600 DPI, not %1. Nothing was saved or sent.", "12600",
       "3f3f01", "Stages 2, 4: this mouse holds 100 to 12600 DPI, not 99999, 1. Nothing was saved or sent.", "1000"},
  };
  const auto stage = [](int n) { return QString("document.querySelector('#dpi-stages tr[data-stage=\"%1\"] .dpi-x')").arg(n); };
  const QString marked = "Array.from(document.querySelectorAll('#dpi-stages .dpi-x')).map(f => "
                         "f.classList.contains('invalid') && f.getAttribute('aria-invalid') === 'true' ? 'x' : '-').join('')";
  const QString third = "document.querySelector('#dpi-stages tr[data-stage=\"2\"] .dpi-x')";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    js(QString("window.__leaving = true, location.href = %1, true").arg(jsQuoted(kSettingPage + r.key)));
    page = devtools->waitForPage(kSettingPage + r.key, 10000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(until("!window.__leaving && document.body.classList.contains('ready')"));
    click("#tab-dpi");
    ASSERT_TRUE(until(QString("document.querySelector('#dpi-stages tr[data-stage=\"0\"] .dpi-x').value === '%1'")
                          .arg(r.firstStage)));
    EXPECT_EQ(text("#dpi-range"), r.range);
    EXPECT_EQ(js(third + ".max").toString(), r.max);

    // The memory writes the mouse received (its keep-alive polls come and go on their own).
    const auto commands = [&] {
      QStringList writes;
      for (const QJsonValue& c : deviceState(r.serial, [](const QJsonObject&) { return true; }).value("commands").toArray())
        if (c.toObject().value("command").toInt() == 7)
          writes << c.toObject().value("address").toString() + ":" + c.toObject().value("data").toString();
      return writes;
    };
    const QStringList before = commands();
    const QString memoryBefore = simulatorMemory(deviceState(r.serial, [](const QJsonObject&) { return true; }), 0x14, 3);
    for (const QString& value : r.refused) {
      SCOPED_TRACE(value.toStdString());
      ASSERT_TRUE(js(QString("%1.value = '%2', true").arg(third, value)).toBool());
      click("#dpi-apply");
      EXPECT_EQ(text("#status"), QString(r.refusedText).arg(value));
      EXPECT_EQ(commands(), before);
      EXPECT_EQ(simulatorMemory(deviceState(r.serial, [](const QJsonObject&) { return true; }), 0x14, 3), memoryBefore);
      EXPECT_FALSE(readFile(app + "/profile_" + r.key + ".xml").contains(("X=\"" + value + "\"").toUtf8()));
    }

    // Several out at once: each is named and its field marked; a corrected field is no longer marked.
    const QString second = js(stage(1) + ".value").toString(), fourth = js(stage(3) + ".value").toString();
    ASSERT_TRUE(js(QString("%1.value = '99999', %2.value = '1', %3.value = '%4', true")
                       .arg(stage(1), stage(3), third, r.firstStage)).toBool());
    click("#dpi-apply");
    EXPECT_EQ(text("#status"), r.twoRefused);
    EXPECT_EQ(js(marked).toString(), "-x-x----");
    EXPECT_EQ(commands(), before);
    ASSERT_TRUE(js(QString("%1.value = '%2', %1.dispatchEvent(new Event('input', {bubbles: true})), "
                           "%3.value = '%4', true").arg(stage(1), second, stage(3), fourth)).toBool());
    EXPECT_EQ(js(marked).toString(), "---x----");

    // The most it holds goes to the mouse, and the page shows what the mouse then reports.
    ASSERT_TRUE(js(QString("%1.value = '%2', true").arg(third, r.most)).toBool());
    click("#dpi-apply");
    ASSERT_TRUE(until("document.getElementById('status').textContent === 'DPI stages saved to the device.'"))
        << text("#status").toStdString();
    const QJsonObject state = deviceState(r.serial, [&](const QJsonObject& s) { return simulatorMemory(s, 0x14, 3) == r.mostBytes; });
    EXPECT_EQ(simulatorMemory(state, 0x14, 3), r.mostBytes);
    EXPECT_EQ(js(third + ".value").toString(), r.most);
    EXPECT_EQ(js(marked).toString(), "--------");

    // A value between the mouse's steps is saved as the nearest it holds, and the page says so.
    ASSERT_TRUE(js(QString("%1.value = '1025', true").arg(third)).toBool());
    click("#dpi-apply");
    const QString roundedText = QString("DPI stages saved to the device, rounded to the steps this mouse holds "
                                        "(stage: typed \u2192 saved): 3: 1025 \u2192 %1.").arg(r.rounded);
    ASSERT_TRUE(until(QString("document.getElementById('status').textContent === %1").arg(jsQuoted(roundedText))))
        << text("#status").toStdString();
    EXPECT_EQ(js(third + ".value").toString(), r.rounded);
  }
}

// A macro on keys stays what the keys play: edited, every key that plays it gets the new steps on the
// device; deleted, the page asks first, then the keys go back to their defaults on the device too.
TEST_F(SettingPage, KeysFollowTheirMacroWhenItIsEditedOrDeleted) {
  openSettings("258A1001");
  recordGreet();
  const QStringList keys{"B", "C"};
  for (const QString& key : keys) {
    click("#tab-assign");
    click(QString("#assign-matrix .key[data-key=\"%1\"]").arg(key));
    click("input[name=assign-kind][value=macro]");
    ASSERT_TRUE(js("document.getElementById('assign-macro').value = 'Greet', true").toBool());
    click("#assign-apply");
    ASSERT_TRUE(until(QString("document.getElementById('status').textContent === 'Key %1: saved to the device.'").arg(key)));
  }
  QMap<QString, int> index;
  const pugi::xml_document doc = profile("258A1001", "/Configuration/Mode/Key[@Name='C']/Task[@Type='Macro']");
  for (const QString& key : keys)
    index[key] = doc.select_node(QString("/Configuration/Mode/Key[@Name='%1']").arg(key).toUtf8().constData())
                     .node().attribute("Index").as_int();
  ASSERT_GT(index["B"], 0);
  ASSERT_GT(index["C"], 0);
  // What a key plays: the macro slot its setting names (0x04, the slot, behind its play record).
  const auto played = [&](const QJsonObject& state, const QString& key) {
    const QString setting = property(state, index[key]);
    if (setting.mid(22, 2) != "04") return "no macro: " + setting;
    return property(state, 181 + setting.mid(24, 2).toInt(nullptr, 16)).left(24);
  };
  const auto playsOn = [&](const QString& macro) {
    return deviceState("K1", [&](const QJsonObject& s) {
      for (const QString& key : keys)
        if (played(s, key) != macro) return false;
      return true;
    });
  };
  // A down, a pause of 0x32 ms, A up, played once.
  const QString greet = "840400063200040400070100";
  QJsonObject state = playsOn(greet);
  for (const QString& key : keys) EXPECT_EQ(played(state, key), greet) << key.toStdString();

  // The pause made 120 ms: both keys play the new steps, and still show the macro.
  pauseGreet("120");
  EXPECT_TRUE(until("document.getElementById('status').textContent === 'Macro “Greet” saved; Key B, Key C play it now.'"))
      << text("#status").toStdString();
  const QString edited = "840400067800040400070100";
  state = playsOn(edited);
  for (const QString& key : keys) EXPECT_EQ(played(state, key), edited) << key.toStdString();
  click("#tab-assign");
  click("#assign-matrix .key[data-key=\"B\"]");
  EXPECT_EQ(text("#assign-current"), "Macro “Greet”");

  // Deleting asks first, in sight also in the smallest window; kept, nothing changes.
  click("#tab-macros");
  DevToolsSession small(page);
  ASSERT_TRUE(small.ok());
  small.call("Emulation.setDeviceMetricsOverride", {{"width", 500}, {"height", 400}, {"deviceScaleFactor", 1}, {"mobile", false}});
  ASSERT_TRUE(until("window.innerWidth === 500 && window.innerHeight === 400"));
  click("#macro-delete");
  ASSERT_TRUE(js("document.getElementById('macro-delete-confirm').hidden === false").toBool());
  EXPECT_TRUE(until("(() => { const q = document.getElementById('macro-delete-confirm').getBoundingClientRect(); "
                    "const p = document.getElementById('panels').getBoundingClientRect(); "
                    "return q.top >= p.top && q.bottom <= p.bottom && "
                    "p.bottom <= document.getElementById('status-bar').getBoundingClientRect().top; })()"))
      << js("JSON.stringify([document.getElementById('macro-delete-confirm').getBoundingClientRect(), "
            "document.getElementById('panels').getBoundingClientRect()])").toString().toStdString();
  EXPECT_EQ(js("document.activeElement.id").toString(), "macro-delete-no");
  small.call("Emulation.clearDeviceMetricsOverride");
  EXPECT_EQ(text("#macro-delete-question"),
            "“Greet” is played by Key B, Key C. Deleting it sets them back to their defaults.");
  click("#macro-delete-no");
  EXPECT_TRUE(js("document.getElementById('macro-delete-confirm').hidden === true").toBool());
  EXPECT_EQ(js("document.querySelectorAll('#macro-list li').length").toInt(), 1);
  state = deviceState("K1", [](const QJsonObject&) { return true; });
  for (const QString& key : keys) EXPECT_EQ(played(state, key), edited) << key.toStdString();

  // Deleted: the keys are back to their defaults, in the profile and on the keyboard.
  click("#macro-delete");
  click("#macro-delete-yes");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Macro deleted; Key B, Key C are back to their defaults.'"))
      << text("#status").toStdString();
  EXPECT_EQ(js("document.querySelectorAll('#macro-list li').length").toInt(), 0);
  state = deviceState("K1", [&](const QJsonObject& s) {
    for (const QString& key : keys)
      if (property(s, index[key]) != QString(30, '0')) return false;
    return true;
  });
  for (const QString& key : keys) EXPECT_EQ(property(state, index[key]), QString(30, '0')) << key.toStdString();
  const QByteArray saved = readFile(app + "/profile_258A1001.xml");
  EXPECT_FALSE(saved.contains("Greet")) << saved.toStdString();
  click("#tab-assign");
  click("#assign-matrix .key[data-key=\"B\"]");
  EXPECT_EQ(text("#assign-current"), "Default");
}

// On the mouse, Greet on a button of the mouse itself and on a button this program plays: edited and
// renamed, the mouse's memory and the program's key map get the new pause; deleted, both are reset.
TEST_F(SettingPage, MouseButtonsOfBothKindsFollowTheirMacro) {
  openSettings("25A7FA60");
  recordGreet();
  click("#tab-assign");
  click("#button-list li[data-index=\"66\"]");
  click("input[name=assign-kind][value=macro]");
  ASSERT_TRUE(js("document.getElementById('assign-macro').value = 'Greet', true").toBool());
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Button 6: saved to the device.'"));
  click("#tab-mousebuttons");
  ASSERT_TRUE(js(R"((() => {
    document.querySelector('#mb-list li[data-code="64"]').click();
    const macro = document.querySelector('input[name="mb-action"][value="macro"]');
    macro.click();
    const select = document.getElementById('mb-macro');
    select.value = 'Greet';
    select.dispatchEvent(new Event('change', {bubbles: true}));
    document.getElementById('mb-save').click();
    return true; })())").toBool());
  ASSERT_TRUE(until("document.getElementById('status').textContent.startsWith('Mouse buttons saved')"));

  // Button 6's macro in the mouse's memory (0x31f + 5 x 0x180): its count, A down, the pause, A up.
  const auto inMouse = [&](const QString& bytes) {
    return simulatorMemory(deviceState("M1", [&](const QJsonObject& s) { return simulatorMemory(s, 0xa9f, 9) == bytes; }),
                           0xa9f, 9);
  };
  const QString greet = "028104000032410400";
  EXPECT_EQ(inMouse(greet), greet);
  EXPECT_TRUE(readFile(app + "/mousebuttons.xml").contains("延迟(50)"));

  // Renamed "Hello" and its pause made 120 ms in one save.
  ASSERT_TRUE(js("document.getElementById('macro-name').value = 'Hello', true").toBool());
  pauseGreet("120");
  EXPECT_TRUE(until("document.getElementById('status').textContent === "
                    "'Macro “Hello” saved; Button 6, Back (side button) in \"Mouse buttons\" play it now.'"))
      << text("#status").toStdString();
  const QString edited = "028104000078410400";
  EXPECT_EQ(inMouse(edited), edited);
  const QByteArray keyMap = readFile(app + "/mousebuttons.xml");
  EXPECT_TRUE(keyMap.contains("延迟(120)") && !keyMap.contains("延迟(50)") && keyMap.contains("desc=\"Hello\""))
      << keyMap.toStdString();
  EXPECT_EQ(text("#mb-list li[data-code=\"64\"] small"), "Macro “Hello”");
  EXPECT_EQ(text("#button-list li[data-index=\"66\"] .what"), "Macro “Hello”");

  click("#macro-delete");
  EXPECT_EQ(text("#macro-delete-question"),
            "“Hello” is played by Button 6, Back (side button) in \"Mouse buttons\". Deleting it sets them back to "
            "their defaults.");
  click("#macro-delete-yes");
  ASSERT_TRUE(until("document.getElementById('status').textContent === "
                    "'Macro deleted; Button 6, Back (side button) in \"Mouse buttons\" are back to their defaults.'"))
      << text("#status").toStdString();
  // Button 6 steps through the DPI stages again, with its check byte; Back clicks normally.
  QStringList writes;
  for (const QJsonValue& c : deviceState("M1", [](const QJsonObject&) { return true; }).value("commands").toArray()) {
    const QJsonObject o = c.toObject();
    if (o.value("command").toInt() == 7) writes << o.value("address").toString() + ":" + o.value("data").toString().toLower();
  }
  EXPECT_EQ(writes.mid(writes.size() - 2), (QStringList{"0x00000088:020100", "0x0000008b:52"}));
  EXPECT_FALSE(readFile(app + "/mousebuttons.xml").contains("Macro")) << readFile(app + "/mousebuttons.xml").toStdString();
  EXPECT_EQ(text("#mb-list li[data-code=\"64\"] small"), "Normal click");
  EXPECT_EQ(text("#button-list li[data-index=\"66\"] .what"), "Default");
}

// Keys sent the way any DevTools client sends them (Input.dispatchKeyEvent) reach the page and are
// answered, on every page; the settings page's key field takes them as from the keyboard.
// Disabled: an open fault of the engine, not of the program: its renderer refuses every key event of
// DevTools input and closes the view's input channel, in a bare view too (test_devtools_input).
TEST_F(SettingPage, DISABLED_DevToolsKeysDriveEveryPage) {
  // Each command is answered with an empty result: an unanswered one shows as a missing answer.
  const auto key = [&](const char* type, const char* code, const char* name, int windowsCode, int modifiers) {
    DevToolsSession session(page, 60000);
    session.call("Input.dispatchKeyEvent",
                 QJsonObject{{"type", type}, {"code", code}, {"key", name},
                             {"windowsVirtualKeyCode", windowsCode}, {"modifiers", modifiers}},
                 60000);
    return session.call("Runtime.evaluate", QJsonObject{{"expression", "1"}}, 60000).isEmpty() ? QJsonValue()
                                                                                             : QJsonValue(true);
  };
  const auto typed = [&](const char* field) {
    // Ctrl down, C down and up, Ctrl up: four answered commands.
    int answered = 0;
    answered += !key("rawKeyDown", "ControlLeft", "Control", 17, 2).isNull();
    answered += !key("rawKeyDown", "KeyC", "c", 67, 2).isNull();
    answered += !key("keyUp", "KeyC", "c", 67, 2).isNull();
    answered += !key("keyUp", "ControlLeft", "Control", 17, 0).isNull();
    EXPECT_EQ(answered, 4) << field;
  };
  // The start page: a text field of the test's own in it takes the keys.
  ASSERT_TRUE(js("(() => { const i = document.createElement('input'); i.id = 'probe'; document.body.appendChild(i);"
                 " i.addEventListener('keydown', e => i.dataset.keys = (i.dataset.keys || '') + e.code + ' ');"
                 " i.focus(); return true; })()").toBool());
  typed("start page");
  EXPECT_EQ(js("document.getElementById('probe').dataset.keys").toString(), "ControlLeft KeyC ");

  // The device settings page, its hot key field, twice: the first keys do not stop the later ones.
  openSettings("258A1001");
  for (const char* letter : {"A", "B"}) {
    SCOPED_TRACE(letter);
    click(QString("#assign-matrix .key[data-key=\"%1\"]").arg(letter));
    click("input[name=assign-kind][value=key]");
    click("#assign-hotkey-clear");
    ASSERT_TRUE(js("document.getElementById('assign-hotkey').focus(), document.activeElement.id === 'assign-hotkey'").toBool());
    typed("settings page");
    EXPECT_EQ(js("document.getElementById('assign-hotkey').value").toString(), "Ctrl + C");
  }
}

// A button with nothing set opens its editor on its own function, so Apply leaves it as it is.
TEST_F(SettingPage, AnEditorOpensOnWhatTheButtonDoesNow) {
  openSettings("25A7FA60");
  struct Row {
    const char* index;
    const char* now;
    const char* function;
  };
  const Row rows[] = {{"61", "Default (Left click)", "LeftClick"},
                      {"64", "Default (Back)", "Back"},
                      {"65", "Default (Forward)", "Forward"},
                      {"66", "Default (Next DPI stage)", "DpiCycling"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    click(QString("#button-list li[data-index=\"%1\"]").arg(r.index));
    EXPECT_EQ(text("#assign-current"), r.now);
    EXPECT_EQ(js("document.querySelector('input[name=assign-kind]:checked').value").toString(), "function");
    EXPECT_EQ(js("document.getElementById('assign-function').value").toString(), r.function);
  }
  // Apply on Back as it opened: Back stays Back, in the profile and in the mouse.
  click("#button-list li[data-index=\"64\"]");
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Back button: saved to the device.'"));
  const pugi::xml_document doc = profile("25A7FA60", "/Configuration/Mode/Key[@Index='64']/Task");
  EXPECT_STREQ(doc.select_node("/Configuration/Mode/Key[@Index='64']/Task").node().attribute("Value").value(), "Back");
  EXPECT_EQ(text("#assign-current"), "Back");
}

// The mouse's own setting of a button and what this program plays for it are chosen with one key
// editor, each tab says where its setting lives, and each shows the other's value with the one that wins.
TEST_F(SettingPage, DeviceAndProgramButtonSettingsShowEachOther) {
  openSettings("25A7FA60");
  EXPECT_TRUE(text("#assign-hint").startsWith("Saved in the mouse itself: it works on any computer"));
  const int before = deviceState("M1", [](const QJsonObject&) { return true; }).value("commands").toArray().size();
  click("#button-list li[data-index=\"64\"]");
  click("input[name=assign-kind][value=key]");
  type("#assign-hotkey", {"ControlLeft", "KeyC"});
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Back button: saved to the device.'"));
  EXPECT_GT(deviceState("M1", [&](const QJsonObject& s) { return s.value("commands").toArray().size() > before; })
                .value("commands").toArray().size(), before);

  // The program's tab: the mouse's value of Back, and that it wins.
  click("#tab-mousebuttons");
  click("#mb-list li[data-code=\"64\"]");
  EXPECT_EQ(text("#mb-device-task"), "Keys Ctrl + C");
  EXPECT_FALSE(js("document.getElementById('mb-device-wins').hidden").toBool());
  EXPECT_TRUE(text("#panel-mousebuttons .where").startsWith("Played by this program while it runs, on this computer only."));
  click("input[name=mb-action][value=key]");
  type("#mb-hotkey", {"ControlLeft", "KeyV"});
  EXPECT_EQ(js("document.getElementById('mb-hotkey').value").toString(), "Ctrl + V");
  // One editor: the same kind of field in both tabs.
  EXPECT_TRUE(js("document.getElementById('mb-hotkey').classList.contains('hotkey-field') && "
                 "document.getElementById('assign-hotkey').classList.contains('hotkey-field')").toBool());
  click("#mb-save");
  ASSERT_TRUE(until("document.getElementById('status').textContent.startsWith('Mouse buttons saved')"));
  EXPECT_TRUE(readFile(app + "/mousebuttons.xml").contains("value=\"Ctrl+V\"")) << readFile(app + "/mousebuttons.xml").toStdString();

  // The device's tab shows what the program plays for Back too; back to its default, the program's wins.
  click("#tab-assign");
  click("#button-list li[data-index=\"64\"]");
  EXPECT_FALSE(js("document.getElementById('assign-program-line').hidden").toBool());
  EXPECT_EQ(text("#assign-program-task"), "Keys Ctrl + V");
  click("#assign-default");
  ASSERT_TRUE(until("document.getElementById('assign-current').textContent === 'Default (Back)'"));
  EXPECT_EQ(text("#mb-device-task"), "Default (Back)");
  EXPECT_TRUE(js("document.getElementById('mb-device-wins').hidden").toBool());
}

// Small faults of the page's look: status lines stay with their tab, the macro steps use the page's
// height, every text uses the page's font, and the keys are as wide as on a keyboard.
TEST_F(SettingPage, ThePageLooksAsItShould) {
  openSettings("258A1001");
  click("#assign-matrix .key[data-key=\"A\"]");
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Key A: saved to the device.'"));
  click("#tab-lighting");
  EXPECT_EQ(text("#status"), "");

  // Keys: Space six letters wide, Enter, right Shift and keypad 0 two, keypad + and Enter two rows high.
  const auto size = [&](const char* key, const char* what) {
    return js(QString("document.querySelector('#light-matrix .key[data-key=\"%1\"]').getBoundingClientRect().%2")
                  .arg(key, what)).toDouble();
  };
  const double letter = size("A", "width"), row = size("A", "height");
  ASSERT_GT(letter, 0);
  EXPECT_GT(size("SPACEBAR", "width"), 5 * letter);
  for (const char* wide : {"ENTER", "RSHIFT", "NUM0"}) EXPECT_GT(size(wide, "width"), 1.8 * letter) << wide;
  for (const char* tall : {"NUMPLUS", "NUMENTER"}) EXPECT_GT(size(tall, "height"), 1.8 * row) << tall;
  EXPECT_GT(size("RALT", "left"), size("SPACEBAR", "right") - 1);  // Space ends before right Alt

  // Forty macro steps: the list is not a box of its own, the panel scrolls instead.
  click("#tab-macros");
  click("#macro-new");
  ASSERT_TRUE(js("(() => { const kind = document.getElementById('macro-step-kind'); kind.value = 'delay';"
                 " for (let i = 0; i < 40; ++i) { document.getElementById('macro-step-value').value = '10';"
                 " document.getElementById('macro-step-add').click(); } return true; })()").toBool());
  EXPECT_EQ(js("document.querySelectorAll('#macro-steps li').length").toInt(), 40);
  EXPECT_TRUE(js("(() => { const l = document.getElementById('macro-steps'); return l.scrollHeight <= l.clientHeight + 1; })()")
                  .toBool());

  // Every text of every tab in the page's font.
  const QString odd = js(R"((() => {
      const page = getComputedStyle(document.body).fontFamily;
      const odd = new Set();
      for (const tab of document.querySelectorAll('#tabs .tab')) {
        tab.click();
        for (const e of document.querySelectorAll('body *'))
          if (e.offsetParent && getComputedStyle(e).fontFamily !== page) odd.add(e.tagName + '#' + e.id);
      }
      return [...odd].join(' ');
    })())").toString();
  EXPECT_EQ(odd.toStdString(), "");
}

TEST_F(SettingPage, WithoutADeviceKeyThePageSaysWhatToDo) {
  js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage + "not-a-key")));
  page = devtools->waitForPage(kSettingPage + "not-a-key", 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("!document.getElementById('device-notice').hidden"));
  EXPECT_EQ(text("#device-notice"), "No device was chosen. Go back to the devices and open the settings of one of them.");
  EXPECT_EQ(js("[...document.querySelectorAll('#tabs .tab')].filter(t => !t.hidden).length").toInt(), 0);

  // A device that is not connected keeps its settings in its profile until it is.
  js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage + "258A7777")));
  page = devtools->waitForPage(kSettingPage + "258A7777", 10000);
  ASSERT_TRUE(until("document.body.classList.contains('ready')"));
  EXPECT_EQ(text("#device-notice"), "This device is not connected. Changes are kept in its profile; connect it to send them.");
  EXPECT_EQ(text("#device-title"), "Keyboard 258A7777");
}


// Music lighting: the lights of the chosen device follow the program's music, while it plays, then go
// back to what the device was set to. Keyboards take a colour per key, mice their lighting colour.
struct MusicCase {
  const char* key;
  const char* serial;
  // What the device holds now: its lighting block (keyboards) or its last lighting writes (mice).
  QString (*lights)(const QJsonObject& state);
  const char* musicMark;   // found in what the device holds while the music lights it
  const char* restored;    // what it holds once the music has ended
  bool leaves;             // the user goes back to the devices page while the music plays
};

QString keyboardLights(const QJsonObject& state) { return state.value("lighting").toString().toLower(); }
QString mouseLights(const QJsonObject& state) {
  QString last;
  for (const QJsonValue& c : state.value("commands").toArray()) {
    const QJsonObject o = c.toObject();
    if (o.value("address").toString() == "0x00000054") last = o.value("data").toString().toLower();
  }
  return last;
}

TEST_F(SettingPage, MusicLightsTheChosenDeviceUntilItEnds) {
  ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR")) + "/ttd.mp3", app + "/ttd.mp3") ||
              QFile::copy(QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR")) + "/ttd.mp3", app + "/ttd.mp3"));
  const MusicCase cases[] = {
      // Esc keeps the red the user gave it; the music's bottom row is green.
      {"258A1001", "K1", keyboardLights, "20e040", "0502bbaa0700f801ff0000", false},
      // The mouse's steady red at full brightness, as its lighting tab sets it.
      {"25A7FA60", "M1", mouseLights, nullptr, "0102044eff5600550055", false},
      // Left while the music plays: the device gets its own lighting back all the same.
      {"258A1001", "K1", keyboardLights, "20e040", "0502bbaa0700f801ff0000", true},
      {"25A7FA60", "M1", mouseLights, nullptr, "0102044eff5600550055", true},
  };
  const QString musicPage = kSettingPage.left(kSettingPage.indexOf('?'));
  bool first = true;
  DevToolsTarget musicWindow;
  for (const MusicCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.leaves ? ", left while playing" : ""));
    if (first) {
      openSettings(c.key);
    } else {
      js(QString("location.href = %1, true").arg(jsQuoted(kSettingPage + c.key)));
      page = devtools->waitForPage(kSettingPage + c.key, 15000);
      ASSERT_FALSE(page.id.isEmpty());
      ASSERT_TRUE(until("document.body.classList.contains('ready')"));
    }
    click("#tab-lighting");
    if (QString(c.key) == "258A1001") {
      click("#light-matrix .key[data-key=\"ESC\"]");
      ASSERT_TRUE(js("document.getElementById('key-colour').value = '#ff0000', true").toBool());
      click("#key-apply");
      ASSERT_TRUE(until("document.getElementById('status').textContent === 'Key colours: saved to the keyboard.'"));
    }
    const QString before = c.lights(deviceState(c.serial, [](const QJsonObject&) { return true; }));
    click("#music-play");
    musicWindow = devtools->waitForPage(musicPage, 30000);
    ASSERT_FALSE(musicWindow.id.isEmpty());
    if (first) {
      // The music window is named for what it shows and leads nowhere else: no back arrow, no badge.
      ASSERT_TRUE(pageUntil(*devtools, musicWindow, "document.readyState === 'complete'"));
      EXPECT_EQ(devtools->evaluate(musicWindow, "[document.getElementById('device-title').textContent,"
                                                " ...['back', 'device-simulated'].map(id =>"
                                                "   document.getElementById(id).getClientRects().length ? 'shown' : 'none')]"
                                                ".join(' | ')").toString().toStdString(),
                "Lighting to music | none | none");
    }
    first = false;

    // While it plays the device gets frame after frame, each unlike what it held before.
    QSet<QString> frames;
    QString pageState;
    for (int i = 0; i < 2400 && (frames.size() < 3 || pageState.isEmpty()); ++i) {
      const QString now = c.lights(QJsonDocument::fromJson(readFile(runner.workDir() + "/state.json")).object()
                                       .value("devices").toObject().value(c.serial).toObject());
      if (now != before && !now.isEmpty() && (!c.musicMark || now.contains(c.musicMark))) frames.insert(now);
      if (pageState.isEmpty() &&
          text("#music-state") == "Playing: the lights of the device follow the music.")
        pageState = text("#music-state");
      js("new Promise(r => setTimeout(r, 25))");
    }
    EXPECT_GE(frames.size(), 3) << before.toStdString();
    EXPECT_EQ(pageState.toStdString(), "Playing: the lights of the device follow the music.");

    // When the music ends the device holds its own lighting again, and the page that is shown then
    // (the settings page, or the devices page the user went back to) says so.
    if (c.leaves) {
      ASSERT_TRUE(pageUntil(*devtools, musicWindow,
                            "document.getElementById('music-state').textContent === 'Playing: the spectrum follows the music.'"));
      ASSERT_TRUE(js("setTimeout(() => document.getElementById('back').click(), 0), true").toBool());
      page = devtools->waitForPage(kDevicePage + "?key=" + c.key, 15000);
      ASSERT_FALSE(page.id.isEmpty());
    } else {
      ASSERT_TRUE(pageUntil(*devtools, page,
                            "document.getElementById('music-state').textContent === 'The music has ended.'", 90000));
    }
    // The music window goes with its music.
    EXPECT_TRUE(waitFor([&] { return pagesAt(musicPage) == 0; }));
    const QJsonObject state = deviceState(c.serial, [&](const QJsonObject& s) { return c.lights(s).startsWith(c.restored); });
    const QString after = c.lights(state);
    EXPECT_TRUE(after.startsWith(c.restored)) << after.toStdString();
    for (const char* musicColour : {"20e040", "ffa000", "ff2020"})
      if (c.musicMark) EXPECT_FALSE(after.contains(musicColour)) << after.toStdString();
  }
}

// Another kind of device reads the page anew; once it is back it says, on the tab where the change was
// made and in the page's language, what the kind was and what it is now. A reload of its own says nothing.
TEST_F(SettingPage, ChangingTheKindOfDeviceSaysWhatChanged) {
  openSettings("258A1001");
  if (HasFatalFailure()) return;
  struct Case {
    const char* language;
    const char* protocol;
    const char* said;
  } cases[] = {
      {"en", "K1.0",
       "Kind of device changed from “Keyboard” to “Keyboard (first generation)”: its settings now go to it the way "
       "this kind of device takes them."},
      {"zh", "K2.0", "设备类型已从“键盘（第一代）”改为“键盘”：设置现在按这种设备的方式发送给它。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    js(QString("window.PageLanguage.choose('%1'), true").arg(c.language));
    click("#tab-device");
    ASSERT_TRUE(js(QString("window.__before = true; const t = document.getElementById('device-type'); t.value = '%1';"
                           " t.dispatchEvent(new Event('change')), true").arg(c.protocol)).toBool());
    ASSERT_TRUE(until("!window.__before && document.body.classList.contains('ready')"));
    EXPECT_EQ(js("document.getElementById('device-type').value").toString().toStdString(), c.protocol);
    EXPECT_EQ(text("#status").toStdString(), c.said);
    EXPECT_EQ(js("document.getElementById('status').className").toString().toStdString(), "ok");
    EXPECT_TRUE(js("document.getElementById('tab-device').classList.contains('selected') && "
                   "!document.getElementById('panel-device').hidden").toBool());
  }
  js("window.__before = true; location.reload(), true");
  ASSERT_TRUE(until("!window.__before && document.body.classList.contains('ready')"));
  EXPECT_EQ(text("#status").toStdString(), "");
}

// A keyboard that cannot hold mouse buttons in a macro: its macro editor neither offers nor records
// them; a macro made with clicks while the keyboard was taken for the first-generation kind shows, and
// says before it is put on a key, which steps the keyboard leaves out; "saved" names only the rest,
// and the rest is what the keyboard holds.
TEST_F(SettingPage, KeyboardMacrosSayWhichStepsTheKeyboardCannotPlay) {
  openSettings("258A1001");
  const QString steps = "[...document.querySelectorAll('#macro-steps li .step')].map(s => s.textContent).join('|')";
  const QString offered = "[...document.querySelectorAll('#macro-step-kind option')].filter(o => !o.disabled)"
                          ".map(o => o.value).join(' ')";
  click("#tab-macros");
  click("#macro-new");
  EXPECT_EQ(js(offered).toString().toStdString(), "down up delay wheel move");
  EXPECT_EQ(js("document.getElementById('macro-no-buttons').hidden").toBool(), false);
  EXPECT_EQ(text("#macro-no-buttons").toStdString(),
            "This device cannot play mouse buttons in a macro, so clicks are not recorded.");
  // Recorded in the box: a left click and a scroll down; the click is not taken.
  click("#macro-record");
  ASSERT_TRUE(js(R"((() => { const pad = document.getElementById('macro-pad');
      for (const type of ['mousedown', 'mouseup'])
        pad.dispatchEvent(new MouseEvent(type, {button: 0, bubbles: true, cancelable: true}));
      pad.dispatchEvent(new WheelEvent('wheel', {deltaY: 100, bubbles: true, cancelable: true}));
      return true; })())").toBool());
  click("#macro-record");
  EXPECT_EQ(js(steps).toString().toStdString(), "Scroll down");

  // Taken for a first-generation keyboard, it offers clicks: "Click" is a left click, a pause and a
  // scroll down.
  const auto deviceKind = [&](const char* protocol) {
    click("#tab-device");
    ASSERT_TRUE(js(QString("window.__before = true; const t = document.getElementById('device-type'); t.value = '%1';"
                           " t.dispatchEvent(new Event('change')), true").arg(protocol)).toBool());
    ASSERT_TRUE(until("!window.__before && document.body.classList.contains('ready')"));
  };
  deviceKind("K1.0");
  if (HasFatalFailure()) return;
  click("#tab-macros");
  click("#macro-new");
  EXPECT_EQ(js(offered).toString().toStdString(), "down up delay mdown mup wheel move");
  EXPECT_EQ(js("document.getElementById('macro-no-buttons').hidden").toBool(), true);
  makeMacro("Click", "[['mdown', 'left'], ['delay', '20'], ['mup', 'left'], ['wheel', 'down']]");
  EXPECT_EQ(js("document.querySelectorAll('#macro-steps li.left-out').length").toInt(), 0);

  // The keyboard again: the macro's clicks are marked as left out.
  deviceKind("K2.0");
  if (HasFatalFailure()) return;
  click("#tab-macros");
  click("#macro-list li");
  EXPECT_EQ(js(steps).toString().toStdString(), "Press the left mouse button|Wait  ms|Release the left mouse button|Scroll down");
  EXPECT_EQ(js("[...document.querySelectorAll('#macro-steps li.left-out .step')].map(s => s.textContent).join('|')")
                .toString().toStdString(),
            "Press the left mouse button|Release the left mouse button");
  EXPECT_EQ(text("#macro-left-out").toStdString(), "This device cannot play 2 of these steps (mouse buttons); they are left out on it.");

  // Put on the key G: said before, and in what it says once saved.
  click("#tab-assign");
  click("#assign-matrix .key[data-key=\"G\"]");
  click("input[name=assign-kind][value=macro]");
  EXPECT_EQ(js("document.getElementById('assign-macro').value").toString().toStdString(), "Click");
  EXPECT_EQ(js("document.getElementById('assign-macro-left-out').hidden").toBool(), false);
  EXPECT_EQ(text("#assign-macro-left-out").toStdString(),
            "This device cannot play 2 of the 4 steps of “Click” (mouse buttons); they are left out on it.");
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').className === 'ok'")) << text("#status").toStdString();
  EXPECT_EQ(text("#status").toStdString(),
            "Key G: saved to the device without 2 of the 4 steps of “Click” (mouse buttons), which it cannot play.");

  // The key's setting names a macro slot, which holds the pause of 0x14 ms, the scroll down and the
  // play count: nothing else.
  const pugi::xml_document doc = profile("258A1001", "/Configuration/Mode/Key[@Name='G']/Task[@Type='Macro']");
  const int index = doc.select_node("/Configuration/Mode/Key[@Name='G']").node().attribute("Index").as_int();
  ASSERT_GT(index, 0);
  const auto slot = [&](const QJsonObject& state) {
    const QString setting = property(state, index);
    if (setting.mid(22, 2) != "04") return "no macro: " + setting;
    return property(state, 181 + setting.mid(24, 2).toInt(nullptr, 16)).left(24);
  };
  const QString held = "06140003ff00070100000000";
  EXPECT_EQ(slot(deviceState("K1", [&](const QJsonObject& s) { return slot(s) == held; })).toStdString(), held.toStdString());

  // Its pause made 30 ms and saved again: the key plays the new pause, and the message says what is left out.
  pauseGreet("30");
  ASSERT_TRUE(until("document.getElementById('status').className === 'ok'")) << text("#status").toStdString();
  EXPECT_EQ(text("#status").toStdString(),
            "Macro “Click” saved; Key G plays it now, without the 2 steps this device cannot play (mouse buttons).");
  const QString edited = "061e0003ff00070100000000";
  EXPECT_EQ(slot(deviceState("K1", [&](const QJsonObject& s) { return slot(s) == edited; })).toStdString(),
            edited.toStdString());
}

// A reset on the devices page: the mouse is back to how it left the factory, and its settings page
// shows that (its saved settings are gone, the macros it made stay), so the next change there writes
// nothing of the old settings back. The question says what is kept; the DPI view shows the factory's.
TEST_F(SettingPage, AfterAResetTheSettingsPageShowsWhatTheDeviceHolds) {
  // A mouse whose factory stages are 500 to 4000 DPI, the third in use.
  QByteArray stages;
  for (int steps = 10; steps <= 80; steps += 10)
    stages.append(char(steps)).append(char(steps)).append('\0').append(char((0x55 - 2 * steps) & 0xFF));
  const QJsonObject factory{{"0x00000004", "0253"}, {"0x0000000c", QString::fromLatin1(stages.toHex())}};
  QJsonObject mouse = device("Mouse", "25A7FA60", "2060", "M1", {"05", "07"});
  mouse.insert("memory", QJsonObject{{"0x04", "0253"}, {"0x0c", QString::fromLatin1(stages.toHex())}});
  stopProgram(process.get());
  QFile::remove(runner.workDir() + "/state.json");
  ASSERT_TRUE(writeFile(runner.workDir() + "/devices.json",
                        QJsonDocument(QJsonObject{{"devices", QJsonArray{mouse}}}).toJson()));
  startProgram();

  // Ctrl + C on Back, the macro Greet on button 6, the third stage at 1700 DPI.
  openSettings("25A7FA60");
  recordGreet();
  click("#tab-assign");
  click("#button-list li[data-index=\"64\"]");
  click("input[name=assign-kind][value=key]");
  type("#assign-hotkey", {"ControlLeft", "KeyC"});
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Back button: saved to the device.'"));
  click("#button-list li[data-index=\"66\"]");
  click("input[name=assign-kind][value=macro]");
  ASSERT_TRUE(js("document.getElementById('assign-macro').value = 'Greet', true").toBool());
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Button 6: saved to the device.'"));
  click("#tab-dpi");
  ASSERT_TRUE(until("document.querySelector('#dpi-stages tr[data-stage=\"2\"] .dpi-x').value === '1500'"));
  ASSERT_TRUE(js("document.querySelector('#dpi-stages tr[data-stage=\"2\"] .dpi-x').value = '1700', true").toBool());
  click("#dpi-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'DPI stages saved to the device.'"));
  // Back's setting and button 6's macro, as the mouse holds them.
  const auto held = [&](const std::function<bool(const QJsonObject&)>& check) {
    const QJsonObject state = deviceState("M1", check);
    return simulatorMemory(state, 0x80, 4) + " " + simulatorMemory(state, 0xa9f, 9);
  };
  const QString nothing = "00000000 000000000000000000";
  ASSERT_NE(held([&](const QJsonObject& s) { return simulatorMemory(s, 0x14, 1) == "22"; }), nothing);

  // The devices page, the mouse chosen: reset.
  ASSERT_TRUE(js("setTimeout(() => document.getElementById('back').click(), 0), true").toBool());
  page = devtools->waitForPage(kDevicePage + "?key=25A7FA60", 10000);
  ASSERT_FALSE(page.id.isEmpty());
  const QString stage3 = "((document.querySelector('#dpi-slots li[data-slot=\"2\"]') || {}).innerText || '')";
  ASSERT_TRUE(until(stage3 + ".replace(/\\s+/g, ' ') === 'Stage 3 1700 DPI in use'")) << js(stage3).toString().toStdString();
  click("#reset");
  EXPECT_EQ(js("[...document.querySelectorAll('#reset-confirm p')].map(p => p.innerText).join(' ')").toString().toStdString(),
            "Reset QS Gaming Mouse? Its keys, buttons, DPI and lighting go back to how they left the factory. "
            "The macros you made stay in its settings; no key or button plays them any more.");
  click("#reset-yes");
  ASSERT_TRUE(until("document.getElementById('reset-result').textContent !== 'Resetting…'"));
  EXPECT_EQ(text("#reset-result").toStdString(), "Done: the device is back to its factory settings.");
  EXPECT_TRUE(until(stage3 + ".replace(/\\s+/g, ' ') === 'Stage 3 1500 DPI in use'")) << js(stage3).toString().toStdString();

  // The mouse holds what it held when it left the factory.
  const QJsonObject reset = deviceState("M1", [](const QJsonObject& s) { return s.value("restarts").toInt() == 1; });
  EXPECT_EQ(reset.value("restarts").toInt(), 1);
  EXPECT_EQ(QJsonDocument(reset.value("memory").toObject()).toJson(QJsonDocument::Compact).toStdString(),
            QJsonDocument(factory).toJson(QJsonDocument::Compact).toStdString());

  // Its settings page shows the defaults, and the macro.
  click("#device-list li[data-key=\"25A7FA60\"] .settings-link");
  page = devtools->waitForPage(kSettingPage + "25A7FA60", 10000);
  ASSERT_FALSE(page.id.isEmpty());
  ASSERT_TRUE(until("document.body.classList.contains('ready')"));
  EXPECT_EQ(text("#button-list li[data-index=\"64\"] .what").toStdString(), "Default");
  EXPECT_EQ(text("#button-list li[data-index=\"66\"] .what").toStdString(), "Default");
  click("#button-list li[data-index=\"64\"]");
  EXPECT_EQ(text("#assign-current").toStdString(), "Default (Back)");
  click("#tab-macros");
  EXPECT_EQ(js("[...document.querySelectorAll('#macro-list li .name')].map(n => n.textContent).join('|')").toString().toStdString(),
            "Greet");
  click("#tab-dpi");
  EXPECT_TRUE(until("document.querySelector('#dpi-stages tr[data-stage=\"2\"] .dpi-x').value === '1500'"));

  // The next change writes only itself: Back and button 6 stay as the factory left them.
  click("#tab-assign");
  click("#button-list li[data-index=\"65\"]");
  ASSERT_TRUE(js("document.getElementById('assign-function').value = 'ScrollUp', true").toBool());
  click("#assign-apply");
  ASSERT_TRUE(until("document.getElementById('status').textContent === 'Forward button: saved to the device.'"));
  EXPECT_EQ(held([](const QJsonObject& s) { return simulatorMemory(s, 0x84, 1) != "00"; }).toStdString(),
            nothing.toStdString());
  const pugi::xml_document doc = profile("25A7FA60", "/Configuration/Mode/Key[@Index='65']");
  EXPECT_EQ(doc.select_nodes("/Configuration/Mode/Key").size(), 1u);
  EXPECT_TRUE(doc.select_node("/Configuration/Macros/Macro[@Name='Greet']"));
}

// Music lighting with the main window closed to the tray: the music window stays on screen, named in
// words, and the keyboard's lights keep the pace they have with the window shown, a frame of the
// music after another until it ends. Then the music window goes, out of the way of the main window.
TEST_F(SettingPage, MusicKeepsLightingTheKeyboardWithTheWindowHidden) {
  const QString runtime = QString::fromLocal8Bit(qgetenv("QS_RUNTIME_DIR"));
  ASSERT_TRUE(QFile::link(runtime + "/ttd.mp3", app + "/ttd.mp3") || QFile::copy(runtime + "/ttd.mp3", app + "/ttd.mp3"));
  const QString musicPage = kSettingPage.left(kSettingPage.indexOf('?'));
  // The lighting frames the keyboard has received so far, from the device library's own log.
  const auto framesSoFar = [&] {
    int frames = 0;
    for (const QByteArray& line : readFile(runner.workDir() + "/usbsim.log").split('\n'))
      frames += line.startsWith("dcNotifyRGBDevice ");
    return frames;
  };
  const auto windowsNamed = [&](const QString& name) {
    return actOnWindows(process->processId(), name, WindowAction::Count);
  };
  openSettings("258A1001");
  click("#tab-lighting");

  // One play of the whole piece with the window shown, then one with it hidden: the frames counted from
  // when the page says the lights follow the music (and, the second time, the window is hidden) to its end.
  int frames[2] = {0, 0};
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "window hidden" : "window shown");
    click("#music-play");
    ASSERT_TRUE(until("document.getElementById('music-state').textContent === "
                      "'Playing: the lights of the device follow the music.'"));
    if (hidden) {
      // The window's own close button, which in this edition closes it to the tray.
      ASSERT_TRUE(js("setTimeout(() => document.getElementById('btn-close').click(), 0), true").toBool());
    }
    ASSERT_TRUE(until(QString("document.visibilityState === '%1'").arg(hidden ? "hidden" : "visible")));
    const int from = framesSoFar();
    ASSERT_FALSE(devtools->waitForPage(musicPage, 30000).id.isEmpty());
    // The music window is named for what it shows, in the program's language, not by its address.
    EXPECT_TRUE(waitFor([&] { return windowsNamed("Lighting to music") == 1 || windowsNamed(musicPage) == 1; }));
    EXPECT_EQ(windowsNamed("Lighting to music"), 1);
    EXPECT_EQ(windowsNamed(musicPage), 0);
    ASSERT_TRUE(until("document.getElementById('music-state').textContent === 'The music has ended.'"));
    frames[hidden] = framesSoFar() - from;
    // Its music over, the music window has gone.
    EXPECT_TRUE(waitFor([&] { return pagesAt(musicPage) == 0 && windowsNamed("Lighting to music") == 0; }))
        << pagesAt(musicPage) << " pages, " << windowsNamed("Lighting to music") << " windows";
  }
  EXPECT_GE(frames[false], 10);
  EXPECT_GE(frames[true] * 2, frames[false]) << "shown " << frames[false] << ", hidden " << frames[true];

  // In Chinese, as the user chose it, the music window is named in Chinese.
  ASSERT_TRUE(js(pageQueryHelper()).toBool());
  EXPECT_EQ(js("window.__query({FuncName: 'WriteConf', KeyName: 'Language', WriteData: 'zh'}, 5000)"
               ".then(r => r.answer)").toString(), "success");
  ASSERT_TRUE(js(QString("window.__query({FuncName: 'OpenView', Url: %1, width: 520, height: 320}, 200), true")
                     .arg(jsQuoted(musicPage))).toBool());
  ASSERT_FALSE(devtools->waitForPage(musicPage, 30000).id.isEmpty());
  EXPECT_TRUE(waitFor([&] { return windowsNamed(QString::fromUtf8("音乐灯效")) == 1; }));
}

// The key field of "Buttons & keys" takes only the keys each kind of device holds, says so in its hint
// and names the keys it left out; what it took reaches the device whole. The mouse family keeps a record
// of three keys, Ctrl, Shift, Alt and Win counting as keys; the others three entries, the modifiers
// folded into one.
TEST_F(SettingPage, TheHotKeyFieldTakesWhatTheDeviceHolds) {
  const QString record = "Up to three keys; Ctrl, Shift, Alt and Win count as keys.";
  const QString folded = "Up to three keys, or Ctrl, Shift, Alt and Win with one or two other keys.";
  const struct {
    const char* key;
    const char* serial;
    const char* protocol;
    QStringList typed;
    const char* shown;
    const char* leftOut;  // the note under the field; empty when it is hidden
    QString hint;
    const char* held;  // the device's bytes: the shortcut record of Back, or the setting of Back or F6 (a
                       // setting starts with what was written last, the rest stays from longer ones)
  } rows[] = {
      // Back's shortcut record at 0x180: the count of events, the presses, the releases, the check byte.
      {"25A7FA60", "M1", "W1.0", {"ControlLeft", "ShiftLeft", "AltLeft", "KeyA"}, "Ctrl + Shift + Alt",
       "Left out, as this device holds no more keys: A.", record, "0680010080020080040040040040020040010001"},
      {"25A7FA60", "M1", "W1.0", {"ControlLeft", "KeyA", "KeyB", "KeyC"}, "Ctrl + A + B",
       "Left out, as this device holds no more keys: C.", record, "06800100810400810500410500410400400100f7"},
      // F6's setting: the play record, then the hot key: the modifier bits, then the keys.
      {"258A1001", "K1", "K2.0", {"ControlLeft", "KeyA", "KeyB", "KeyC"}, "Ctrl + A + B",
       "Left out, as this device holds no more keys: C.", folded, "010000000000000000000002010405"},
      {"258A1001", "K1", "K1.0", {"KeyA", "KeyB", "KeyC", "KeyD"}, "A + B + C",
       "Left out, as this device holds no more keys: D.", folded, "02040506"},
      {"258A1001", "K1", "K1.0", {"ControlLeft", "AltLeft", "KeyA", "KeyB"}, "Ctrl + Alt + A + B", "", folded,
       "02050405"},
      // Back's setting of a mouse outside the family; the later kinds add the play fields.
      {"258A1001", "K1", "M1.0", {"ControlLeft", "KeyA", "KeyB", "KeyC"}, "Ctrl + A + B",
       "Left out, as this device holds no more keys: C.", folded, "02010405"},
      {"258A1001", "K1", "M2.0", {"ControlLeft", "ShiftLeft", "KeyA", "KeyB", "KeyC"}, "Ctrl + Shift + A + B",
       "Left out, as this device holds no more keys: C.", folded, "0203040500010000"},
      {"258A1001", "K1", "M4.0", {"ControlLeft", "Escape", "KeyA", "KeyB"}, "Ctrl + Esc + A",
       "Left out, as this device holds no more keys: B.", folded, "0201290400010000"},
      // Taken for a wireless mouse, whose definition gives the modifiers no bits: a modifier goes alone.
      {"258A1001", "K1", "W1.0", {"ShiftLeft", "KeyA"}, "Shift", "Left out, as this device holds no more keys: A.",
       "Up to three keys; Ctrl, Shift, Alt or Win only on its own.", "0200e100"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.protocol) + " " + r.shown);
    openAs(r.key, r.protocol);
    if (HasFatalFailure()) return;
    const bool keyboard = QString(r.protocol).startsWith('K');
    const QString label = keyboard ? "Key F6" : "Back button";
    click(keyboard ? "#assign-matrix .key[data-key=\"F6\"]" : "#button-list li[data-index=\"64\"]");
    click("input[name=assign-kind][value=key]");
    EXPECT_EQ(text("#assign-hotkey-hint"), r.hint);
    type("#assign-hotkey", r.typed);
    EXPECT_EQ(js("document.getElementById('assign-hotkey').value").toString(), r.shown);
    EXPECT_EQ(js("document.getElementById('assign-hotkey-left-out').hidden ? '' : "
                 "document.getElementById('assign-hotkey-left-out').textContent").toString(), r.leftOut);
    click("#assign-apply");
    ASSERT_TRUE(statusIs(label + ": saved to the device.")) << text("#status").toStdString();
    EXPECT_EQ(text("#assign-current"), QString("Keys ") + r.shown);

    const auto held = [&](const QJsonObject& state) {
      if (QString(r.key) == "25A7FA60") return simulatorMemory(state, 0x180, 20);
      if (!keyboard) return property(state, 64).left(int(strlen(r.held)));
      const pugi::xml_document doc = profile(r.key, "/Configuration/Mode/Key[@Name='F6']");
      return property(state, doc.select_node("/Configuration/Mode/Key[@Name='F6']").node().attribute("Index").as_int())
          .left(int(strlen(r.held)));
    };
    EXPECT_EQ(held(deviceState(r.serial, [&](const QJsonObject& s) { return held(s) == r.held; })).toStdString(), r.held);
  }

  // Modifiers alone, more than one: a keyboard would get their bits as a key, so nothing is sent.
  openAs("258A1001", "K2.0");
  click("#assign-matrix .key[data-key=\"F7\"]");
  click("input[name=assign-kind][value=key]");
  type("#assign-hotkey", {"ControlLeft", "ShiftLeft"});
  click("#assign-apply");
  EXPECT_EQ(text("#status"), "Add a key to Ctrl + Shift: this device holds Ctrl, Shift, Alt and Win together only "
                             "with another key.");
  EXPECT_FALSE(readFile(app + "/profile_258A1001.xml").contains("Name=\"F7\""));
}

// A mouse of the family plays a wait only after a key, click or scroll, so a macro's waits before its
// first are marked and said before it is put on a button; a keyboard keeps them, so nothing is said.
TEST_F(SettingPage, AMacroSaysTheWaitsTheDeviceLeavesOut) {
  const QString kinds = "(waits before the first key, click or scroll)";
  const struct {
    const char* key;
    const char* serial;
    const char* target;
    const char* label;
    const char* marked;     // steps marked as left out
    QString editorNote;     // under the steps; empty when hidden
    QString assignNote;     // before Apply; empty when hidden
    QString saved;
    const char* held;       // the macro as the device holds it
    uint address;           // where the mouse keeps it; 0 for the keyboard's macro slot
  } rows[] = {
      {"25A7FA60", "M1", "#button-list li[data-index=\"66\"]", "Button 6", "x---",
       "This device cannot play one of these steps " + kinds + "; that step is left out on it.",
       "This device cannot play one of the 4 steps of “Wait” " + kinds + "; that step is left out on it.",
       "Button 6: saved to the device without one of the 4 steps of “Wait” " + kinds + ", which it cannot play.",
       // A down and the pause after it, A up: the first wait is not there.
       "028104000032410400", 0xa9f},
      {"258A1001", "K1", "#assign-matrix .key[data-key=\"B\"]", "Key B", "----", "", "", "Key B: saved to the device.",
       // The wait of 0x64 ms first, A down, the pause, A up, played once.
       "066400840400063200040400070100", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    openAs(r.key, r.key == QString("25A7FA60") ? "W1.0" : "K2.0");
    if (HasFatalFailure()) return;
    makeMacro("Wait", "[['delay', '100'], ['down', 'A'], ['delay', '50'], ['up', 'A']]");
    EXPECT_EQ(js("[...document.querySelectorAll('#macro-steps li')].map(li => li.classList.contains('left-out') ? 'x' : '-')"
                 ".join('')").toString(), r.marked);
    EXPECT_EQ(text("#macro-steps li.left-out .left-out-note"),
              QString(r.marked).contains('x') ? "this device waits only after a key, click or scroll" : "");
    EXPECT_EQ(js("document.getElementById('macro-left-out').hidden ? '' : "
                 "document.getElementById('macro-left-out').textContent").toString(), r.editorNote);
    click("#tab-assign");
    click(r.target);
    click("input[name=assign-kind][value=macro]");
    ASSERT_EQ(js("document.getElementById('assign-macro').value").toString(), "Wait");
    EXPECT_EQ(js("document.getElementById('assign-macro-left-out').hidden ? '' : "
                 "document.getElementById('assign-macro-left-out').textContent").toString(), r.assignNote);
    click("#assign-apply");
    ASSERT_TRUE(statusIs(r.saved)) << text("#status").toStdString();

    const auto held = [&](const QJsonObject& state) {
      if (r.address) return simulatorMemory(state, r.address, 9);
      const pugi::xml_document doc = profile(r.key, "/Configuration/Mode/Key[@Name='B']");
      const QString setting = property(state, doc.select_node("/Configuration/Mode/Key[@Name='B']").node()
                                                  .attribute("Index").as_int());
      return setting.mid(22, 2) != "04" ? "no macro: " + setting
                                        : property(state, 181 + setting.mid(24, 2).toInt(nullptr, 16)).left(30);
    };
    EXPECT_EQ(held(deviceState(r.serial, [&](const QJsonObject& s) { return held(s) == r.held; })).toStdString(), r.held);
  }
}

// What the Macros tab says of the buttons or keys that play a macro reads right for one of them, and
// names keys on a keyboard and buttons on a mouse.
TEST_F(SettingPage, MacroMessagesReadRightForOneButtonOrKey) {
  const struct {
    const char* key;
    const char* target;
    const char* label;
    const char* putOn;
  } rows[] = {
      {"258A1001", "#assign-matrix .key[data-key=\"B\"]", "Key B", "Macro “Greet” saved. Put it on a key in Buttons & keys."},
      {"25A7FA60", "#button-list li[data-index=\"66\"]", "Button 6",
       "Macro “Greet” saved. Put it on a button in Buttons & keys."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    openAs(r.key, r.key == QString("25A7FA60") ? "W1.0" : "K2.0");
    if (HasFatalFailure()) return;
    recordGreet();
    EXPECT_EQ(text("#status"), r.putOn);
    click("#tab-assign");
    click(r.target);
    click("input[name=assign-kind][value=macro]");
    ASSERT_TRUE(js("document.getElementById('assign-macro').value = 'Greet', true").toBool());
    click("#assign-apply");
    ASSERT_TRUE(statusIs(QString(r.label) + ": saved to the device.")) << text("#status").toStdString();

    pauseGreet("120");
    EXPECT_TRUE(statusIs(QString("Macro “Greet” saved; %1 plays it now.").arg(r.label))) << text("#status").toStdString();
    click("#macro-delete");
    EXPECT_EQ(text("#macro-delete-question"),
              QString("“Greet” is played by %1. Deleting it sets %1 back to its default.").arg(r.label));
    EXPECT_EQ(text("#macro-delete-yes"), "Delete and reset it");
    click("#macro-delete-yes");
    EXPECT_TRUE(statusIs(QString("Macro deleted; %1 is back to its default.").arg(r.label))) << text("#status").toStdString();
  }
}

}  // namespace
