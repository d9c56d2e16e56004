// Every page of the program in the user's language, through the real program with the device
// simulator: started with a Chinese or an English locale, the start page, its settings view, the
// devices page and the device settings page of a keyboard and of a mouse (each tab, each editor
// choice, a macro's steps) and the music view show no text of the other language, their lists are
// drawn in the page's own font, and a message shown after an action on each page comes in the chosen
// language.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include "qs_build_config.h"
#include "tests/support/devtools_client.h"
#include "tests/support/page_test_helpers.h"
#include "tests/support/program_runner.h"

#include <unistd.h>

namespace {

const QString kPages = QStringLiteral("http://" QS_PAGE_HOST "/local/");

// The text a user can see: the page's rendered text, the choices of its lists, and the tooltips,
// placeholders and typed values of what is shown (colour, number and range values are not words).
const char kVisibleText[] = R"((() => {
  const shown = el => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const parts = [document.body.innerText];
  document.querySelectorAll('body *').forEach(el => {
    if (!shown(el)) return;
    if (el.title) parts.push(el.title);
    if (el.placeholder) parts.push(el.placeholder);
    if (el.tagName === 'SELECT')
      Array.from(el.options).forEach(o => { if (!o.hidden) parts.push(o.text); });
    if ((el.tagName === 'INPUT' && el.type === 'text') || el.tagName === 'TEXTAREA') parts.push(el.value);
  });
  return parts.join('\n');
})())";

// What may stay in Latin letters in Chinese: the brand and device names, device keys and ids, units,
// what is printed on the keys, the names of systems (Linux, GNOME), the language list's own name for
// English, and the program, file and command a user is told to run or look for.
const char* const kKeptPhrases[] = {"Dorvalk", "QS Gaming Keyboard", "QS Gaming Mouse", "Print Screen",
                                    "Scroll Lock", "Num Lock", "Page Up", "Page Down", "English",
                                    "sudo modprobe uinput", "/dev/uinput", "qvtouch"};
const QSet<QString> kKeptWords = {"DPI", "RGB", "ms", "Ctrl", "Shift", "Alt", "Win", "Fn", "Esc",
                                  "Tab", "Enter", "Space", "Backspace", "CapsLock", "Caps", "Insert", "Ins",
                                  "Delete", "Del", "Home", "End", "PgUp", "PgDn", "PrtSc", "ScrLk", "Pause",
                                  "Num", "Bksp", "https", "Linux", "GNOME"};

// The English words left in a text shown in Chinese.
QStringList englishWords(QString text) {
  for (const char* phrase : kKeptPhrases) text.remove(QString::fromUtf8(phrase));
  text.remove(QRegularExpression(R"(\b[0-9A-F]{8}\b|HID\\\S*)"));
  QStringList left;
  QRegularExpressionMatchIterator it = QRegularExpression("[A-Za-z]{2,}").globalMatch(text);
  while (it.hasNext()) {
    const QString word = it.next().captured();
    if (!kKeptWords.contains(word) && !left.contains(word)) left << word;
  }
  return left;
}

// The Chinese characters and punctuation left in a text shown in English (the language list names
// Chinese in Chinese).
QString chineseLeft(QString text) {
  text.remove(QString::fromUtf8("中文"));
  QString left;
  for (const QChar c : text)
    if ((c.unicode() >= 0x3000 && c.unicode() <= 0x9FFF) || (c.unicode() >= 0xFF00 && c.unicode() <= 0xFFEF)) left += c;
  return left;
}

QByteArray devices() {
  return R"({"devices":[
    {"name":"Keyboard","modelId":"258A1001","version":"11","serial":"K1","mask":"03","vendorId":"258a",
     "productId":"1001","interface":1,"collections":["05"],"properties":{}},
    {"name":"Mouse","modelId":"25A7FA60","version":"11","serial":"M1","mask":"03","vendorId":"258a",
     "productId":"2060","interface":1,"collections":["05","07"],
     "properties":{"40":"01","48":"01","51":"0020002000000000"}}]})";
}

struct Language {
  const char* locale;     // LANGUAGE of the program
  const char* pageLang;   // what the pages put in <html lang>
  bool chinese;
};

// A message shown after an action, in both languages.
struct Message {
  const char* english;
  const char* chinese;
};

class PageLanguageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ensureQtApp("test_page_language");
  }
  void TearDown() override {
    stopProgram(process.get());
  }

  void start(const Language& language, const QByteArray& deviceList = devices()) {
    lang = language;
    ASSERT_TRUE(writeFile(runner.workDir() + "/devices.json", deviceList));
    const QString app = runner.workDir() + "/app";
    ASSERT_TRUE(makeApplicationFolder(app, true));
    process = startFromFolder(runner, app, {"LANGUAGE=" + QString(language.locale),
                                            "QS_USBSIM_DEVICES=" + runner.workDir() + "/devices.json",
                                            "QS_USBSIM_STATE=" + runner.workDir() + "/state.json"});
    devtools = std::make_unique<DevToolsClient>(runner.devToolsPort());
    page = devtools->waitForPage(kPages + "Zerk/login.html", 15000);
    ASSERT_FALSE(page.id.isEmpty()) << runner.logText().toStdString();
  }

  QJsonValue js(const QString& expression) { return devtools->evaluate(page, expression); }
  bool until(const QString& expression, int waitMs = 60000) { return pageUntil(*devtools, page, expression, waitMs); }
  // Opens a page in the main window and waits until it has its content, in the page's language.
  void open(const QString& path, const QString& ready) {
    // The old document is marked, so one at the same address cannot answer for the new one.
    ASSERT_TRUE(js(QString("window.__old = true, setTimeout(() => { location.href = '%1'; }, 0), true").arg(kPages + path))
                    .toBool());
    page = devtools->waitForPage(kPages + path, 15000);
    ASSERT_FALSE(page.id.isEmpty()) << path.toStdString();
    ASSERT_TRUE(until(QString("!window.__old && (%1) && document.documentElement.lang === '%2'").arg(ready, lang.pageLang)))
        << path.toStdString();
  }

  // What the page shows now is all in the chosen language.
  void expectLanguage(const std::string& where) {
    const QString text = js(kVisibleText).toString();
    ASSERT_FALSE(text.trimmed().isEmpty()) << where;
    if (lang.chinese)
      EXPECT_EQ(englishWords(text).join(' ').toStdString(), "") << where << "\n" << text.toStdString();
    else
      EXPECT_EQ(chineseLeft(text).toStdString(), "") << where << "\n" << text.toStdString();
  }

  // Every list shown now (and its choices) is drawn in the page's own font: the family the page's
  // style gives it, and no serif font among those the engine drew it with.
  void expectListFonts(const std::string& where) {
    const QString odd = js(R"((() => {
        const page = getComputedStyle(document.body).fontFamily;
        const odd = [];
        for (const list of document.querySelectorAll('select, datalist'))
          if (list.getClientRects().length > 0)
            for (const e of [list, ...list.querySelectorAll('option, optgroup')])
              if (getComputedStyle(e).fontFamily !== page) odd.push(e.tagName + '#' + list.id);
        return odd.join(' ');
      })())").toString();
    EXPECT_EQ(odd.toStdString(), "") << where;
    DevToolsSession session(page);
    ASSERT_TRUE(session.ok()) << where;
    session.call("DOM.enable");
    session.call("CSS.enable");
    const int root = session.call("DOM.getDocument").value("root").toObject().value("nodeId").toInt();
    const QJsonArray lists = session.call("DOM.querySelectorAll", {{"nodeId", root}, {"selector", "select"}})
                                 .value("nodeIds").toArray();
    QStringList serif;
    for (const QJsonValue& node : lists)
      for (const QJsonValue& f : session.call("CSS.getPlatformFontsForNode", {{"nodeId", node.toInt()}})
                                     .value("fonts").toArray())
        if (f.toObject().value("familyName").toString().contains("Serif"))
          serif += f.toObject().value("familyName").toString();
    EXPECT_EQ(serif.join(", ").toStdString(), "") << where;
  }

  // Does the action, then expects the message in the element with that id.
  void expectMessage(const std::string& where, const QString& action, const char* id, const Message& message) {
    js(action);
    const QString expected = QString::fromUtf8(lang.chinese ? message.chinese : message.english);
    const QString shown = QString("document.getElementById('%1').textContent").arg(id);
    EXPECT_TRUE(until(QString("%1 === %2").arg(shown, "'" + expected + "'")))
        << where << ": " << js(shown).toString().toStdString();
  }

  // Each tab of the device settings page that the device has, and each choice of its editors.
  void walkDeviceSettings(const std::string& device) {
    const QStringList tabs = js("Array.from(document.querySelectorAll('#tabs .tab')).filter(t => !t.hidden)"
                                ".map(t => t.id)")
                                 .toVariant()
                                 .toStringList();
    ASSERT_GE(tabs.size(), 4) << device;
    for (const QString& tab : tabs) {
      const std::string where = device + ", " + tab.toStdString();
      js(QString("document.getElementById('%1').click()").arg(tab));
      if (tab == "tab-assign") {
        // A button or key chosen: the editor, with each kind of task it offers.
        js("(document.querySelector('#button-list li') || document.querySelector('#assign-matrix .key')).click()");
        ASSERT_TRUE(until("!document.getElementById('assign-editor').hidden")) << where;
      }
      if (tab == "tab-macros") {
        // A new macro with a step of each kind, a wait first (which a mouse leaves out).
        js(R"((() => {
            document.getElementById('macro-new').click();
            [['delay', '10'], ['down', 'A'], ['up', 'Left Ctrl'], ['delay', '50'], ['mdown', 'right'], ['mup', 'left'],
             ['wheel', 'up'], ['wheel', 'down'], ['move', '10, -5']].forEach(s => {
              const kind = document.getElementById('macro-step-kind');
              kind.value = s[0];
              kind.dispatchEvent(new Event('change'));
              document.getElementById('macro-step-value').value = s[1];
              document.getElementById('macro-step-add').click();
            });
          })())");
        ASSERT_TRUE(until("document.querySelectorAll('#macro-steps li').length >= 7")) << where;
      }
      expectLanguage(where);
      expectListFonts(where);
      const QStringList choices =
          js(QString("Array.from(document.querySelectorAll('#panel-%1 input[type=radio]')).map(r => r.value)")
                 .arg(tab.mid(4)))
              .toVariant()
              .toStringList();
      for (const QString& value : choices) {
        js(QString("(() => { const r = document.querySelector('#panel-%1 input[type=radio][value=\"%2\"]');"
                   " r.checked = true; r.dispatchEvent(new Event('change', {bubbles: true})); })()")
               .arg(tab.mid(4), value));
        expectLanguage(where + ", " + value.toStdString());
      }
    }
  }

  void walkAllPages() {
    ASSERT_TRUE(until(QString("document.documentElement.lang === '%1'").arg(lang.pageLang)));
    expectLanguage("start page");

    // The settings view, a window of its own.
    js("setTimeout(() => document.getElementById('settings-button').click(), 0)");
    const DevToolsTarget main = page;
    page = devtools->waitForPage(kPages + "Zerk/settings.html", 15000);
    ASSERT_FALSE(page.id.isEmpty());
    ASSERT_TRUE(until(QString("!document.getElementById('language-setting').hidden && "
                              "!document.getElementById('tray-open').disabled && "
                              "document.documentElement.lang === '%1'")
                          .arg(lang.pageLang)));
    expectLanguage("settings view");
    expectListFonts("settings view");
    expectMessage("settings view", "document.getElementById('tray-open').click()", "settings-status",
                  {"The tray icon no longer opens the window.", "托盘图标不再打开窗口。"});
    js("setTimeout(() => document.getElementById('view-close').click(), 0)");
    page = main;

    open("device/devices.html", "document.querySelectorAll('#device-list li').length === 2");
    expectLanguage("devices page");
    js(R"(document.querySelector('#device-list li[data-key="25A7FA60"]').click();
          document.getElementById('device-details').open = true)");
    ASSERT_TRUE(until("document.querySelectorAll('#dpi-slots li').length === 8"));
    expectLanguage("devices page, the mouse");
    expectListFonts("devices page, the mouse");
    expectMessage("devices page, firmware", "document.getElementById('fw-download').click()", "fw-status",
                  {"Enter the package address, starting with https://", "请输入以 https:// 开头的固件包地址。"});
    js("document.getElementById('reset').click()");
    expectLanguage("devices page, reset question");
    js("document.getElementById('reset-no').click()");
    expectMessage("devices page",
                  "(() => { const c = document.getElementById('s-lines'); c.value = 7;"
                  " c.dispatchEvent(new Event('change')); })()",
                  "settings-result", {"Wheel lines saved.", "滚轮行数已保存。"});
    // The user's own choice (what the settings view's list sets) changes the page as it is shown,
    // the message included; following the program again brings its language back.
    const Language chosen = lang;
    lang = chosen.chinese ? Language{"", "en", false} : Language{"", "zh-CN", true};
    js(QString("PageLanguage.choose('%1')").arg(lang.chinese ? "zh" : "en"));
    expectLanguage("devices page, the other language chosen");
    lang = chosen;
    js("PageLanguage.choose('')");
    ASSERT_TRUE(until(QString("document.documentElement.lang === '%1'").arg(lang.pageLang)));
    expectLanguage("devices page, the program's language again");

    open("device/Zerk-730RGB/setting.html?key=258A1001", "document.body.classList.contains('ready')");
    walkDeviceSettings("keyboard settings");
    expectMessage("keyboard settings", "document.getElementById('macro-save').click()", "status",
                  {"Macro “Macro 1” saved. Put it on a key in Buttons & keys.",
                   "宏“宏 1”已保存。可在“按键”中把它设置到按键上。"});

    open("device/Zerk-730RGB/setting.html?key=25A7FA60", "document.body.classList.contains('ready')");
    walkDeviceSettings("mouse settings");
    expectMessage("mouse settings",
                  "document.getElementById('tab-dpi').click(); document.getElementById('dpi-apply').click()", "status",
                  {"DPI stages saved to the device.", "DPI 档位已保存到设备。"});

    // A device that is not connected: the page says so.
    open("device/Zerk-730RGB/setting.html?key=258A7777", "document.body.classList.contains('ready')");
    ASSERT_TRUE(until("!document.getElementById('device-notice').hidden"));
    expectLanguage("settings of a device not connected");

    open("device/Zerk-730RGB/setting.html", "document.body.classList.contains('music-only')");
    expectLanguage("music view");
    expectListFonts("music view");
  }

  ProgramRunner runner;
  std::unique_ptr<QProcess> process;
  std::unique_ptr<DevToolsClient> devtools;
  DevToolsTarget page;
  Language lang{};
};

TEST_F(PageLanguageTest, ChineseEverywhere) {
  start({"zh_CN", "zh-CN", true});
  if (HasFatalFailure()) return;
  walkAllPages();
}

TEST_F(PageLanguageTest, EnglishEverywhere) {
  start({"en_US", "en", false});
  if (HasFatalFailure()) return;
  walkAllPages();
}

// The language and tray choices are kept with the program, not in the browser's storage under the
// temporary folder: both hold after a restart with that folder emptied.
TEST_F(PageLanguageTest, ChoicesOutliveTheTemporaryFolder) {
  start({"en_US", "en", false});
  if (HasFatalFailure()) return;
  const auto openSettings = [this] {
    js("setTimeout(() => document.getElementById('settings-button').click(), 0)");
    page = devtools->waitForPage(kPages + "Zerk/settings.html", kPageWaitFloorMs);
    return !page.id.isEmpty() &&
           until("!document.getElementById('language-setting').hidden && !document.getElementById('tray-open').disabled");
  };
  ASSERT_TRUE(openSettings());
  ASSERT_TRUE(js("document.getElementById('tray-open').checked").toBool());
  js("document.getElementById('tray-open').click()");
  ASSERT_TRUE(until("document.getElementById('settings-status').textContent === 'The tray icon no longer opens the window.'"));
  js("(() => { const s = document.getElementById('language-choice'); s.value = 'zh';"
     " s.dispatchEvent(new Event('change')); })()");
  ASSERT_TRUE(until("document.documentElement.lang === 'zh-CN'"));
  stopProgram(process.get());

  QDir(runner.workDir() + "/tmp").removeRecursively();
  ASSERT_TRUE(QDir().mkpath(runner.workDir() + "/tmp"));
  start({"en_US", "zh-CN", true});
  if (HasFatalFailure()) return;
  EXPECT_TRUE(until("document.documentElement.lang === 'zh-CN'")) << "the start page is not in the chosen language";
  ASSERT_TRUE(openSettings());
  EXPECT_FALSE(js("document.getElementById('tray-open').checked").toBool());
  EXPECT_EQ(js("document.getElementById('language-choice').value").toString(), "zh");
}

// The families the system offers for Chinese text.
QStringList chineseFontFamilies() {
  QProcess list;
  list.start("fc-list", {":lang=zh", "family"});
  list.waitForFinished(30000);
  QStringList families;
  for (const QString& line : QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    families += line.split(',');
  return families;
}

// The Chinese start page is drawn with a font that has Chinese glyphs, not with empty boxes: the engine
// says which font drew how many glyphs of the heading.
TEST_F(PageLanguageTest, ChineseTextIsDrawnWithAChineseFont) {
  start({"zh_CN", "zh-CN", true});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(until("document.documentElement.lang === 'zh-CN'"));
  const QString heading = js("document.querySelector('main h1').textContent").toString();
  const int chinese = chineseLeft(heading).size();
  ASSERT_GT(chinese, 0) << heading.toStdString();

  DevToolsSession session(page);
  ASSERT_TRUE(session.ok());
  session.call("DOM.enable");
  session.call("CSS.enable");
  const int root = session.call("DOM.getDocument").value("root").toObject().value("nodeId").toInt();
  const int node = session.call("DOM.querySelector", {{"nodeId", root}, {"selector", "main h1"}}).value("nodeId").toInt();
  ASSERT_NE(node, 0);
  const QJsonArray fonts = session.call("CSS.getPlatformFontsForNode", {{"nodeId", node}}).value("fonts").toArray();
  const QStringList families = chineseFontFamilies();
  int drawnWithChineseFont = 0;
  QStringList used;
  for (const QJsonValue& f : fonts) {
    const QString family = f.toObject().value("familyName").toString();
    used += family + "=" + QString::number(f.toObject().value("glyphCount").toInt());
    if (families.contains(family)) drawnWithChineseFont += f.toObject().value("glyphCount").toInt();
  }
  EXPECT_GE(drawnWithChineseFont, chinese) << "fonts used: " << used.join(", ").toStdString()
                                           << "; Chinese fonts installed: " << families.join(", ").toStdString();
}

// With nothing connected, the devices page says so in the user's language.
TEST_F(PageLanguageTest, NoDeviceConnected) {
  for (const Language& language : {Language{"zh_CN", "zh-CN", true}, Language{"en_US", "en", false}}) {
    SCOPED_TRACE(language.locale);
    start(language, R"({"devices":[]})");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until(QString("document.documentElement.lang === '%1'").arg(lang.pageLang)));
    open("device/devices.html", "!document.getElementById('no-devices').hidden");
    expectLanguage("devices page, nothing connected");
    stopProgram(process.get());
  }
}

}  // namespace
